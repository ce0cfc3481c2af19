// Reads arbitrary bytes as a sound's Wave record over a memory stream. Whatever reads must
// write back and read again to the same parameters and samples; whatever fails must fail with
// "Bad format" and leave the sound without samples.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "Engines/VemoSound.h"
#include "OS/Linux/Sound/VemoLnxRtgSound.h"
#include "Stream/VemoMemStream.h"
#include "RecordFuzzTools.h"

namespace {
VemoLnxRtgSound& half(VemoSound& s) { return *static_cast<VemoLnxRtgSound*>(s.retarget); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VemoMemStream in;
    fill_stream(in, data, size);
    VemoSound sound;
    try {
        in >> sound;
    } catch (VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat || sound.has_samples() || sound.duration != 0.0f) std::abort();
        return 0;
    }
    if (in.getposition() < 0 || VemoULong(in.getposition()) > size) std::abort();
    VemoLnxRtgSound& first = half(sound);
    if (first.bits_per_sample != 8 && first.bits_per_sample != 16) std::abort();
    if (first.channel_count == 0 || first.native_rate_hz == 0 || first.data_size > size) std::abort();

    const std::vector<uint8_t> record = record_of(sound);
    if (record.size() != 44u + first.data_size) std::abort();
    VemoMemStream again;
    again.write(record.data(), VemoULong(record.size()));
    again.setposition(0, 0);
    VemoSound back;
    again >> back;
    VemoLnxRtgSound& second = half(back);
    if (second.format != first.format || second.data_size != first.data_size ||
        second.bits_per_sample != first.bits_per_sample || second.channel_count != first.channel_count ||
        second.native_rate_hz != first.native_rate_hz || back.duration != sound.duration)
        std::abort();
    if (first.data_size != 0 && std::memcmp(first.samples.get(), second.samples.get(), first.data_size) != 0)
        std::abort();
    if (record_of(back) != record) std::abort();
    return 0;
}
