#include "Core/VemoMemTools.h"
#include "Core/VemoMoveableMem.h"
#include "Core/VemoError.h"
#include "OS/Linux/Core/VemoLnxMemoryLimit.h"
#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

TEST(VemoMoveableMem, NewBlockHasItsSizeZeroFilledAndAPlatformHalf) {
    VemoMoveableMem mem(10);
    EXPECT_EQ(mem.getsize(), 10);
    EXPECT_EQ(mem.lock_count, 0);
    ASSERT_NE(mem.retarget, nullptr);
    EXPECT_EQ(mem.retarget->retarget_id, vrx_Rtg_MoveableMem);
    VemoMoveableMemLock locked(mem);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(locked.data()[i], 0) << i;
}

TEST(VemoMoveableMem, NestedLocksGiveTheSameAddressAndPinUntilTheOutermostUnlock) {
    VemoMoveableMem mem(64);
    void* a = mem.lock();
    void* b = mem.lock();
    EXPECT_EQ(a, b);
    EXPECT_EQ(mem.lock_count, 2);
    mem.unlock();
    EXPECT_TRUE(static_cast<VemoLnxRtgMoveMem*>(mem.retarget)->pinned);
    mem.unlock();
    EXPECT_FALSE(static_cast<VemoLnxRtgMoveMem*>(mem.retarget)->pinned);
    EXPECT_EQ(mem.lock_count, 0);
}

TEST(VemoMoveableMem, UnbalancedUnlockIsIgnored) {
    VemoMoveableMem mem(4);
    mem.unlock();
    EXPECT_EQ(mem.lock_count, 0);
    mem.lock();
    EXPECT_TRUE(static_cast<VemoLnxRtgMoveMem*>(mem.retarget)->pinned);
    mem.unlock();
}

TEST(VemoMoveableMem, GrowingKeepsTheOldBytesAndZeroFillsTheNew) {
    VemoMoveableMem mem(4);
    {
        VemoMoveableMemLock l(mem);
        std::memcpy(l.data(), "abcd", 4);
    }
    mem.setsize(3);
    mem.setsize(5000);
    EXPECT_EQ(mem.getsize(), 5000);
    VemoMoveableMemLock l(mem);
    EXPECT_EQ(std::memcmp(l.data(), "abc", 3), 0);
    // The byte dropped by the shrink must not come back when growing again.
    for (int i = 3; i < 5000; ++i) ASSERT_EQ(l.data()[i], 0) << i;
}

// Small steps within the room take the short path of setsize: the bytes a shrink dropped must
// come back as zeros there too, whatever the step, and the bytes kept must stay.
TEST(VemoMoveableMem, GrowingBySmallStepsWithinTheRoomZeroFillsTheDroppedBytes) {
    for (VemoLong step = 1; step <= 9; ++step) {
        VemoMoveableMem mem(64);
        {
            VemoMoveableMemLock l(mem);
            std::memset(l.data(), 0xAB, 64);
        }
        mem.setsize(20);
        for (VemoLong size = 20 + step; size <= 64; size += step) {
            mem.setsize(size);
            ASSERT_EQ(mem.getsize(), size);
        }
        VemoMoveableMemLock l(mem);
        for (VemoLong i = 0; i < 20; ++i) ASSERT_EQ(l.data()[i], 0xAB) << "step " << step << " byte " << i;
        for (VemoLong i = 20; i < mem.getsize(); ++i) ASSERT_EQ(l.data()[i], 0) << "step " << step << " byte " << i;
    }
}

TEST(VemoMoveableMem, SizeZeroLeavesAnEmptyBlock) {
    VemoMoveableMem mem(100);
    mem.setsize(0);
    EXPECT_EQ(mem.getsize(), 0);
    EXPECT_NE(mem.lock(), nullptr);  // an address to copy 0 bytes to
    mem.unlock();
}

TEST(VemoMoveableMem, LockedBlockKeepsItsAddressWhileResizedWithinItsRoom) {
    VemoMoveableMem mem(0);
    mem.setsize(1000);
    mem.setsize(10);  // room stays for a while
    const VemoLong room = mem.getcapacity();
    ASSERT_GE(room, 10);
    void* a = mem.lock();
    mem.setsize(room);
    mem.setsize(1);
    mem.setsize(room);
    EXPECT_EQ(mem.lock(), a);
    mem.unlock();
    mem.unlock();
}

