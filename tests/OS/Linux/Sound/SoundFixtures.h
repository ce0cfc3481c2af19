// Sounds for the channel tests, assembled as WAVE images byte by byte and read through the
// sound's own record reader.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engines/VemoSound.h"
#include "Stream/StreamBytes.h"

// Samples are a sine of `hertz` Hz. With 8 bits they are unsigned around 128, and in the other
// branch they are signed 16-bit little-endian. The RIFF size is 36 plus the data size: "WAVE" (4)
// plus the fmt chunk (24) plus the data header (8). For example, 11025 Hz mono 16-bit for 0.1 s
// gives lround(1102.5) = 1103 frames and 2206 data bytes.
inline std::vector<uint8_t> sine_wave_image(uint32_t rate, int channels, int bits, double seconds,
                                            double hertz, double amplitude = 0.5) {
    // Rounds to the nearest frame, so 0.0 seconds gives no frames and a data chunk of size 0.
    const uint32_t frames = uint32_t(std::lround(seconds * rate));
    const uint32_t frame_bytes = uint32_t(channels * bits / 8);
    const uint32_t data_size = frames * frame_bytes;
    std::vector<uint8_t> image;
    // Appends exactly four characters, without the terminating zero.
    auto put = [&](const char* code) { image.insert(image.end(), code, code + 4); };
    // Writes the low 16 bits low byte first. put32 writes two such halves, low half first, so
    // every field is little-endian.
    auto put16 = [&](uint32_t v) {
        image.push_back(uint8_t(v));
        image.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put("RIFF");
    put32(36 + data_size);
    put("WAVE");
    put("fmt ");
    put32(16);
    put16(1);
    put16(uint32_t(channels));
    put32(rate);
    // The byte rate, e.g. 11025 * 2 = 22050 for mono 16-bit.
    put32(rate * frame_bytes);
    put16(frame_bytes);
    put16(uint32_t(bits));
    put("data");
    put32(data_size);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * pi * hertz * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                image.push_back(uint8_t(std::lround(128 + 127 * v)));
            } else {
                // Going through int16_t and then uint16_t keeps the two's-complement bits of a
                // negative sample, which put16 then writes.
                put16(uint32_t(uint16_t(int16_t(std::lround(32767 * v)))));
            }
        }
    }
    return image;
}

// The sound is filled by streaming the image into it, so whatever that reader accepts or rejects
// decides what the tests get.
inline std::unique_ptr<VemoSound> sound_of(const std::vector<uint8_t>& image) {
    auto sound = std::make_unique<VemoSound>();
    auto stream = stream_of(image);
    *stream >> *sound;
    return sound;
}

inline std::unique_ptr<VemoSound> sine_sound(uint32_t rate, int channels, int bits, double seconds,
                                             double hertz, double amplitude = 0.5) {
    return sound_of(sine_wave_image(rate, channels, bits, seconds, hertz, amplitude));
}
