#include "Core/VemoPieceDeflate.h"

#include "Core/VemoCompression.h"
#include "Core/VemoDeflateScan.h"
#include "Core/VemoError.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// libdeflate deflates a whole buffer at a time and always ends with a final block. A piece that
// others follow must not: its last block's "final" bit is cleared and an empty stored block after
// it brings the bit stream to a byte boundary, where the next piece begins (what gzip's sync
// flush writes). libdeflate does not say where its last block starts or where its end code
// stops, so a walk over the piece's codes (VemoDeflateScan) finds both bit positions.

namespace {

struct Plan {
    VemoLong pieces;
    VemoLong piece_len;  // every piece's length but the last's
};

Plan plan_for(VemoLong src_len, VemoLong unit, VemoLong piece_bytes) {
    const int64_t u = std::max<int64_t>(unit, 1);
    const int64_t units = (int64_t(std::max<VemoLong>(src_len, 0)) + u - 1) / u;
    const int64_t units_per_piece = std::max<int64_t>(1, (int64_t(std::max<VemoLong>(piece_bytes, 1)) + u - 1) / u);
    const int64_t pieces = std::max<int64_t>(1, (units + units_per_piece - 1) / units_per_piece);
    return {VemoLong(pieces), VemoLong(std::min<int64_t>(units_per_piece * u, INT32_MAX))};
}

struct Piece {
    size_t at = 0;  // where the piece's input starts
    size_t len = 0;
    bool last = false;
    std::unique_ptr<uint8_t[]> out;  // left uninitialised: deflate writes what is kept
    size_t out_size = 0;
    uint32_t adler = 1;
    uint32_t crc = 0;
    std::exception_ptr error;
};

// What every piece of one compression shares: where its input comes from (a buffer, or a source
// that makes it), the level, and whether the pieces' CRC-32s are wanted.
struct Job {
    const uint8_t* src = nullptr;
    const VemoPieceDeflate::Source* source = nullptr;
    int level = 6;
    bool want_crc = false;
};

// The input of len bytes from at: in the buffer itself, or made by the source into a buffer the
// thread keeps from one piece to the next (small enough to stay in its cache).
const uint8_t* piece_input(const Job& job, size_t at, size_t len) {
    if (!job.source) return job.src + at;
    thread_local std::vector<uint8_t> made;
    if (made.size() < len) made.resize(len);
    (*job.source)(VemoLong(at), VemoLong(len), made.data());
    return made.data();
}

// The 4 bytes of an empty stored block after its 3 header bits and the padding to the byte.
constexpr uint8_t empty_stored_tail[4] = {0x00, 0x00, 0xFF, 0xFF};

// Makes the raw deflate stream at buf (n bytes, inflating to expected bytes) continuable: clears
// the final bit of its last block and closes it with an empty stored block that ends on a byte.
// buf has room for 5 more bytes. Returns the new length.
size_t reopen_end(uint8_t* buf, size_t n, size_t expected) {
    const VemoDeflateScan::Ends ends = VemoDeflateScan::scan(buf, n, expected);
    const uint64_t last_header = ends.final_block_bit;
    const uint64_t end_bit = ends.end_bit;
    const size_t used = size_t((end_bit + 7) / 8);
    if (ends.inflated != expected || used > n) VEMO_RAISE_MSG(vrx_Err_Compression, "piece inflates wrongly");
    const uint8_t final_bit = uint8_t(1u << (last_header & 7));
    if (!(buf[last_header / 8] & final_bit)) VEMO_RAISE_MSG(vrx_Err_Compression, "piece lacks its final block");
    buf[last_header / 8] &= uint8_t(~final_bit);

    size_t size = used;
    const unsigned tail_bits = unsigned(end_bit & 7);
    if (tail_bits) buf[size - 1] &= uint8_t((1u << tail_bits) - 1);
    // The stored block's 3 header bits (all zero) go into the padding if it has room for them,
    // else into one more zero byte; either way its lengths start on the next byte.
    const unsigned padding = tail_bits ? 8 - tail_bits : 0;
    if (padding < 3) buf[size++] = 0;
    std::memcpy(buf + size, empty_stored_tail, sizeof empty_stored_tail);
    return size + sizeof empty_stored_tail;
}

void deflate_piece(const Job& job, Piece& p) {
    libdeflate_compressor* c = VemoCompression::thread_compressor(job.level);
    const size_t room = libdeflate_deflate_compress_bound(c, p.len) + 1 + sizeof empty_stored_tail;
    p.out.reset(new (std::nothrow) uint8_t[room]);
    if (!p.out) VEMO_RAISE_MSG(vrx_Err_Compression, "no memory for a piece");
    static const uint8_t no_input = 0;
    const uint8_t* in = p.len ? piece_input(job, p.at, p.len) : &no_input;
    size_t n = libdeflate_deflate_compress(c, in, p.len, p.out.get(), room);
    if (n == 0) VEMO_RAISE_MSG(vrx_Err_Compression, "piece did not fit its room");
    if (!p.last) n = reopen_end(p.out.get(), n, p.len);
    p.out_size = n;
    p.adler = libdeflate_adler32(1, in, p.len);
    if (job.want_crc) p.crc = libdeflate_crc32(0, p.out.get(), n);
}

// Deflates pieces[next..] until none is left.
void work(const Job& job, std::vector<Piece>& pieces, std::atomic<size_t>& next) {
    for (size_t i = next++; i < pieces.size(); i = next++) {
        Piece& p = pieces[i];
        try {
            deflate_piece(job, p);
        } catch (...) {
            p.error = std::current_exception();
        }
    }
}

// Helper threads that live as long as the process and sleep between compressions: a thread
// woken from sleep is scheduled at once, where a new one would queue behind every busy thread of
// a loaded machine. One compression at a time has them; a second at the same moment works alone.
class Helpers {
public:
    static Helpers& shared() {
        static Helpers helpers;
        return helpers;
    }