TEST(VemoMoveableMem, LockedBlockRefusesToGrowBeyondItsRoom) {
    VemoMoveableMem mem(16);
    {
        VemoMoveableMemLock l(mem);
        std::memcpy(l.data(), "0123456789abcdef", 16);
    }
    void* a = mem.lock();
    const VemoLong room = mem.getcapacity();
    try {
        mem.setsize(room + 1);
        FAIL() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_NE(e.result_code, 0);
    }
    EXPECT_EQ(mem.getsize(), 16);  // unchanged
    EXPECT_EQ(mem.lock(), a);
    EXPECT_EQ(std::memcmp(a, "0123456789abcdef", 16), 0);
    mem.unlock();
    mem.unlock();
    mem.setsize(room + 1);  // unlocked, it may move
    EXPECT_EQ(mem.getsize(), room + 1);
}

// A refused resize names its code on standard error, never on standard output, which may carry
// a program's data.
TEST(VemoMoveableMem, RefusedResizeWritesItsCodeToStandardErrorOnly) {
    struct Case {
        bool locked;
        VemoLong grow_by;
        int code;
    };
    for (const Case k : {Case{true, 1, EBUSY}, Case{false, -100, EINVAL}}) {
        SCOPED_TRACE(k.code);
        VemoMoveableMem mem(16);
        if (k.locked) mem.lock();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result_code = 0;
        try {
            mem.setsize(mem.getcapacity() + k.grow_by);
        } catch (const VemoError& e) {
            result_code = e.result_code;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result_code, k.code);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, std::to_string(k.code) + "\n");
        if (k.locked) mem.unlock();
    }
}

TEST(VemoMoveableMem, NegativeSizeRaisesOSErrorAndKeepsTheBlock) {
    VemoMoveableMem mem(8);
    EXPECT_THROW(mem.setsize(-1), VemoError);
    EXPECT_EQ(mem.getsize(), 8);
    EXPECT_THROW(VemoMoveableMem(-5), VemoError);
}

TEST(VemoMoveableMem, DestroyingABlockStillLockedTwiceIsFine) {
    auto* mem = new VemoMoveableMem(32);
    mem->lock();
    mem->lock();
    delete mem;  // ASan reports any leak or double free
}

TEST(VemoMoveableMem, GrowingByFourByteStepsReallocatesRarely) {
    VemoMoveableMem mem(0);
    int moves = 0;
    void* last = nullptr;
    for (VemoLong size = 4; size <= (1 << 20); size += 4) {
        mem.setsize(size);
        void* now = mem.lock();
        mem.unlock();
        if (now != last) ++moves;
        last = now;
    }
    // Geometric growth: a few dozen moves at most, not one per step.
    EXPECT_LT(moves, 64);
}

