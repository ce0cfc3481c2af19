#include "Stream/Database/VemoDataBase.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoError.h"
#include "Stream/Database/VemoDBLockAudit.h"
#include "Stream/Database/VemoDBLockGuard.h"

VemoULong VemoDataBase::cache_size = VemoDataBase::cache_size_unset;
bool VemoDataBase::already_checking = false;
bool VemoDataBase::quiet_get_list = false;
VemoBroadcaster* VemoDataBase::database_broadcaster = nullptr;
std::vector<VemoDBCtorRegistration>* VemoDataBase::registred_builders = nullptr;

VemoDBRegListAutoDtor VemoDBRegListAutoDtor::destroy;

VemoDBRegListAutoDtor::~VemoDBRegListAutoDtor() {
    // Databases still alive now are not destroyed; they find no registry and no list later.
    VemoDataBase::quiet_get_list = true;
    delete VemoDataBase::registred_builders;
    VemoDataBase::registred_builders = nullptr;
    delete VemoDataBase::database_broadcaster;
    VemoDataBase::database_broadcaster = nullptr;
}

namespace {

// Sets a stream's current object for a scope and puts back the previous one.
class CurrentObjectScope {
public:
    CurrentObjectScope(VemoStreamOperators& s, VemoDBObject* object) : s_(s), saved_(s.current_object) {
        s_.current_object = object;
    }
    ~CurrentObjectScope() { s_.current_object = saved_; }
    CurrentObjectScope(const CurrentObjectScope&) = delete;
    CurrentObjectScope& operator=(const CurrentObjectScope&) = delete;

private:
    VemoStreamOperators& s_;
    VemoDBObject* saved_;
};

VemoULong saturated_sum(uint64_t sum) { return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : VemoULong(sum); }

// The budget's sums are unsigned; an object cannot take less than nothing.
VemoULong footprint(VemoDBObject* object) { return VemoULong(std::max<VemoLong>(object->get_approximate_size(), 0)); }

}  // namespace

// The lock that a load takes on the object it builds, until the load hands the object on. A load
// that raises before then (the read fails, the chunk cannot be closed, a mirror finds no room in
// the list) leaves no trace of it. No chunk stays open, neither the object's own nor, after a
// failed link load, the referring record's: a changed copy goes unstored, so the next write finds
// no chunk open and lands in no record. The object leaves the database for good, so that no one
// finds it again, and goes with this lock, unless a record read meanwhile (a link cycle) still
// holds it; it is then an orphan, freed with its last holder, and the database remembers it as
// the object of its chunk until that chunk is deleted.
class VemoDataBase::LoadLock {
public:
    LoadLock(VemoDataBase& db, VemoDBObject* object) : db_(db), object_(object) { object_->db_lock(); }
    ~LoadLock() {
        if (object_) abandon();
    }
    LoadLock(const LoadLock&) = delete;
    LoadLock& operator=(const LoadLock&) = delete;

    VemoDBObject* get() const { return object_; }
    // The load succeeded: the caller owns the lock now.
    VemoDBObject* release() { return std::exchange(object_, nullptr); }

private:
    void abandon() noexcept {
        VemoDBObject* object = object_;
        db_.drop_open_chunk();
        // (A mirror joins the list of mirrors only as the load hands it on.)
        if (!object->db_mirror && object->chunk && object->chunk->object == object)
            object->chunk->object = nullptr;
        if (!object->db_mirror && object->chunk) {
            object->orphan_id = object->chunk->id;
            try {
                db_.orphans.push_back(object);
            } catch (...) {
                // Not remembered: its holders write an empty link, never a wrong one.
            }
        }
        object->chunk = nullptr;
        object->database = nullptr;
        object->db_mirror = false;
        object->modified = false;
        object->db_orphan = true;
        // What the object read so far may hold the object itself (an element showing itself
        // through an instance among its sub-elements). Such a holder would go only with the
        // object, and nothing could reach either of them again: the object lets go of what it
        // holds first, so that only holders outside it keep it, and everything it locked has
        // the lock count it had before the load.
        try {
            object->db_release_links();
        } catch (...) {
        }
        object->db_unlock();
    }

    VemoDataBase& db_;
    VemoDBObject* object_;
};

// ---- construction ----

