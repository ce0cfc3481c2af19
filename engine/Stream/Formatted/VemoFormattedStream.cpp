#include "Stream/Formatted/VemoFormattedStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "Core/VemoCompression.h"
#include "Core/VemoError.h"
#include "Core/VemoMemTools.h"
#include "Core/VemoTimeCounter.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/Formatted/VemoFSBufferedChunk.h"
#include "Stream/Formatted/VemoFSChunkIndex.h"

namespace {
// Stream positions are signed 32-bit, so no byte of a container may lie at or beyond 2^31.
constexpr uint64_t max_file_end = uint64_t(INT32_MAX);

// Smallest stored record of a chunk for each format version (id, offset, size; then a name of at
// least one byte; then the 16-bit level).
constexpr uint64_t min_chunk_record[4] = {12, 12, 13, 15};

// Reads the stored header through a small window of the underlying stream; never reads past the
// given end, and raises "Bad formatted stream" for anything that would.
class HeaderReader {
public:
    HeaderReader(VemoStream* stream, VemoULong start, VemoULong end) : stream_(stream), pos_(start), end_(end) {}

    uint64_t left() const { return uint64_t(end_) - pos_; }

    void bytes(void* destination, uint64_t count) {
        if (count > left()) bad();
        auto* d = static_cast<uint8_t*>(destination);
        while (count > 0) {
            if (pos_ < window_start_ || pos_ >= window_start_ + window_length_) refill();
            const uint64_t at = pos_ - window_start_;
            const uint64_t take = std::min<uint64_t>(count, window_length_ - at);
            std::memcpy(d, window_ + at, size_t(take));
            d += take;
            pos_ += take;
            count -= take;
        }
    }
    uint8_t u8() {
        uint8_t b;
        bytes(&b, 1);
        return b;
    }
    uint16_t u16() {
        uint8_t b[2];
        bytes(b, 2);
        return vrf_load_be16(b);
    }
    uint32_t u32() {
        uint8_t b[4];
        bytes(b, 4);
        return vrf_load_be32(b);
    }
    // A text string in either stored form; what follows a NUL is dropped.
    std::string text() {
        const uint8_t b0 = u8();
        const uint8_t b1 = u8();
        std::string s;
        if (b0 == 0xFF && b1 == 0xFF) {
            const uint32_t n = u32();
            if (n > left()) bad();
            s.resize(n);
            bytes(s.data(), n);
        } else if (b0 != 0) {
            s.resize(b0);
            s[0] = char(b1);
            bytes(s.data() + 1, b0 - 1u);
        }
        const size_t nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        return s;
    }

    [[noreturn]] static void bad() { VEMO_RAISE(vrx_Err_BadFormattedStream); }

private:
    void refill() {
        const uint64_t n = std::min<uint64_t>(sizeof(window_), left());
        stream_->setposition(VemoLong(pos_), 0);
        if (!stream_->read_exact(window_, VemoULong(n))) bad();
        window_start_ = pos_;
        window_length_ = n;
    }

    VemoStream* stream_;
    uint64_t pos_;
    uint64_t end_;
    uint64_t window_start_ = 0;
    uint64_t window_length_ = 0;
    uint8_t window_[4096];
};

struct Range {
    uint64_t start;
    uint64_t end;
    bool operator<(const Range& o) const { return start < o.start; }
};
// The blocks sorted, with those that touch or overlap joined into one.
std::vector<VemoFSBlock> merged_blocks(std::vector<VemoFSBlock> blocks) {
    std::sort(blocks.begin(), blocks.end());
    std::vector<VemoFSBlock> merged;
    for (const auto& b : blocks) {
        if (!merged.empty() && merged.back().end() >= b.offset)
            merged.back().size = std::max(merged.back().end(), b.end()) - merged.back().offset;
        else
            merged.push_back(b);
    }
    return merged;
}

}  // namespace

bool VemoFormattedStream::compare_flatchunk_offset(const VemoFSChunk* a, const VemoFSChunk* b) {
    return a->offset < b->offset;
}

// ---- construction, destruction ----

VemoFormattedStream::VemoFormattedStream(VemoStream* underlying)
    : compress_time_limit(4),
      cur_chunk(nullptr),
      stream(underlying),
      buffered_chunk(nullptr),
      header_modified(false),
      format_version(3),
      chunk_position(0) {
    if (!stream) VEMO_RAISE(vrx_Err_NullPointer);
    open_formatstream();
}

VemoFormattedStream::~VemoFormattedStream() {
    try {
        flush_buffer_chunk();
    } catch (...) {
        // The chunk's copy could not be stored and goes; the chunk keeps what it stored before,
        // at the level it stored it, and every other chunk's change still needs the header.
        drop_open_chunk();
    }
    try {
        flush_buffer();
        if (header_modified) {
            cur_chunk = nullptr;
            compress();
            save_header();
        }
        stream->flush_buffer();
    } catch (...) {
        // A destructor cannot report; close() and write_header() are the ways to see errors.
    }
    discard_buffers();
}

void VemoFormattedStream::discard_buffers() noexcept {
    std::vector<VemoFSBufferedChunk*> copies;
    if (buffered_chunk) copies.push_back(buffered_chunk);
    for (auto& node : chunk_types)
        for (auto& c : node.chunks)
            if (c.buffered) copies.push_back(c.buffered), c.buffered = nullptr;
    std::sort(copies.begin(), copies.end());
    copies.erase(std::unique(copies.begin(), copies.end()), copies.end());
    for (auto* copy : copies) delete copy;
    buffered_chunk = nullptr;
}

void VemoFormattedStream::drop_open_chunk() noexcept {
    if (buffered_chunk && !(cur_chunk && cur_chunk->buffered == buffered_chunk))
        drop_unstored_copy(cur_chunk, buffered_chunk);
    buffered_chunk = nullptr;
    cur_chunk = nullptr;
    chunk_position = 0;
}

void VemoFormattedStream::drop_unstored_copy(VemoFSChunk* chunk, VemoFSBufferedChunk* copy) noexcept {
    if (chunk) chunk->compression_level = copy->stored_level;
    delete copy;
}

void VemoFormattedStream::close() {
    flush_buffer_chunk();
    flush_buffer();
    if (header_modified) {
        cur_chunk = nullptr;
        chunk_position = 0;
        compress();
        save_header();
        retire_header_chunk();
        header_modified = false;
    }
    cur_chunk = nullptr;
    chunk_position = 0;
    stream->flush_buffer();
}

bool VemoFormattedStream::read_exact(void* buffer, VemoULong count) {
    if (buffer_size != 0 || !cur_chunk || buffered_chunk) return VemoStream::read_exact(buffer, count);
    // A record's values mostly lie in the window already: copied here without a further call.
    const uint64_t at = uint64_t(cur_chunk->offset) + chunk_position;
    if (count <= small_read && uint64_t(chunk_position) + count <= cur_chunk->size && at >= window_start &&
        at + count <= window_start + window_length) {
        VemoMemTools::copy_short(read_window + (at - window_start), buffer, count);
        chunk_position += count;
        return true;
    }
    do_read(buffer, count);
    return true;
}

void VemoFormattedStream::set_buffer_size(VemoLong) {
    // The container stays unbuffered: its positions are positions inside the open chunk, and a
    // window over them would outlive moves of the chunk.
}

// ---- opening, loading, saving ----

void VemoFormattedStream::open_formatstream() {
    const VemoULong size = stream->getsize();
    if (size == 0) {
        uint8_t head[8];
        vrf_store_be32(head, magic_v3);
        vrf_store_be32(head + 4, 0);
        write_underlying(0, head, 8);
        format_version = 3;
        header_modified = true;
        return;
    }
    if (size < 4) VEMO_RAISE(vrx_Err_BadFormattedStream);
    uint8_t head[8];
    stream->setposition(0, 0);
    if (!stream->read_exact(head, 4)) VEMO_RAISE(vrx_Err_BadFormattedStream);
    const VemoULong magic = vrf_load_be32(head);
    if (magic == magic_v1)
        format_version = 1;
    else if (magic == magic_v2)
        format_version = 2;
    else if (magic == magic_v3)
        format_version = 3;
    else
        VEMO_RAISE(vrx_Err_BadFormattedStream);
    if (size < 8) VEMO_RAISE(vrx_Err_CantFindFormattedStreamHeader);
    if (!stream->read_exact(head + 4, 4)) VEMO_RAISE(vrx_Err_CantFindFormattedStreamHeader);
    if (vrf_load_be32(head + 4) == 0) {
        // Created and never closed: only a bare head is an empty container; anything behind it
        // would be data whose tables were never written.
        if (size != 8) VEMO_RAISE(vrx_Err_CantFindFormattedStreamHeader);
        header_modified = true;
        return;
    }
    load_header();
}