// A block whose room reaches the mapping size is a mapping of its own: crossing over keeps the
// bytes, and every byte handed out again after a shrink reads zero, whether the room was kept
// (the dropped bytes were written and must be cleared) or given back and regrown.
TEST(VemoMoveableMem, LargeBlockKeepsItsBytesAndZeroFillsWhatItHandsOutAgain) {
    const VemoLong big = VemoLong(VemoLnxRtgMoveMem::map_threshold) + 4096 * 3 + 123;
    VemoMoveableMem mem(0);
    auto* half = static_cast<VemoLnxRtgMoveMem*>(mem.retarget);
    mem.setsize(1000);
    {
        VemoMoveableMemLock l(mem);
        for (int i = 0; i < 1000; ++i) l.data()[i] = uint8_t(i * 7 + 1);
    }
    mem.setsize(big);
    ASSERT_TRUE(half->mapped);
    auto fill = [&mem](VemoLong from, VemoLong to) {
        VemoMoveableMemLock l(mem);
        std::memset(l.data() + from, 0xAB, size_t(to - from));
    };
    auto expect_zero = [&mem](VemoLong from, VemoLong to, const char* what) {
        VemoMoveableMemLock l(mem);
        for (VemoLong i = from; i < to; ++i) ASSERT_EQ(l.data()[i], 0) << what << " byte " << i;
    };
    {
        VemoMoveableMemLock l(mem);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(l.data()[i], uint8_t(i * 7 + 1)) << i;
    }
    expect_zero(1000, big, "after crossing");
    // A shrink that keeps the room, then growth over the written bytes, by a large step and by
    // the small steps of the short path.
    fill(big - 9000, big);
    mem.setsize(big - 10000);
    EXPECT_EQ(mem.getcapacity() >= big, true);
    mem.setsize(big - 5000);
    for (VemoLong size = big - 5000; size < big; size += 3) mem.setsize(size + 3);
    expect_zero(big - 10000, mem.getsize(), "after regrowth in the room");
    // Growth beyond the room remaps; the written bytes stay and the new ones are zero.
    fill(100, 5000);
    mem.setsize(big * 2);
    ASSERT_TRUE(half->mapped);
    {
        VemoMoveableMemLock l(mem);
        for (VemoLong i = 100; i < 5000; ++i) ASSERT_EQ(l.data()[i], 0xAB) << i;
    }
    expect_zero(big, big * 2, "after remapping");
    // A shrink far below the room gives pages back; regrowth reads zero past the kept bytes.
    fill(0, big * 2);
    mem.setsize(5000);
    EXPECT_LT(mem.getcapacity(), big);
    mem.setsize(big);
    {
        VemoMoveableMemLock l(mem);
        for (VemoLong i = 0; i < 5000; ++i) ASSERT_EQ(l.data()[i], 0xAB) << i;
    }
    expect_zero(5000, big, "after giving room back");
    // Locked, it may not move; unlocked and emptied, it is a plain empty block again.
    void* a = mem.lock();
    EXPECT_THROW(mem.setsize(mem.getcapacity() + 1), VemoError);
    EXPECT_EQ(mem.lock(), a);
    mem.unlock();
    mem.unlock();
    mem.setsize(0);
    EXPECT_FALSE(half->mapped);
    EXPECT_EQ(mem.getsize(), 0);
}

// Asking for large pages is only a hint: whatever range it is given (empty, within one large
// page, over several, unaligned at either end), every byte keeps its value and stays writable.
TEST(VemoLnxRtgMoveMem, AskingForLargePagesKeepsEveryByte) {
    const size_t large = size_t(2) << 20;
    std::vector<uint8_t> bytes(3 * large + 4096);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + i / 4099);
    const std::vector<uint8_t> before = bytes;
    for (const auto& [from, count] : {std::pair<size_t, size_t>{0, 0}, {1, 100}, {4097, large}, {3, 3 * large},
                                      {0, bytes.size()}}) {
        VemoLnxRtgMoveMem::ask_large_pages(bytes.data() + from, count);
        ASSERT_TRUE(bytes == before) << from << " " << count;
    }
    bytes[large + 5] ^= 0xFF;
    EXPECT_EQ(bytes[large + 5], uint8_t(before[large + 5] ^ 0xFF));
}

// A large-page mapping starts on a large page, covers the bytes asked for in whole large pages,
// reads zero and keeps what is written; the count of mapped bytes follows it and every large block
// there is, and goes back when they are given back.
TEST(VemoLnxRtgMoveMem, LargeMappingsAreAlignedZeroAndCounted) {
    const size_t large = VemoLnxRtgMoveMem::large_page;
    EXPECT_EQ(VemoLnxRtgMoveMem::map_large(0), nullptr);
    const size_t before = VemoLnxRtgMoveMem::mapped_bytes_in_use();
    for (const size_t bytes : {size_t(1), large, large + 1, 3 * large - 4096}) {
        auto* p = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        const size_t room = (bytes + large - 1) / large * large;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % large, 0u) << bytes;
        EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before + room) << bytes;
        for (size_t i = 0; i < room; i += 4093) ASSERT_EQ(p[i], 0) << i;
        EXPECT_EQ(p[room - 1], 0);
        p[0] = 1;
        p[room - 1] = 2;
        EXPECT_EQ(p[0] + p[room - 1], 3);
        VemoLnxRtgMoveMem::unmap_large(p, bytes);
        EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before) << bytes;
    }
    {
        VemoMoveableMem mem(0);
        mem.setsize(VemoLong(VemoLnxRtgMoveMem::map_threshold) * 3);
        const auto* half = static_cast<const VemoLnxRtgMoveMem*>(mem.retarget);
        ASSERT_TRUE(half->mapped);
        EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before + size_t(half->capacity));
        mem.setsize(VemoLong(VemoLnxRtgMoveMem::map_threshold) * 9);
        EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before + size_t(half->capacity));
        mem.setsize(VemoLong(VemoLnxRtgMoveMem::map_threshold));  // gives room back
        EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before + size_t(half->capacity));
    }
    EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before);
}

