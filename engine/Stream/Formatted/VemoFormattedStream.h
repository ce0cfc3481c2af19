// VemoFormattedStream: the container file. Many chunks, each named by a four-character type and
// an id (optionally a name), share one underlying stream; the tables that say where they lie are
// kept in memory and stored as a header chunk at the end of the file. While a chunk is open the
// container's own stream operations act inside that chunk.
//
// The underlying stream is not owned: destroy the container before it. The container itself
// stays unbuffered. Its destructor cannot report errors; call write_header() or close() to see them.
#pragma once

#include <list>
#include <set>
#include <string>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFMTStreamContext.h"
#include "Stream/Formatted/VemoFSBlock.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/Formatted/VemoFSChunkTypeNode.h"
#include "Stream/Formatted/VemoFSFlatList.h"
#include "Stream/Formatted/VemoFSFreeList.h"
#include "Stream/VemoStream.h"

class VemoFSBufferedChunk;

class VemoFormattedStream : public VemoStream {
public:
    static constexpr VemoULong magic_v1 = vrf_fourcc("0VFS");
    static constexpr VemoULong magic_v2 = vrf_fourcc("0VF2");
    static constexpr VemoULong magic_v3 = vrf_fourcc("0VF3");
    static constexpr VemoULong header_type = vrf_fourcc("0HDR");
    static constexpr VemoLong header_id = VemoLong(vrf_fourcc("0HID"));
    static constexpr VemoULong first_data_offset = 8;
    static constexpr VemoULong move_piece_size = 16384;
    static constexpr VemoULong copy_piece_size = 2048;
    static constexpr size_t header_piece_size = size_t(1) << 20;

    // Opens the container on the stream, or creates one when the stream is empty.
    explicit VemoFormattedStream(VemoStream* underlying);
    // Writes the open chunk's memory copy back; after any change compacts and saves the header.
    // Errors are swallowed.
    ~VemoFormattedStream() override;

    // The open chunk's primitives.
    void do_read(void* buffer, VemoULong length) override;
    void do_write(const void* buffer, VemoULong length) override;
    void do_setposition(VemoLong offset, int16_t mode) override;
    VemoLong do_getposition() override;
    VemoULong do_getsize() override;
    void do_setsize(VemoULong size) override;
    // Ignored: the container stays unbuffered.
    void set_buffer_size(VemoLong size) override;
    // A stored chunk raises rather than read short, so the position need not be asked twice.
    bool read_exact(void* buffer, VemoULong count) override;

    // Chunk access.
    virtual void open_chunk(VemoULong type, VemoLong id);
    virtual void open_chunk(VemoULong type, const std::string& name, VemoLong* id = nullptr);
    // The chunk of the type that carries the name, left as it is (made false); or, when there is
    // none, a new chunk under the name, opened as open_chunk(type, name) opens one (made true).
    // With no chunk open, one probe of the type's names serves both.
    VemoFSChunk* find_or_open_named_chunk(VemoULong type, const std::string& name, bool& made);
    // Opens a chunk of the tables by its record, as open_chunk does by the record's type and id,
    // without looking it up again.
    void open_chunk_record(VemoFSChunk* chunk);
    virtual void close_chunk();
    virtual void delete_chunk(VemoULong type, VemoLong id);
    virtual void duplicate_chunk(VemoULong src_type, VemoLong src_id, VemoULong dst_type, VemoLong dst_id);
    virtual void import_chunk(VemoStream* in, VemoLong length, VemoULong type, VemoLong id);
    virtual void export_chunk(VemoULong type, VemoLong id, VemoStream* out);
    virtual void set_chunk_compression(VemoULong type, VemoLong id, uint16_t level);
    virtual void store_stream_context();
    virtual void restore_stream_context();
    // Restores the last saved context, for callers that store one around work of their own on
    // other chunks. When restoring fails (the chunk opened since could not be stored on
    // closing), the context is dropped without I/O, and that chunk's unstored copy with it,
    // before the error is raised: however the call ends, the saved chunk, position and object
    // are back and the stack is as deep as before the store.
    void restore_or_drop_stream_context();
    virtual VemoFSChunkTypeNode* get_chunk_type_node(VemoULong type);
    virtual VemoFSChunk* get_chunk(VemoFSChunkTypeNode* node, VemoLong id);
    virtual VemoFSChunk* get_chunk(VemoFSChunkTypeNode* node, const std::string& name);
    virtual VemoLong get_unique_chunkid(VemoULong type);
    virtual VemoLong get_unique_chunkid(VemoULong type, VemoLong start);

    // Makes the file consistent now: saves the header and leaves no chunk open. A chunk whose
    // memory copy a saved context parks is saved as the bytes it holds on the medium; its copy is
    // stored when the chunk is closed after the context is restored. A save that fails leaves no
    // chunk of its own in the tables.
    virtual void write_header();
    virtual void rebuild_flat_list();
    // The compaction run: moves chunks down into free space, within compress_time_limit seconds.
    virtual void compress();

    // What the destructor does, with errors reported: writes the open chunk back, compacts and
    // saves the header when the tables changed. The container stays usable (no chunk open).
    virtual void close();