VemoDataBase::VemoDataBase(VemoStream* stream) : VemoListener(), VemoFormattedStream(stream) {
    if (VemoBroadcaster* all = get_database_broadcaster()) all->addlistener(this);
    dbsize_dirty = true;
    if (cache_size == cache_size_unset) cache_size = default_cache_size;
}

VemoDataBase::~VemoDataBase() {
    try {
        free_all_mirrors();
    } catch (VemoError&) {
    }
    try {
        full_purge();
    } catch (VemoError&) {
    }
    destroy_remaining_objects();
    // Leave the list of databases now: a budget check run while the container part goes
    // must not reach this half-destroyed database.
    if (VemoBroadcaster* all = quiet_get_list ? database_broadcaster : get_database_broadcaster())
        all->removelistener(this);
}

std::vector<VemoFSChunk*> VemoDataBase::loaded_chunks() {
    // The spare list's room is reused; a nested call finds none and makes its own.
    std::vector<VemoFSChunk*> chunks;
    chunks.swap(spare_chunks);
    chunks.clear();
    for (auto& node : chunk_types)
        for (auto& c : node.chunks)
            if (c.object) chunks.push_back(&c);
    return chunks;
}

void VemoDataBase::release_held(VemoDBObject* object) noexcept {
    object->db_lock();
    try {
        object->db_release_links();
    } catch (...) {
    }
    object->db_unlock();
}

void VemoDataBase::release_detached() noexcept {
    // Copied: an object that goes as another lets go of it leaves the lists.
    std::vector<VemoDBObject*> objects;
    try {
        objects = detached;
        objects.insert(objects.end(), orphans.begin(), orphans.end());
    } catch (...) {
        return;  // no room for the copy: what they hold stays held until they go
    }
    const auto still_here = [this](VemoDBObject* object) {
        return std::find(detached.begin(), detached.end(), object) != detached.end() ||
               std::find(orphans.begin(), orphans.end(), object) != orphans.end();
    };
    for (VemoDBObject* object : objects)
        if (still_here(object)) release_held(object);
}

void VemoDataBase::destroy_remaining_objects() noexcept {
    release_detached();
    // Whatever cannot be written back now is lost with the database: close() is the way to see
    // such errors while the objects still live.
    auto destroy = [this](VemoFSChunk* c) {
        VemoDBObject* object = c->object;
        if (!object) return;
        try {
            do_purge_object(c);
        } catch (...) {
            object->modified = false;
            if (c->object == object) {
                try {
                    do_purge_object(c);
                } catch (...) {
                }
            }
        }
        if (c->object == object) {
            // Not even the container could be brought back to a chunk: the object goes alone.
            c->object = nullptr;
            object->chunk = nullptr;
            object->database = nullptr;
            delete_loaded(object);
        }
    };
    // Holders first: an unlocked object is held by nobody, and destroying it releases what it
    // holds, so the next round may find more.
    for (bool progress = true; progress;) {
        progress = false;
        for (VemoFSChunk* c : loaded_chunks())
            if (c->object && c->object->db_locked_count <= 0) {
                destroy(c);
                progress = true;  // destroy always takes the object from its chunk
            }
    }
    // What is left is locked from outside or by objects that hold each other: each is written
    // back while all of them live, then each lets go of the others before any is freed.
    std::vector<VemoFSChunk*> left = loaded_chunks();
    for (VemoFSChunk* c : left) {
        VemoDBObject* object = c->object;
        if (!object) continue;
        try {
            object->db_update();
        } catch (...) {
            object->modified = false;
        }
    }
    for (VemoFSChunk* c : loaded_chunks()) {
        if (!c->object) continue;
        try {
            c->object->db_release_links();
        } catch (...) {
        }
    }
    audited([&] {
        for (VemoFSChunk* c : loaded_chunks())
            if (c->object && c->object->db_locked_count <= 0) destroy(c);
        for (VemoFSChunk* c : loaded_chunks()) destroy(c);
    });
}

void VemoDataBase::delete_loaded(VemoDBObject* object) {
    if (lock_audit) lock_audit->destroying(object);
    delete object;
    if (lock_audit) lock_audit->destroyed(true);
}

