#include "Core/VemoPieceDeflate.h"

#include "Core/VemoCRC.h"
#include "Core/VemoCompression.h"
#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "OS/Linux/Core/VemoLnxCpuLimit.h"
#include "fakes/FirstCpus.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Noise over gradients: compressible, but with matches and literals of every kind.
Bytes image_like(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i / 4 % 700) / 5 + rng() % 5);
    return v;
}

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

Bytes piece_compress(const Bytes& src, uint16_t level, VemoLong unit, VemoLong piece_bytes) {
    Bytes out(size_t(VemoPieceDeflate::compress_bound(VemoLong(src.size()), unit, piece_bytes)));
    VemoLong room = VemoLong(out.size());
    EXPECT_EQ(VemoPieceDeflate::compress(src.data(), VemoLong(src.size()), out.data(), room, level, unit, piece_bytes),
              0);
    out.resize(size_t(room));
    return out;
}

// zlib's own inflater, in one call: the stream must end exactly at the last byte, with the
// Adler-32 zlib checks itself.
struct Inflated {
    int rc = Z_DATA_ERROR;
    size_t unused_input = 0;
    Bytes data;
};

Inflated zlib_inflate(const Bytes& stream, size_t expected) {
    Inflated r;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return r;
    r.data.resize(expected + 16);
    zs.next_in = const_cast<unsigned char*>(stream.data());
    zs.avail_in = uInt(stream.size());
    zs.next_out = r.data.data();
    zs.avail_out = uInt(r.data.size());
    r.rc = inflate(&zs, Z_FINISH);
    r.unused_input = zs.avail_in;
    r.data.resize(zs.total_out);
    inflateEnd(&zs);
    return r;
}

}  // namespace

// Cut into pieces of whole units, at several levels and piece sizes, the joined stream is one
// zlib stream that zlib inflates to the input, ending at its last byte with a matching Adler-32.
// The many small pieces end their last block at every bit position of a byte, so that both ways
// of closing a piece are taken.
TEST(VemoPieceDeflate, JoinedPiecesInflateWithZlibToTheInput) {
    struct Case {
        size_t size;
        VemoLong unit;
        VemoLong piece_bytes;
        uint16_t level;
        bool noise;
    };
    for (const Case k : {Case{300000, 2049, 65536, 6, false}, Case{300000, 2049, 65536, 1, false},
                         Case{300000, 2049, 65536, 9, false}, Case{200000, 1, 3000, 6, false},
                         Case{200000, 7, 1000, 6, false}, Case{150000, 513, 20000, 6, true},
                         Case{150000, 513, 20000, 0, false}, Case{1 << 20, 2049, VemoPieceDeflate::default_piece_bytes,
                                                                 6, false}}) {
        SCOPED_TRACE("size " + std::to_string(k.size) + " unit " + std::to_string(k.unit) + " piece " +
                     std::to_string(k.piece_bytes) + " level " + std::to_string(k.level));
        const Bytes src = k.noise ? random_bytes(k.size, uint32_t(k.size)) : image_like(k.size, uint32_t(k.size));
        ASSERT_GT(VemoPieceDeflate::piece_count(VemoLong(k.size), k.unit, k.piece_bytes), 1);
        const Bytes packed = piece_compress(src, k.level, k.unit, k.piece_bytes);
        const Inflated back = zlib_inflate(packed, src.size());
        EXPECT_EQ(back.rc, Z_STREAM_END);
        EXPECT_EQ(back.unused_input, 0u);
        EXPECT_TRUE(back.data == src);
    }
}