void VemoFormattedStream::goto_header() {
    uint8_t b[4];
    stream->setposition(4, 0);
    if (!stream->read_exact(b, 4)) VEMO_RAISE(vrx_Err_CantFindFormattedStreamHeader);
    stream->setposition(VemoLong(vrf_load_be32(b)), 0);
}

void VemoFormattedStream::purge_loaded_header() {
    stored_ranges.clear();
    held_blocks.clear();
    flat_chunks.clear();
    chunk_types.clear();
    free_blocks.clear();
}

void VemoFormattedStream::load_header() {
    purge_loaded_header();
    const VemoULong file_size = stream->getsize();
    uint8_t b[4];
    stream->setposition(4, 0);
    if (!stream->read_exact(b, 4)) VEMO_RAISE(vrx_Err_CantFindFormattedStreamHeader);
    const VemoULong header_offset = vrf_load_be32(b);
    if (header_offset < first_data_offset || header_offset >= file_size || uint64_t(file_size) > max_file_end + 1)
        VEMO_RAISE(vrx_Err_CantFindFormattedStreamHeader);

    HeaderReader in(stream, header_offset, file_size);
    const uint64_t min_chunk = min_chunk_record[std::clamp<int16_t>(format_version, 1, 3)];
    std::vector<Range> used;

    const uint32_t type_count = in.u32();
    if (uint64_t(type_count) * 8 > in.left()) HeaderReader::bad();
    for (uint32_t t = 0; t < type_count; ++t) {
        // A type listed twice gives two records: lookups find the first, and the second's chunks
        // are kept (they still occupy their bytes) and saved back as they are.
        const VemoULong type = in.u32();
        chunk_types.emplace_back(type);
        VemoFSChunkTypeNode& node = chunk_types.back();
        const uint32_t chunk_count = in.u32();
        if (uint64_t(chunk_count) * min_chunk > in.left()) HeaderReader::bad();
        for (uint32_t i = 0; i < chunk_count; ++i) {
            VemoFSChunk c;
            c.id = VemoLong(in.u32());
            c.offset = in.u32();
            c.size = in.u32();
            if (format_version >= 2) c.name = in.text();
            if (format_version >= 3) c.compression_level = in.u16();
            if (c.size == 0) {
                c.offset = 0;  // an empty chunk occupies nothing, wherever the file says it was
            } else {
                // Chunk data lies between the head and the header; only the header chunk's own
                // record describes the header. A chunk reaching into the header would overwrite
                // it in place while the header still counts as unchanged.
                const bool own_record = node.type == header_type && c.id == header_id;
                const uint64_t end = uint64_t(c.offset) + c.size;
                if (c.offset < first_data_offset || end > (own_record ? file_size : header_offset)) HeaderReader::bad();
                used.push_back({c.offset, end});
            }
            // An id listed twice within a type would let one record be reached through the
            // other's id and written over it.
            if (node.ids.contains(c.id)) HeaderReader::bad();
            node.chunks.push_back(std::move(c));
            const auto it = std::prev(node.chunks.end());
            node.ids.insert_or_assign(it->id, it);
            node.add_name(it);
            flat_chunks.insert(&*it);
        }
    }

    const uint32_t block_count = in.u32();
    if (uint64_t(block_count) * 8 > in.left()) HeaderReader::bad();
    std::vector<VemoFSBlock> blocks;
    blocks.reserve(block_count);
    for (uint32_t i = 0; i < block_count; ++i) {
        VemoFSBlock block;
        block.offset = in.u32();
        block.size = in.u32();
        if (block.size == 0) continue;
        const uint64_t end = uint64_t(block.offset) + block.size;
        if (block.offset < first_data_offset || end > header_offset) HeaderReader::bad();
        blocks.push_back(block);
    }

    // Chunks may not overlap each other nor the free space: writing one would damage another.
    std::vector<Range> all = used;
    for (const auto& block : blocks) all.push_back({block.offset, uint64_t(block.offset) + block.size});
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].start < all[i - 1].end) HeaderReader::bad();

    // Keep the free list in its invariant form: sorted, merged, nothing above the last chunk.
    std::sort(blocks.begin(), blocks.end());
    const VemoFSChunk* last = last_chunk();
    std::vector<VemoFSBlock> merged;
    for (const auto& block : blocks) {
        if (!last || block.offset > last->offset) continue;
        if (!merged.empty() && merged.back().end() == block.offset)
            merged.back().size += block.size;
        else
            merged.push_back(block);
    }
    for (const auto& block : merged) free_blocks.insert(block);

    record_stored_ranges();
    retire_header_chunk();
    header_modified = false;
}

void VemoFormattedStream::retire_header_chunk() {
    VemoFSChunk* header = get_chunk(get_chunk_type_node(header_type), header_id);
    if (!header) return;
    const VemoFSBlock bytes{header->offset, header->size};
    delete_chunk(header_type, header_id);
    if (bytes.size == 0) return;
    // Its bytes are held, not free: the head points at them. (The header chunk is the last
    // chunk, so deleting it recorded no free block over them.)
    for (const VemoFSBlock* b = free_blocks.before(bytes.end()); b && b->end() > bytes.offset;
         b = free_blocks.before(bytes.end()))
        free_blocks.erase(b->offset);
    held_blocks.insert(bytes);
}

void VemoFormattedStream::record_stored_ranges() {
    stored_ranges.clear();
    held_blocks.clear();
    stored_ranges.reserve(flat_chunks.size());
    add_chunk_ranges(stored_ranges);
}

void VemoFormattedStream::add_chunk_ranges(std::vector<VemoFSBlock>& ranges) const {
    // In the order of the flat list, from the sizes it keeps: no pass over the chunk records.
    flat_chunks.for_each_unplaced([&ranges](const VemoFSChunk* c) {
        if (c->size != 0) ranges.push_back({c->offset, c->size});
    });
    flat_chunks.for_each_placed([&ranges](const VemoFSFlatList::Entry& e) {
        if (e.size != 0) ranges.push_back({e.offset, e.size});
    });
}

size_t VemoFormattedStream::header_data_size(size_t block_count) const {
    uint64_t total = 4 + 4 + 8 * uint64_t(block_count);
    for (const auto& node : chunk_types) {
        total += 8;
        for (const auto& c : node.chunks) total += 20 + c.name.size();
    }
    if (total > max_file_end) VEMO_RAISE(vrx_Err_FormattedStreamWriteError);
    return size_t(total);
}

void VemoFormattedStream::save_header() {
    if (!store_header()) return;
    // Held space right behind the last chunk kept the header from going there. It is free now
    // that this header is in force, so a second header can go there and the file end with it.
    retire_header_chunk();
    store_header();
}

