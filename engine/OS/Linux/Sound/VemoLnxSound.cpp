// The sound's record and its platform half on Linux: the samples stay as the WAVE data holds
// them, since OpenAL plays 8-bit unsigned and native 16-bit signed samples.
#include <algorithm>
#include <iterator>
#include <new>

#include "Core/VemoError.h"
#include "Engines/VemoSound.h"
#include "OS/Linux/Sound/VemoLnxRtgSound.h"
#include "Stream/VemoStreamOperators.h"

namespace {
VemoLnxRtgSound* platform_half(VemoRetarget* r) { return static_cast<VemoLnxRtgSound*>(r); }

constexpr VemoULong riff_code = vrf_fourcc("RIFF");
constexpr VemoULong wave_code = vrf_fourcc("WAVE");
constexpr VemoULong fmt_code = vrf_fourcc("fmt ");
constexpr VemoULong data_code = vrf_fourcc("data");
// The 16 format bytes plus the RIFF, WAVE, chunk codes and sizes around them.
constexpr VemoULong header_size = 44;
// What the platform half's header used to take beside the samples; memory budgets count it.
constexpr VemoLong header_allowance = 86;

constexpr uint16_t pcm_tag = 1;
constexpr uint16_t extensible_tag = 0xFFFE;
// WAVE_FORMAT_EXTENSIBLE: the 16 plain bytes, then the extension's size (at least 22), the valid
// bits per sample, the channel mask and the sub-format; for PCM samples the sub-format is tag 1
// followed by the fixed suffix of the format GUIDs.
constexpr int64_t plain_format_size = 16;
constexpr int64_t extensible_format_size = 40;
constexpr size_t extension_size = size_t(extensible_format_size - plain_format_size);
constexpr uint8_t pcm_sub_format[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// OpenAL takes the rate as a signed 32-bit value.
constexpr VemoULong largest_rate = 0x7FFFFFFF;

[[noreturn]] void bad_format() { VEMO_RAISE(vrx_Err_BadFormat); }
}  // namespace

VemoSound::VemoSound() { init_retarget(); }

VemoSound::~VemoSound() {
    try {
        db_update();
    } catch (...) {
        // A destructor cannot report; the database keeps its previous record.
    }
    // The engines' slaves take the sound out of their channels while it is still whole.
    delete_imp_slaves();
    delete retarget;
}

VemoDBObject* VemoSound::db_builder() { return new VemoSound; }

void VemoSound::init_retarget() {
    retarget = new (std::nothrow) VemoLnxRtgSound;
    if (retarget == nullptr) VEMO_RAISE(vrx_Err_OutOfMemory);
}

bool VemoSound::has_samples() const { return retarget != nullptr && platform_half(retarget)->loaded; }

VemoLong VemoSound::get_approximate_size() {
    if (!has_samples()) return 128;
    const int64_t size = 128 + int64_t(platform_half(retarget)->data_size) + header_allowance;
    return VemoLong(std::min<int64_t>(size, std::numeric_limits<VemoLong>::max()));
}

void VemoSound::purge() {
    if (!has_samples()) return;
    platform_half(retarget)->release();
    duration = 0.0f;
}

void VemoSound::write_class(VemoStreamOperators& s) {
    VemoDBObject::write_class(s);
    if (!has_samples()) return;
    VemoLnxRtgSound& half = *platform_half(retarget);
    half.rate_field = half.native_rate;
    // RIFF sizes are little-endian whatever the stream's byte order, so the header is laid out
    // here byte by byte and written raw.
    uint8_t head[header_size];
    vrf_store_be32(head, riff_code);
    vrf_store_le32(head + 4, half.data_size + 36);
    vrf_store_be32(head + 8, wave_code);
    vrf_store_be32(head + 12, fmt_code);
    vrf_store_le32(head + 16, 16);
    std::copy(half.format.begin(), half.format.end(), head + 20);
    vrf_store_be32(head + 36, data_code);
    vrf_store_le32(head + 40, half.data_size);
    s.write(head, header_size);
    // The samples go back as stored, an odd last byte of a 16-bit sound included; no pad byte.
    if (half.data_size > 0) s.write(half.samples.get(), half.data_size);
}

void VemoSound::read_class(VemoStreamOperators& s) {
    purge();
    VemoDBObject::read_class(s);

    uint8_t head[12];
    if (!s.read_exact(head, 4) || vrf_load_be32(head) != riff_code) bad_format();
    if (!s.read_exact(head + 4, 8)) bad_format();
    const VemoULong riff_size = vrf_load_le32(head + 4);
    if (riff_size < 4 || vrf_load_be32(head + 8) != wave_code) bad_format();

    // A RIFF size beyond the bytes there is cut to them: streamed files leave 0xFFFFFFFF.
    const int64_t start = s.getposition();
    const int64_t end = start + std::min<int64_t>(int64_t(riff_size) - 4, s.remaining());
    if (end <= start) bad_format();

    // The chunk walk. Positions are 64-bit and every chunk stays inside [start, end), so no
    // size in the file can wrap a position or make the walk go back.
    uint8_t format[plain_format_size];
    uint8_t extension[extension_size] = {};
    bool have_format = false;
    bool have_data = false;
    bool data_cut = false;
    int64_t data_position = 0;
    int64_t data_size = 0;
    int64_t position = start;
    while (end - position >= 8 && !(have_format && have_data)) {
        uint8_t chunk[8];
        s.setposition(VemoLong(position), 0);
        if (!s.read_exact(chunk, 8)) bad_format();
        const VemoULong id = vrf_load_be32(chunk);
        const int64_t size = vrf_load_le32(chunk + 4);
        const int64_t content = position + 8;
        if (id == fmt_code && !have_format) {
            if (size < plain_format_size || end - content < plain_format_size ||
                !s.read_exact(format, plain_format_size))
                bad_format();
            if (vrf_load_le16(format) == extensible_tag &&
                (size < extensible_format_size || end - content < extensible_format_size ||
                 !s.read_exact(extension, extension_size)))
                bad_format();
            have_format = true;
        } else if (id == data_code && !have_data) {
            data_position = content;
            data_size = std::min(size, end - content);
            data_cut = data_size < size;
            have_data = true;
        }
        position = content + size + (size & 1);
    }
    if (!have_format || !have_data) bad_format();

    // Checked before any division or allocation.
    const VemoULong channels = vrf_load_le16(format + 2);
    const VemoULong rate = vrf_load_le32(format + 4);
    const VemoULong bits = vrf_load_le16(format + 14);
    if ((bits != 8 && bits != 16) || channels < 1 || rate < 1 || rate > largest_rate) bad_format();
    // Only PCM samples can be played as they are: mu-law, A-law and the rest are refused, not
    // played as noise. An extensible header of PCM samples says nothing the record needs beyond
    // the plain one (the channel mask has no use here), so it is kept as plain PCM, tag 1 with
    // 16 bytes, the form the record is written in.
    const VemoULong tag = vrf_load_le16(format);
    if (tag == extensible_tag) {
        if (vrf_load_le16(extension) < extension_size - 2 || vrf_load_le16(extension + 2) > bits ||
            !std::equal(std::begin(pcm_sub_format), std::end(pcm_sub_format), extension + 8))
            bad_format();
        vrf_store_le16(format, pcm_tag);
    } else if (tag != pcm_tag) {
        bad_format();
    }
    // A data chunk that ran past the image keeps only its whole frames.
    if (data_cut) data_size -= data_size % (int64_t(channels) * (bits / 8));

    // The samples are read once, into the buffer that keeps them.
    std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[size_t(std::max<int64_t>(data_size, 1))]);
    if (!samples) VEMO_RAISE(vrx_Err_OutOfMemory);
    s.setposition(VemoLong(data_position), 0);
    if (data_size > 0 && !s.read_exact(samples.get(), VemoULong(data_size))) bad_format();
    s.setposition(VemoLong(end), 0);

    VemoLnxRtgSound& half = *platform_half(retarget);
    std::copy(std::begin(format), std::end(format), half.format.begin());
    half.samples = std::move(samples);
    half.bits_per_sample = bits;
    half.data_size = VemoULong(data_size);
    half.channel_count = channels;
    half.native_rate_hz = rate;
    half.native_rate = uint64_t(rate) << 16;
    half.rate_field = half.native_rate;
    half.loaded = true;
    duration = (float(half.data_size) / float(rate)) / (float(channels) * float(bits) * 0.125f);
}
