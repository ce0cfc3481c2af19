// VemoLnxRtgSound: the platform half of a sound: the samples exactly as the WAVE data holds them
// (16-bit little-endian samples are native here, 8-bit unsigned ones are what OpenAL plays) with
// the format and rates a channel needs to play them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Core/VemoRetarget.h"
#include "Core/VemoTypes.h"

class VemoLnxRtgSound : public VemoRetarget {
public:
    VemoLnxRtgSound() : VemoRetarget(vrx_Rtg_Sound) {}

    // Frees the samples; the other fields keep their last values.
    void release();

    // Whole frames in the data.
    VemoULong frame_count() const {
        if (bits_per_sample < 8 || channel_count == 0) return 0;
        return data_size / (bits_per_sample / 8) / channel_count;
    }

    bool loaded = false;
    std::array<uint8_t, 16> format{};    // the "fmt " chunk's first 16 bytes, little-endian as read
    std::unique_ptr<uint8_t[]> samples;  // data_size bytes while loaded
    VemoULong bits_per_sample = 0;       // 8 or 16
    VemoULong data_size = 0;
    VemoULong channel_count = 0;
    VemoULong native_rate_hz = 0;
    // 16.16 fixed point. 64 bits wide so that rates of 65536 Hz and more do not wrap.
    uint64_t native_rate = 0;
    // The rate a channel last started this sound at; the record always stores the native rate.
    uint64_t rate_field = 0;
};