bool VemoFormattedStream::store_header() {
    close_chunk();
    // The header is always written into a fresh record stored as is. A record already under the
    // header's type and id (one a file listed twice, or one a caller made) may carry a compression
    // level: the header would then go into a memory copy that is never stored, and the head would
    // point at nothing; its packed bytes may even be damage that refuses to open. Its content is
    // about to be replaced anyway, so every such record goes first.
    while (get_chunk(get_chunk_type_node(header_type), header_id)) delete_chunk(header_type, header_id);
    open_chunk(header_type, header_id);
    VemoFSChunk* header = cur_chunk;
    // Once the head is written the medium may hold either header, whatever the write answered.
    bool head_written = false;
    bool displaced = false;
    try {
        move_chunk_to_end(header);
        blocks_to_store = free_blocks.blocks();
        if (!held_blocks.empty()) {
            // The new header goes clear of everything the stored one still gives away. Once it is
            // in force the held space is free, and it lists it so (what lies below it; the rest is
            // cut).
            std::vector<VemoFSBlock> all = blocks_to_store;
            all.insert(all.end(), held_blocks.begin(), held_blocks.end());
            const std::vector<VemoFSBlock> merged = merged_blocks(std::move(all));
            const VemoULong start = header->offset != 0 ? header->offset : first_data_offset;
            VemoULong target = clear_of_held(start, VemoULong(header_data_size(merged.size())));
            displaced = target != start;
            // Behind all held space, so that the second header can take the room where this one
            // could not go.
            if (displaced) target = std::max(target, held_blocks.rbegin()->end());
            blocks_to_store.clear();
            for (const auto& b : merged)
                if (b.end() <= target) blocks_to_store.push_back(b);
            set_chunk_offset(header, target);
        }
        // The content is assembled in memory and written in one piece; the header chunk is the
        // last chunk, so it grows in place exactly as if it were written field by field.
        do_setsize(VemoULong(header_data_size(blocks_to_store.size())));
        chunk_position = 0;
        save_header_data();
        // The new header is on the medium before the head points at it, and the head is on the
        // medium before the old header's bytes may be given away.
        stream->sync();
        // A file of an older version takes the new magic in the same write as the head: a head
        // written without it would have the new header read in the old layout.
        uint8_t head[8];
        vrf_store_be32(head, magic_v3);
        vrf_store_be32(head + 4, header->offset);
        head_written = true;
        if (format_version != 3)
            write_underlying(0, head, 8);
        else
            write_underlying(4, head + 4, 4);
        stream->sync();
        format_version = 3;
    } catch (...) {
        abandon_header(head_written);
        throw;
    }
    // The new header is in force: what the old one held is free now.
    const std::vector<VemoFSBlock> released(held_blocks.begin(), held_blocks.end());
    record_stored_ranges();
    for (const auto& b : released) create_free_block(b.offset, b.size);
    header_modified = false;
    cur_chunk = nullptr;
    chunk_position = 0;
    // The file ends with the new header; held space may have kept it longer.
    const VemoULong end = header->offset + header->size;
    if (!released.empty() && stream->getsize() > end) {
        medium_changed();
        try {
            stream->setsize(end);
        } catch (...) {
            // The header is in force and the file merely longer than it needs to be; the header's
            // bytes must stay held all the same.
            retire_header_chunk();
            throw;
        }
    }
    return displaced;
}

void VemoFormattedStream::abandon_header(bool head_written) {
    cur_chunk = nullptr;
    chunk_position = 0;
    header_modified = true;
    if (!head_written) {
        // The stored header is still the one in force: the new one's bytes are nobody's.
        delete_chunk(header_type, header_id);
        return;
    }
    // The head may point at the new header or still at the stored one, now or after a crash.
    // Until a later header is in force, neither gives away anything the other may still need:
    // what the new header gives to chunks is kept with what the stored one gives, and its own
    // bytes are held.
    std::vector<VemoFSBlock> ranges = stored_ranges;
    add_chunk_ranges(ranges);
    stored_ranges = merged_blocks(std::move(ranges));
    retire_header_chunk();
}

void VemoFormattedStream::save_header_data() {
    // The tables go out in one piece, or through a bounded buffer when larger: the header of a
    // million chunks is tens of megabytes, which a whole copy would first allocate and clear.
    // The header chunk was given its size before, so the pieces fill it in place as one write
    // would.
    // The open header chunk already has the tables' size: no second pass over every record to
    // work it out.
    const size_t total =
        cur_chunk && !buffered_chunk ? size_t(cur_chunk->size) : header_data_size(blocks_to_store.size());
    std::vector<uint8_t> buffer(std::min(total, header_piece_size));
    size_t used = 0;
    auto flush = [&] {
        if (used != 0) write(buffer.data(), VemoULong(used));
        used = 0;
    };
    // Makes room for n bytes; a field is never split between pieces.
    auto room = [&](size_t n) {
        if (buffer.size() - used < n) flush();
    };
    auto put32 = [&](uint32_t v) {
        vrf_store_be32(buffer.data() + used, v);
        used += 4;
    };
    room(4);
    put32(VemoULong(chunk_types.size()));
    for (const auto& node : chunk_types) {
        room(8);
        put32(node.type);
        put32(VemoULong(node.chunks.size()));
        for (const auto& c : node.chunks) {
            room(18);
            put32(VemoULong(c.id));
            put32(c.offset);
            put32(c.size);
            buffer[used++] = 0xFF;
            buffer[used++] = 0xFF;
            put32(VemoULong(c.name.size()));
            if (c.name.size() <= buffer.size()) {
                room(c.name.size());
                std::memcpy(buffer.data() + used, c.name.data(), c.name.size());
                used += c.name.size();
            } else {
                flush();
                write(c.name.data(), VemoULong(c.name.size()));
            }
            room(2);
            // A parked copy is not stored yet: its chunk still holds the bytes the copy was loaded
            // from, at their level, whatever level the chunk was given since (one converted while
            // open keeps its plain bytes until its copy is stored packed).
            vrf_store_be16(buffer.data() + used, c.buffered ? c.buffered->stored_level : c.compression_level);
            used += 2;
        }
    }
    room(4);
    put32(VemoULong(blocks_to_store.size()));
    for (const auto& block : blocks_to_store) {
        room(8);
        put32(block.offset);
        put32(block.size);
    }
    flush();
}

void VemoFormattedStream::write_header() {
    flush_buffer_chunk();
    flush_buffer();
    save_header();
    retire_header_chunk();
    header_modified = false;
    stream->flush_buffer();
    cur_chunk = nullptr;
    chunk_position = 0;
}

void VemoFormattedStream::rebuild_flat_list() {
    flat_chunks.clear();
    for (auto& node : chunk_types)
        for (auto& c : node.chunks) flat_chunks.insert(&c);
    header_modified = true;
}

// ---- the open chunk ----

void VemoFormattedStream::require_open_chunk() const {
    if (!cur_chunk) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
}

void VemoFormattedStream::seek_underlying(VemoULong offset) { stream->setposition(VemoLong(offset), 0); }

void VemoFormattedStream::write_underlying(VemoULong offset, const void* data, VemoULong count) {
    medium_changed();  // the window may hold the old bytes
    seek_underlying(offset);
    stream->write(data, count);
}

void VemoFormattedStream::do_read(void* buffer, VemoULong length) {
    require_open_chunk();
    if (buffered_chunk) {
        buffered_chunk->read(buffer, length);
        return;
    }
    if (uint64_t(chunk_position) + length > cur_chunk->size) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
    if (length == 0) return;
    const uint64_t at = uint64_t(cur_chunk->offset) + chunk_position;
    if (length <= small_read) {
        // Records are read a field at a time: small reads come from a window of the medium that
        // one read fills. It takes the bytes behind the chunk too, as far as the medium goes, so
        // that the records stored one after the other share it. Only bytes of the open chunk are
        // ever copied out of it (checked above), and every change of the medium by this container
        // empties it, so it never shows bytes that have changed.
        if (at < window_start || at + length > window_start + window_length)
            fill_read_window(at, std::min<VemoULong>(VemoULong(sizeof read_window), cur_chunk->size - chunk_position));
        VemoMemTools::copy_short(read_window + (at - window_start), buffer, length);
        chunk_position += length;
        return;
    }
    seek_underlying(VemoULong(at));
    if (!stream->read_exact(buffer, length)) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
    chunk_position += length;
}

void VemoFormattedStream::medium_changed() {
    window_length = 0;
    medium_size_known = false;
}

void VemoFormattedStream::fill_read_window(uint64_t at, VemoULong need) {
    window_length = 0;
    // The medium's size is asked once after each change this container makes to it (for a file
    // it is a system call).
    if (!medium_size_known) {
        medium_size = stream->getsize();
        medium_size_known = true;
    }
    VemoULong n = need;
    if (medium_size > at + need) n = VemoULong(std::min<uint64_t>(sizeof read_window, medium_size - at));
    seek_underlying(VemoULong(at));
    bool filled = false;
    if (n > need) {
        // Only the bytes behind the chunk are missing when this fails (the medium was cut from
        // outside): the chunk's own bytes are read alone instead.
        try {
            filled = stream->read_exact(read_window, n);
        } catch (VemoError&) {
        }
        if (!filled) {
            medium_size_known = false;
            n = need;
            seek_underlying(VemoULong(at));
        }
    }
    if (!filled && !stream->read_exact(read_window, n)) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
    window_start = at;
    window_length = n;
}

void VemoFormattedStream::do_write(const void* buffer, VemoULong length) {
    require_open_chunk();
    if (buffered_chunk) {
        buffered_chunk->write(buffer, length);
        return;
    }
    const uint64_t end = uint64_t(chunk_position) + length;
    if (end > max_file_end) VEMO_RAISE(vrx_Err_FormattedStreamWriteError);
    if (end > cur_chunk->size) {
        // The bytes are written while the chunk is made room for, before the tables give it its
        // new size or place: a refused write leaves the chunk as it was, never holding free space
        // it did not write. A chunk that moves to grow takes the written bytes along instead of
        // the old ones they replace: a record rewritten longer moves without its old bytes being
        // read.
        growing_write = GrowingWrite{buffer, chunk_position, length, false};
        try {
            do_setsize(VemoULong(end));
        } catch (...) {
            growing_write = GrowingWrite{};
            throw;
        }
        const bool written = growing_write.written;
        growing_write = GrowingWrite{};
        if (written) {
            chunk_position += length;
            return;
        }
    }
    if (length == 0) return;
    write_underlying(cur_chunk->offset + chunk_position, buffer, length);
    chunk_position += length;
}

