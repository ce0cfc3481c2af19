// The widest vector instructions the software renderer's span kernels use: what the processor
// has, lowered on demand so that the narrower kernels can be run and compared on a processor
// that has the wider ones. Every level draws the same pixels and depths.
#pragma once

#include <atomic>

enum class VemoSpanVectorLevel { Scalar = 0, Avx2 = 1, Avx512 = 2 };

// The level the processor supports (AVX-512 counts with its byte and word instructions).
VemoSpanVectorLevel vrf_span_vector_level_supported();

// Lowers (or raises back, up to what the processor has) the level the span kernels use;
// returns the previous limit. Meant for tests; not to be changed while spans are drawn.
VemoSpanVectorLevel vrf_limit_span_vector_level(VemoSpanVectorLevel limit);

// The level in use, kept where every span can read it without a call. It is set when the
// engine's statics are made; a span drawn before that (from another static's constructor)
// reads Scalar and takes the plain loops, which draw the same.
extern std::atomic<VemoSpanVectorLevel> vrf_span_vector_level_in_use;

// The level the span kernels use now: the lower of the processor's and the limit.
inline VemoSpanVectorLevel vrf_span_vector_level() {
    return vrf_span_vector_level_in_use.load(std::memory_order_relaxed);
}
