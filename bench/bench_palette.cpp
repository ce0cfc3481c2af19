// The palette's brush tint (fillBrushColor: brush and shadow in one pass) against pixman's SRC
// composite of the same brush through a solid component-alpha mask (one output), and against
// copying the brush with memcpy.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Graphics/Core/VemoFARGBColor.h"
#include "core/ZarvoPalette.h"

namespace {

// Fills n × n × 4 bytes, alpha included, from a linear congruential generator with a fixed seed.
// Each byte is the state's top byte, so every call with the same n returns the same bytes, and all
// three benchmarks work on identical input.
std::vector<uint8_t> brushPixels(int n) {
    std::vector<uint8_t> px(size_t(n) * size_t(n) * 4);
    uint32_t s = 12345;
    for (auto& b : px) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 24);
    }
    return px;
}

const VemoFARGBColor tint{{1.0f, 0.5f, 0.75f}, 1.0f};

void BM_Tint_Vemo(benchmark::State& state) {
    const int n = int(state.range(0));
    ZarvoPalette palette;
    // The brush is set and built once, outside the loop, so only the tint is timed.
    palette.setBrush(0, ZarvoRGBAImage{n, n, brushPixels(n)});
    palette.buildCurrentBrush();
    for (auto _ : state) {
        palette.fillBrushColor(&tint);
        benchmark::ClobberMemory();
    }
    // Bytes processed count the n × n RGBA brush once per iteration (1 MiB at n = 512) in all
    // three runs, so their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * n * n * 4);
}

void BM_Tint_PixmanSrc(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<uint8_t> src = brushPixels(n), dst(src.size());
    // R, G, B, A in memory is a8b8g8r8 on this little-endian host.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8b8g8r8, n, n, reinterpret_cast<uint32_t*>(src.data()), n * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8b8g8r8, n, n, reinterpret_cast<uint32_t*>(dst.data()), n * 4);
    // pixman takes 16-bit channels: each float is scaled by 65535 and truncated, so 0.5 gives
    // 32767 and 1.0 gives 65535.
    const pixman_color_t c{uint16_t(tint.red * 65535), uint16_t(tint.green * 65535), uint16_t(tint.blue * 65535),
                           uint16_t(tint.alpha * 65535)};
    pixman_image_t* m = pixman_image_create_solid_fill(&c);
    // With component alpha, SRC writes each source channel multiplied by the mask's matching
    // channel, so the solid mask acts as a per-channel tint, and the destination's old contents
    // are not read.
    pixman_image_set_component_alpha(m, 1);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, m, d, 0, 0, 0, 0, 0, 0, n, n);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(m);
    pixman_image_unref(d);
    pixman_image_unref(s);
    state.SetBytesProcessed(int64_t(state.iterations()) * n * n * 4);
}

void BM_Tint_Memcpy(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<uint8_t> src = brushPixels(n), dst(src.size());
    for (auto _ : state) {
        // The floor: the same bytes moved with no arithmetic.
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * n * 4);
}

}  // namespace

BENCHMARK(BM_Tint_Vemo)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tint_PixmanSrc)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tint_Memcpy)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