template <class Destroy>
void VemoDataBase::audited(Destroy destroy) {
    // Every object left has let go of the others: destroying one must unlock none of them.
    VemoDBLockAudit audit(this);
    struct Scope {
        VemoDBLockAudit*& slot;
        VemoDBLockAudit* saved;
        ~Scope() { slot = saved; }
    } scope{lock_audit, lock_audit};
    lock_audit = &audit;
    destroy();
}

// ---- registry ----

std::vector<VemoDBCtorRegistration>* VemoDataBase::get_registred_object_list() {
    if (!registred_builders && !quiet_get_list)
        registred_builders = new std::vector<VemoDBCtorRegistration>();
    return registred_builders;
}

VemoBroadcaster* VemoDataBase::get_database_broadcaster() {
    if (!database_broadcaster && !quiet_get_list) {
        database_broadcaster = new VemoBroadcaster();
        if (!database_broadcaster) VEMO_RAISE(vrx_Err_OutOfMemory);
    }
    return database_broadcaster;
}

void VemoDataBase::register_object(VemoULong type, VemoDBBuilder builder, VemoLong order) {
    auto* list = get_registred_object_list();
    if (!list) return;
    auto found = std::find_if(list->begin(), list->end(), [type](const auto& r) { return r.type == type; });
    if (found != list->end()) {
        found->builder = builder;
        found->order = order;
    } else {
        list->push_back(VemoDBCtorRegistration{builder, type, order});
    }
    std::stable_sort(list->begin(), list->end(),
                     [](const auto& a, const auto& b) { return VemoULong(a.order) < VemoULong(b.order); });
}

VemoDBBuilder VemoDataBase::find_builder(VemoULong type) {
    if (auto* list = get_registred_object_list())
        for (const auto& r : *list)
            if (r.type == type && r.builder) return r.builder;
    throw VemoError(vrx_Err_UnregisteredChunkType, 0, std::string(), "Stream/Database/VemoDataBase", 0);
}

VemoDBObject* VemoDataBase::build_object(VemoULong type) {
    VemoDBBuilder builder = find_builder(type);
    VemoDBObject* object = builder();
    if (!object) VEMO_RAISE(vrx_Err_OutOfMemory);
    return object;
}

VemoDBObject* VemoDataBase::build_new_object(VemoULong type) {
    try {
        return build_object(type);
    } catch (...) {
        // The chunk made for the object stays, empty; it must not stay open, or the caller's next
        // write would land in it and be stored as the record of a type nothing can load.
        try {
            close_chunk();
        } catch (...) {
        }
        throw;
    }
}

// ---- lookups ----

VemoFSChunk* VemoDataBase::find_chunk(VemoULong type, VemoLong id) {
    return get_chunk(get_chunk_type_node(type), id);
}

bool VemoDataBase::object_exists(VemoULong type, VemoLong id) { return find_chunk(type, id) != nullptr; }

bool VemoDataBase::object_exists(VemoULong type, std::string name) {
    return get_chunk(get_chunk_type_node(type), name) != nullptr;
}

bool VemoDataBase::object_loaded(VemoULong type, VemoLong id) {
    VemoFSChunk* c = find_chunk(type, id);
    return c && c->object;
}

// ---- loading ----

void VemoDataBase::read_linked_object(VemoDBObject* object) {
    CurrentObjectScope scope(*this, object);
    try {
        object->read_class(*this);
    } catch (VemoError& e) {
        if (e.error_id == vrx_Err_EmptyDBChunk) return;  // a fresh object stays as built
        throw;
    }
}

VemoDBObject* VemoDataBase::get_object_ck(VemoULong type, VemoFSChunk* chunk) {
    if (!chunk) return nullptr;
    if (chunk->object) return chunk->object;
    LoadLock load(*this, build_object(type));
    VemoDBObject* object = load.get();
    object->db_link(this, chunk, type, false);
    read_linked_object(object);
    close_chunk();
    // Loaded: a budget that cannot purge others leaves it loaded, only without this load's lock.
    VemoDBLockGuard<> loaded(load.release());
    check_cache_full();
    loaded.reset();
    return object;
}

