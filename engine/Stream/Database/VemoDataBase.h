// VemoDataBase: an object database. It is a container file over a stream it does not own, with
// one database object per chunk, loaded on demand by the builder registered for the chunk's
// type. Loaded objects stay while anyone holds a lock on them; one byte budget shared by all
// databases of the process destroys unlocked ones, oldest first, and modified objects write
// themselves back before they go.
#pragma once

#include <exception>
#include <list>
#include <string>
#include <vector>

#include "Core/VemoListener.h"
#include "Core/VemoTypes.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/Formatted/VemoFormattedStream.h"

class VemoBroadcaster;
class VemoDBLockAudit;

using VemoDBBuilder = VemoDBObject* (*)();

struct VemoDBCtorRegistration {
    VemoDBBuilder builder = nullptr;
    VemoULong type = 0;
    VemoLong order = 0;  // purge order of the objects that are still locked at the end
};

// A walk over the chunks of one type.
struct vrx_DBIterator {
    VemoFSChunkTypeNode* type_node = nullptr;
    VemoFSChunkIterator chunk_iterator{};
};

class VemoDataBase : public VemoListener, public VemoFormattedStream {
public:
    static constexpr VemoULong cache_size_unset = 0xFFFFFFFF;
    static constexpr VemoULong default_cache_size = 2000000;

    // Opens (or creates) the container on the stream; the stream is not owned.
    explicit VemoDataBase(VemoStream* stream);
    // Destroys every mirror, then every loaded object (modified ones write themselves back),
    // holders before what they hold, then saves the container's header. Errors are swallowed,
    // and an object that cannot be written back now is lost: call close() first to see them.
    ~VemoDataBase() override;

    // The chunk's object with one lock taken for the caller, loaded if needed; a missing chunk
    // is created together with a new, empty object. Never none. A call that raises keeps no lock
    // of its own: an object whose load failed is not loaded and every other lock is as it was,
    // while a loaded or new object over a budget that cannot purge others stays, unlocked. It
    // leaves no chunk open, as one that succeeds; a load that raises drops a changed copy of the
    // record unstored, so that the record keeps what it stored.
    virtual VemoDBObject* get_object(VemoULong type, VemoLong id);
    virtual VemoDBObject* get_object(VemoULong type, std::string name);
    // As get_object by name, telling whether the chunk and its object were made by this call.
    VemoDBObject* get_object(VemoULong type, const std::string& name, bool& made);
    // Stores an object the caller built under that type and id; it is written at the next
    // db_update, destruction or write_objects_all. 34 when a locked object holds the chunk.
    virtual void set_object(VemoDBObject* object, VemoULong type, VemoLong id);
    virtual bool object_exists(VemoULong type, VemoLong id);
    virtual bool object_exists(VemoULong type, std::string name);
    // Destroys the object and removes the chunk; a locked object keeps both, silently.
    virtual void delete_object(VemoULong type, VemoLong id);
    virtual bool object_loaded(VemoULong type, VemoLong id);
    // Reads the object from any stream so that links in its record resolve in its database.
    virtual void generate_from_stream(VemoStream& s, VemoDBObject* object);
    virtual void write_objects_all();
    // Walk the chunks of a type, each object returned with one lock for the caller; none at the
    // end. get_first_object leaves the iterator untouched when the type has no chunk.
    virtual VemoDBObject* get_first_object(VemoULong type, vrx_DBIterator& iterator);
    virtual VemoDBObject* get_next_object(vrx_DBIterator& iterator);

    // Purging and the memory budget.
    virtual void purge_object(VemoDBObject* object, bool force);
    // Destroys unlocked loaded objects, oldest first, until at least minimum bytes have gone
    // (all of them for 0); returns how many.
    virtual VemoLong purge_objects(VemoULong minimum);
    // Destroys every loaded object; the locked ones last, in registration order, once every one
    // of them has been written back and has let go of the others. The caller's mirrors stay,
    // emptied of what their links held. A failed write-back leaves every object loaded and is
    // raised.
    virtual void full_purge();
    virtual void full_purge_type(VemoULong type);
    virtual VemoULong get_memory_used();
    virtual void set_dbsize_dirty();

    VemoDataBase* get_database() override { return this; }

    // Writes every modified object back, then closes the container (see VemoFormattedStream).
    // Errors are raised; objects whose write-back failed stay loaded and modified, so that
    // calling it again retries.
    void close() override;

    // Removes a chunk; the object loaded from it (see the container) and the mirrors read from
    // it forget it first, so that none keeps a pointer to the freed record. An object nobody
    // holds goes as delete_object destroys it; one that is held stays with its holders, detached,
    // and goes with their last lock (an orphan): the caller that holds it may use it, keep it or
    // delete it. Once the database destroys its loaded objects (full_purge, destruction), such an
    // object holds none of them any more, and goes if nothing keeps it then.
    void delete_chunk(VemoULong type, VemoLong id) override;

    // True when the object is what is left of a failed load from a chunk of this database that
    // still exists (an orphan that records hold): a link to it names that chunk.
    bool names_orphan(const VemoDBObject* object) const;
    // Every database forgets the orphan (a failed load's object or a deleted chunk's): it goes.
    static void forget_orphan(const VemoDBObject* object) noexcept;

