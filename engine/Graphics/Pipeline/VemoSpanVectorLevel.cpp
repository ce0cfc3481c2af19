/*
 * Detects once which vector level the processor offers, and keeps the level every span reads in an
 * atomic: the lower of that level and a limit that tests may set.
 */
#include "Graphics/Pipeline/VemoSpanVectorLevel.h"

namespace {

// This is only handed back as the previous limit, so the first call returns Avx512.
std::atomic<VemoSpanVectorLevel> g_limit{VemoSpanVectorLevel::Avx512};

VemoSpanVectorLevel lower(VemoSpanVectorLevel a, VemoSpanVectorLevel b) { return int(a) < int(b) ? a : b; }

}  // namespace

VemoSpanVectorLevel vrf_span_vector_level_supported() {
    static const VemoSpanVectorLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            return VemoSpanVectorLevel::Avx512;
        if (__builtin_cpu_supports("avx2")) return VemoSpanVectorLevel::Avx2;
        return VemoSpanVectorLevel::Scalar;
    }();
    return level;
}

std::atomic<VemoSpanVectorLevel> vrf_span_vector_level_in_use{vrf_span_vector_level_supported()};

VemoSpanVectorLevel vrf_limit_span_vector_level(VemoSpanVectorLevel limit) {
    const VemoSpanVectorLevel previous = g_limit.exchange(limit, std::memory_order_relaxed);
    // A limit above the processor's level stores the processor's level; for example, Avx512 asked
    // for on an AVX2-only processor gives Avx2.
    vrf_span_vector_level_in_use.store(lower(limit, vrf_span_vector_level_supported()), std::memory_order_relaxed);
    return previous;
}
