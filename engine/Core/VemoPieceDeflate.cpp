#include "Core/VemoPieceDeflate.h"

#include "Core/VemoCompression.h"
#include "Core/VemoDeflateScan.h"
#include "Core/VemoError.h"
#include "OS/Linux/Core/VemoLnxCpuLimit.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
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

// What deflating one piece gives.
struct Result {
    std::unique_ptr<uint8_t[]> out;  // left uninitialised: deflate writes what is kept
    size_t out_size = 0;
    uint32_t adler = 1;
    uint32_t crc = 0;
    std::exception_ptr error;
};

struct Piece {
    size_t at = 0;  // where the piece's input starts
    size_t len = 0;
    bool last = false;
    bool done = false;  // result is final (guarded by Shared::mutex)
    Result result;
};

// What every piece of one compression shares: the source that makes its input, the level, and
// whether the pieces' CRC-32s are wanted.
struct Job {
    const VemoPieceDeflate::Source* source = nullptr;
    int level = 6;
    bool want_crc = false;
};

// One compression's state, shared by the caller and the helpers that took part. A helper that
// falls behind (its thread preempted on a loaded machine) may still be deflating a piece after
// the caller has done that piece again itself and returned; it then only touches this state,
// which lives until the last thread lets go of it. The caller's input is read only while open.
struct Shared {
    Job job;
    std::vector<Piece> pieces;
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;  // the caller's input may be read
    int reading = 0;   // threads copying the caller's input now
};