    // Replaces a chunk's whole content with size bytes and gives it the compression level (the
    // bytes are compressed first when it is not 0); the chunk is created when missing. A chunk
    // that holds bytes keeps them until the new ones are all written elsewhere: a failed write
    // leaves the chunk, the level of its stored bytes and the tables as they were (the open
    // chunk's copy is dropped unstored either way). Ends with no chunk open.
    virtual void replace_chunk(VemoULong type, VemoLong id, const void* data, VemoULong size, uint16_t level);

    VemoFSChunk* get_chunk_iterator(VemoFSChunkTypeNode* node, VemoLong id, VemoFSChunkIterator& place);

    // Read access to the tables (for tools and tests).
    const std::list<VemoFSChunkTypeNode>& get_chunk_types() const { return chunk_types; }
    const VemoFSFlatList& get_flat_chunks() const { return flat_chunks; }
    std::vector<VemoFSBlock> get_free_blocks() const { return free_blocks.blocks(); }
    VemoFSChunk* get_current_chunk() const { return cur_chunk; }
    bool is_header_modified() const { return header_modified; }
    void set_header_modified() { header_modified = true; }
    int16_t get_format_version() const { return format_version; }
    size_t get_context_depth() const { return contexts.size(); }
    VemoStream* get_underlying_stream() const { return stream; }
    // Space that the header stored in the file still gives to itself (the head points at it) or
    // to a chunk whose content has moved since (a grown or compacted chunk, a replaced record),
    // was cut short or was deleted since. It is not reused until a new header is in force, so
    // that a crash before then leaves a file whose every stored chunk is intact.
    std::vector<VemoFSBlock> get_held_blocks() const { return {held_blocks.begin(), held_blocks.end()}; }

    static bool compare_flatchunk_offset(const VemoFSChunk* a, const VemoFSChunk* b);

    // Seconds allowed to one compaction run; 0 turns compaction off.
    VemoLong compress_time_limit;

protected:
    // Leaves no chunk open without I/O, after work on the open chunk that raised: a copy that a
    // saved context parks stays parked for it; any other copy of the open chunk is dropped
    // unstored, the chunk keeping the bytes it holds at the level it stored them.
    void drop_open_chunk() noexcept;

    virtual void open_formatstream();
    virtual void save_header();
    virtual void save_header_data();
    virtual void load_header();
    virtual void purge_loaded_header();
    virtual void goto_header();
    virtual void delete_chunktype(VemoFSChunkTypeNode* node);
    virtual void truncate_chunk(VemoFSChunk* chunk, VemoULong size);
    virtual void move_chunk_to_end(VemoFSChunk* chunk);
    virtual void create_free_block(VemoULong offset, VemoULong size);
    virtual void move_chunk_to_free_block(VemoFSChunk* chunk, VemoFSBlock block, VemoULong size);
    virtual void flush_buffer_chunk();
    virtual void init_buffer_chunk();
    virtual VemoFSChunkTypeNode* create_chunktype(VemoULong type);
    virtual VemoFSChunk* create_chunk(VemoFSChunkTypeNode* node, VemoLong id);
    virtual VemoFSFlatList::iterator find_flatiterator(VemoFSChunk* chunk);
    // Free-block searches answer a copy of the block found, or a block of size 0.
    // The largest block (the first of equals) when it holds size bytes.
    virtual VemoFSBlock search_freeblock_minsize(VemoULong size);
    // The first block below limit that holds size bytes.
    virtual VemoFSBlock search_freeblock_minsize_before(VemoULong limit, VemoULong size);
    virtual VemoFSBlock search_freeblock_offset(VemoULong offset);
    // Lists a free block, joined with the blocks it touches.
    virtual void union_free_block(VemoFSBlock block);
    virtual void move_block(VemoULong from, VemoULong to, VemoULong size);

public:
    virtual void update_chkname_FMNames(VemoFSChunkTypeNode* node, VemoFSChunkIterator chunk, const std::string& name);
    virtual void remove_chkname_FMNames(VemoFSChunkTypeNode* node, VemoFSChunkIterator chunk);

