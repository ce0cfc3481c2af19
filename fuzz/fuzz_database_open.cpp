// Opens arbitrary bytes as an object database whose records refer to each other through object
// links, and loads, mirrors, changes, deletes and purges (under a tiny memory budget) every
// object it finds. Loads nest through links, may fail half way and may purge others while a
// record is half read; the database that closed must open again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "RecordFuzzTools.h"

namespace {

constexpr VemoULong record_tag = vrf_fourcc("fzrc");

// A record: tag, version, a value, a text, a link, and (version 2) a payload.
template <VemoULong Type>
class FuzzRecord : public VemoDBObject {
public:
    ~FuzzRecord() override {
        try {
            db_update();
        } catch (VemoError&) {
        }
    }
    VemoULong db_get_type() const override { return Type; }
    VemoLong get_approximate_size() override { return 44 + VemoLong(payload.size()); }

    void read_class(VemoStreamOperators& s) override {
        VemoDBObject::read_class(s);
        VemoULong tag = 0;
        int16_t version = 0;
        s >> tag >> version;
        if (tag != record_tag || version < 1 || version > 2) VEMO_RAISE(vrx_Err_BadFormat);
        s >> value >> text;
        // Links are short-lived: the record keeps what it needs and lets the link go.
        VemoDBObjectStreamLink link;
        s >> link;
        linked_type = link.linked_object ? link.linked_object->chunk_type : 0;
        payload.clear();
        if (version == 2) {
            VemoULong n = 0;
            s >> n;
            if (n > s.remaining()) VEMO_RAISE(vrx_Err_BadFormat);
            payload.resize(n);
            if (n) s.read(payload.data(), n);
        }
    }
    void write_class(VemoStreamOperators& s) override {
        VemoDBObject::write_class(s);
        VemoULong tag = record_tag;
        int16_t version = 2;
        VemoDBObjectStreamLink link;
        VemoULong n = VemoULong(payload.size());
        s << tag << version << value << text << link << n;
        if (n) s.write(payload.data(), n);
    }

    static VemoDBObject* build() { return new FuzzRecord; }

    VemoLong value = 0;
    std::string text;
    VemoULong linked_type = 0;
    std::vector<uint8_t> payload;
};

constexpr VemoULong type_a = vrf_fourcc("FzA_");
constexpr VemoULong type_b = vrf_fourcc("FzB_");

void register_types() {
    static const bool done = [] {
        VemoDataBase::register_object(type_a, &FuzzRecord<type_a>::build, 1);
        VemoDataBase::register_object(type_b, &FuzzRecord<type_b>::build, 2);
        return true;
    }();
    (void)done;
}

std::vector<VemoULong> types_of(VemoDataBase& db) {
    std::vector<VemoULong> types;
    for (const auto& node : db.get_chunk_types()) types.push_back(node.type);
    return types;
}

// Walks every object of every registered type; returns the (type, id) of those it loaded.
std::vector<std::pair<VemoULong, VemoLong>> walk(VemoDataBase& db, uint8_t choice) {
    std::vector<std::pair<VemoULong, VemoLong>> loaded;
    for (VemoULong type : types_of(db)) {
        if (type != type_a && type != type_b) continue;
        vrx_DBIterator it;
        VemoDBObject* o = nullptr;
        try {
            o = db.get_first_object(type, it);
        } catch (const VemoError&) {
            o = nullptr;
            if (!it.type_node) continue;
        }
        for (int guard = 0; it.type_node && guard < 4096; ++guard) {
            if (o) {
                loaded.emplace_back(type, o->chunk ? o->chunk->id : 0);
                if ((choice + guard) & 1) {
                    o->modified = true;  // written back by a purge or at the end
                }
                o->db_unlock();
            }
            try {
                o = db.get_next_object(it);
                if (!o) break;
            } catch (const VemoError&) {
                o = nullptr;
            }
        }
    }
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    register_types();
    const uint8_t choice = size ? data[size - 1] : 0;
    VemoMemStream mem;
    fill_stream(mem, data, size);
    // A budget small enough that loads purge other objects, or none at all.
    VemoDataBase::set_cache_size(choice & 0x80 ? 0 : 100 + (choice & 0x3F) * 8);
    bool closed = false;
    try {
        VemoDataBase db(&mem);
        const auto loaded = walk(db, choice);
        for (size_t i = 0; i < loaded.size() && i < 16; ++i) {
            const auto [type, id] = loaded[i];
            try {
                if ((choice >> (i % 4)) & 2) {
                    if (VemoDBObject* m = db.mirror_object(type, id)) delete m;
                }
                if (i % 5 == size_t(choice % 5)) db.delete_object(type, id);
            } catch (const VemoError&) {
            }
        }
        try {
            VemoDBObject* fresh = db.get_object(type_a, std::string("fuzz"));
            fresh->modified = true;
            fresh->compression_level = uint16_t(choice % 10);
            fresh->db_unlock();
        } catch (const VemoError&) {
        }
        db.write_objects_all();
        db.full_purge();
        db.close();
        closed = true;
    } catch (const VemoError&) {
    }
    if (closed) {
        std::unique_ptr<VemoDataBase> again;
        try {
            again = std::make_unique<VemoDataBase>(&mem);
        } catch (const VemoError&) {
            __builtin_trap();  // a database that closed cleanly must open again
        }
        walk(*again, choice);
    }
    VemoDataBase::set_cache_size(0);
    return 0;
}