void VemoFormattedStream::do_setposition(VemoLong offset, int16_t mode) {
    require_open_chunk();
    if (buffered_chunk) {
        buffered_chunk->setposition(offset, mode);
        return;
    }
    const VemoULong size = cur_chunk->size;
    VemoULong target = chunk_position;
    switch (mode) {
        case 0: target = VemoULong(offset); break;
        case 1: target = size - VemoULong(offset); break;
        case 2: target = chunk_position + VemoULong(offset); break;
        default: break;
    }
    // Compared unsigned, so a negative result is cut to the size as well.
    chunk_position = std::min(target, size);
}

VemoLong VemoFormattedStream::do_getposition() {
    require_open_chunk();
    if (buffered_chunk) return buffered_chunk->getposition();
    return VemoLong(chunk_position);
}

VemoULong VemoFormattedStream::do_getsize() {
    require_open_chunk();
    if (buffered_chunk) return buffered_chunk->getsize();
    return cur_chunk->size;
}

// ---- space management ----

VemoFSChunk* VemoFormattedStream::last_chunk() const { return flat_chunks.last(); }

void VemoFormattedStream::set_chunk_offset(VemoFSChunk* chunk, VemoULong offset) {
    if (chunk->offset == offset) return;
    flat_chunks.erase(chunk);
    chunk->offset = offset;
    flat_chunks.insert(chunk);
}

void VemoFormattedStream::set_chunk_size(VemoFSChunk* chunk, VemoULong size) {
    chunk->size = size;
    flat_chunks.resized(chunk);  // it keeps each placed chunk's size beside its offset
}

void VemoFormattedStream::do_setsize(VemoULong n) {
    require_open_chunk();
    if (buffered_chunk) {
        buffered_chunk->setsize(n);
        return;
    }
    VemoFSChunk* c = cur_chunk;
    const VemoULong s = c->size;
    if (n == s) return;
    const VemoULong position = s == 0 ? 0 : chunk_position;
    if (n < s) {
        truncate_chunk(c, n);
    } else {
        const VemoFSBlock adjacent = s != 0 ? search_freeblock_offset(c->offset + s) : VemoFSBlock{};
        if (adjacent.size != 0 && uint64_t(s) + adjacent.size >= n) {
            write_growth(c->offset, s);
            take_from_free_block(adjacent, n - s);
        } else if (c->offset == last_chunk()->offset) {
            const uint64_t start = c->offset != 0 ? c->offset : first_data_offset;
            if (uint64_t(clear_of_held(VemoULong(start), n)) + n > max_file_end)
                VEMO_RAISE(vrx_Err_FormattedStreamWriteError);
            keep_clear_of_held(c, n);
            write_growth(c->offset != 0 ? c->offset : first_data_offset, c->size);
        } else {
            const VemoFSBlock block = search_freeblock_minsize(n);
            if (block.size == 0) {
                const VemoFSChunk* last = last_chunk();
                const VemoULong end = last->offset + last->size;
                if (uint64_t(clear_of_held(end, n)) + n > max_file_end)
                    VEMO_RAISE(vrx_Err_FormattedStreamWriteError);
                end_placement_size = n;
                try {
                    move_chunk_to_end(c);
                } catch (...) {
                    end_placement_size = 0;
                    throw;
                }
                end_placement_size = 0;
                keep_clear_of_held(c, n);
            } else {
                move_chunk_to_free_block(c, block, n);
            }
        }
    }
    if (c->offset == 0 && n != 0) set_chunk_offset(c, first_data_offset);
    // A growth with no bytes written needs the file to reach the new end before the tables give
    // the chunk its size: a medium that refuses leaves the chunk as it was, never claiming bytes
    // the medium does not hold (a later write there would land elsewhere on a medium that cannot
    // seek past its end). A cut or a written growth has its bytes on the medium already and only
    // trims what lies behind them.
    const bool extend = n > s && !growing_write.written && last_chunk() == c;
    if (extend) {
        try {
            set_file_end(c->offset + n);
        } catch (...) {
            if (s == 0) set_chunk_offset(c, 0);  // still empty: unplaced again
            throw;
        }
    }
    set_chunk_size(c, n);
    if (n != 0 && !extend && last_chunk() == c) trim_file_end(c->offset + n);
    chunk_position = std::min(position, n);
    header_modified = true;
}

std::vector<VemoFSBlock> VemoFormattedStream::hold_stored_parts(VemoULong offset, VemoULong size) {
    std::vector<VemoFSBlock> rest;
    if (size == 0) return rest;
    uint64_t at = offset;
    const uint64_t end = uint64_t(offset) + size;
    // Ranges are ascending and never overlap, so their ends ascend too.
    auto r = std::upper_bound(stored_ranges.begin(), stored_ranges.end(), VemoFSBlock{offset, 0});
    if (r != stored_ranges.begin()) --r;
    for (; r != stored_ranges.end() && r->offset < end; ++r) {
        if (r->end() <= at) continue;
        if (r->offset > at) rest.push_back({VemoULong(at), VemoULong(r->offset - at)});
        const uint64_t from = std::max<uint64_t>(at, r->offset);
        const uint64_t to = std::min<uint64_t>(end, r->end());
        const VemoFSBlock held{VemoULong(from), VemoULong(to - from)};
        held_blocks.insert(held);
        at = to;
    }
    if (at < end) rest.push_back({VemoULong(at), VemoULong(end - at)});
    return rest;
}

VemoULong VemoFormattedStream::clear_of_held(VemoULong start, VemoULong size) const {
    if (size == 0 || held_blocks.empty()) return start;
    auto h = held_blocks.upper_bound(VemoFSBlock{start, 0});
    if (h != held_blocks.begin()) --h;
    uint64_t at = start;
    for (; h != held_blocks.end() && h->offset < at + size; ++h)
        if (h->end() > at) at = h->end();
    return VemoULong(std::min<uint64_t>(at, 0xFFFFFFFFu));
}

void VemoFormattedStream::keep_clear_of_held(VemoFSChunk* chunk, VemoULong n) {
    const VemoULong start = chunk->offset != 0 ? chunk->offset : first_data_offset;
    const VemoULong target = clear_of_held(start, n);
    if (target == start) return;
    if (uint64_t(target) + n > max_file_end) VEMO_RAISE(vrx_Err_FormattedStreamWriteError);
    const VemoULong old_offset = chunk->offset;
    const VemoULong old_size = chunk->size;
    // Copy first: a failed copy leaves the tables describing bytes that are really there.
    move_block(old_offset, target, old_size);
    set_chunk_offset(chunk, target);
    header_modified = true;
    create_free_block(old_offset, old_size);
}

void VemoFormattedStream::set_file_end(VemoULong end) {
    medium_changed();  // a cut and a regrowth read as zeros
    stream->setsize(held_blocks.empty() ? end : std::max(end, held_blocks.rbegin()->end()));
}

void VemoFormattedStream::trim_file_end(VemoULong end) noexcept {
    try {
        set_file_end(end);
    } catch (...) {
        // The file is merely longer than its content. Raising now would report work as failed
        // that the tables have already taken, and a caller that believed it would keep the
        // chunk's old level over its new bytes.
    }
}

void VemoFormattedStream::truncate_chunk(VemoFSChunk* chunk, VemoULong size) {
    // A cut tail is content the caller discarded, but the stored header still gives it to the
    // chunk: held as a deleted chunk's bytes are, the rest free at once.
    VemoFSBlock block{chunk->offset + size, chunk->size - size};
    if (size == 0) set_chunk_offset(chunk, 0);
    create_free_block(block.offset, block.size);
    drop_free_blocks_above_last();
    header_modified = true;
}

void VemoFormattedStream::take_from_free_block(VemoFSBlock block, VemoULong take) {
    if (block.size > take)
        free_blocks.replace(block.offset, {block.offset + take, block.size - take});
    else
        free_blocks.erase(block.offset);
}