VemoDBObject* VemoDataBase::get_object(VemoULong type, VemoLong id) {
    if (VemoFSChunk* c = find_chunk(type, id)) {
        VemoDBObject* object = get_object_ck(type, c);
        object->db_lock();
        return object;
    }
    open_chunk(type, id);
    VemoFSChunk* c = find_chunk(type, id);
    // The new chunk's object from here on: a failure leaves it created, without the caller's lock,
    // for the budget to unload and delete_object to remove.
    VemoDBLockGuard<> caller = VemoDBLockGuard<>::hold(build_new_object(type));
    VemoDBObject* object = caller.get();
    object->db_link(this, c, type, false);
    object->compression_level = 0;
    // Closed first, so that a budget that cannot purge others leaves no chunk of this call open.
    close_chunk();
    check_cache_full();
    return caller.release();
}

VemoDBObject* VemoDataBase::get_object(VemoULong type, std::string name) {
    bool made = false;
    return get_object(type, name, made);
}

VemoDBObject* VemoDataBase::get_object(VemoULong type, const std::string& name, bool& made) {
    VemoFSChunk* c = find_or_open_named_chunk(type, name, made);
    if (!made) {
        VemoDBObject* object = get_object_ck(type, c);
        object->db_lock();
        return object;
    }
    // As for a new chunk named by its id.
    VemoDBLockGuard<> caller = VemoDBLockGuard<>::hold(build_new_object(type));
    VemoDBObject* object = caller.get();
    object->db_link(this, c, type, false);
    close_chunk();
    check_cache_full();
    return caller.release();
}

void VemoDataBase::set_object(VemoDBObject* object, VemoULong type, VemoLong id) {
    if (!object) VEMO_RAISE(vrx_Err_NullPointer);
    VemoFSChunk* c = find_chunk(type, id);
    if (!c) {
        open_chunk(type, id);
        c = find_chunk(type, id);
    }
    if (c->object == object) {
        // Storing the object the chunk already holds: write it again, destroy nothing.
        object->modified = true;
        return;
    }
    if (c->object && c->object->db_locked_count > 0) VEMO_RAISE(vrx_Err_CantReplaceLockedObject);
    // Held from here on: the object replaced may be what alone keeps it (an instance inside it
    // showing an element whose chunk was deleted), and let go of it as it goes.
    object->db_lock();
    if (VemoDBObject* old = c->object) {
        old->modified = false;  // it must not write itself over the chunk
        delete old;
    }
    if (object->db_mirror && object->database) object->database->unlink_mirror(object);
    if (object->db_orphan) {
        // Stored again, it is the database's like any loaded object, not its holders' alone.
        forget_orphan(object);
        object->db_orphan = false;
    }
    object->db_link(this, c, type, false);
    object->modified = true;
    object->db_unlock();
}

void VemoDataBase::delete_object(VemoULong type, VemoLong id) {
    VemoFSChunk* c = find_chunk(type, id);
    if (!c) return;
    if (VemoDBObject* object = c->object) {
        if (object->db_locked_count > 0) return;
        destroy_with_chunk(c);
    }
    delete_chunk(type, id);
}

void VemoDataBase::destroy_with_chunk(VemoFSChunk* chunk) {
    chunk->object->db_destruct();
    chunk->object->modified = false;  // its chunk goes: nothing to write back
    do_purge_object(chunk);
}

void VemoDataBase::delete_chunk(VemoULong type, VemoLong id) {
    VemoFSChunk* c = find_chunk(type, id);
    if (!c || c->context_count > 0) {
        VemoFormattedStream::delete_chunk(type, id);  // nothing, or 30
        return;
    }
    for (VemoDBObject* mirror : mirrors)
        if (mirror->chunk == c) mirror->chunk = nullptr;
    // An orphan of the chunk no longer names it: a record made later under the id is another.
    std::erase_if(orphans, [&](const VemoDBObject* o) { return o->chunk_type == type && o->orphan_id == id; });
    VemoDBObject* object = c->object;
    if (object && object->chunk == c && object->database == this) {
        dbsize_dirty = true;  // the object leaves the database with its chunk
        if (object->db_locked_count <= 0) {
            // Nobody holds it: it goes as delete_object's does.
            destroy_with_chunk(c);
            object = nullptr;
        }
    } else {
        object = nullptr;
    }
    VemoFormattedStream::delete_chunk(type, id);
    // Its holders keep it, detached, and it goes with their last lock as an orphan does; as the
    // object of no chunk, a link to it is empty.
    if (object && !object->database) {
        object->db_orphan = true;
        try {
            detached.push_back(object);
        } catch (...) {
            // Not remembered: what it holds stays held until it goes.
        }
    }
}