    ~Helpers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // Runs task on the calling thread and on up to n helpers at once; returns when every helper
    // that took it has finished. Helpers that had not started by the time the caller's own run
    // ends no longer take it.
    void run(const std::function<void()>& task, size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (busy_ || n == 0) {
            lock.unlock();
            task();
            return;
        }
        busy_ = true;
        while (threads_.size() < n) {
            try {
                // Born before this task's generation, so that it takes the task.
                threads_.emplace_back([this, born = generation_] { serve(born); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: those running share the work
            }
        }
        task_ = &task;
        wanted_ = std::min(n, threads_.size());
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        task();
        lock.lock();
        wanted_ = 0;
        done_.wait(lock, [this] { return active_ == 0; });
        task_ = nullptr;
        busy_ = false;
    }

private:
    void serve(uint64_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (wanted_ > 0 && seen != generation_); });
            if (stop_) return;
            seen = generation_;
            --wanted_;
            ++active_;
            const std::function<void()>* task = task_;
            lock.unlock();
            (*task)();
            lock.lock();
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* task_ = nullptr;
    size_t wanted_ = 0, active_ = 0;
    uint64_t generation_ = 0;
    bool busy_ = false, stop_ = false;
};

// The two zlib header bytes libdeflate writes at a level: deflate with a 32 KiB window, the
// level's class, and the check that makes the pair a multiple of 31.
void store_zlib_header(uint8_t* dst, int level) {
    const unsigned cmf = 0x78;
    const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = level_class << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    dst[0] = uint8_t(cmf);
    dst[1] = uint8_t(flg);
}

}  // namespace

VemoLong VemoPieceDeflate::piece_count(VemoLong src_len, VemoLong unit, VemoLong piece_bytes) {
    return plan_for(src_len, unit, piece_bytes).pieces;
}

VemoLong VemoPieceDeflate::compress_bound(VemoLong src_len, VemoLong unit, VemoLong piece_bytes) {
    const Plan plan = plan_for(src_len, unit, piece_bytes);
    if (plan.pieces <= 1) return VemoCompression::compress_bound(src_len);
    size_t bound = 2 + 4;
    for (VemoLong i = 0; i < plan.pieces; ++i) {
        const size_t len = i + 1 < plan.pieces ? size_t(plan.piece_len)
                                               : size_t(src_len) - size_t(plan.piece_len) * size_t(i);
        bound += libdeflate_deflate_compress_bound(nullptr, len) + 1 + sizeof empty_stored_tail;
    }
    return bound > size_t(INT32_MAX) ? INT32_MAX : VemoLong(bound);
}

namespace {

VemoLong compress_job(Job job, VemoLong src_len, void* dst, VemoLong& dst_len, uint16_t level, VemoLong unit,
                      VemoLong piece_bytes, VemoULong* crc) {
    const Plan plan = plan_for(src_len, unit, piece_bytes);
    job.level = level > 9 ? 9 : int(level);
    job.want_crc = crc != nullptr;
    if (plan.pieces <= 1 || !dst || dst_len < 0) {
        const void* in = job.src;
        if (job.source && src_len > 0) in = piece_input(job, 0, size_t(src_len));
        VemoCompression::compress(in, src_len, dst, dst_len, level);
        if (crc) *crc = libdeflate_crc32(uint32_t(*crc), dst, size_t(dst_len));
        return 0;
    }

    std::vector<Piece> pieces(size_t(plan.pieces));
    for (size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].at = size_t(plan.piece_len) * i;
        pieces[i].len = i + 1 < pieces.size() ? size_t(plan.piece_len) : size_t(src_len) - pieces[i].at;
        pieces[i].last = i + 1 == pieces.size();
    }

