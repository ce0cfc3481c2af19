// A particle emitter's pool growing and dying: a fresh emitter hands out N particles of 64
// bytes (10,000 to 400,000; blocks of 128 records added as it grows), then every particle dies,
// oldest first, as a burst of particles does. The reference does the same with one heap
// allocation per particle, freed in the same order. ns_per_particle shows whether the cost per
// particle stays flat as the pool grows (a free that searched the blocks one by one would grow
// with N).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "World/VemoParticleEmitter.h"

namespace {

constexpr VemoULong record_bytes = 64;

// A derived emitter's record: the base record and the rest of 64 bytes for its own data.
class BenchEmitter : public VemoParticleEmitter {
public:
    VemoULong get_sizeof_particle() override { return record_bytes; }
};

void per_particle(benchmark::State& state, int64_t count) {
    state.counters["ns_per_particle"] =
        benchmark::Counter(double(state.iterations()) * double(count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParticlePool_Vemo(benchmark::State& state) {
    const auto count = size_t(state.range(0));
    std::vector<VemoAbstractParticle*> born(count);
    for (auto _ : state) {
        BenchEmitter emitter;
        for (VemoAbstractParticle*& p : born) p = emitter.allocate_particle();
        for (VemoAbstractParticle* p : born) emitter.free_particle(p);
        benchmark::DoNotOptimize(emitter.free_particles.data());
    }
    per_particle(state, int64_t(count));
}

void BM_ParticlePool_Heap(benchmark::State& state) {
    const auto count = size_t(state.range(0));
    std::vector<std::byte*> born(count);
    for (auto _ : state) {
        for (std::byte*& p : born) {
            p = new std::byte[record_bytes];
            benchmark::DoNotOptimize(p);
        }
        for (std::byte* p : born) delete[] p;
        benchmark::ClobberMemory();
    }
    per_particle(state, int64_t(count));
}

}  // namespace

BENCHMARK(BM_ParticlePool_Vemo)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticlePool_Heap)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
