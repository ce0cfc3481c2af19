// VemoDBObjectStreamLink: how one database object's record refers to another object of the same
// database: the record holds the other object's chunk type and id, and reading it loads (or
// finds) that object and locks it. Short-lived: the owner builds one while writing or reading
// its record, and takes the object (with a lock of its own) before letting the link go.
//
// Record: valid as a bool; when valid, the chunk type (unsigned 32-bit) and the chunk id
// (signed 32-bit). The database is that of the stream's current_object.
#pragma once

#include "Core/VemoTypes.h"
#include "Stream/Database/VemoClassStreamer.h"
#include "Stream/Database/VemoDBObject.h"

class VemoDBObjectStreamLink : public VemoClassStreamer {
public:
    // Links nest while records load the objects they refer to; a chain deeper than this is
    // refused with error 4 rather than exhausting the stack.
    static constexpr int max_link_depth = 256;

    VemoDBObjectStreamLink() = default;
    VemoDBObjectStreamLink(const VemoDBObjectStreamLink&) = delete;
    VemoDBObjectStreamLink& operator=(const VemoDBObjectStreamLink&) = delete;
    ~VemoDBObjectStreamLink() override { link_object(nullptr); }

    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    // Reads the link as part of a record and raises 4 unless the link was whole: 2 bytes when
    // empty, 10 when it names a chunk. Streams cut short raise nothing by themselves, and a link
    // cut after its flag would otherwise pass for an empty one.
    void read_whole(VemoStreamOperators& s);

    // Holds one lock on the object, releasing the one on the previous object.
    void link_object(VemoDBObject* object) {
        // Locked first: releasing the same object again must not free it on the way (an orphan
        // goes with its last lock).
        if (object) object->db_lock();
        VemoDBObject* previous = linked_object;
        linked_object = object;
        if (previous) previous->db_unlock();
    }

    // The linked object when its chunk is of the type the caller expects, otherwise none: a
    // record naming a chunk of another type is an empty link, never an object of the wrong class.
    VemoDBObject* get_object_of_type(VemoULong type) const {
        return linked_object && linked_object->chunk_type == type ? linked_object : nullptr;
    }
    template <class T>
    T* get_linked(VemoULong type) const {
        return dynamic_cast<T*>(get_object_of_type(type));
    }

    VemoDBObject* linked_object = nullptr;

private:
    bool read_valid_ = false;  // the flag the last read found
};
