// The sound's Wave record read and written back over memory streams, beside a plain loop that
// does the same work on the same bytes: check the header, walk the chunks, copy the samples out,
// and lay the record out again. Two records: 60 s of 16-bit stereo at 44100 Hz (10.6 MB) and
// 60 s of 8-bit mono at 11025 Hz. BM_WaveRoundTrip_Vemo is ours, BM_WaveRoundTrip_Reference the
// plain loop; the argument picks the record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Core/VemoTypes.h"
#include "Engines/VemoSound.h"
#include "Stream/VemoMemStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes wave_image(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t seconds) {
    const uint32_t align = uint32_t(channels) * (bits / 8);
    const uint32_t data_size = rate * seconds * align;
    Bytes image(44 + size_t(data_size));
    uint8_t* p = image.data();
    std::memcpy(p, "RIFF", 4);
    vrf_store_le32(p + 4, 36 + data_size);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    vrf_store_le32(p + 16, 16);
    vrf_store_le16(p + 20, 1);
    vrf_store_le16(p + 22, channels);
    vrf_store_le32(p + 24, rate);
    vrf_store_le32(p + 28, rate * align);
    vrf_store_le16(p + 32, uint16_t(align));
    vrf_store_le16(p + 34, bits);
    std::memcpy(p + 36, "data", 4);
    vrf_store_le32(p + 40, data_size);
    uint32_t x = 12345;
    for (size_t i = 44; i < image.size(); ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = uint8_t(x >> 16);
    }
    return image;
}

const Bytes& image_for(int64_t which) {
    static const Bytes stereo16 = wave_image(44100, 2, 16, 60);
    static const Bytes mono8 = wave_image(11025, 1, 8, 60);
    return which == 0 ? stereo16 : mono8;
}

void label(benchmark::State& state, const Bytes& image) {
    state.SetLabel(state.range(0) == 0 ? "16-bit stereo 44100 Hz, 60 s" : "8-bit mono 11025 Hz, 60 s");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

void BM_WaveRoundTrip_Vemo(benchmark::State& state) {
    const Bytes& image = image_for(state.range(0));
    VemoMemStream in;
    in.write(image.data(), VemoULong(image.size()));
    for (auto _ : state) {
        in.setposition(0, 0);
        VemoSound sound;
        in >> sound;
        VemoMemStream out;
        out << sound;
        benchmark::DoNotOptimize(out.getsize());
    }
    label(state, image);
}

// The plain loop: the header checked, the chunks walked, the samples copied into a buffer of
// their own, then the 44-byte header and the samples copied into a fresh output buffer.
void BM_WaveRoundTrip_Reference(benchmark::State& state) {
    const Bytes& image = image_for(state.range(0));
    for (auto _ : state) {
        const uint8_t* p = image.data();
        const size_t size = image.size();
        if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
            throw std::runtime_error("not a wave");
        const uint8_t* format = nullptr;
        const uint8_t* data = nullptr;
        size_t data_size = 0;
        size_t at = 12;
        while (at + 8 <= size && (format == nullptr || data == nullptr)) {
            const size_t chunk = vrf_load_le32(p + at + 4);
            if (std::memcmp(p + at, "fmt ", 4) == 0) format = p + at + 8;
            if (std::memcmp(p + at, "data", 4) == 0) {
                data = p + at + 8;
                data_size = std::min(chunk, size - at - 8);
            }
            at += 8 + chunk + (chunk & 1);
        }
        if (format == nullptr || data == nullptr) throw std::runtime_error("no chunks");
        std::unique_ptr<uint8_t[]> samples(new uint8_t[data_size]);
        std::memcpy(samples.get(), data, data_size);

        std::unique_ptr<uint8_t[]> out(new uint8_t[44 + data_size]);
        std::memcpy(out.get(), "RIFF", 4);
        vrf_store_le32(out.get() + 4, uint32_t(36 + data_size));
        std::memcpy(out.get() + 8, "WAVEfmt ", 8);
        vrf_store_le32(out.get() + 16, 16);
        std::memcpy(out.get() + 20, format, 16);
        std::memcpy(out.get() + 36, "data", 4);
        vrf_store_le32(out.get() + 40, uint32_t(data_size));
        std::memcpy(out.get() + 44, samples.get(), data_size);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    label(state, image);
}

}  // namespace

BENCHMARK(BM_WaveRoundTrip_Vemo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaveRoundTrip_Reference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