bool VemoDataBase::names_orphan(const VemoDBObject* object) const {
    return object && object->db_orphan && std::find(orphans.begin(), orphans.end(), object) != orphans.end();
}

void VemoDataBase::forget_orphan(const VemoDBObject* object) noexcept {
    // Only the list as it is: none is made at this point.
    if (!database_broadcaster) return;
    for (VemoListener* l : database_broadcaster->listeners)
        if (l) {
            auto* db = static_cast<VemoDataBase*>(l);
            std::erase(db->orphans, object);
            std::erase(db->detached, object);
        }
}

void VemoDataBase::generate_from_stream(VemoStream& s, VemoDBObject* object) {
    if (!object) VEMO_RAISE(vrx_Err_NullPointer);
    s.current_object = object;
    try {
        object->read_class(s);
    } catch (...) {
        s.current_object = nullptr;
        throw;
    }
    s.current_object = nullptr;
}

void VemoDataBase::write_objects_all() {
    // Every object gets its try; the first failure is raised once all had theirs.
    std::exception_ptr failed;
    for (VemoFSChunk* c : loaded_chunks()) {
        if (!c->object) continue;
        try {
            c->object->db_update();
        } catch (VemoError&) {
            if (!failed) failed = std::current_exception();
        }
    }
    if (failed) std::rethrow_exception(failed);
}

void VemoDataBase::close() {
    write_objects_all();
    VemoFormattedStream::close();
}

VemoDBObject* VemoDataBase::get_first_object(VemoULong type, vrx_DBIterator& iterator) {
    VemoFSChunkTypeNode* node = get_chunk_type_node(type);
    if (!node || node->chunks.empty()) return nullptr;
    iterator.type_node = node;
    iterator.chunk_iterator = node->chunks.begin();
    VemoDBObject* object = get_object_ck(type, &*iterator.chunk_iterator);
    object->db_lock();
    return object;
}

VemoDBObject* VemoDataBase::get_next_object(vrx_DBIterator& iterator) {
    VemoFSChunkTypeNode* node = iterator.type_node;
    if (!node || iterator.chunk_iterator == node->chunks.end()) return nullptr;
    if (++iterator.chunk_iterator == node->chunks.end()) return nullptr;
    VemoDBObject* object = get_object_ck(node->type, &*iterator.chunk_iterator);
    object->db_lock();
    return object;
}

// ---- mirrors ----

VemoDBObject* VemoDataBase::mirror_object(VemoULong type, std::string name) {
    return mirror_object_ck(type, get_chunk(get_chunk_type_node(type), name));
}

VemoDBObject* VemoDataBase::mirror_object(VemoULong type, VemoLong id) {
    return mirror_object_ck(type, find_chunk(type, id));
}

VemoDBObject* VemoDataBase::mirror_object_ck(VemoULong type, VemoFSChunk* chunk) {
    if (!chunk) return nullptr;
    if (chunk->object && chunk->object->modified) chunk->object->db_update();
    LoadLock load(*this, build_object(type));  // the caller's once returned: the mirror belongs to it
    VemoDBObject* object = load.get();
    object->db_link(this, chunk, type, true);
    read_linked_object(object);
    close_chunk();
    mirrors.push_back(object);
    object->mirror_iterator = std::prev(mirrors.end());
    return load.release();
}

void VemoDataBase::unlink_mirror(VemoDBObject* object) {
    if (!object || !object->db_mirror || object->database != this) return;
    mirrors.erase(object->mirror_iterator);
    object->mirror_iterator = {};
    object->db_mirror = false;
    object->database = nullptr;
    object->chunk = nullptr;
}

void VemoDataBase::free_all_mirrors() {
    while (!mirrors.empty()) {
        VemoDBObject* object = mirrors.front();
        unlink_mirror(object);
        delete object;
    }
}

// ---- purging ----

