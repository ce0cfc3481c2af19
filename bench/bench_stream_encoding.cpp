// Writing and reading 10^6 mixed values (8-, 16-, 32-bit integers, floats, doubles, bools)
// through a buffered memory stream, next to a plain hand-written big-endian encoder into a
// byte vector doing the same values.
#include <benchmark/benchmark.h>

#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/VemoMemStream.h"

namespace {
// 1,000,000 / 6 gives 166,666 rounds, so 999,996 values are handled in all.
constexpr int32_t values = 1000000;  // six values per round
constexpr int32_t rounds = values / 6;

void BM_WriteRead_Vemo(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        VemoMemStream s;
        // Values pass through a 2048 buffer before reaching the stream.
        s.set_buffer_size(2048);
        for (int32_t i = 0; i < rounds; ++i)
            s << uint8_t(i) << int16_t(i) << i << float(i) << double(i) << (i & 1);
        // Flushing first makes sure the last buffered values are in the stream before it is
        // rewound and read.
        s.flush_buffer();
        s.setposition(0, 0);
        int64_t sum = 0;
        for (int32_t i = 0; i < rounds; ++i) {
            uint8_t a = 0;
            int16_t b = 0;
            int32_t c = 0;
            float d = 0;
            double e = 0;
            int32_t f = 0;
            s >> a >> b >> c >> d >> e >> f;
            // Summing every value read keeps the read loop from being optimized away.
            sum += a + b + c + int64_t(d) + int64_t(e) + f;
        }
        benchmark::DoNotOptimize(sum);
        bytes = s.getsize();
    }
    // Each byte is written once and read once, hence the factor of 2.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes * 2);
}
BENCHMARK(BM_WriteRead_Vemo)->Unit(benchmark::kMillisecond);

void BM_WriteRead_Growing(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> v;
        // Appends by growing the vector and storing in place, as a plain encoder would.
        auto grow = [&v](size_t n) {
            v.resize(v.size() + n);
            // Returns the start of the n new bytes; the pointer holds only until the next grow,
            // which may reallocate.
            return v.data() + v.size() - n;
        };
        for (int32_t i = 0; i < rounds; ++i) {
            *grow(1) = uint8_t(i);
            vrf_store_be16(grow(2), uint16_t(int16_t(i)));
            vrf_store_be32(grow(4), uint32_t(i));
            vrf_store_be32(grow(4), vrf_float_bits(float(i)));
            vrf_store_be64(grow(8), vrf_double_bits(double(i)));
            vrf_store_be32(grow(4), uint32_t(i & 1));
        }
        size_t p = 0;
        int64_t sum = 0;
        const uint8_t* d = v.data();
        for (int32_t i = 0; i < rounds; ++i) {
            const uint8_t a = d[p];
            // Fields sit at offsets 0, 1, 3, 7, 11 and 19 within each 23-byte round.
            const int16_t b = int16_t(vrf_load_be16(d + p + 1));
            const int32_t c = int32_t(vrf_load_be32(d + p + 3));
            const float e = vrf_bits_float(vrf_load_be32(d + p + 7));
            const double f = vrf_bits_double(vrf_load_be64(d + p + 11));
            const int32_t g = int32_t(vrf_load_be32(d + p + 19));
            p += 23;
            sum += a + b + c + int64_t(e) + int64_t(f) + g;
        }
        benchmark::DoNotOptimize(sum);
        bytes = int64_t(v.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes * 2);
}
BENCHMARK(BM_WriteRead_Growing)->Unit(benchmark::kMillisecond);

// The fastest plain encoder: the buffer is sized once and every value stored in place.
void BM_WriteRead_Presized(benchmark::State& state) {
    constexpr size_t record = 23;
    for (auto _ : state) {
        // 166,666 x 23 = 3,833,318 bytes, allocated once per iteration with no further growth.
        std::vector<uint8_t> v(size_t(rounds) * record);
        uint8_t* w = v.data();
        for (int32_t i = 0; i < rounds; ++i, w += record) {
            w[0] = uint8_t(i);
            vrf_store_be16(w + 1, uint16_t(int16_t(i)));
            vrf_store_be32(w + 3, uint32_t(i));
            vrf_store_be32(w + 7, vrf_float_bits(float(i)));
            vrf_store_be64(w + 11, vrf_double_bits(double(i)));
            vrf_store_be32(w + 19, uint32_t(i & 1));
        }
        int64_t sum = 0;
        const uint8_t* d = v.data();
        for (int32_t i = 0; i < rounds; ++i, d += record) {
            sum += d[0] + int16_t(vrf_load_be16(d + 1)) + int32_t(vrf_load_be32(d + 3)) +
                   int64_t(vrf_bits_float(vrf_load_be32(d + 7))) +
                   int64_t(vrf_bits_double(vrf_load_be64(d + 11))) + int32_t(vrf_load_be32(d + 19));
        }
        benchmark::DoNotOptimize(sum);
    }
    // Bytes are counted from the constants rather than from a measured size, which comes to the
    // same 3,833,318 per pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rounds) * int64_t(record) * 2);
}
BENCHMARK(BM_WriteRead_Presized)->Unit(benchmark::kMillisecond);
}  // namespace
