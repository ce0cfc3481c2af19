// Growing a moveable block by 4-byte steps to 4 MiB, next to std::vector::push_back of the same
// values. Both store each 32-bit value big-endian so the work per step is the same.
#include <benchmark/benchmark.h>

#include <vector>

#include "Core/VemoMoveableMem.h"

namespace {
constexpr VemoLong total = 4 << 20;

void BM_GrowBy4_Vemo(benchmark::State& state) {
    for (auto _ : state) {
        VemoMoveableMem mem(0);
        for (VemoLong size = 4; size <= total; size += 4) {
            mem.setsize(size);
            auto* p = static_cast<uint8_t*>(mem.lock());
            vrf_store_be32(p + size - 4, uint32_t(size));
            mem.unlock();
        }
        benchmark::DoNotOptimize(mem.lock());
        mem.unlock();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_GrowBy4_Vemo)->Unit(benchmark::kMillisecond);

void BM_GrowBy4_Vector(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (VemoLong size = 4; size <= total; size += 4) {
            uint8_t b[4];
            vrf_store_be32(b, uint32_t(size));
            v.push_back(b[0]);
            v.push_back(b[1]);
            v.push_back(b[2]);
            v.push_back(b[3]);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_GrowBy4_Vector)->Unit(benchmark::kMillisecond);
}  // namespace