    static constexpr size_t npos = size_t(-1);

protected:
    VemoFSChunk* cur_chunk;
    VemoStream* stream;
    VemoFSBufferedChunk* buffered_chunk;
    bool header_modified;
    std::list<VemoFSChunkTypeNode> chunk_types;
    VemoFSFlatList flat_chunks;
    VemoFSFreeList free_blocks;
    int16_t format_version;
    std::vector<VemoFMTStreamContext> contexts;

private:
    VemoULong chunk_position;  // position inside the open chunk stored in place
    std::vector<VemoFSBlock> stored_ranges;    // what the stored header gives to chunks and itself
    std::set<VemoFSBlock> held_blocks;         // freed parts of those, not reused yet
    std::vector<VemoFSBlock> blocks_to_store;  // the free list save_header_data writes
    VemoULong end_placement_size = 0;          // the size a chunk moved to the end is about to take
    // A write that grows the open chunk, while the chunk is made room for: its bytes go to the
    // chunk's place before the tables give the chunk its new size or place, so that a refused
    // write leaves the chunk as it was and never with the free space it would have taken. Should
    // the chunk move, the bytes the write replaces are not carried over, and the write's own bytes
    // go to the new place with the ones before them.
    struct GrowingWrite {
        const void* data = nullptr;
        VemoULong at = 0;  // the position in the chunk
        VemoULong length = 0;
        bool written = false;
    };
    GrowingWrite growing_write;
    // Writes the growing write's bytes for the open chunk placed at chunk_offset, of which the
    // first own_size bytes are the chunk's own; once only.
    void write_growth(VemoULong chunk_offset, VemoULong own_size);
    // Copies size bytes of the medium from one place to another, a piece at a time.
    void copy_block(VemoULong from, VemoULong to, VemoULong size);
    // Bytes of the medium from window_start, read for small reads of the open chunk.
    static constexpr VemoULong small_read = 64;
    uint64_t window_start = 0;
    VemoULong window_length = 0;
    uint8_t read_window[1024];
    // The medium's size as last asked, while this container has not changed the medium since.
    uint64_t medium_size = 0;
    bool medium_size_known = false;

    // Fills the window from the medium at at: the need bytes of the open chunk there, and the
    // bytes behind them as far as the window and the medium go.
    void fill_read_window(uint64_t at, VemoULong need);
    // Every change of the medium by this container empties the window and forgets the size.
    void medium_changed();

    // Splits freed space: the parts the stored header still gives away are held; returns the rest.
    std::vector<VemoFSBlock> hold_stored_parts(VemoULong offset, VemoULong size);
    // The first position from start at which size bytes reach no held block.
    VemoULong clear_of_held(VemoULong start, VemoULong size) const;
    // Moves the chunk (placed at the end) further up when n bytes from its place would reach a
    // held block.
    void keep_clear_of_held(VemoFSChunk* chunk, VemoULong n);
    // The file ends with the last chunk, but never before the end of a held block.
    void set_file_end(VemoULong end);
    // set_file_end where the medium already holds every byte up to end: a refusal is ignored.
    void trim_file_end(VemoULong end) noexcept;
    // The stored header is now the one just written: it gives away what the chunks hold now.
    void record_stored_ranges();
    // Adds the place of every chunk that holds bytes, header chunk included.
    void add_chunk_ranges(std::vector<VemoFSBlock>& ranges) const;
    // Gives the open chunk (without its copy) m bytes as its whole stored form; a stored form it
    // has is kept until the new one is written elsewhere.
    void replace_stored_form(const uint8_t* out, VemoULong m);
    // Writes m bytes as the chunk's new stored form into the free block (or, for npos, behind the
    // last chunk and held space), and only then moves the chunk there; its old bytes are freed.
    void store_elsewhere(VemoFSChunk* chunk, const uint8_t* out, VemoULong m, VemoFSBlock block);
    // Writes the tables as a new header clear of held space and puts it in force; true when held
    // space kept it from going right behind the last chunk.
    bool store_header();
    // Drops the header chunk that was just saved or loaded from the tables; its bytes become the
    // stored header.
    void retire_header_chunk();
    // Takes the header chunk of a save that failed out of the tables and leaves no chunk open.
    // head_written: the head may point at the new header, whose space then stays held beside the
    // stored header's until a later header is in force.
    void abandon_header(bool head_written);

    VemoFSChunk* last_chunk() const;
    void set_chunk_offset(VemoFSChunk* chunk, VemoULong offset);
    void set_chunk_size(VemoFSChunk* chunk, VemoULong size);
    // Gives the first take bytes of a listed free block away.
    void take_from_free_block(VemoFSBlock block, VemoULong take);
    void seek_underlying(VemoULong offset);
    // Every write to the medium goes through here, so that the read window never holds bytes
    // that have changed.
    void write_underlying(VemoULong offset, const void* data, VemoULong count);
    void require_open_chunk() const;
    // Gives the open compressed chunk its copy at position 0; a refused copy leaves no chunk open.
    void open_buffered_chunk();
    // Makes the chunk the open one at position 0 (no chunk may be open).
    void enter_chunk(VemoFSChunk* chunk);
    // name_slot, when given, is the name's empty slot in the type's name index, reserved by
    // find_or_reserve since the index last changed.
    VemoFSChunk* create_named_chunk(VemoFSChunkTypeNode* node, VemoLong id, const std::string& name,
                                    const VemoFSNameIndex::Place* name_slot = nullptr);
    void discard_buffers() noexcept;
    // Deletes the chunk's copy without storing it: the chunk keeps the bytes it holds, and the
    // level they were stored at, whatever level it was given meanwhile.
    void drop_unstored_copy(VemoFSChunk* chunk, VemoFSBufferedChunk* copy) noexcept;
    // Pops the last saved context when restoring it failed: no I/O, the caller's chunk and
    // position come back as far as the tables allow.
    void drop_saved_context() noexcept;
    void drop_free_blocks_above_last();
    size_t header_data_size(size_t block_count) const;
};