void VemoFormattedStream::create_free_block(VemoULong offset, VemoULong size) {
    if (size == 0 || offset == 0) return;
    // Held parts first: space above the last chunk is forgotten only when nothing stored is there.
    for (const auto& part : hold_stored_parts(offset, size)) {
        const VemoFSChunk* last = last_chunk();
        if (!last || part.offset >= last->offset) continue;
        union_free_block(part);
        header_modified = true;
    }
}

void VemoFormattedStream::union_free_block(VemoFSBlock block) {
    // A free neighbour below or above takes the joined block in its place in the list.
    VemoULong listed_at = block.offset;
    bool listed = false;
    if (const VemoFSBlock* below = free_blocks.before(block.offset); below && below->end() == block.offset) {
        block = {below->offset, below->size + block.size};
        listed_at = block.offset;
        listed = true;
    }
    if (const VemoFSBlock* above = free_blocks.find(block.end())) {
        block.size += above->size;
        if (listed) {
            free_blocks.erase(above->offset);
        } else {
            listed_at = above->offset;
            listed = true;
        }
    }
    if (listed)
        free_blocks.replace(listed_at, block);
    else
        free_blocks.insert(block);
    drop_free_blocks_above_last();
}

void VemoFormattedStream::drop_free_blocks_above_last() {
    // Space above the last chunk is never recorded: the header and the next chunk placed at the
    // end go there. Blocks need not touch (a loaded file may leave bytes that belong to nothing),
    // so when the last chunk moves down, shrinks to nothing or goes, every block above it goes
    // too, not only the one just freed. The list is sorted, so they form its tail.
    const VemoFSChunk* last = last_chunk();
    for (const VemoFSBlock* b = free_blocks.last(); b && (!last || b->offset > last->offset); b = free_blocks.last())
        free_blocks.erase(b->offset);
}

VemoFSBlock VemoFormattedStream::search_freeblock_offset(VemoULong offset) {
    const VemoFSBlock* b = free_blocks.find(offset);
    return b ? *b : VemoFSBlock{};
}

VemoFSBlock VemoFormattedStream::search_freeblock_minsize(VemoULong size) {
    const VemoFSBlock* b = free_blocks.largest();
    return b && b->size >= size ? *b : VemoFSBlock{};
}

VemoFSBlock VemoFormattedStream::search_freeblock_minsize_before(VemoULong limit, VemoULong size) {
    const VemoFSBlock* b = free_blocks.first_fit(std::max<VemoULong>(size, 1));
    return b && b->offset < limit ? *b : VemoFSBlock{};
}

void VemoFormattedStream::move_chunk_to_end(VemoFSChunk* chunk) {
    const VemoFSChunk* last = last_chunk();
    VemoULong target;
    if (!last) {
        target = first_data_offset;
    } else if (chunk->offset == last->offset) {
        if (flat_chunks.size() != 1 || chunk->size != 0) return;
        target = first_data_offset;
    } else {
        target = last->offset + last->size;
        if (target == chunk->offset) return;
    }
    // Clear of held space for the size the chunk is about to take.
    target = clear_of_held(target, std::max(chunk->size, end_placement_size));
    if (uint64_t(target) + chunk->size > max_file_end) VEMO_RAISE(vrx_Err_FormattedStreamWriteError);
    const VemoULong old_offset = chunk->offset;
    const VemoULong old_size = chunk->size;
    // Copy first: a failed copy leaves the tables describing bytes that are really there.
    move_block(old_offset, target, old_size);
    set_chunk_offset(chunk, target);
    header_modified = true;
    create_free_block(old_offset, old_size);
}

void VemoFormattedStream::move_chunk_to_free_block(VemoFSChunk* chunk, VemoFSBlock block, VemoULong size) {
    const VemoULong old_offset = chunk->offset;
    const VemoULong old_size = chunk->size;
    const VemoULong target = block.offset;
    move_block(old_offset, target, old_size);
    set_chunk_offset(chunk, target);
    take_from_free_block(block, size);
    // Moving the last chunk down can leave several blocks above the new last chunk (the rest of
    // the block it went to and any block it stood behind).
    drop_free_blocks_above_last();
    header_modified = true;
    if (old_offset != 0 && old_size != 0) create_free_block(old_offset, old_size);
}

void VemoFormattedStream::move_block(VemoULong from, VemoULong to, VemoULong size) {
    if (from == to) return;
    if (growing_write.data) {
        // The open chunk moves to make room for a write (only it moves meanwhile), or an empty
        // one is placed for it.
        if (growing_write.written) {
            // Moved again: its bytes are the new ones now, up to the write's end.
            copy_block(from, to, growing_write.at + growing_write.length);
            return;
        }
        copy_block(from, to, std::min(size, growing_write.at));
        write_growth(to, 0);
        return;
    }
    copy_block(from, to, size);
}

void VemoFormattedStream::write_growth(VemoULong chunk_offset, VemoULong own_size) {
    GrowingWrite& g = growing_write;
    if (!g.data || g.written) return;
    const auto* bytes = static_cast<const uint8_t*>(g.data);
    // The bytes past the chunk's end go first: a medium that refuses them (a full disk refuses
    // what the file grows by) has then changed none of the chunk's own bytes.
    const VemoULong own = own_size > g.at ? std::min(own_size - g.at, g.length) : 0;
    if (own < g.length) write_underlying(chunk_offset + g.at + own, bytes + own, g.length - own);
    if (own != 0) write_underlying(chunk_offset + g.at, bytes, own);
    g.written = true;
}

void VemoFormattedStream::copy_block(VemoULong from, VemoULong to, VemoULong size) {
    if (from == to || size == 0) return;
    // One buffer per call: containers share nothing.
    std::vector<uint8_t> piece_buffer(std::min(size, move_piece_size));
    while (size > 0) {
        const VemoULong piece = std::min(size, move_piece_size);
        stream->setposition(VemoLong(from), 0);
        if (!stream->read_exact(piece_buffer.data(), piece)) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
        write_underlying(to, piece_buffer.data(), piece);
        from += piece;
        to += piece;
        size -= piece;
    }
}

void VemoFormattedStream::compress() {
    if (compress_time_limit <= 0 || flat_chunks.empty() || free_blocks.empty()) return;
    flush_buffer();
    const VemoULong start = VemoTimeCounter::get_millisecs();
    const VemoULong limit = VemoULong(compress_time_limit) * 1000u;
    VemoFSChunkIndex placed;
    placed.reserve(flat_chunks.size());
    // The flat list keeps every placed chunk's size: the index is made without a pass over the
    // chunk records.
    const VemoFSChunk* last = last_chunk();
    placed.assign_in_order(flat_chunks.size(), last ? last->offset : 0, [this](const auto& put) {
        flat_chunks.for_each_placed([&put](const VemoFSFlatList::Entry& e) { put(e.offset, e.size, e.chunk); });
    });
    // No chunk at or above this offset fits into a block below it as the blocks were when that
    // was found, and each of them is larger than settled_size. A search starts here: above it,
    // it would only pass again over blocks that nothing fits.
    uint64_t settled = UINT64_MAX;
    VemoULong settled_size = 0;
    // The offsets of the blocks that grew since then (the space a moved chunk left, joined with
    // its free neighbours, and what is left of such a block once a chunk went into it): every
    // other block only shrank, so a chunk above the settled offset that fits now fits into one
    // of these. A few at most; past them the next search starts from the top again.
    constexpr size_t most_grown = 16;
    std::vector<VemoULong> grown;
    for (;;) {
        // The chunk to move, as the index lists it: its record is read only once it has moved.
        VemoFSChunkIndex::Entry c{0, 0, nullptr};
        // The highest chunk above the settled offset that one of them can hold is the highest
        // that fits anywhere.
        size_t kept = 0;
        for (const VemoULong at : grown) {
            const VemoFSBlock* g = free_blocks.find(at);
            if (!g || g->size <= settled_size) continue;
            grown[kept++] = at;
            const VemoFSChunkIndex::Entry* found =
                placed.highest_fitting(std::max<uint64_t>(g->offset, settled - 1), UINT64_MAX, g->size);
            if (found && (!c.chunk || found->offset > c.offset)) c = *found;
        }
        grown.resize(kept);
        // Below it, each step moves the highest chunk that some block below it can hold into the
        // lowest such block. Going down, the largest block below an offset only shrinks, and it
        // changes only at the lowest block of each size: between two such blocks one search of
        // the chunks finds the highest that fits. Those blocks are found from the top down, each
        // the largest below the one before, and only as far as the search goes.
        for (uint64_t below = settled; !c.chunk;) {
            const VemoFSBlock* b = free_blocks.largest_below(below);
            if (!b) return;
            if (const VemoFSChunkIndex::Entry* found = placed.highest_fitting(b->offset, below, b->size)) {
                c = *found;
                // Nothing above fits into the blocks as they are now.
                settled = below;
                settled_size = b->size;
                grown.clear();
            }
            below = b->offset;
        }
        // The record is far from everything else a move reads in a large file: it comes from
        // memory while the block is looked for.
        __builtin_prefetch(c.chunk, 1);
        if (VemoULong(VemoTimeCounter::get_millisecs() - start) >= limit) return;
        const VemoFSBlock block = search_freeblock_minsize_before(c.offset, c.size);
        placed.prefetch(block.offset);
        const VemoFSBlock old{c.offset, c.size};
        placed.erase(c);
        move_chunk_to_free_block(c.chunk, block, c.size);
        placed.insert(c.chunk);
        if (settled == UINT64_MAX) continue;
        for (VemoULong& at : grown)
            if (at == block.offset) at += old.size;
        for (const VemoFSBlock* f = free_blocks.before(old.end() + 1); f && f->end() >= old.offset;
             f = free_blocks.before(f->offset))
            if (f->size > settled_size && std::find(grown.begin(), grown.end(), f->offset) == grown.end())
                grown.push_back(f->offset);
        if (grown.size() > most_grown) {
            settled = UINT64_MAX;
            settled_size = 0;
            grown.clear();
        }
    }
}