// Pieces end on multiples of the unit, hold at least the piece size, and the count follows.
TEST(VemoPieceDeflate, PieceCountFollowsUnitsAndPieceSize) {
    struct Case {
        VemoLong size, unit, piece_bytes, pieces;
    };
    for (const Case k : {Case{0, 100, 1000, 1}, Case{1000, 100, 1000, 1}, Case{1001, 100, 1000, 2},
                         Case{10000, 300, 1000, 9}, Case{10000, 0, 1000, 10}, Case{2049 * 512, 2049, 131072, 8},
                         Case{1025 * 256, 1025, 131072, 2}, Case{-5, 100, 1000, 1}}) {
        EXPECT_EQ(VemoPieceDeflate::piece_count(k.size, k.unit, k.piece_bytes), k.pieces)
            << k.size << " " << k.unit << " " << k.piece_bytes;
    }
}

// Input of one piece is deflated exactly as the whole-buffer compressor does it.
TEST(VemoPieceDeflate, OnePieceGivesTheWholeBufferStream) {
    const Bytes src = image_like(50000, 3);
    ASSERT_EQ(VemoPieceDeflate::piece_count(VemoLong(src.size()), 400, 65536), 1);
    const Bytes ours = piece_compress(src, 6, 400, 65536);
    Bytes whole(size_t(VemoCompression::compress_bound(VemoLong(src.size()))));
    VemoLong n = VemoLong(whole.size());
    VemoCompression::compress(src.data(), VemoLong(src.size()), whole.data(), n, 6);
    whole.resize(size_t(n));
    EXPECT_TRUE(ours == whole);
}

// The bytes depend on the input alone, however the threads are scheduled, and cutting into
// pieces costs little room against one piece.
TEST(VemoPieceDeflate, SameBytesEveryTimeAndSizeNearOnePiece) {
    const Bytes src = image_like(1 << 20, 5);
    const Bytes first = piece_compress(src, 6, 2049, VemoPieceDeflate::default_piece_bytes);
    for (int run = 0; run < 5; ++run)
        EXPECT_TRUE(piece_compress(src, 6, 2049, VemoPieceDeflate::default_piece_bytes) == first) << run;
    const Bytes one = piece_compress(src, 6, 2049, 1 << 21);
    EXPECT_LE(double(first.size()), double(one.size()) * 1.02);
}

TEST(VemoPieceDeflate, RoomTooSmallRaises51) {
    const Bytes src = random_bytes(100000, 9);
    Bytes out(50000);
    VemoLong room = VemoLong(out.size());
    EXPECT_EQ(error_id_of([&] {
                  VemoPieceDeflate::compress(src.data(), VemoLong(src.size()), out.data(), room, 6, 100, 10000);
              }),
              vrx_Err_Compression);
}

// Input made a piece at a time by a source gives the same bytes as the same input in one buffer,
// with one piece and with many, and the CRC-32 found from the pieces is that of the bytes
// produced, continued from the one given. The source is asked for every byte, in whole units
// (a piece may be asked for twice when a helper falls behind and the caller deflates it too).
TEST(VemoPieceDeflate, SourceGivesTheBufferBytesAndTheirCrc) {
    struct Case {
        size_t size;
        VemoLong unit;
        VemoLong piece_bytes;
        uint16_t level;
    };
    for (const Case k : {Case{0, 100, 1000, 6}, Case{5000, 100, 65536, 6}, Case{300000, 2049, 65536, 6},
                         Case{200000, 7, 1000, 1}, Case{1 << 20, 2049, VemoPieceDeflate::default_piece_bytes, 6},
                         Case{150000, 513, 20000, 0}}) {
        SCOPED_TRACE("size " + std::to_string(k.size) + " piece " + std::to_string(k.piece_bytes));
        const Bytes src = image_like(k.size, uint32_t(k.size) + 1);
        const Bytes plain = piece_compress(src, k.level, k.unit, k.piece_bytes);

        std::mutex mutex;
        std::vector<std::pair<VemoLong, VemoLong>> asked;
        const VemoPieceDeflate::Source source = [&](VemoLong at, VemoLong len, uint8_t* out) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                asked.emplace_back(at, len);
            }
            std::copy(src.begin() + at, src.begin() + at + len, out);
        };
        Bytes made(size_t(VemoPieceDeflate::compress_bound(VemoLong(src.size()), k.unit, k.piece_bytes)));
        VemoLong room = VemoLong(made.size());
        const unsigned char before[4] = {'I', 'D', 'A', 'T'};
        VemoULong crc = VemoCRC::crc(before, 4);
        VemoPieceDeflate::compress_from(source, VemoLong(src.size()), made.data(), room, k.level, k.unit, &crc,
                                        k.piece_bytes);
        made.resize(size_t(room));
        EXPECT_TRUE(made == plain);

        Bytes whole(before, before + 4);
        whole.insert(whole.end(), made.begin(), made.end());
        EXPECT_EQ(crc, VemoCRC::crc(whole.data(), int(whole.size())));

        std::sort(asked.begin(), asked.end());
        asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        VemoLong next = 0;
        for (const auto& [at, len] : asked) {
            EXPECT_EQ(at, next);
            EXPECT_EQ(at % k.unit, 0);
            next = at + len;
        }
        EXPECT_EQ(next, VemoLong(src.size()));
    }
}