void VemoDataBase::do_purge_object(VemoFSChunk* chunk) {
    if (!chunk || !chunk->object) return;
    VemoDBObject* object = chunk->object;
    if (!object->modified) {
        // Nothing to write back: the open chunk, its position and the current object are not
        // touched, so there is no context to keep.
        delete_loaded(object);
        return;
    }
    // The object's own chunk may be the open one (set_object leaves it so). Its record is about
    // to be replaced, so a position in it would be stale, and a context saved on it would keep
    // the record from being replaced: it is closed instead of saved.
    if (object->modified && cur_chunk == chunk && chunk->context_count <= 0) close_chunk();
    // Purges may run while a record is being read: its chunk, position and current object must
    // survive, also when the chunk the write-back leaves open cannot be stored on closing. The
    // write-back happens here, where an error can still be reported (the object then stays
    // loaded and modified), and not in a destructor.
    store_stream_context();
    try {
        object->db_update();
    } catch (...) {
        try {
            restore_or_drop_stream_context();
        } catch (...) {
        }
        throw;
    }
    try {
        restore_or_drop_stream_context();
    } catch (...) {
        // What the object wrote went with the chunk's unstored copy: it still has to be written.
        object->modified = true;
        throw;
    }
    if (chunk->object == object) delete_loaded(object);
}

void VemoDataBase::purge_object(VemoDBObject* object, bool force) {
    if (!object || (object->db_locked_count > 0 && !force)) return;
    // Only an object that this database holds: any other would find a stranger's chunk.
    if (object->database != this || object->db_mirror || !object->chunk || object->chunk->object != object)
        return;
    do_purge_object(object->chunk);
}

bool VemoDataBase::purge_order_compare(const VemoFSChunk* a, const VemoFSChunk* b) {
    return a->object->created_count < b->object->created_count;
}

void VemoDataBase::keep_spare(std::vector<VemoFSChunk*>& chunks) {
    if (chunks.capacity() > spare_chunks.capacity()) spare_chunks.swap(chunks);
}

VemoLong VemoDataBase::purge_unlocked(std::exception_ptr& failed) {
    VemoLong count = 0;
    std::vector<VemoFSChunk*> chunks = loaded_chunks();
    const size_t n = chunks.size();
    for (size_t i = 0; i < n; ++i) {
        VemoFSChunk* c = chunks[i];
        // The records and objects lie all over the heap: asking for those a few steps ahead
        // overlaps their misses instead of waiting for each in turn.
        if (i + 16 < n) __builtin_prefetch(chunks[i + 16]);
        if (i + 8 < n) {
            if (VemoDBObject* ahead = chunks[i + 8]->object) __builtin_prefetch(ahead);
        }
        // Re-read for every chunk: a destructor may have purged or locked others meanwhile.
        VemoDBObject* object = c->object;
        if (!object || object->db_locked_count > 0) continue;
        try {
            do_purge_object(c);
        } catch (VemoError&) {
            if (!failed) failed = std::current_exception();
            continue;
        }
        ++count;
    }
    keep_spare(chunks);
    return count;
}

VemoLong VemoDataBase::purge_objects(VemoULong minimum) {
    if (minimum == 0) {
        // One object that cannot be written back keeps only itself loaded.
        std::exception_ptr failed;
        const VemoLong count = purge_unlocked(failed);
        if (failed) std::rethrow_exception(failed);
        return count;
    }
    return purge_oldest({this}, minimum);
}

VemoLong VemoDataBase::purge_oldest(const std::vector<VemoDataBase*>& databases, VemoULong minimum) {
    struct Candidate {
        VemoDataBase* database;
        VemoFSChunk* chunk;
    };
    std::vector<Candidate> candidates;
    for (VemoDataBase* db : databases)
        for (auto& node : db->chunk_types)
            for (auto& c : node.chunks)
                if (c.object && c.object->db_locked_count <= 0) candidates.push_back({db, &c});
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return purge_order_compare(a.chunk, b.chunk);
    });
    VemoLong count = 0;
    uint64_t freed = 0;
    std::exception_ptr failed;
    for (const Candidate& c : candidates) {
        // Re-read: a destructor may have purged or locked others meanwhile.
        VemoDBObject* object = c.chunk->object;
        if (!object || object->db_locked_count > 0) continue;
        const VemoULong size = footprint(object);
        try {
            c.database->do_purge_object(c.chunk);
        } catch (VemoError&) {
            // It stays loaded; the next oldest may go instead.
            if (!failed) failed = std::current_exception();
            continue;
        }
        ++count;
        freed += size;
        if (freed >= minimum) break;
    }
    if (failed) std::rethrow_exception(failed);
    return count;
}

