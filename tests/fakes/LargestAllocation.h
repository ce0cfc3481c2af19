// Watches the largest single heap allocation made while an instance lives, so that tests of
// readers can show that a size claimed by hostile data was never allocated. It works under
// AddressSanitizer, whose allocator reports every allocation; elsewhere available() is false.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEMO_TEST_ALLOCATION_HOOKS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

class LargestAllocation {
public:
    LargestAllocation() { largest().store(0); }

    static bool available() {
#ifdef VEMO_TEST_ALLOCATION_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
        return installed;
#else
        return false;
#endif
    }
    size_t bytes() const { return largest().load(); }

private:
    static std::atomic<size_t>& largest() {
        static std::atomic<size_t> value{0};
        return value;
    }
#ifdef VEMO_TEST_ALLOCATION_HOOKS
    static void on_malloc(const volatile void*, size_t size) {
        size_t seen = largest().load(std::memory_order_relaxed);
        while (size > seen && !largest().compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    static void on_free(const volatile void*) {}
#endif
};