// A source that fails stops the compression with its own error.
TEST(VemoPieceDeflate, SourceFailurePassesThrough) {
    const VemoPieceDeflate::Source failing = [](VemoLong at, VemoLong, uint8_t*) {
        if (at > 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "no more input");
    };
    Bytes out(size_t(VemoPieceDeflate::compress_bound(400000, 1000)));
    VemoLong room = VemoLong(out.size());
    EXPECT_EQ(error_id_of([&] { VemoPieceDeflate::compress_from(failing, 400000, out.data(), room, 6, 1000); }),
              vrx_Err_BadFormat);
}

namespace {

// The threads of this process.
size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The threads of this process once it has expected of them, or after a few seconds: a thread
// joined may still be listed for a moment while the system lets it go.
size_t thread_count_settled(size_t expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t n = thread_count();
    while (n != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = thread_count();
    }
    return n;
}

// Gives the helper limit back when a test ends.
struct HelperLimitRestore {
    size_t n = VemoPieceDeflate::helper_threads();
    ~HelperLimitRestore() { VemoPieceDeflate::set_helper_threads(n); }
};

}  // namespace

// By default one helper per further CPU the process may use; lowered to none, the helpers already
// running end, and every piece is deflated on the calling thread into the same bytes as with
// helpers.
TEST(VemoPieceDeflate, WithoutHelperThreadsTheCallerDeflatesAloneTheSameBytes) {
    const HelperLimitRestore restore;
    const size_t helpers = VemoLnxCpuLimit::of_process() - 1;
    EXPECT_EQ(VemoPieceDeflate::helper_threads(), helpers);
    const Bytes src = image_like(1 << 20, 17);
    const VemoLong unit = 1024, piece_bytes = 4096;  // 256 pieces: every helper is wanted
    ASSERT_GT(size_t(VemoPieceDeflate::piece_count(VemoLong(src.size()), unit, piece_bytes)), helpers + 1);
    const Bytes threaded = piece_compress(src, 6, unit, piece_bytes);
    const size_t with_helpers = thread_count();

    VemoPieceDeflate::set_helper_threads(0);
    EXPECT_EQ(VemoPieceDeflate::helper_threads(), 0u);
    EXPECT_EQ(thread_count_settled(with_helpers - helpers), with_helpers - helpers);

    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0}, pieces{0};
    const VemoPieceDeflate::Source source = [&](VemoLong at, VemoLong len, uint8_t* out) {
        if (std::this_thread::get_id() != caller) ++elsewhere;
        ++pieces;
        std::copy(src.begin() + at, src.begin() + at + len, out);
    };
    Bytes made(size_t(VemoPieceDeflate::compress_bound(VemoLong(src.size()), unit, piece_bytes)));
    VemoLong room = VemoLong(made.size());
    VemoPieceDeflate::compress_from(source, VemoLong(src.size()), made.data(), room, 6, unit, nullptr, piece_bytes);
    made.resize(size_t(room));
    EXPECT_EQ(pieces.load(), 256);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_TRUE(made == threaded);
    EXPECT_EQ(thread_count(), with_helpers - helpers);  // none started
}

