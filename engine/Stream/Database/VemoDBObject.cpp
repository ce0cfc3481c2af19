#include "Stream/Database/VemoDBObject.h"

#include <atomic>

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBLockAudit.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"

namespace {
// Canvases are made on two threads of the painting application.
std::atomic<VemoULong>& created_counter() {
    static std::atomic<VemoULong> counter{0};
    return counter;
}
}  // namespace

VemoDBObject::VemoDBObject() : created_count(created_counter().fetch_add(1)) {}

VemoDBObject::~VemoDBObject() {
    if (db_orphan) VemoDataBase::forget_orphan(this);
    if (db_mirror) {
        if (database) database->unlink_mirror(this);
        return;
    }
    // Detached first, so that the budget check below can neither count nor purge this object.
    if (chunk && chunk->object == this) chunk->object = nullptr;
    chunk = nullptr;
    if (database) {
        try {
            approximate_size_changed();
        } catch (VemoError&) {
            // A purge of other objects failed to write one of them back; it stays loaded.
        }
    }
}

void VemoDBObject::db_unlock() {
    if (!VemoDBLockAudit::unlock_allowed(this)) return;
    if (db_locked_count > 0) --db_locked_count;
    if (db_orphan && db_locked_count == 0) delete this;
}

VemoULong VemoDBObject::peek_next_created_count() { return created_counter().load(); }

bool VemoDBObject::own_database_stream(const VemoStreamOperators& s) const {
    if (!database || db_disable_link) return false;
    const VemoFormattedStream& container = *database;
    return &s == static_cast<const VemoStreamOperators*>(&container);
}

void VemoDBObject::open_own_chunk() {
    // The chunk is the record of the database's tables that the type and its id name: deleting
    // it takes it from the object first.
    if (chunk)
        database->open_chunk_record(chunk);
    else
        database->open_chunk(chunk_type, 0);
}

void VemoDBObject::read_class(VemoStreamOperators& s) {
    if (!own_database_stream(s)) return;
    open_own_chunk();
    if (database->getsize() == 0) throw VemoError(vrx_Err_EmptyDBChunk, 0, std::string(), std::string(), 0);
}

void VemoDBObject::write_class(VemoStreamOperators& s) {
    if (!own_database_stream(s)) return;
    open_own_chunk();
    // A record that shrinks must leave no stale tail. The object stays modified: only db_update,
    // which stores the whole record at once, knows when it is saved.
    database->setsize(0);
}

void VemoDBObject::approximate_size_changed() {
    if (database) database->set_dbsize_dirty();
}

void VemoDBObject::set_chunk_name(const std::string& name) {
    if (!chunk || !database || db_mirror) return;
    VemoFSChunkTypeNode* node = database->get_chunk_type_node(chunk_type);
    VemoFSChunkIterator place;
    if (database->get_chunk_iterator(node, chunk->id, place) != chunk) return;
    const std::string new_name = name;
    database->update_chkname_FMNames(node, place, new_name);
    chunk->name = new_name;
    database->set_header_modified();
}

void VemoDBObject::db_update() {
    if (!database || !modified || db_mirror) return;
    // The record is assembled in memory before the chunk is touched: an error while encoding
    // leaves the stored record as it was. Links in it resolve in this object's database.
    VemoMemStream record;
    record.current_object = this;
    write_class(record);
    const VemoULong n = record.getsize();
    VemoMoveableMemLock bytes(record.memory);
    // The chunk keeps its previous record until the new one is wholly written; only then does
    // the object count as saved.
    database->replace_chunk(chunk_type, chunk ? chunk->id : 0, n != 0 ? bytes.data() : nullptr, n, compression_level);
    modified = false;
}

void VemoDBObject::db_link(VemoDataBase* db, VemoFSChunk* c, VemoULong type, bool mirror) {
    // Only the chunk's own record of this object is cleared, never another object's.
    if (chunk && chunk->object == this && !db_mirror) chunk->object = nullptr;
    database = db;
    chunk_type = type;
    db_mirror = mirror;
    chunk = c;
    compression_level = c ? c->compression_level : 0;
    if (!mirror && c) c->object = this;
}