// ---- chunk access ----

VemoFSChunkTypeNode* VemoFormattedStream::get_chunk_type_node(VemoULong type) {
    for (auto& node : chunk_types)
        if (node.type == type) return &node;
    return nullptr;
}

VemoFSChunk* VemoFormattedStream::get_chunk(VemoFSChunkTypeNode* node, VemoLong id) {
    if (!node) return nullptr;
    VemoFSChunkIterator* place = node->ids.find(id);
    return place ? &**place : nullptr;
}

VemoFSChunk* VemoFormattedStream::get_chunk(VemoFSChunkTypeNode* node, const std::string& name) {
    if (!node) return nullptr;
    VemoFSNameIndex::Entry* entry = node->names.find(name);
    return entry ? entry->chunk : nullptr;
}

VemoFSChunk* VemoFormattedStream::get_chunk_iterator(VemoFSChunkTypeNode* node, VemoLong id, VemoFSChunkIterator& place) {
    if (!node) return nullptr;
    VemoFSChunkIterator* found = node->ids.find(id);
    if (!found) {
        place = node->chunks.end();
        return nullptr;
    }
    place = *found;
    return &*place;
}

VemoFSFlatList::iterator VemoFormattedStream::find_flatiterator(VemoFSChunk* chunk) { return flat_chunks.find(chunk); }

VemoLong VemoFormattedStream::get_unique_chunkid(VemoULong type) { return get_unique_chunkid(type, 0); }

VemoLong VemoFormattedStream::get_unique_chunkid(VemoULong type, VemoLong start) {
    VemoFSChunkTypeNode* node = get_chunk_type_node(type);
    if (!node) return start;
    const bool dense = start >= 0 && start <= node->unique_hint;
    VemoLong id = dense ? node->unique_hint : start;
    while (node->ids.contains(id)) {
        if (id == INT32_MAX) VEMO_RAISE(vrx_Err_FormattedStreamWriteError);
        ++id;
    }
    if (dense) node->unique_hint = id;
    return id;
}

VemoFSChunkTypeNode* VemoFormattedStream::create_chunktype(VemoULong type) {
    chunk_types.emplace_back(type);
    header_modified = true;
    return &chunk_types.back();
}

VemoFSChunk* VemoFormattedStream::create_chunk(VemoFSChunkTypeNode* node, VemoLong id) {
    return create_named_chunk(node, id, std::string());
}

VemoFSChunk* VemoFormattedStream::create_named_chunk(VemoFSChunkTypeNode* node, VemoLong id, const std::string& name,
                                                     const VemoFSNameIndex::Place* name_slot) {
    node->chunks.emplace_back();
    const auto it = std::prev(node->chunks.end());
    it->id = id;
    it->name = name;
    flat_chunks.insert(&*it);
    node->ids.insert_or_assign(id, it);
    if (name_slot)
        ++node->names.take(*name_slot, &*it).uses;
    else
        node->add_name(it);
    header_modified = true;
    return &*it;
}

void VemoFormattedStream::delete_chunktype(VemoFSChunkTypeNode* node) {
    for (auto it = chunk_types.begin(); it != chunk_types.end(); ++it)
        if (&*it == node) {
            chunk_types.erase(it);
            return;
        }
}

void VemoFormattedStream::open_chunk(VemoULong type, VemoLong id) {
    close_chunk();
    VemoFSChunkTypeNode* node = get_chunk_type_node(type);
    if (!node) node = create_chunktype(type);
    VemoFSChunk* c = get_chunk(node, id);
    if (!c) c = create_chunk(node, id);
    enter_chunk(c);
}

void VemoFormattedStream::open_chunk_record(VemoFSChunk* c) {
    close_chunk();
    enter_chunk(c);
}

void VemoFormattedStream::enter_chunk(VemoFSChunk* c) {
    cur_chunk = c;
    chunk_position = 0;
    if (c->compression_level != 0) open_buffered_chunk();
}

void VemoFormattedStream::open_chunk(VemoULong type, const std::string& name, VemoLong* id) {
    if (id) *id = -1;
    close_chunk();
    VemoFSChunkTypeNode* node = get_chunk_type_node(type);
    if (!node) node = create_chunktype(type);
    // The name is looked for once: when it is missing, the slot the lookup ends on takes it.
    const VemoFSNameIndex::Place slot = node->names.find_or_reserve(name);
    VemoFSChunk* c = slot.entry->chunk;
    if (!c) c = create_named_chunk(node, get_unique_chunkid(type), name, &slot);
    enter_chunk(c);
    if (id) *id = c->id;
}

VemoFSChunk* VemoFormattedStream::find_or_open_named_chunk(VemoULong type, const std::string& name, bool& made) {
    made = false;
    VemoFSChunkTypeNode* node = get_chunk_type_node(type);
    if (node && !cur_chunk) {
        // Closing with no chunk open changes no table: the slot the probe ends on stays the
        // name's until the new chunk takes it.
        const VemoFSNameIndex::Place slot = node->names.find_or_reserve(name);
        if (VemoFSChunk* c = slot.entry->chunk) return c;
        close_chunk();
        VemoFSChunk* c = create_named_chunk(node, get_unique_chunkid(type), name, &slot);
        enter_chunk(c);
        made = true;
        return c;
    }
    if (VemoFSChunk* c = get_chunk(node, name)) return c;
    open_chunk(type, name);
    made = true;
    return cur_chunk;
}

void VemoFormattedStream::open_buffered_chunk() {
    try {
        init_buffer_chunk();
        setposition(0, 0);
    } catch (...) {
        // A compressed chunk is only ever reached through its copy: without one it stays closed.
        if (!buffered_chunk) {
            cur_chunk = nullptr;
            chunk_position = 0;
        }
        throw;
    }
}

void VemoFormattedStream::close_chunk() {
    flush_buffer_chunk();
    flush_buffer();
    cur_chunk = nullptr;
    chunk_position = 0;
}

void VemoFormattedStream::store_stream_context() {
    VemoFMTStreamContext context;
    context.object = current_object;
    if (cur_chunk) {
        context.chunk = cur_chunk;
        context.position = VemoULong(getposition());
        cur_chunk->buffered = buffered_chunk;
        ++cur_chunk->context_count;
    }
    contexts.push_back(context);
}

void VemoFormattedStream::restore_stream_context() {
    if (contexts.empty()) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
    const VemoFMTStreamContext context = contexts.back();
    if (context.chunk != cur_chunk) {
        if (cur_chunk) close_chunk();
        cur_chunk = context.chunk;
        chunk_position = 0;
        if (cur_chunk) {
            buffered_chunk = cur_chunk->buffered;
            setposition(VemoLong(context.position), 0);
        }
    } else if (cur_chunk) {
        setposition(VemoLong(context.position), 0);
    }
    if (context.chunk && --context.chunk->context_count <= 0) {
        context.chunk->context_count = 0;
        context.chunk->buffered = nullptr;
    }
    current_object = context.object;
    contexts.pop_back();
}

void VemoFormattedStream::restore_or_drop_stream_context() {
    const size_t depth = contexts.size();
    try {
        restore_stream_context();
    } catch (...) {
        if (depth != 0 && contexts.size() == depth) drop_saved_context();
        throw;
    }
}