// Held to the first two CPUs of all, the helpers this process starts by default for a compression
// that wants many: the exit status is 0 when they are at most one and as many as helper_threads
// says.
[[noreturn]] static void exit_with_helpers_of_two_cpus(const cpu_set_t& all) {
    const cpu_set_t two = first_cpus(all, 2);
    if (sched_setaffinity(0, sizeof two, &two) != 0) std::_Exit(2);
    const size_t helpers = VemoPieceDeflate::helper_threads();
    const size_t before = thread_count();
    piece_compress(image_like(1 << 20, 5), 6, 1024, 4096);  // 256 pieces: every helper allowed is wanted
    const size_t started = thread_count() - before;
    std::fprintf(stderr, "%zu helpers, %zu threads started\n", helpers, started);
    std::_Exit(helpers <= 1 && started == helpers ? 0 : 1);
}

// A process held to two CPUs of a larger machine (as taskset or a container's cpuset holds it)
// deflates with one helper beside it, not one per further CPU of the machine. The default is found
// once per process, so the check runs in a child process of its own.
TEST(VemoPieceDeflate, HelperThreadsByDefaultFollowTheCpusTheProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "fewer than three CPUs to run on";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with_helpers_of_two_cpus(all), ::testing::ExitedWithCode(0), "");
}

// A helper held up inside a piece does not hold up the compression: the caller deflates that
// piece itself, and the bytes are the same. The first helper to ask for a piece is kept waiting
// until the caller has asked for the same piece; the caller's first piece waits until a helper
// has been held, so that the case arises whatever the scheduling.
TEST(VemoPieceDeflate, CallerDeflatesThePieceOfAHelperThatFellBehind) {
    if (VemoPieceDeflate::helper_threads() == 0) GTEST_SKIP() << "no helper threads on one CPU";
    const Bytes src = image_like(400000, 21);
    const VemoLong unit = 1000, piece_bytes = 100000;
    const Bytes plain = piece_compress(src, 6, unit, piece_bytes);

    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    VemoLong held = -1;  // the piece the held helper asked for
    bool caller_asked_held = false, caller_started = false;
    std::vector<std::pair<VemoLong, bool>> asked;  // piece and whether the caller asked
    const VemoPieceDeflate::Source source = [&](VemoLong at, VemoLong len, uint8_t* out) {
        std::unique_lock<std::mutex> lock(mutex);
        const bool by_caller = std::this_thread::get_id() == caller;
        asked.emplace_back(at, by_caller);
        if (by_caller) {
            if (!caller_started) {
                caller_started = true;
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return held >= 0; });
            }
            if (at == held) caller_asked_held = true;
            changed.notify_all();
        } else if (held < 0) {
            held = at;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return caller_asked_held; });
        }
        lock.unlock();
        std::copy(src.begin() + at, src.begin() + at + len, out);
    };
    Bytes made(size_t(VemoPieceDeflate::compress_bound(VemoLong(src.size()), unit, piece_bytes)));
    VemoLong room = VemoLong(made.size());
    VemoPieceDeflate::compress_from(source, VemoLong(src.size()), made.data(), room, 6, unit, nullptr, piece_bytes);
    made.resize(size_t(room));
    EXPECT_TRUE(made == plain);

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(held, 0) << "no helper took a piece";
    EXPECT_TRUE(caller_asked_held);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::make_pair(held, true)), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::make_pair(held, false)), 1);
}

