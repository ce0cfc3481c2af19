// VemoDBObject: an object that can live in an object database, one object per chunk of the
// database's container file. It knows its chunk, its chunk type, how many holders keep it
// loaded, when it was made (purges go oldest first) and whether it must write itself back.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "Core/VemoTypes.h"
#include "Stream/Database/VemoClassStreamer.h"

class VemoDataBase;
struct VemoFSChunk;

class VemoDBObject : public virtual VemoClassStreamer {
public:
    VemoDBObject();
    VemoDBObject(const VemoDBObject&) = delete;
    VemoDBObject& operator=(const VemoDBObject&) = delete;
    // Never writes: the base's write_class would truncate the chunk to nothing. A class that
    // overrides write_class calls db_update() (catching VemoError) at the top of its own
    // destructor, while its fields still exist.
    ~VemoDBObject() override;

    // On the object's own database stream these open its chunk first (write_class also
    // truncates it); on any other stream they do nothing. db_update does not write through the
    // database stream: it assembles the record in memory and replaces the chunk's content.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;

    virtual void db_destruct() {}
    virtual VemoULong db_get_type() const { return 0; }
    // Signed, as an engine implementation's answer is, so that a class that is both answers both
    // with one override; the budget counts negative answers as 0.
    virtual VemoLong get_approximate_size() { return 44; }
    virtual void approximate_size_changed();
    virtual void set_chunk_name(const std::string& name);
    // Writes a modified object back: the record is assembled in memory, then replaces the
    // chunk's content; the object counts as saved only once that is done. Errors leave it
    // modified and the stored record as it was.
    virtual void db_update();
    virtual void db_link(VemoDataBase* db, VemoFSChunk* c, VemoULong type, bool mirror);
    // Lets go of every other database object this one holds (links, a font's canvas). Called
    // when a database destroys the objects that are still locked, after all of them were written
    // back and before any is freed, so that objects holding each other close cleanly.
    virtual void db_release_links() {}

    // Every holder of a pointer to a database object holds one lock on it.
    void db_lock() { ++db_locked_count; }
    // An orphan goes with its last lock. While a database destroys what is left of its objects,
    // an unlock of one it already destroyed is refused (see VemoDBLockAudit).
    void db_unlock();

    // The value the next constructed object receives as its created_count.
    static VemoULong peek_next_created_count();

    // Widest first, so that no padding lies between the fields: a database loads thousands of
    // objects, and each one's smaller footprint is fewer cache lines to touch on load and purge.
    VemoFSChunk* chunk = nullptr;
    VemoDataBase* database = nullptr;
    std::list<VemoDBObject*>::iterator mirror_iterator{};
    VemoULong chunk_type = vrf_fourcc("null");
    VemoLong db_locked_count = 0;
    VemoULong created_count;
    // An orphan's chunk id in the database it left (its chunk_type is kept): a record that still
    // holds it goes on naming that chunk when it is written, instead of losing the link, for as
    // long as the chunk exists (VemoDataBase::names_orphan).
    VemoLong orphan_id = 0;
    uint16_t compression_level = 0;
    bool modified = false;
    bool db_disable_link = false;
    bool db_mirror = false;
    // A half-read object that a record read meanwhile (a link cycle) still holds: detached from
    // its database and owned by its holders alone.
    bool db_orphan = false;

private:
    // True when s is the container of this object's database and links are enabled.
    bool own_database_stream(const VemoStreamOperators& s) const;
    // Opens the object's chunk in its database.
    void open_own_chunk();
};