// Large-page mappings given back are kept for reuse: the next one of a size they cover takes
// their pages, which hold what was written there; asked for zero pages, it clears them; pages of
// several kept mappings make up a larger one; and kept pages count as not in use.
TEST(VemoLnxRtgMoveMem, MappingsGivenBackAreReusedZeroOrAsTheyAre) {
    const size_t large = VemoLnxRtgMoveMem::large_page;
    ASSERT_GE(VemoLnxRtgMoveMem::retained_limit(), 8 * large);
    VemoLnxRtgMoveMem::release_retained();
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 0u);
    const size_t before = VemoLnxRtgMoveMem::mapped_bytes_in_use();
    auto fill = [](uint8_t* p, size_t n, uint8_t v) { std::memset(p, v, n); };
    auto all = [](const uint8_t* p, size_t n, uint8_t v) {
        for (size_t i = 0; i < n; i += 4093)
            if (p[i] != v) return false;
        return p[n - 1] == v;
    };

    auto* a = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(2 * large));
    ASSERT_NE(a, nullptr);
    fill(a, 2 * large, 0x5A);
    VemoLnxRtgMoveMem::unmap_large(a, 2 * large);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 2 * large);
    EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before);

    // Taken as they are: the same pages, the old bytes reported dirty.
    size_t dirty = 0;
    auto* b = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(large, &dirty));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dirty, large);
    EXPECT_TRUE(all(b, large, 0x5A));
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), large);
    EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before + large);
    // Taken as zero pages: cleared.
    auto* c = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(large));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 0u);
    EXPECT_TRUE(all(c, large, 0));
    fill(c, large, 0x3C);

    // Two kept mappings make up the front of a larger one, on a large page; the rest is fresh.
    VemoLnxRtgMoveMem::unmap_large(b, large);
    VemoLnxRtgMoveMem::unmap_large(c, large);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 2 * large);
    auto* d = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(3 * large, &dirty));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % large, 0u);
    EXPECT_EQ(dirty, 2 * large);
    for (size_t i = 0; i < 2 * large; i += 4093) ASSERT_TRUE(d[i] == 0x5A || d[i] == 0x3C) << i;
    EXPECT_TRUE(all(d + 2 * large, large, 0));
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 0u);

    // Growing takes kept pages behind the old ones: counted from the old room, or cleared.
    auto* e = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(large));
    ASSERT_NE(e, nullptr);
    fill(e, large, 0x77);
    VemoLnxRtgMoveMem::unmap_large(e, large);
    fill(d, 3 * large, 0x11);
    d = static_cast<uint8_t*>(VemoLnxRtgMoveMem::grow_large(d, 3 * large, 5 * large, &dirty));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dirty, large);
    EXPECT_TRUE(all(d, 3 * large, 0x11));
    EXPECT_TRUE(all(d + 3 * large, large, 0x77));
    EXPECT_TRUE(all(d + 4 * large, large, 0));
    auto* f = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(large));
    ASSERT_NE(f, nullptr);
    fill(f, large, 0x66);
    VemoLnxRtgMoveMem::unmap_large(f, large);
    d = static_cast<uint8_t*>(VemoLnxRtgMoveMem::grow_large(d, 5 * large, 7 * large));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(all(d, 3 * large, 0x11));
    EXPECT_TRUE(all(d + 5 * large, 2 * large, 0));
    EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before + 7 * large);
    VemoLnxRtgMoveMem::unmap_large(d, 7 * large);
    EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before);
    VemoLnxRtgMoveMem::release_retained();
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 0u);
}

