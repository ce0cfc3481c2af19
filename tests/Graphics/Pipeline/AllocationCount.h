// Counts heap allocations while an AllocationCount lives, through the sanitizer allocator's
// hooks; available() is false in a build without the sanitizer allocator.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Defined only in builds with AddressSanitizer, where the sanitizer's allocator hooks exist.
#define VEMO_TEST_COUNT_ALLOCATIONS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

class AllocationCount {
public:
    static bool available() {
#ifdef VEMO_TEST_COUNT_ALLOCATIONS
        // The hooks are installed once, on the first call, and stay installed; a zero result from
        // the install makes available() false for good.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
        return installed;
#else
        return false;
#endif
    }
    // Count and flag are process-wide statics: two live instances share one count, and the first
    // one destroyed stops counting for both.
    AllocationCount() {
        count().store(0);
        on().store(true);
    }
    ~AllocationCount() { on().store(false); }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    long allocations() const { return count().load(); }

private:
    static std::atomic<long>& count() {
        static std::atomic<long> value{0};
        return value;
    }
    static std::atomic<bool>& on() {
        static std::atomic<bool> value{false};
        return value;
    }
#ifdef VEMO_TEST_COUNT_ALLOCATIONS
    // Counts each allocation from any thread while the flag is set, whatever its size.
    static void on_malloc(const volatile void*, size_t) {
        if (on().load(std::memory_order_relaxed)) count().fetch_add(1, std::memory_order_relaxed);
    }
    // Frees are ignored, so allocations() is a total, not a net balance.
    static void on_free(const volatile void*) {}
#endif
};