void VemoDataBase::full_purge() {
    // Every object destroyed here reports its footprint gone, and each report would check the
    // budget, recounting every object left: the checks wait until the purge is over, as those
    // inside a purge of the budget's own do, so that the purge costs in step with the objects.
    {
        const bool was_checking = already_checking;
        already_checking = true;
        try {
            full_purge_objects();
        } catch (...) {
            already_checking = was_checking;
            throw;
        }
        already_checking = was_checking;
    }
    check_cache_full();
}

void VemoDataBase::full_purge_objects() {
    std::exception_ptr failed;
    while (purge_unlocked(failed) > 0) {
    }
    if (failed) std::rethrow_exception(failed);
    auto* list = get_registred_object_list();
    if (!list) return;
    // Copied: a destructor could register a type meanwhile.
    const std::vector<VemoDBCtorRegistration> order = *list;
    // The objects left are locked, from outside or by each other. Each is written back while
    // all of them live; a failure leaves every one loaded.
    for (VemoFSChunk* c : loaded_chunks())
        if (c->object) c->object->db_update();
    // Then each lets go of the others, so that none is left holding one already freed; so do the
    // objects of deleted chunks that are still held, which frees those that only hold each other,
    // and the caller's mirrors, which stay theirs but must not keep a record that goes now.
    release_detached();
    for (VemoDBObject* mirror : mirrors) release_held(mirror);  // none of them leaves the list
    for (const auto& r : order)
        if (VemoFSChunkTypeNode* node = get_chunk_type_node(r.type))
            for (auto& c : node->chunks)
                if (c.object) c.object->db_release_links();
    audited([&] {
        for (const auto& r : order) full_purge_type(r.type);
    });
}

void VemoDataBase::full_purge_type(VemoULong type) {
    VemoFSChunkTypeNode* node = get_chunk_type_node(type);
    if (!node) return;
    for (auto& c : node->chunks) do_purge_object(&c);
}

VemoULong VemoDataBase::get_memory_used() {
    if (dbsize_dirty) {
        uint64_t sum = 0;
        for (auto& node : chunk_types)
            for (auto& c : node.chunks)
                if (c.object) sum += footprint(c.object);
        memory_used = saturated_sum(sum);
        dbsize_dirty = false;
    }
    return memory_used;
}

void VemoDataBase::set_dbsize_dirty() {
    dbsize_dirty = true;
    check_cache_full();
}

// ---- the budget of all databases ----

void VemoDataBase::set_cache_size(VemoULong size) {
    cache_size = size;
    check_cache_full();
}

VemoULong VemoDataBase::get_memory_used_all() {
    VemoBroadcaster* all = quiet_get_list ? database_broadcaster : get_database_broadcaster();
    if (!all) return 0;
    uint64_t sum = 0;
    for (VemoListener* l : all->listeners)
        if (l) sum += static_cast<VemoDataBase*>(l)->get_memory_used();
    return saturated_sum(sum);
}

void VemoDataBase::check_cache_full() {
    if (cache_size == 0 || cache_size == cache_size_unset || already_checking) return;
    already_checking = true;
    try {
        const VemoULong used = get_memory_used_all();
        if (used > cache_size) purge_objects_all(used - cache_size);
    } catch (...) {
        already_checking = false;
        throw;
    }
    already_checking = false;
}

VemoLong VemoDataBase::purge_objects_all(VemoULong minimum) {
    VemoBroadcaster* all = quiet_get_list ? database_broadcaster : get_database_broadcaster();
    if (!all) return 0;
    std::vector<VemoDataBase*> databases;
    for (VemoListener* l : all->listeners)
        if (l) databases.push_back(static_cast<VemoDataBase*>(l));
    VemoLong count = 0;
    if (minimum == 0) {
        for (VemoDataBase* db : databases) count += db->purge_objects(0);
        return count;
    }
    return purge_oldest(databases, minimum);
}