// What is kept never exceeds its limit: a mapping given back beyond it is unmapped at once.
TEST(VemoLnxRtgMoveMem, MappingsBeyondTheLimitKeptAreUnmapped) {
    const size_t large = VemoLnxRtgMoveMem::large_page;
    const size_t limit = VemoLnxRtgMoveMem::retained_limit();
    ASSERT_GE(limit, large);
    VemoLnxRtgMoveMem::release_retained();
    // Never touched, these cost address space only.
    void* whole = VemoLnxRtgMoveMem::map_large(limit);
    void* more = VemoLnxRtgMoveMem::map_large(large);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(more, nullptr);
    VemoLnxRtgMoveMem::unmap_large(whole, limit);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), limit);
    VemoLnxRtgMoveMem::unmap_large(more, large);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), limit);
    unsigned char resident = 0;
    errno = 0;
    EXPECT_EQ(mincore(more, 4096, &resident), -1);  // no longer mapped
    EXPECT_EQ(errno, ENOMEM);
    VemoLnxRtgMoveMem::release_retained();
    EXPECT_EQ(mincore(whole, 4096, &resident), -1);
}

// What is kept for reuse starts at a sixteenth of the memory the process may use (the machine's,
// or its control group's limit when lower), at most a gigabyte, in whole large pages.
TEST(VemoLnxRtgMoveMem, RetainedLimitIsASixteenthOfTheMemoryAtMostAGigabyte) {
    const uint64_t mb = uint64_t(1) << 20;
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_limit(),
              VemoLnxRtgMoveMem::retained_limit_for(VemoLnxMemoryLimit::of_process()));
    struct Case {
        uint64_t memory;
        size_t limit;
    };
    for (const Case k : {Case{0, 0}, Case{32 * mb - 1, 0}, Case{32 * mb, 2 * mb}, Case{512 * mb, 32 * mb},
                         Case{1000 * mb, 62 * mb}, Case{16384 * mb, 1024 * mb}, Case{65536 * mb, 1024 * mb},
                         Case{UINT64_MAX, 1024 * mb}})
        EXPECT_EQ(VemoLnxRtgMoveMem::retained_limit_for(k.memory), k.limit) << k.memory;
}

// A program may lower what is kept: what is kept beyond the new limit is unmapped at once, and
// with a limit of 0 nothing given back is kept, so the next mapping is fresh.
TEST(VemoLnxRtgMoveMem, LoweredLimitUnmapsWhatIsKeptBeyondItAndZeroKeepsNothing) {
    const size_t large = VemoLnxRtgMoveMem::large_page;
    const size_t limit = VemoLnxRtgMoveMem::retained_limit();
    ASSERT_GE(limit, 2 * large);
    struct Restore {
        size_t limit;
        ~Restore() { VemoLnxRtgMoveMem::set_retained_limit(limit); }
    } restore{limit};
    VemoLnxRtgMoveMem::release_retained();
    auto* a = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(large));
    auto* b = static_cast<uint8_t*>(VemoLnxRtgMoveMem::map_large(large));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::memset(a, 0x42, large);
    std::memset(b, 0x42, large);
    VemoLnxRtgMoveMem::unmap_large(a, large);
    VemoLnxRtgMoveMem::unmap_large(b, large);
    ASSERT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 2 * large);

    VemoLnxRtgMoveMem::set_retained_limit(large + 1);  // whole large pages
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_limit(), large);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), large);
    unsigned char resident = 0;
    const bool a_mapped = mincore(a, 4096, &resident) == 0, b_mapped = mincore(b, 4096, &resident) == 0;
    EXPECT_NE(a_mapped, b_mapped);  // one kept, one unmapped

    VemoLnxRtgMoveMem::set_retained_limit(0);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_limit(), 0u);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 0u);
    EXPECT_EQ(mincore(a, 4096, &resident), -1);
    EXPECT_EQ(mincore(b, 4096, &resident), -1);
    size_t dirty = 1;
    void* c = VemoLnxRtgMoveMem::map_large(large, &dirty);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dirty, 0u);  // fresh pages
    VemoLnxRtgMoveMem::unmap_large(c, large);
    EXPECT_EQ(VemoLnxRtgMoveMem::retained_bytes(), 0u);
    EXPECT_EQ(mincore(c, 4096, &resident), -1);
}