void VemoFormattedStream::remove_chkname_FMNames(VemoFSChunkTypeNode* node, VemoFSChunkIterator chunk) {
    node->drop_name(chunk, false);
}

void VemoFormattedStream::update_chkname_FMNames(VemoFSChunkTypeNode* node, VemoFSChunkIterator chunk,
                                                 const std::string& name) {
    const std::string new_name = name;  // the caller may pass the chunk's own name
    node->drop_name(chunk, false);
    // Stored here as well, so that the name counts can never disagree with the chunks.
    chunk->name = new_name;
    node->add_name(chunk);
}

void VemoFormattedStream::delete_chunk(VemoULong type, VemoLong id) {
    flush_buffer();
    VemoFSChunkTypeNode* node = get_chunk_type_node(type);
    VemoFSChunkIterator place;
    VemoFSChunk* c = get_chunk_iterator(node, id, place);
    if (!c) return;
    // A saved context would come back to a chunk that no longer exists.
    if (c->context_count > 0) VEMO_RAISE(vrx_Err_CantDeleteOpenChunk);
    if (c->object) {
        // The object would otherwise keep a pointer to a record that is about to be freed, and
        // write itself into whatever chunk its id then names. Without a chunk it no longer
        // belongs to the database either: its holder may keep it beyond the database's life.
        if (c->object->chunk == c) {
            c->object->chunk = nullptr;
            c->object->database = nullptr;
        }
        c->object = nullptr;
    }
    if (c == cur_chunk) {
        cur_chunk = nullptr;
        chunk_position = 0;
        delete buffered_chunk;  // discarded unwritten
        buffered_chunk = nullptr;
    }
    const bool freed = c->size != 0;
    const VemoFSBlock block{c->offset, c->size};
    flat_chunks.erase(c);
    if (VemoFSChunkIterator* indexed = node->ids.find(id); indexed && *indexed == place) {
        node->ids.erase(id);
        if (id >= 0 && id < node->unique_hint) node->unique_hint = id;
    }
    node->drop_name(place, true);
    node->chunks.erase(place);
    if (node->chunks.empty()) delete_chunktype(node);
    // The chunk is gone from this session's tables, but the stored header still gives its bytes
    // to it until a new header is in force: a crash or a kill before then leaves that header, and
    // a reader of the file would read there whatever chunk took the bytes meanwhile. Those parts
    // are held; the rest is free at once. When it was the last chunk, blocks that lay below it
    // may lie above the new last chunk now: they go as well.
    if (freed) {
        create_free_block(block.offset, block.size);
        drop_free_blocks_above_last();
    }
    header_modified = true;
}

// ---- copies ----

void VemoFormattedStream::duplicate_chunk(VemoULong src_type, VemoLong src_id, VemoULong dst_type, VemoLong dst_id) {
    VemoFSChunk* source = get_chunk(get_chunk_type_node(src_type), src_id);
    if (!source) return;
    if (source->compression_level != 0) {
        const uint16_t level = source->compression_level;
        open_chunk(src_type, src_id);
        const VemoULong n = getsize();
        std::vector<uint8_t> bytes(n);
        if (n) read(bytes.data(), n);
        open_chunk(dst_type, dst_id);
        setsize(0);
        set_chunk_compression(dst_type, dst_id, level);
        write(bytes.data(), n);
        return;
    }
    open_chunk(src_type, src_id);
    const VemoULong n = getsize();
    open_chunk(dst_type, dst_id);
    set_chunk_compression(dst_type, dst_id, 0);
    setsize(n);
    std::vector<uint8_t> piece_buffer(std::min(n, copy_piece_size));
    for (VemoULong at = 0; at < n; at += copy_piece_size) {
        const VemoULong piece = std::min(n - at, copy_piece_size);
        open_chunk(src_type, src_id);
        setposition(VemoLong(at), 0);
        read(piece_buffer.data(), piece);
        open_chunk(dst_type, dst_id);
        setposition(VemoLong(at), 0);
        write(piece_buffer.data(), piece);
    }
}

void VemoFormattedStream::export_chunk(VemoULong type, VemoLong id, VemoStream* out) {
    if (!out) VEMO_RAISE(vrx_Err_NullPointer);
    if (out == this || out == stream) VEMO_RAISE(vrx_Err_CantBuild);
    open_chunk(type, id);
    const VemoULong n = getsize();
    if (n == 0) return;
    std::vector<uint8_t> piece_buffer(std::min(n, copy_piece_size));
    for (VemoULong at = 0; at < n; at += copy_piece_size) {
        const VemoULong piece = std::min(n - at, copy_piece_size);
        read(piece_buffer.data(), piece);
        out->write(piece_buffer.data(), piece);
    }
}

void VemoFormattedStream::import_chunk(VemoStream* in, VemoLong length, VemoULong type, VemoLong id) {
    if (!in) VEMO_RAISE(vrx_Err_NullPointer);
    if (in == this || in == stream) VEMO_RAISE(vrx_Err_CantBuild);
    open_chunk(type, id);
    if (length <= 0) return;
    const VemoULong n = VemoULong(length);
    std::vector<uint8_t> piece_buffer(std::min(n, copy_piece_size));
    for (VemoULong at = 0; at < n; at += copy_piece_size) {
        const VemoULong piece = std::min(n - at, copy_piece_size);
        // A short source leaves zeros, never the previous piece's bytes.
        std::fill(piece_buffer.begin(), piece_buffer.end(), uint8_t(0));
        in->read(piece_buffer.data(), piece);
        write(piece_buffer.data(), piece);
    }
}

void VemoFormattedStream::replace_chunk(VemoULong type, VemoLong id, const void* data, VemoULong size,
                                        uint16_t level) {
    if (size != 0 && !data) VEMO_RAISE(vrx_Err_NullPointer);
    VemoFSChunk* c = get_chunk(get_chunk_type_node(type), id);
    if (c && c->context_count > 0) VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "chunk in use by a saved context");
    if (c && c == cur_chunk) {
        // Its memory copy is about to be superseded as a whole: dropped unwritten, so that a
        // refused replace leaves the chunk its stored bytes at their level.
        if (buffered_chunk) drop_unstored_copy(c, buffered_chunk);
        buffered_chunk = nullptr;
        cur_chunk = nullptr;
        chunk_position = 0;
    } else {
        close_chunk();
    }

    // The stored form: the bytes as they are, or the uncompressed size and one zlib stream.
    std::vector<uint8_t> packed;
    const uint8_t* out = static_cast<const uint8_t*>(data);
    VemoULong m = size;
    if (level != 0 && size != 0) {
        VemoLong packed_size = VemoCompression::compress_bound(VemoLong(size));
        packed.resize(size_t(packed_size) + 4);
        VemoCompression::compress(data, VemoLong(size), packed.data() + 4, packed_size, level);
        vrf_store_be32(packed.data(), size);
        packed.resize(size_t(packed_size) + 4);
        out = packed.data();
        m = VemoULong(packed.size());
    }

    const bool was_modified = header_modified;
    const bool created = !c;
    if (!c) {
        VemoFSChunkTypeNode* node = get_chunk_type_node(type);
        if (!node) node = create_chunktype(type);
        c = create_chunk(node, id);
    }
    if (c->size == 0 || m == 0) {
        // Nothing stored to protect: placed (or emptied) the ordinary way, which writes the bytes
        // before the tables take the chunk's place.
        cur_chunk = c;
        chunk_position = 0;
        try {
            do_setsize(0);
            if (m != 0) do_write(out, m);
        } catch (...) {
            cur_chunk = nullptr;
            chunk_position = 0;
            if (created) {
                // Still empty: the chunk made for the bytes goes again, and the tables are as
                // they were.
                delete_chunk(type, id);
                header_modified = was_modified;
            }
            throw;
        }
        c->compression_level = level;
        header_modified = true;
        cur_chunk = nullptr;
        chunk_position = 0;
        return;
    }

    // The new bytes go where nothing stored lies: the largest free block that holds them, else
    // behind the last chunk (and behind held space).
    store_elsewhere(c, out, m, search_freeblock_minsize(m));
    c->compression_level = level;
}

// ---- compressed chunks: the memory copy ----

namespace {
// The best deflate can do is a 2-bit code for a 258-byte match: no stream inflates by more than
// 1032 to 1, so an uncompressed size beyond that is damage and must not become an allocation.
constexpr uint64_t max_inflate_ratio = 1032;
}  // namespace