    // The calling thread takes pieces too, beside one helper per further core.
    std::atomic<size_t> next{0};
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::function<void()> task = [&job, &pieces, &next] { work(job, pieces, next); };
    Helpers::shared().run(task, std::min(pieces.size(), cores) - 1);
    for (const Piece& p : pieces)
        if (p.error) std::rethrow_exception(p.error);

    size_t total = 2 + 4;
    for (const Piece& p : pieces) total += p.out_size;
    if (total > size_t(dst_len)) VEMO_RAISE_MSG(vrx_Err_Compression, "output room too small");
    auto* out = static_cast<uint8_t*>(dst);
    store_zlib_header(out, job.level);
    uLong sum = crc ? libdeflate_crc32(uint32_t(*crc), out, 2) : 0;
    size_t at = 2;
    uLong adler = 1;
    for (const Piece& p : pieces) {
        std::memcpy(out + at, p.out.get(), p.out_size);
        at += p.out_size;
        adler = adler32_combine(adler, p.adler, z_off_t(p.len));
        if (crc) sum = crc32_combine(sum, p.crc, z_off_t(p.out_size));
    }
    vrf_store_be32(out + at, uint32_t(adler));
    if (crc) *crc = VemoULong(libdeflate_crc32(uint32_t(sum), out + at, 4));
    dst_len = VemoLong(at + 4);
    return 0;
}

}  // namespace

VemoLong VemoPieceDeflate::compress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len, uint16_t level,
                                    VemoLong unit, VemoLong piece_bytes) {
    if (!src) return VemoCompression::compress(src, src_len, dst, dst_len, level);
    Job job;
    job.src = static_cast<const uint8_t*>(src);
    return compress_job(job, src_len, dst, dst_len, level, unit, piece_bytes, nullptr);
}

VemoLong VemoPieceDeflate::compress_from(const Source& source, VemoLong src_len, void* dst, VemoLong& dst_len,
                                         uint16_t level, VemoLong unit, VemoULong* crc, VemoLong piece_bytes) {
    if (src_len < 0 || !source) VEMO_RAISE_MSG(vrx_Err_Compression, "bad buffer length");
    Job job;
    job.source = &source;
    return compress_job(job, src_len, dst, dst_len, level, unit, piece_bytes, crc);
}
