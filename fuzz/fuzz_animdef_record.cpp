// Reads arbitrary bytes as each of the four animation definition kinds ("Aabs", "Acnv", "A3ds",
// "A3dm") over a memory stream, in both byte orders. Only error 4 may come out; whatever reads
// must write, read again and write the same bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Core/VemoError.h"
#include "RecordFuzzTools.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DShapeAnimDef.h"
#include "World/Anim/VemoAnimDef.h"
#include "World/Anim/VemoCanvasAnimDef.h"

namespace {

std::vector<uint8_t> written(VemoAnimDef& def, bool reverse) {
    VemoMemStream out;
    out.reverse_bytes = reverse;
    def.write_class(out);
    return bytes_of(out);
}

template <class Def>
void round_trip(const uint8_t* data, size_t size, bool reverse) {
    Def def;
    VemoMemStream in;
    in.reverse_bytes = reverse;
    fill_stream(in, data, size);
    try {
        def.read_class(in);
    } catch (VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat) std::abort();
        written(def, reverse);  // what was read before the error is still a definition
        return;
    }
    if (in.getposition() < 0 || VemoULong(in.getposition()) > size) std::abort();
    const std::vector<uint8_t> first = written(def, reverse);
    Def again;
    VemoMemStream in2;
    in2.reverse_bytes = reverse;
    fill_stream(in2, first.data(), first.size());
    again.read_class(in2);
    if (written(again, reverse) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool reverse : {false, true}) {
        round_trip<VemoAnimDef>(data, size, reverse);
        round_trip<VemoCanvasAnimDef>(data, size, reverse);
        round_trip<Vemo3DShapeAnimDef>(data, size, reverse);
        round_trip<Vemo3DMorphAnimDef>(data, size, reverse);
    }
    return 0;
}