// Has the source make the input of len bytes from at, into a buffer the thread keeps from one
// piece to the next (small enough to stay in its cache).
const uint8_t* piece_input(const Job& job, size_t at, size_t len) {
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

// Deflates piece i into a result of this thread's own and publishes it unless another thread
// did first. Returns false when the caller's input could no longer be read.
bool make_piece(Shared& sh, size_t i) {
    const Piece& p = sh.pieces[i];
    const Job& job = sh.job;
    Result r;
    try {
        libdeflate_compressor* c = VemoCompression::thread_compressor(job.level);
        const size_t room = libdeflate_deflate_compress_bound(c, p.len) + 1 + sizeof empty_stored_tail;
        r.out.reset(new (std::nothrow) uint8_t[room]);
        if (!r.out) VEMO_RAISE_MSG(vrx_Err_Compression, "no memory for a piece");
        static const uint8_t no_input = 0;
        const uint8_t* in = &no_input;
        if (p.len) {
            {
                std::lock_guard<std::mutex> lock(sh.mutex);
                if (!sh.open || p.done) return sh.open;
                ++sh.reading;
            }
            struct Leave {
                Shared& sh;
                ~Leave() {
                    std::lock_guard<std::mutex> lock(sh.mutex);
                    if (--sh.reading == 0) sh.changed.notify_all();
                }
            };
            Leave leave{sh};
            in = piece_input(job, p.at, p.len);
        }
        size_t n = libdeflate_deflate_compress(c, in, p.len, r.out.get(), room);
        if (n == 0) VEMO_RAISE_MSG(vrx_Err_Compression, "piece did not fit its room");
        if (!p.last) n = reopen_end(r.out.get(), n, p.len);
        r.out_size = n;
        r.adler = libdeflate_adler32(1, in, p.len);
        if (job.want_crc) r.crc = libdeflate_crc32(0, r.out.get(), n);
    } catch (...) {
        r.error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(sh.mutex);
    Piece& q = sh.pieces[i];
    if (!q.done) {
        q.result = std::move(r);
        q.done = true;
        sh.changed.notify_all();
    }
    return true;
}

// Deflates the pieces nobody has taken until none is left; returns how many it deflated.
size_t work(Shared& sh) {
    size_t made = 0;
    for (size_t i = sh.next++; i < sh.pieces.size(); i = sh.next++, ++made)
        if (!make_piece(sh, i)) break;
    return made;
}

// Helper threads that stay, asleep between compressions, once started: a thread woken from sleep
// is scheduled at once, where a new one would queue behind every busy thread of a loaded machine.
// One compression at a time has them; a second at the same moment works alone. Their number is
// bounded by a limit the program may lower, to none.
class Helpers {
public:
    using Task = std::shared_ptr<const std::function<void()>>;

    static Helpers& shared() {
        static Helpers helpers;
        return helpers;
    }

    ~Helpers() { set_limit(0); }

    size_t limit() {
        std::lock_guard<std::mutex> lock(mutex_);
        return limit_;
    }

    // Helpers beyond the new limit end, once done with a task they are running.
    void set_limit(size_t n) {
        std::list<Helper> ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            limit_ = n;
            while (helpers_.size() > n) {
                helpers_.back().stop = true;
                ending.splice(ending.begin(), helpers_, std::prev(helpers_.end()));
            }
        }
        wake_.notify_all();
        for (Helper& h : ending) h.thread.join();
    }

    // Offers task to up to n helpers (within the limit), each of which runs it once; false when
    // another compression has them or there are none. Each helper keeps the task alive while it
    // runs it.
    bool offer(const Task& task, size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        n = std::min(n, limit_);
        if (busy_ || n == 0) return false;
        busy_ = true;
        while (helpers_.size() < n) {
            Helper& h = helpers_.emplace_back();
            try {
                // Born before this task's generation, so that it takes the task.
                h.thread = std::thread([this, &h, born = generation_] { serve(h, born); });
            } catch (const std::system_error&) {
                helpers_.pop_back();
                break;  // no more threads to be had: those running share the work
            }
        }
        task_ = task;
        wanted_ = std::min(n, helpers_.size());
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        return true;
    }

    // Helpers that have not started the offered task no longer take it.
    void withdraw() {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = 0;
        task_.reset();
        busy_ = false;
    }

private:
    // A list keeps each helper where its thread finds it while others come and go.
    struct Helper {
        std::thread thread;
        bool stop = false;  // guarded by mutex_
    };

    void serve(Helper& self, uint64_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return self.stop || (wanted_ > 0 && seen != generation_); });
            if (self.stop) return;
            seen = generation_;
            --wanted_;
            Task task = task_;
            lock.unlock();
            (*task)();
            task.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Helper> helpers_;
    // One helper per further CPU the process may keep busy beside the calling thread.
    size_t limit_ = VemoLnxCpuLimit::of_process() - 1;
    Task task_;
    size_t wanted_ = 0;
    uint64_t generation_ = 0;
    bool busy_ = false;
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

size_t VemoPieceDeflate::helper_threads() { return Helpers::shared().limit(); }

void VemoPieceDeflate::set_helper_threads(size_t n) { Helpers::shared().set_limit(n); }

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

// Deflates the input the job's source makes and hands the stream to begin (its size) and then to
// write (its bytes, in order, in several parts).
void compress_job(Job job, VemoLong src_len, const VemoPieceDeflate::Begin& begin, const VemoPieceDeflate::Write& write,
                  uint16_t level, VemoLong unit, VemoLong piece_bytes, VemoULong* crc) {
    const Plan plan = plan_for(src_len, unit, piece_bytes);
    job.level = level > 9 ? 9 : int(level);
    job.want_crc = crc != nullptr;
    if (plan.pieces <= 1) {
        const void* in = src_len > 0 ? piece_input(job, 0, size_t(src_len)) : nullptr;
        // The thread keeps this buffer between calls; it is taken out while in use, so that a
        // compression started from inside write gets one of its own.
        thread_local std::vector<uint8_t> kept;
        std::vector<uint8_t> packed = std::move(kept);
        VemoLong n = VemoCompression::compress_bound(src_len);
        if (packed.size() < size_t(n)) packed.resize(size_t(n));
        VemoCompression::compress(in, src_len, packed.data(), n, level);
        if (crc) *crc = libdeflate_crc32(uint32_t(*crc), packed.data(), size_t(n));
        begin(n);
        write(packed.data(), n);
        kept = std::move(packed);
        return;
    }

    auto sh = std::make_shared<Shared>();
    sh->job = job;
    std::vector<Piece>& pieces = sh->pieces;
    pieces.resize(size_t(plan.pieces));
    for (size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].at = size_t(plan.piece_len) * i;
        pieces[i].len = i + 1 < pieces.size() ? size_t(plan.piece_len) : size_t(src_len) - pieces[i].at;
        pieces[i].last = i + 1 == pieces.size();
    }

    // The calling thread takes pieces too, beside the helpers.
    Helpers& helpers = Helpers::shared();
    std::exception_ptr failure;
    const bool offered =
        helpers.offer(std::make_shared<const std::function<void()>>([sh] { work(*sh); }), pieces.size() - 1);
    const auto started = std::chrono::steady_clock::now();
    const size_t made = work(*sh);
    if (offered) helpers.withdraw();
    {
        // Pieces still being deflated by helpers: wait about as long as a piece takes, then do
        // the first unfinished one here as well and keep whichever result comes first. A helper
        // held up by the scheduler so delays the whole by about one piece at most.
        // When helpers took every piece before the caller could, the time a piece takes comes
        // from the speed the caller saw last.
        static std::atomic<int64_t> ns_per_kib{0};
        const int64_t kib = std::max<int64_t>(1, int64_t(plan.piece_len) / 1024);
        std::chrono::nanoseconds piece_time(20000 * kib);  // 50 MB/s until measured
        if (made > 0) {
            piece_time = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started) /
                         made;
            ns_per_kib = piece_time.count() / kib;
        } else if (const int64_t seen = ns_per_kib.load()) {
            piece_time = std::chrono::nanoseconds(seen * kib);
        }
        piece_time = std::max<std::chrono::nanoseconds>(piece_time, std::chrono::microseconds(200));
        std::unique_lock<std::mutex> lock(sh->mutex);
        for (;;) {
            const auto undone = [&] {
                for (size_t i = 0; i < pieces.size(); ++i)
                    if (!pieces[i].done) return i;
                return pieces.size();
            };
            if (undone() == pieces.size()) break;
            if (sh->changed.wait_for(lock, piece_time, [&] { return undone() == pieces.size(); })) break;
            const size_t i = undone();
            lock.unlock();
            make_piece(*sh, i);
            lock.lock();
        }
        // Helpers still copying the input finish before the caller's input may go away.
        sh->open = false;
        sh->changed.wait(lock, [&] { return sh->reading == 0; });
        // The first failure is taken out of the shared state, which a helper may be the last to
        // let go of, so that the error raised here belongs to this thread alone.
        for (Piece& p : pieces)
            if (p.result.error && !failure) failure = std::move(p.result.error);
    }
    if (failure) std::rethrow_exception(failure);

    uint8_t header[2], trailer[4];
    store_zlib_header(header, job.level);
    size_t total = sizeof header + sizeof trailer;
    uLong adler = 1;
    uLong sum = crc ? libdeflate_crc32(uint32_t(*crc), header, sizeof header) : 0;
    for (const Piece& p : pieces) {
        const Result& r = p.result;
        total += r.out_size;
        adler = adler32_combine(adler, r.adler, z_off_t(p.len));
        if (crc) sum = crc32_combine(sum, r.crc, z_off_t(r.out_size));
    }
    vrf_store_be32(trailer, uint32_t(adler));
    if (total > size_t(INT32_MAX)) VEMO_RAISE_MSG(vrx_Err_Compression, "stream too large");

    begin(VemoLong(total));
    write(header, sizeof header);
    for (const Piece& p : pieces) write(p.result.out.get(), VemoLong(p.result.out_size));
    write(trailer, sizeof trailer);
    if (crc) *crc = VemoULong(libdeflate_crc32(uint32_t(sum), trailer, sizeof trailer));
}

}  // namespace

