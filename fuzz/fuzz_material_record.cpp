// Reads arbitrary bytes as a 3D material's chunk in a database that also holds a canvas (and a
// material). Only VemoError may come out; whatever reads must write, read again and write the
// same bytes, and every lock on the canvas must be given back when the materials go.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Record3DFuzzTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz3DDatabase f;
    const VemoULong type = Vemo3DMaterial::chunk_type_id;
    f.put(type, 2, data, size);
    Vemo3DMaterial* m = nullptr;
    try {
        m = f.load<Vemo3DMaterial>(2);
    } catch (VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat) std::abort();
        f.check_locks(0, 0);
        return 0;
    }
    const std::vector<uint8_t> first = f.save(m, type, 2);
    f.put(type, 3, first.data(), first.size());
    Vemo3DMaterial* again = f.load<Vemo3DMaterial>(3);
    if (f.save(again, type, 3) != first) std::abort();
    if (again->get_texture() != m->get_texture()) std::abort();
    const VemoLong textured = VemoLong(m->get_texture() == f.canvas) + VemoLong(again->get_texture() == f.canvas);
    // A material links to the canvas only: the set-up's material keeps just the set-up's lock.
    f.check_locks(0, 0, textured);
    for (Vemo3DMaterial* x : {m, again}) {
        x->db_unlock();
        delete x;
    }
    f.check_locks(0, 0);
    return 0;
}