namespace {

// The heap settings probe's report: its mallopt calls, one "PARAM VALUE" a line, and how many
// megabytes of ten freed 20 MB blocks stayed resident (-1 where it cannot tell).
struct HeapReport {
    std::string calls;
    long kept_mb = -1;
    int status = -1;
};

HeapReport run_heap_probe(const std::string& environment, const char* mode) {
    HeapReport r;
#ifdef VEMO_HEAP_SETTINGS_PROBE
    // The probe sees only the heap settings the case sets.
    const std::string command = "env -u GLIBC_TUNABLES -u MALLOC_MMAP_THRESHOLD_ -u MALLOC_TRIM_THRESHOLD_ " +
                                environment + " '" + VEMO_HEAP_SETTINGS_PROBE + "' " + mode;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        const std::string text = line;
        if (text.rfind("mallopt ", 0) == 0) r.calls += text.substr(8);
        if (text.rfind("kept_mb ", 0) == 0 && text[8] != '-') r.kept_mb = std::strtol(text.c_str() + 8, nullptr, 10);
    }
    r.status = pclose(p);
#else
    (void)environment;
    (void)mode;
#endif
    return r;
}

}  // namespace

// Linking the engine changes no allocator setting of the process; the heap call makes its two,
// but leaves a threshold the user chose through the C library's environment as it is. Where the
// process's allocator is the C library's, the effect shows too: with the call, ten freed 20 MB
// blocks behind a small block in use stay resident, without it they go back to the system.
TEST(VemoMoveableMem, HeapIsTunedOnlyByTheProgramsCallAndNeverAgainstTheUser) {
#ifndef VEMO_HEAP_SETTINGS_PROBE
    GTEST_SKIP() << "the heap settings probe is not built";
#endif
    const std::string mmap_call = std::to_string(M_MMAP_THRESHOLD) + " " + std::to_string(32 << 20) + "\n";
    const std::string trim_call = std::to_string(M_TRIM_THRESHOLD) + " " + std::to_string(64 << 20) + "\n";
    struct Case {
        const char* mode;
        std::string environment;
        std::string calls;
        bool kept;
    };
    const Case cases[] = {
        {"untouched", "", "", false},
        {"tuned", "", mmap_call + trim_call, true},
        {"tuned", "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072", trim_call, false},
        {"tuned", "GLIBC_TUNABLES=glibc.malloc.check=0:glibc.malloc.trim_threshold=131072", mmap_call, true},
        {"tuned", "GLIBC_TUNABLES=glibc.malloc.trim_threshold=131072:glibc.malloc.mmap_threshold=131072", "", false},
        {"tuned", "MALLOC_MMAP_THRESHOLD_=131072 MALLOC_TRIM_THRESHOLD_=131072", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.mode) + " " + k.environment);
        const HeapReport r = run_heap_probe(k.environment, k.mode);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.calls, k.calls);
        if (r.kept_mb >= 0) {
            if (k.kept)
                EXPECT_GE(r.kept_mb, 150);
            else
                EXPECT_LE(r.kept_mb, 40);
        }
    }
}

TEST(VemoMemTools, CopyWithOverlapEqualsACopyThroughATemporary) {
    struct Case {
        int src, dst, count;
    } cases[] = {{0, 3, 10}, {3, 0, 10}, {0, 0, 16}, {5, 6, 1}, {2, 9, 0}};
    for (const auto& c : cases) {
        std::vector<uint8_t> buf(20);
        std::iota(buf.begin(), buf.end(), uint8_t(1));
        std::vector<uint8_t> expected = buf;
        const std::vector<uint8_t> temp(buf.begin() + c.src, buf.begin() + c.src + c.count);
        std::copy(temp.begin(), temp.end(), expected.begin() + c.dst);
        VemoMemTools::copy(buf.data() + c.src, buf.data() + c.dst, c.count);
        EXPECT_EQ(buf, expected) << c.src << "->" << c.dst << " x" << c.count;
    }
}

TEST(VemoMemTools, NegativeCountCopiesNothing) {
    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {0, 0, 0, 0};
    VemoMemTools::copy(a, b, -3);
    EXPECT_EQ(b[0], 0);
}