VemoLong VemoPieceDeflate::compress(const void* src, VemoLong src_len, void* dst, VemoLong& dst_len, uint16_t level,
                                    VemoLong unit, VemoLong piece_bytes) {
    if (!src) return VemoCompression::compress(src, src_len, dst, dst_len, level);
    const auto* in = static_cast<const uint8_t*>(src);
    const Source copy = [in](VemoLong at, VemoLong len, uint8_t* out) { std::memcpy(out, in + at, size_t(len)); };
    return compress_from(copy, src_len, dst, dst_len, level, unit, nullptr, piece_bytes);
}

VemoLong VemoPieceDeflate::compress_from(const Source& source, VemoLong src_len, void* dst, VemoLong& dst_len,
                                         uint16_t level, VemoLong unit, VemoULong* crc, VemoLong piece_bytes) {
    if (!dst || dst_len < 0) VEMO_RAISE_MSG(vrx_Err_Compression, "bad buffer length");
    auto* out = static_cast<uint8_t*>(dst);
    VemoLong at = 0;
    compress_to(
        source, src_len, level, unit,
        [&](VemoLong size) {
            if (size > dst_len) VEMO_RAISE_MSG(vrx_Err_Compression, "output room too small");
        },
        [&](const uint8_t* data, VemoLong len) {
            std::memcpy(out + at, data, size_t(len));
            at += len;
        },
        crc, piece_bytes);
    dst_len = at;
    return 0;
}

void VemoPieceDeflate::compress_to(const Source& source, VemoLong src_len, uint16_t level, VemoLong unit,
                                   const Begin& begin, const Write& write, VemoULong* crc, VemoLong piece_bytes) {
    if (src_len < 0 || !source || !begin || !write) VEMO_RAISE_MSG(vrx_Err_Compression, "bad buffer length");
    Job job;
    job.source = &source;
    compress_job(job, src_len, begin, write, level, unit, piece_bytes, crc);
}