    // Mirrors: unowned copies read from a chunk, never written back; the caller deletes them.
    // A mirror whose load raises is deleted and leaves no chunk open.
    virtual VemoDBObject* mirror_object(VemoULong type, std::string name);
    virtual VemoDBObject* mirror_object(VemoULong type, VemoLong id);
    virtual void unlink_mirror(VemoDBObject* object);
    virtual void free_all_mirrors();
    virtual VemoDBObject* mirror_object_ck(VemoULong type, VemoFSChunk* chunk);
    virtual void do_purge_object(VemoFSChunk* chunk);
    // The chunk's object, loaded if needed, without a lock for the caller; none for no chunk.
    // When the budget cannot purge others once the object is loaded, it stays loaded, unlocked.
    // A load that raises leaves no chunk open (see get_object).
    virtual VemoDBObject* get_object_ck(VemoULong type, VemoFSChunk* chunk);

    // Registers (or replaces) the builder of a type. Objects still locked when a database goes
    // are destroyed in ascending order: give a type that refers to others (through links) a
    // lower order than the types it refers to, so that it releases its locks first.
    static void register_object(VemoULong type, VemoDBBuilder builder, VemoLong order);
    // The builder of a type; 33 when none is registered.
    static VemoDBBuilder find_builder(VemoULong type);
    // The registry, made on first use; none after the exit clean-up.
    static std::vector<VemoDBCtorRegistration>* get_registred_object_list();
    // The list of all databases (its listeners), made on first use; none after the exit clean-up.
    static VemoBroadcaster* get_database_broadcaster();

    static void set_cache_size(VemoULong size);
    static VemoULong get_cache_size() { return cache_size; }
    static void check_cache_full();
    static VemoULong get_memory_used_all();
    static VemoLong purge_objects_all(VemoULong minimum);
    // True when the first chunk's object was made before the second's: oldest first.
    static bool purge_order_compare(const VemoFSChunk* a, const VemoFSChunk* b);
    // Purges the oldest unlocked objects of the given databases until at least minimum bytes went.
    static VemoLong purge_oldest(const std::vector<VemoDataBase*>& databases, VemoULong minimum);

    const std::list<VemoDBObject*>& get_mirrors() const { return mirrors; }
    // The objects of deleted chunks that still live (see delete_chunk).
    const std::vector<VemoDBObject*>& get_detached() const { return detached; }

    VemoULong memory_used = 0;
    bool dbsize_dirty = true;

private:
    friend class VemoDBRegListAutoDtor;
    class LoadLock;

    // Creates a new object through the type's builder; 33 without one, 1 when it yields none.
    static VemoDBObject* build_object(VemoULong type);
    // build_object for the new chunk that get_object just opened: a failure closes it.
    VemoDBObject* build_new_object(VemoULong type);
    // Reads a freshly linked object from its chunk; an empty chunk leaves it as built. Any other
    // error is raised, and the load that built the object takes it out of the database again.
    void read_linked_object(VemoDBObject* object);
    VemoFSChunk* find_chunk(VemoULong type, VemoLong id);
    // Destroys the unheld object of a chunk that is about to be deleted, without writing it back.
    void destroy_with_chunk(VemoFSChunk* chunk);
    // The object lets go of what it holds under a lock of its own, so that what it holds cannot
    // free it in the middle of its release (an element showing itself through an instance among
    // its own sub-elements, or two such elements showing each other); an orphan that nothing else
    // keeps goes with that lock, once its release returned.
    static void release_held(VemoDBObject* object) noexcept;
    // The objects of deleted chunks and of failed loads that still live let go of what they
    // hold; those that nothing keeps any more (an element taken out of its container) go.
    void release_detached() noexcept;
    // Destroys the object of every chunk that still has one, whatever its type or locks:
    // holders before what they hold, and objects that hold each other only after all let go.
    void destroy_remaining_objects() noexcept;
    // Destroys the unlocked loaded objects in list order; one whose write-back fails stays
    // loaded and the first such error is kept in failed. Returns how many went.
    VemoLong purge_unlocked(std::exception_ptr& failed);
    // The chunks that hold a loaded object.
    std::vector<VemoFSChunk*> loaded_chunks();
    // Keeps the room of a list of chunks for the next loaded_chunks, so that purging a great
    // many objects again and again does not allocate and free a large list each time.
    void keep_spare(std::vector<VemoFSChunk*>& chunks);

    // Deletes a loaded object, under the lock audit while one runs.
    void delete_loaded(VemoDBObject* object);
    // Destroys what remains after the release step under a lock audit.
    template <class Destroy>
    void audited(Destroy destroy);

    std::list<VemoDBObject*> mirrors;
    // The orphans of failed loads from chunks that still exist, each naming its chunk by its
    // chunk_type and orphan_id; a deleted chunk's orphans leave the list. Few, if any.
    std::vector<VemoDBObject*> orphans;
    // The objects of deleted chunks that were held then and still live. Before the database
    // destroys what it holds they let go of what they hold: loaded objects must not stay held by
    // them, and those that only hold each other go.
    std::vector<VemoDBObject*> detached;
    std::vector<VemoFSChunk*> spare_chunks;  // room for the next list of loaded chunks
    VemoDBLockAudit* lock_audit = nullptr;  // while the objects left after the release step go

    // full_purge's work, with the budget's checks held.
    void full_purge_objects();

    static VemoULong cache_size;
    static bool already_checking;
    static bool quiet_get_list;
    static VemoBroadcaster* database_broadcaster;
    static std::vector<VemoDBCtorRegistration>* registred_builders;
};

// Frees the registry and the list of databases at program exit.
class VemoDBRegListAutoDtor {
public:
    ~VemoDBRegListAutoDtor();
    static VemoDBRegListAutoDtor destroy;
};
