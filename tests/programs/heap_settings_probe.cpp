// A program that links the data library and reports what became of the C library's allocator
// settings in its process: every mallopt call made in it ("mallopt PARAM VALUE"; this program's
// mallopt takes the place of the C library's and passes each call on), and how many megabytes
// of ten freed 20 MB blocks, behind a small block still in use, stay resident ("kept_mb N", or
// "kept_mb -" under AddressSanitizer, whose allocator takes no such settings). With the argument
// "tuned" it first makes the engine's heap call, as the engine's own programs do.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/VemoMoveableMem.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROBE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PROBE_ASAN 1
#endif

namespace {

// Filled before main too, by any static initialiser: constant-initialised, no constructor.
struct Call {
    int param, value;
};
Call calls[16];
int call_count = 0;

#ifndef PROBE_ASAN
// Blocks stored here are in use as far as the compiler knows, so their allocation stays.
void* volatile sink;

long resident_bytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}
#endif

}  // namespace

extern "C" int mallopt(int param, int value) {
    if (call_count < int(sizeof calls / sizeof calls[0])) calls[call_count++] = {param, value};
    using Real = int (*)(int, int);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mallopt"));
    return real ? real(param, value) : 0;
}

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "tuned") != 0 && std::strcmp(argv[1], "untouched") != 0)) {
        std::fprintf(stderr, "usage: %s tuned|untouched\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "tuned") == 0) VemoMoveableMem::tune_heap_for_reuse();
    {
        // The engine in use, as in any program that links it.
        VemoMoveableMem mem(64);
        mem.setsize(4096);
    }
    for (int i = 0; i < call_count; ++i) std::printf("mallopt %d %d\n", calls[i].param, calls[i].value);

#ifdef PROBE_ASAN
    std::printf("kept_mb -\n");
#else
    const size_t block = size_t(20) << 20;
    const long before = resident_bytes();
    void* blocks[10];
    for (void*& b : blocks) {
        b = std::malloc(block);
        if (!b) return 1;
        std::memset(b, 1, block);
        sink = b;
    }
    // Larger than any block freed so far, below the C library's default mapping threshold: it
    // comes from the heap's top, after the large blocks.
    void* small = std::malloc(100 << 10);
    sink = small;
    for (void* b : blocks) std::free(b);
    const long kept = resident_bytes() - before;
    std::free(small);
    std::printf("kept_mb %ld\n", kept > 0 ? kept >> 20 : 0);
#endif
    return 0;
}