void VemoFormattedStream::init_buffer_chunk() {
    require_open_chunk();
    const VemoULong position = VemoULong(getposition());
    if (cur_chunk->buffered) {
        buffered_chunk = cur_chunk->buffered;
        buffered_chunk->setposition(VemoLong(position), 0);
        return;
    }
    if (buffered_chunk) flush_buffer_chunk();
    VemoFSChunk* c = cur_chunk;
    auto copy = std::make_unique<VemoFSBufferedChunk>();
    copy->stored_level = c->compression_level;
    if (c->size == 0) {
        buffered_chunk = copy.release();
        return;
    }
    if (c->compression_level == 0) {
        copy->setsize(c->size);
        {
            VemoMoveableMemLock lock(copy->memory);
            seek_underlying(c->offset);
            if (!stream->read_exact(lock.data(), c->size)) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
        }
        copy->modified = true;
    } else {
        // The stored form is the size n, then one zlib stream of exactly n bytes; anything else is
        // damage, refused before the copy is given n bytes.
        if (c->size <= 4) VEMO_RAISE_MSG(vrx_Err_Compression, "compressed chunk too short");
        uint8_t b[4];
        seek_underlying(c->offset);
        if (!stream->read_exact(b, 4)) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
        const VemoLong n = VemoLong(vrf_load_be32(b));
        const VemoULong packed = c->size - 4;
        if (n <= 0 || uint64_t(n) > uint64_t(packed) * max_inflate_ratio)
            VEMO_RAISE_MSG(vrx_Err_Compression, "impossible uncompressed size");
        std::vector<uint8_t> source(packed);
        if (!stream->read_exact(source.data(), packed)) VEMO_RAISE(vrx_Err_FormattedStreamAccessFault);
        copy->setsize(VemoULong(n));
        {
            VemoMoveableMemLock lock(copy->memory);
            VemoLong produced = n;
            // Raises 51 unless the stream is whole and yields exactly n bytes.
            VemoCompression::uncompress(source.data(), VemoLong(packed), lock.data(), produced);
        }
        copy->modified = false;
    }
    copy->setposition(VemoLong(std::min(position, copy->getsize())), 0);
    buffered_chunk = copy.release();
}

void VemoFormattedStream::flush_buffer_chunk() {
    if (!cur_chunk || !buffered_chunk) return;
    if (cur_chunk->buffered == buffered_chunk) {
        buffered_chunk = nullptr;  // parked: a saved context still needs it
        return;
    }
    if (!buffered_chunk->modified) {
        delete buffered_chunk;
        buffered_chunk = nullptr;
        return;
    }
    const VemoULong n = buffered_chunk->getsize();
    std::vector<uint8_t> out;
    if (n != 0) {
        // Compressed while the copy is still the open chunk's: a failure here loses nothing.
        // Data that does not compress can outgrow the uncompressed size; zlib's bound always fits.
        VemoLong packed = VemoCompression::compress_bound(VemoLong(n));
        out.resize(size_t(packed) + 4);
        {
            VemoMoveableMemLock lock(buffered_chunk->memory);
            VemoCompression::compress(lock.data(), VemoLong(n), out.data() + 4, packed,
                                      cur_chunk->compression_level);
        }
        vrf_store_be32(out.data(), n);
        out.resize(size_t(packed) + 4);
    }
    // The stored chunk's operations act on the copy while it is attached, so it is detached for
    // the write; a failed write hands it back, still changed, and the content survives.
    std::unique_ptr<VemoFSBufferedChunk> copy(buffered_chunk);
    buffered_chunk = nullptr;
    try {
        replace_stored_form(out.data(), VemoULong(out.size()));
    } catch (...) {
        buffered_chunk = copy.release();
        throw;
    }
}

void VemoFormattedStream::replace_stored_form(const uint8_t* out, VemoULong m) {
    VemoFSChunk* c = cur_chunk;
    if (m == 0) {
        do_setsize(0);
    } else if (c->size == 0) {
        // Placed the ordinary way: the bytes are written before the tables take the place.
        chunk_position = 0;
        do_write(out, m);
    } else {
        // Never over the stored form, even when the new one is no larger: a write that fails or
        // is cut short would leave neither. The new form goes where nothing stored lies, and the
        // old one stays stored until that write is done.
        store_elsewhere(c, out, m, search_freeblock_minsize(m));
    }
}

void VemoFormattedStream::store_elsewhere(VemoFSChunk* c, const uint8_t* out, VemoULong m, VemoFSBlock block) {
    VemoULong target;
    if (block.size != 0) {
        target = block.offset;
    } else {
        const VemoFSChunk* last = last_chunk();
        target = clear_of_held(last->offset + last->size, m);
    }
    if (uint64_t(target) + m > max_file_end) VEMO_RAISE(vrx_Err_FormattedStreamWriteError);
    write_underlying(target, out, m);

    // Only now do the tables take the new place; the old bytes become free (or held).
    if (block.size != 0) take_from_free_block(block, m);
    const VemoFSBlock old{c->offset, c->size};
    set_chunk_offset(c, target);
    set_chunk_size(c, m);
    header_modified = true;
    drop_free_blocks_above_last();
    create_free_block(old.offset, old.size);
    if (c == cur_chunk) chunk_position = 0;
    if (last_chunk() == c) trim_file_end(c->offset + m);  // the bytes just written reach the end
}

void VemoFormattedStream::set_chunk_compression(VemoULong type, VemoLong id, uint16_t level) {
    VemoFSChunk* c = get_chunk(get_chunk_type_node(type), id);
    if (!c || c->compression_level == level) return;
    // A saved context keeps the chunk's copy (or its stored position) for later; converting the
    // chunk under it would hand the context bytes of the other form.
    if (c->context_count > 0) VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "chunk in use by a saved context");

    // Puts the caller's open chunk, position and object back however the conversion ends; a
    // restore that fails (the converted chunk's copy could not be stored on closing) drops the
    // context without trying the write again, and the copy with it.
    struct SavedContext {
        VemoFormattedStream& fs;
        bool restored = false;
        explicit SavedContext(VemoFormattedStream& f) : fs(f) { fs.store_stream_context(); }
        void restore() {
            restored = true;
            fs.restore_or_drop_stream_context();
        }
        ~SavedContext() {
            if (restored) return;
            try {
                fs.restore_or_drop_stream_context();
            } catch (...) {
            }
        }
    } saved(*this);

    if (c != cur_chunk) open_chunk(type, id);
    const uint16_t old_level = c->compression_level;
    if (old_level == 0) {
        init_buffer_chunk();  // level still 0: the stored bytes become the copy, counted as changed
    } else if (level == 0) {
        if (!buffered_chunk) init_buffer_chunk();
        VemoFSBufferedChunk* copy = buffered_chunk;
        const VemoULong n = copy->getsize();
        std::vector<uint8_t> bytes(n);
        if (n) {
            VemoMoveableMemLock lock(copy->memory);
            std::memcpy(bytes.data(), lock.data(), n);
        }
        buffered_chunk = nullptr;  // the stored chunk takes the bytes as they are
        c->compression_level = 0;
        try {
            replace_stored_form(bytes.data(), n);
        } catch (...) {
            // The copy still holds the content: it goes back at the old level, changed, so that
            // closing the chunk stores it again.
            c->compression_level = old_level;
            copy->modified = true;
            buffered_chunk = copy;
            throw;
        }
        if (c->buffered == copy) c->buffered = nullptr;
        delete copy;
    }
    c->compression_level = level;
    header_modified = true;
    saved.restore();
}

void VemoFormattedStream::drop_saved_context() noexcept {
    if (contexts.empty()) return;
    const VemoFMTStreamContext context = contexts.back();
    contexts.pop_back();
    if (cur_chunk != context.chunk) {
        // The chunk opened since could not be closed cleanly; its copy, if any, is not parked
        // anywhere else and goes with it.
        if (buffered_chunk && (!cur_chunk || cur_chunk->buffered != buffered_chunk))
            drop_unstored_copy(cur_chunk, buffered_chunk);
        buffered_chunk = nullptr;
        cur_chunk = context.chunk;
        chunk_position = 0;
        if (cur_chunk) buffered_chunk = cur_chunk->buffered;
    }
    if (cur_chunk) {
        if (buffered_chunk) {
            try {
                buffered_chunk->setposition(VemoLong(context.position), 0);
            } catch (...) {
            }
        } else {
            chunk_position = std::min(context.position, cur_chunk->size);
        }
    }
    if (context.chunk && --context.chunk->context_count <= 0) {
        context.chunk->context_count = 0;
        context.chunk->buffered = nullptr;
    }
    current_object = context.object;
}