namespace {

// compress_to's stream joined from its parts, checking that begin comes once, first, with the
// size of what follows.
struct Collected {
    int begins = 0;
    VemoLong announced = -1;
    bool write_before_begin = false;
    Bytes bytes;
};

void collect_to(Collected& c, const VemoPieceDeflate::Source& source, size_t size, VemoLong unit,
                VemoLong piece_bytes, VemoULong* crc, const std::function<void()>& inside_write = {}) {
    VemoPieceDeflate::compress_to(
        source, VemoLong(size), 6, unit,
        [&](VemoLong n) {
            ++c.begins;
            c.announced = n;
            if (inside_write) inside_write();
        },
        [&](const uint8_t* data, VemoLong len) {
            if (c.begins == 0) c.write_before_begin = true;
            c.bytes.insert(c.bytes.end(), data, data + len);
            if (inside_write) inside_write();
        },
        crc, piece_bytes);
}

}  // namespace

// The stream handed on in parts is the stream compress_from joins in one buffer, with one piece
// and with many, announced first with its size; its CRC is the same.
TEST(VemoPieceDeflate, PartsHandedOnMakeTheSameStream) {
    for (const size_t size : {size_t(0), size_t(5000), size_t(300000)}) {
        SCOPED_TRACE(size);
        const Bytes src = image_like(size, uint32_t(size) + 7);
        const VemoPieceDeflate::Source source = [&](VemoLong at, VemoLong len, uint8_t* out) {
            std::copy(src.begin() + at, src.begin() + at + len, out);
        };
        Bytes joined(size_t(VemoPieceDeflate::compress_bound(VemoLong(size), 2049, 65536)));
        VemoLong room = VemoLong(joined.size());
        VemoULong joined_crc = 0;
        VemoPieceDeflate::compress_from(source, VemoLong(size), joined.data(), room, 6, 2049, &joined_crc, 65536);
        joined.resize(size_t(room));

        Collected c;
        VemoULong crc = 0;
        collect_to(c, source, size, 2049, 65536, &crc);
        EXPECT_EQ(c.begins, 1);
        EXPECT_FALSE(c.write_before_begin);
        EXPECT_EQ(c.announced, VemoLong(c.bytes.size()));
        EXPECT_TRUE(c.bytes == joined);
        EXPECT_EQ(crc, joined_crc);
    }
}

// A failed compression hands nothing on; a compression started from inside begin and write (a
// stream that writes another image as it is written to) leaves the outer one's bytes intact.
TEST(VemoPieceDeflate, PartsAfterFailureAndFromInsideWrite) {
    const VemoPieceDeflate::Source failing = [](VemoLong at, VemoLong, uint8_t*) {
        if (at > 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "no more input");
    };
    Collected failed;
    EXPECT_EQ(error_id_of([&] { collect_to(failed, failing, 400000, 1000, 65536, nullptr); }), vrx_Err_BadFormat);
    EXPECT_EQ(failed.begins, 0);
    EXPECT_TRUE(failed.bytes.empty());

    for (const size_t size : {size_t(3000), size_t(300000)}) {
        SCOPED_TRACE(size);
        const Bytes outer_src = image_like(size, 31), inner_src = random_bytes(2000, 32);
        const auto source_of = [](const Bytes& b) {
            return VemoPieceDeflate::Source([&b](VemoLong at, VemoLong len, uint8_t* out) {
                std::copy(b.begin() + at, b.begin() + at + len, out);
            });
        };
        Collected alone;
        collect_to(alone, source_of(outer_src), size, 1000, 65536, nullptr);
        Collected inner_alone;
        collect_to(inner_alone, source_of(inner_src), inner_src.size(), 1000, 65536, nullptr);

        Collected outer;
        std::vector<Collected> inner;
        collect_to(outer, source_of(outer_src), size, 1000, 65536, nullptr, [&] {
            inner.emplace_back();
            collect_to(inner.back(), source_of(inner_src), inner_src.size(), 1000, 65536, nullptr);
        });
        EXPECT_TRUE(outer.bytes == alone.bytes);
        ASSERT_FALSE(inner.empty());
        for (const Collected& c : inner) EXPECT_TRUE(c.bytes == inner_alone.bytes);
    }
}
