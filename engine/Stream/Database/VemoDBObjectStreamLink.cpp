#include "Stream/Database/VemoDBObjectStreamLink.h"

#include "Core/VemoError.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoStreamOperators.h"

namespace {

VemoDataBase* database_of(const VemoStreamOperators& s) {
    return s.current_object ? s.current_object->database : nullptr;
}

// Depth of the link reads that are loading objects right now (canvases load on two threads).
class LinkDepth {
public:
    LinkDepth() {
        if (++depth() > VemoDBObjectStreamLink::max_link_depth) {
            --depth();
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "object links nested too deeply");
        }
    }
    ~LinkDepth() { --depth(); }
    LinkDepth(const LinkDepth&) = delete;
    LinkDepth& operator=(const LinkDepth&) = delete;

private:
    static int& depth() {
        thread_local int d = 0;
        return d;
    }
};

}  // namespace

void VemoDBObjectStreamLink::write_class(VemoStreamOperators& s) {
    VemoDataBase* db = database_of(s);
    // An object whose load failed while this record was read (a link cycle) is an orphan: it left
    // the database, but the chunk it came from is still the one this record refers to, until that
    // chunk is deleted (a record made later under the id is another).
    const VemoDBObject* o = linked_object;
    const bool orphan = o && db && !o->database && db->names_orphan(o);
    const bool valid = o && db && (o->database == db || orphan);
    s << valid;
    if (!valid) return;
    const VemoULong type = o->chunk_type;
    const VemoLong id = orphan ? o->orphan_id : o->chunk ? o->chunk->id : 0;
    s << type << id;
}

void VemoDBObjectStreamLink::read_class(VemoStreamOperators& s) {
    VemoDataBase* db = database_of(s);
    link_object(nullptr);
    bool valid = false;
    read_valid_ = false;
    s >> valid;
    read_valid_ = valid;
    if (!valid) return;
    VemoULong type = 0;
    VemoLong id = 0;
    s >> type >> id;
    if (!db || !db->object_exists(type, id)) return;

    LinkDepth nested;
    // The referring record continues where it stood once the linked object is loaded, also when
    // the chunk the load left open cannot be stored on closing.
    db->store_stream_context();
    VemoDBObject* object = nullptr;
    try {
        object = db->get_object(type, id);
    } catch (...) {
        try {
            db->restore_or_drop_stream_context();
        } catch (...) {
        }
        throw;
    }
    linked_object = object;  // get_object's lock is the link's
    db->restore_or_drop_stream_context();
}

void VemoDBObjectStreamLink::read_whole(VemoStreamOperators& s) {
    constexpr VemoULong empty_size = 2, full_size = 10;
    const VemoULong before = s.remaining();
    read_class(s);
    if (before - s.remaining() != (read_valid_ ? full_size : empty_size)) VEMO_RAISE(vrx_Err_BadFormat);
}
