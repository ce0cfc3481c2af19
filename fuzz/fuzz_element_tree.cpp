// Reads arbitrary bytes as an element tree over a memory stream, with every record kind the
// engine writes registered: as "Econ" into a world with three layers, as "Elem" into an element
// of such a world, as "Ecan" into a canvas element, a surface element and an animated canvas
// element, as "E3ds" into a 3D shape element and an animated shape element, as "Elig" into a
// light and as "E3ma" into a morph element of it. "Emet" and "Epri" records are also read
// straight into a meta element and a primitive element, and a plain "Elem" into a particle
// emitter. Whatever reads must write, read again and write again to the same bytes. The bytes
// are also opened as a database file and every stored object of every kind is loaded (links
// resolve there, so stored elements may show each other), then the database closes: no object
// may keep a lock on another once asked to let go.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "RecordFuzzTools.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DShapeAnim.h"
#include "World/Anim/VemoCanvasAnim.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoElement.h"
#include "World/VemoEngineRecords.h"
#include "World/VemoLayer.h"
#include "World/VemoLight.h"
#include "World/VemoMetaElement.h"
#include "World/VemoParticleEmitter.h"
#include "World/VemoPrimitiveElement.h"
#include "World/VemoSurfaceElement.h"
#include "World/VemoWorld.h"

namespace {
std::unique_ptr<VemoWorld> new_world() {
    auto w = std::make_unique<VemoWorld>();
    for (int i = 0; i < 3; ++i) (new VemoLayer)->link(w.get());
    return w;
}

// Reads the bytes into the target made by make(world); returns false when they are refused.
template <class Make>
bool read_into(const std::vector<uint8_t>& bytes, Make make, std::unique_ptr<VemoWorld>& world,
               VemoElementContainer*& target) {
    world = new_world();
    target = make(*world);
    VemoMemStream in;
    if (!bytes.empty()) in.write(bytes.data(), VemoULong(bytes.size()));
    in.setposition(0, 0);
    try {
        target->read_class(in);
    } catch (VemoError&) {
        return false;
    }
    if (in.getposition() < 0 || VemoULong(in.getposition()) > bytes.size()) std::abort();
    return true;
}

template <class Make>
void round_trip(const std::vector<uint8_t>& bytes, Make make) {
    std::unique_ptr<VemoWorld> w1, w2;
    VemoElementContainer* t1 = nullptr;
    VemoElementContainer* t2 = nullptr;
    if (!read_into(bytes, make, w1, t1)) {
        // What was read before the error stays in a usable world.
        (new VemoElement)->link(w1.get());
        return;
    }
    VemoMemStream out1;
    t1->write_class(out1);
    const std::vector<uint8_t> first = bytes_of(out1);
    if (!read_into(first, make, w2, t2)) std::abort();
    VemoMemStream out2;
    t2->write_class(out2);
    if (bytes_of(out2) != first) std::abort();
}

template <class E>
void round_trip_as(const std::vector<uint8_t>& bytes) {
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* {
        auto* e = new E;
        e->link(&w);
        return e;
    });
}

// Loads every object of every kind stored in the bytes as a database file, then closes it.
void open_as_database(const std::vector<uint8_t>& bytes) {
    VemoMemStream mem;
    if (!bytes.empty()) mem.write(bytes.data(), VemoULong(bytes.size()));
    mem.setposition(0, 0);
    try {
        VemoDataBase db(&mem);
        for (const VemoEngineRecords::Kind& kind : VemoEngineRecords::kinds()) {
            vrx_DBIterator it;
            VemoDBObject* o = nullptr;
            try {
                o = db.get_first_object(kind.type, it);
            } catch (const VemoError&) {
                if (!it.type_node) continue;
            }
            for (int guard = 0; it.type_node && guard < 256; ++guard) {
                if (o) o->db_unlock();
                try {
                    o = db.get_next_object(it);
                    if (!o) break;
                } catch (const VemoError&) {
                    o = nullptr;
                }
            }
        }
        db.full_purge();
    } catch (const VemoError&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (VemoEngineRecords::register_all(), VemoDataBase::set_cache_size(0), true);
    (void)registered;
    const std::vector<uint8_t> bytes(data, data + size);
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* { return &w; });
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* {
        auto* e = new VemoElement;
        e->link(&w);
        return e;
    });
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* {
        auto* e = new VemoCanvasElement;
        e->link(&w);
        return e;
    });
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* {
        auto* e = new VemoMetaElement;
        e->link(&w);
        return e;
    });
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* {
        auto* e = new VemoPrimitiveElement;
        e->link(&w);
        return e;
    });
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* {
        auto* e = new Vemo3DShapeElement;
        e->link(&w);
        return e;
    });
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* {
        auto* e = new VemoLight;
        e->link(&w);
        return e;
    });
    round_trip(bytes, [](VemoWorld& w) -> VemoElementContainer* {
        auto* e = new Vemo3DMorphAnim;
        e->link(&w);
        return e;
    });
    round_trip_as<VemoSurfaceElement>(bytes);
    round_trip_as<VemoCanvasAnim>(bytes);
    round_trip_as<Vemo3DShapeAnim>(bytes);
    round_trip_as<VemoParticleEmitter>(bytes);
    open_as_database(bytes);
    return 0;
}
