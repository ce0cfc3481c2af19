/*
 * Tests reading and writing sounds as RIFF WAVE images, using files from sox and from Python's
 * wave module, hand-built images, and an outside reader. An image is read through stream_of and
 * operator>>. Samples and format fields are checked on the Linux retarget object the sound holds.
 * Records are written back through a VemoMemStream and compared byte for byte. Helpers build
 * chunks with optional false size fields, plain and extensible "fmt " contents, and ffprobe/ffmpeg
 * readings. A largest-allocation watch shows that damaged sizes lead to no large buffers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "Core/VemoError.h"
#include "Engines/VemoSound.h"
#include "ErrorIdOf.h"
#include "OS/Linux/Sound/VemoLnxRtgSound.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "Stream/VemoMemStream.h"
#include "fakes/LargestAllocation.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a file from the test data's wave directory in one piece. A missing file fails the check
// and yields an empty image.
Bytes wave_file(const std::string& name) {
    std::ifstream in(std::string(VEMO_TEST_DATA_DIR) + "/wave/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The sound's retarget is taken as the Linux sound object, which holds the samples and the format
// fields.
VemoLnxRtgSound& half(VemoSound& s) { return *static_cast<VemoLnxRtgSound*>(s.retarget); }

// Copies exactly data_size bytes from the start of the samples buffer.
Bytes samples_of(VemoSound& s) {
    VemoLnxRtgSound& h = half(s);
    return Bytes(h.samples.get(), h.samples.get() + h.data_size);
}

void read_into(VemoSound& s, const Bytes& image) {
    auto stream = stream_of(image);
    *stream >> s;
}

// reverse sets the stream's byte-reversal flag. One test shows it leaves the written WAVE bytes
// unchanged.
Bytes record_of(VemoSound& s, bool reverse = false) {
    VemoMemStream out;
    out.reverse_bytes = reverse;
    out << s;
    return stream_bytes(out);
}

// A RIFF WAVE image assembled by hand: the chunks in order, sizes as given.
struct Chunk {
    std::string id;
    Bytes content;
    int64_t declared = -1;  // the size field; -1 for the content's size
};

// Writes four bytes, low byte first: 0x12345678 becomes 78 56 34 12.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Builds the 16-byte plain "fmt " content. Block align is the channel count times the whole bytes
// per sample, and the byte rate is the rate times that align. Example: 2 channels of 16 bits at
// 8000 Hz give an align of 4 and 32000 bytes per second.
Bytes format_bytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes f;
    auto put16 = [&](uint16_t v) {
        f.push_back(uint8_t(v));
        f.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        const Bytes b = le32(v);
        f.insert(f.end(), b.begin(), b.end());
    };
    const uint16_t align = uint16_t(channels * (bits / 8));
    put16(tag);
    put16(channels);
    put32(rate);
    put32(rate * align);
    put16(align);
    put16(bits);
    return f;
}

// Each chunk is written as its id, its declared or real size, and its content. A pad byte follows
// odd content only when the real size is used, so a false size can point wherever a test needs.
// The RIFF size defaults to the body plus the 4 bytes of "WAVE".
Bytes riff(const std::vector<Chunk>& chunks, int64_t riff_size = -1, const char* magic = "RIFF") {
    Bytes body;
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        const Bytes size = le32(uint32_t(c.declared >= 0 ? c.declared : int64_t(c.content.size())));
        body.insert(body.end(), size.begin(), size.end());
        body.insert(body.end(), c.content.begin(), c.content.end());
        if (c.content.size() % 2 == 1 && c.declared < 0) body.push_back(0);
    }
    Bytes image(magic, magic + 4);
    const Bytes size = le32(uint32_t(riff_size >= 0 ? riff_size : int64_t(body.size()) + 4));
    image.insert(image.end(), size.begin(), size.end());
    image.insert(image.end(), {'W', 'A', 'V', 'E'});
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

// The 40-byte "fmt " of WAVE_FORMAT_EXTENSIBLE: the plain 16 bytes under tag 0xFFFE, then the
// extension's size (22), the valid bits, the channel mask and the sub-format, whose first two
// bytes are the plain tag it stands for.
Bytes extensible_format(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t sub_tag, uint16_t extension = 22) {
    Bytes f = format_bytes(0xFFFE, channels, rate, bits);
    const uint8_t tail[] = {uint8_t(extension), uint8_t(extension >> 8), uint8_t(bits), uint8_t(bits >> 8),
                            0x33, 0, 0, 0, uint8_t(sub_tag), uint8_t(sub_tag >> 8), 0, 0,
                            0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), std::begin(tail), std::end(tail));
    return f;
}

// What an independent reader, ffprobe, makes of a WAVE file image: its codec, channels and rate
// as "codec,channels,rate", and through ffmpeg its samples as raw 16-bit little-endian bytes.
struct IndependentReading {
    std::string stream;
    Bytes samples;
};

// Runs a shell command and collects its standard output in 4096-byte reads. If popen fails, the
// result is empty.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// Writes the image to a unique temporary file, quotes the name for the shell, runs ffprobe and
// ffmpeg on it, then removes it. An empty stream string tells the caller the tools produced
// nothing.
IndependentReading read_independently(const Bytes& image) {
    char name[] = "/tmp/vemo-wave-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    EXPECT_EQ(::write(fd, image.data(), image.size()), ssize_t(image.size()));
    ::close(fd);
    const std::string file = std::string("'") + name + "'";
    IndependentReading r;
    r.stream = command_output("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 " +
                              file + " 2>/dev/null");
    while (!r.stream.empty() && (r.stream.back() == '\n' || r.stream.back() == '\r')) r.stream.pop_back();
    // The ffmpeg output is raw signed 16-bit little-endian samples. For a 16-bit PCM source these
    // are the data chunk's bytes themselves.
    const std::string raw = command_output("ffmpeg -v error -i " + file + " -f s16le - 2>/dev/null");
    r.samples.assign(raw.begin(), raw.end());
    std::remove(name);
    return r;
}

// Byte i is (i * 7 + 3) mod 256, so the first three are 3, 10 and 17. Distinct neighbouring bytes
// show whether samples were shifted or cut.
Bytes ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

}  // namespace

// ---- files written by sox and by Python's wave module ----

TEST(VemoSound, SoxStereo16BitReadsAndWritesBackTheSameBytes) {
    const Bytes file = wave_file("sox_s16_stereo_44100.wav");
    // 176444 is 44 header bytes plus 176400 sample bytes: 44100 frames of 2 channels of 2 bytes.
    ASSERT_EQ(file.size(), 176444u);
    VemoSound s;
    read_into(s, file);
    ASSERT_TRUE(s.has_samples());
    // The duration is frames divided by rate: 44100 / 44100 = 1.0.
    EXPECT_EQ(s.duration, 1.0f);
    EXPECT_EQ(half(s).frame_count(), 44100u);
    EXPECT_EQ(half(s).data_size, 176400u);
    EXPECT_EQ(half(s).channel_count, 2u);
    EXPECT_EQ(half(s).bits_per_sample, 16u);
    EXPECT_EQ(half(s).native_rate_hz, 44100u);
    // native_rate is a 16.16 fixed-point value, the hertz shifted left by 16.
    EXPECT_EQ(half(s).native_rate, uint64_t(44100) << 16);
    EXPECT_EQ(samples_of(s), Bytes(file.begin() + 44, file.end()));
    EXPECT_EQ(record_of(s), file);
}

TEST(VemoSound, PythonMono8BitReadsWithSamplesUnchangedAndWritesBackByteIdentical) {
    const Bytes file = wave_file("py_u8_mono_11025.wav");
    ASSERT_EQ(file.size(), 44u + 11025u);  // no pad byte after the odd data
    VemoSound s;
    read_into(s, file);
    EXPECT_EQ(s.duration, 1.0f);
    EXPECT_EQ(half(s).frame_count(), 11025u);
    EXPECT_EQ(samples_of(s), Bytes(file.begin() + 44, file.end()));
    EXPECT_EQ(record_of(s), file);
}

// Reading drops the LIST chunk and its pad byte, so the record written back equals the plain file
// without it.
TEST(VemoSound, OddLengthListChunkBeforeDataIsSkippedWithItsPadByte) {
    const Bytes plain = wave_file("py_u8_mono_11025.wav");
    VemoSound s;
    read_into(s, wave_file("py_u8_mono_11025_list.wav"));
    EXPECT_EQ(samples_of(s), Bytes(plain.begin() + 44, plain.end()));
    EXPECT_EQ(record_of(s), plain);
}

TEST(VemoSound, SoxFourChannelExtensibleReads) {
    const Bytes file = wave_file("sox_s16_quad_22050.wav");
    VemoSound s;
    read_into(s, file);
    EXPECT_EQ(half(s).channel_count, 4u);
    EXPECT_EQ(half(s).bits_per_sample, 16u);
    EXPECT_EQ(half(s).native_rate_hz, 22050u);
    EXPECT_EQ(half(s).frame_count(), 2205u);
    // 2205 frames of 4 channels of 2 bytes make 17640 bytes. These sit at the end of the file,
    // after the longer extensible header.
    EXPECT_EQ(samples_of(s), Bytes(file.end() - 2205 * 8, file.end()));
}

// The extensible header of sox's four-channel file says no more than plain PCM does for these
// samples: the record written back is a plain PCM WAVE that another reader takes for the same
// sound, not tag 0xFFFE without the extension that tag requires.
TEST(VemoSound, SoxFourChannelExtensibleWritesBackAsAValidWaveOfTheSameSamples) {
    const Bytes file = wave_file("sox_s16_quad_22050.wav");
    const IndependentReading original = read_independently(file);
    // Without both tools there is nothing to compare against, so the test is skipped rather than
    // failed.
    if (original.stream.empty()) GTEST_SKIP() << "ffprobe and ffmpeg are needed to read the files independently";
    ASSERT_EQ(original.stream, "pcm_s16le,22050,4");
    VemoSound s;
    read_into(s, file);
    const Bytes record = record_of(s);
    const Bytes samples(file.end() - 2205 * 8, file.end());
    ASSERT_EQ(record.size(), 44u + samples.size());
    // Bytes 16 to 21 hold the fmt size 16 and tag 1. Bytes 22 to 35 (channels, rate, byte rate,
    // align, bits) are copied from the source file.
    EXPECT_EQ(Bytes(record.begin() + 16, record.begin() + 22), (Bytes{16, 0, 0, 0, 1, 0}));
    EXPECT_EQ(Bytes(record.begin() + 22, record.begin() + 36), Bytes(file.begin() + 22, file.begin() + 36));
    EXPECT_EQ(Bytes(record.begin() + 44, record.end()), samples);

    const IndependentReading written = read_independently(record);
    EXPECT_EQ(written.stream, original.stream);
    EXPECT_EQ(written.samples, original.samples);
    EXPECT_EQ(written.samples, samples);

    // And it reads back here as the same sound, written again byte for byte.
    VemoSound again;
    read_into(again, record);
    EXPECT_EQ(samples_of(again), samples);
    EXPECT_EQ(half(again).channel_count, 4u);
    EXPECT_EQ(record_of(again), record);
}

// The class holds 8- and 16-bit PCM only: samples under any other format tag (mu-law, A-law,
// ADPCM, float, or an extensible header naming one of those or lacking its extension) are not
// played as PCM but refused, and the sound is left without samples.
TEST(VemoSound, FormatsOtherThanPcmRaiseBadFormatAndLeaveNoSamples) {
    const Bytes data = ramp(40);
    struct Case {
        const char* name;
        Bytes format;
        int error;  // -1: reads
    };
    const Bytes extensible_pcm = extensible_format(2, 8000, 16, 1);
    Bytes foreign_guid = extensible_pcm;
    // Byte 39 is the last byte of the sub-format GUID. Flipping it keeps the two tag bytes but
    // makes the GUID foreign.
    foreign_guid[39] ^= 0xFF;
    const Case cases[] = {
        {"PCM", format_bytes(1, 1, 8000, 8), -1},
        {"PCM with a cbSize of 0", [] { Bytes f = format_bytes(1, 1, 8000, 8); f.push_back(0); f.push_back(0); return f; }(), -1},
        {"extensible PCM", extensible_pcm, -1},
        {"extensible 8-bit PCM", extensible_format(1, 8000, 8, 1), -1},
        {"mu-law", format_bytes(7, 1, 8000, 8), vrx_Err_BadFormat},
        {"A-law", format_bytes(6, 1, 8000, 8), vrx_Err_BadFormat},
        {"IMA ADPCM", format_bytes(0x11, 1, 8000, 8), vrx_Err_BadFormat},
        {"float", format_bytes(3, 1, 8000, 16), vrx_Err_BadFormat},
        {"tag 0", format_bytes(0, 1, 8000, 8), vrx_Err_BadFormat},
        {"extensible mu-law", extensible_format(1, 8000, 8, 7), vrx_Err_BadFormat},
        {"extensible with a foreign sub-format", foreign_guid, vrx_Err_BadFormat},
        {"extensible without its extension", format_bytes(0xFFFE, 2, 8000, 16), vrx_Err_BadFormat},
        {"extensible with a short extension", Bytes(extensible_pcm.begin(), extensible_pcm.end() - 2), vrx_Err_BadFormat},
        {"extensible whose extension says 0 bytes", extensible_format(2, 8000, 16, 1, 0), vrx_Err_BadFormat},
        {"extensible with more valid bits than the container",
         [&] { Bytes f = extensible_pcm; f[18] = 17; return f; }(), vrx_Err_BadFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoSound s;
        // Each case first loads a valid sound, so the test can see a refused read remove the
        // samples the sound already had.
        read_into(s, wave_file("py_u8_mono_11025.wav"));
        ASSERT_TRUE(s.has_samples());
        EXPECT_EQ(error_id_of([&] { read_into(s, riff({{"fmt ", c.format}, {"data", data}})); }), c.error);
        EXPECT_EQ(s.has_samples(), c.error == -1);
        if (c.error != -1) {
            EXPECT_EQ(s.duration, 0.0f);
            continue;
        }
        EXPECT_EQ(samples_of(s), data);
        // Written back as plain PCM with the format's own values.
        const Bytes record = record_of(s);
        EXPECT_EQ(Bytes(record.begin() + 16, record.begin() + 22), (Bytes{16, 0, 0, 0, 1, 0}));
        // Bytes 2 to 15 of the format content (channels through bits) must appear at offsets 22 to
        // 35 of the record.
        EXPECT_EQ(Bytes(record.begin() + 22, record.begin() + 36), Bytes(c.format.begin() + 2, c.format.begin() + 16));
    }
}

TEST(VemoSound, Sox24BitRaisesBadFormatAndLeavesNoSamples) {
    VemoSound s;
    read_into(s, wave_file("py_u8_mono_11025.wav"));
    ASSERT_TRUE(s.has_samples());
    EXPECT_EQ(error_id_of([&] { read_into(s, wave_file("sox_s24_stereo_44100.wav")); }), vrx_Err_BadFormat);
    EXPECT_FALSE(s.has_samples());
    EXPECT_EQ(s.duration, 0.0f);
    // 128 is the size a sound reports with no samples, the same as for a fresh sound.
    EXPECT_EQ(s.get_approximate_size(), 128);
}

// ---- damaged and unusual records ----

namespace {
struct BadCase {
    const char* name;
    Bytes image;
    int error;           // -1: reads
    uint32_t data_size;  // when it reads
};
}  // namespace

TEST(VemoSound, MalformedRecordsRaiseBadFormatOrAreCutWithoutLargeAllocations) {
    const Bytes mono8 = format_bytes(1, 1, 8000, 8);
    const Bytes stereo16 = format_bytes(1, 2, 8000, 16);
    const Bytes data = ramp(40);
    // The good image is 84 bytes: a 12-byte RIFF header, 8 + 16 for fmt and 8 + 40 for data.
    // Cutting it at 30 leaves only 10 bytes of the fmt content.
    const Bytes good = riff({{"fmt ", mono8}, {"data", data}});
    Bytes not_riff = good;
    std::memcpy(not_riff.data(), "RIFX", 4);
    Bytes no_wave = good;
    std::memcpy(no_wave.data() + 8, "AVI ", 4);

    // Example: stereo 16-bit data declared far past the end keeps its 10 present bytes cut to
    // whole 4-byte frames, which is 8. Mono 8-bit data declared at 11 with 10 present keeps 10.
    // Odd data whose size fits the image keeps all 11 bytes.
    const std::vector<BadCase> cases = {
        {"not RIFF", not_riff, vrx_Err_BadFormat, 0},
        {"no WAVE", no_wave, vrx_Err_BadFormat, 0},
        {"RIFF size 0", riff({{"fmt ", mono8}, {"data", data}}, 0), vrx_Err_BadFormat, 0},
        {"RIFF size 4 (empty rest)", riff({{"fmt ", mono8}, {"data", data}}, 4), vrx_Err_BadFormat, 0},
        {"RIFF size 0xFFFFFFFF is cut to the bytes there",
         riff({{"fmt ", mono8}, {"data", data}}, 0xFFFFFFFF), -1, 40},
        {"14-byte fmt", riff({{"fmt ", Bytes(mono8.begin(), mono8.begin() + 14)}, {"data", data}}),
         vrx_Err_BadFormat, 0},
        {"fmt cut by the end of the image", Bytes(good.begin(), good.begin() + 30), vrx_Err_BadFormat, 0},
        {"0 channels", riff({{"fmt ", format_bytes(1, 0, 8000, 8)}, {"data", data}}), vrx_Err_BadFormat, 0},
        {"4 bits", riff({{"fmt ", format_bytes(1, 1, 8000, 4)}, {"data", data}}), vrx_Err_BadFormat, 0},
        {"24 bits", riff({{"fmt ", format_bytes(1, 1, 8000, 24)}, {"data", data}}), vrx_Err_BadFormat, 0},
        {"rate 0", riff({{"fmt ", format_bytes(1, 1, 0, 8)}, {"data", data}}), vrx_Err_BadFormat, 0},
        {"data past the end is cut to whole frames",
         riff({{"fmt ", stereo16}, {"data", ramp(10), 0xFFFFFFF0}}), -1, 8},
        {"data past the end by a little", riff({{"fmt ", mono8}, {"data", ramp(10), 11}}), -1, 10},
        {"no data", riff({{"fmt ", mono8}, {"LIST", ramp(6)}}), vrx_Err_BadFormat, 0},
        {"no fmt", riff({{"data", data}}), vrx_Err_BadFormat, 0},
        {"data before fmt", riff({{"data", data}, {"fmt ", mono8}}), -1, 40},
        {"chunk size 0xFFFFFFF0 jumps past the end",
         riff({{"fmt ", mono8}, {"junk", ramp(4), 0xFFFFFFF0}, {"data", data}}), vrx_Err_BadFormat, 0},
        {"header cut short", Bytes(good.begin(), good.begin() + 10), vrx_Err_BadFormat, 0},
        {"empty", Bytes{}, vrx_Err_BadFormat, 0},
        {"odd 16-bit data within the image keeps its last byte",
         riff({{"fmt ", stereo16}, {"data", ramp(11)}}), -1, 11},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        VemoSound s;
        // The watch tracks the largest single allocation made during the read. A bound of 4096
        // shows that no false size field was used to size a buffer.
        LargestAllocation watch;
        const int error = error_id_of([&] { read_into(s, c.image); });
        EXPECT_EQ(error, c.error);
        if (LargestAllocation::available()) {
            EXPECT_LT(watch.bytes(), 4096u);
        }
        if (c.error != -1) {
            EXPECT_FALSE(s.has_samples());
            continue;
        }
        ASSERT_TRUE(s.has_samples());
        EXPECT_EQ(half(s).data_size, c.data_size);
        // The watch does see the samples' own buffer.
        if (LargestAllocation::available()) {
            EXPECT_GE(watch.bytes(), c.data_size);
        }
    }
}

TEST(VemoSound, StreamIsLeftAtTheEndOfTheImage) {
    // 9 data bytes get a pad byte, so the image is 12 + 24 + 18 = 54 bytes. The extra 0xAB after
    // it must stay unread.
    const Bytes image = riff({{"fmt ", format_bytes(1, 1, 8000, 8)}, {"data", ramp(9)}});
    Bytes two = image;
    two.push_back(0xAB);
    auto stream = stream_of(two);
    VemoSound s;
    *stream >> s;
    EXPECT_EQ(stream->getposition(), VemoLong(image.size()));
}

// ---- writing ----

TEST(VemoSound, ReverseFlagDoesNotChangeTheWrittenBytes) {
    const Bytes file = wave_file("py_u8_mono_11025.wav");
    VemoSound s;
    read_into(s, file);
    // Both files have little-endian fields, and the stream's reversal flag does not swap them when
    // the sound writes.
    EXPECT_EQ(record_of(s, true), file);
    const Bytes sox = wave_file("sox_s16_stereo_44100.wav");
    read_into(s, sox);
    EXPECT_EQ(record_of(s, true), sox);
}

TEST(VemoSound, WritePutsTheNativeRateBackWhateverAChannelLeft) {
    const Bytes file = wave_file("py_u8_mono_11025.wav");
    VemoSound s;
    read_into(s, file);
    // rate_field is set to double the native rate, as a channel might leave it. Writing still
    // records 11025 and resets the field to the native 16.16 value.
    half(s).rate_field = uint64_t(22050) << 16;
    EXPECT_EQ(record_of(s), file);
    EXPECT_EQ(half(s).rate_field, uint64_t(11025) << 16);
}

TEST(VemoSound, SoundWithoutSamplesWritesOnlyItsDatabasePart) {
    VemoSound s;
    // A fresh sound writes no WAVE bytes. After purge the same holds, and the duration returns to
    // 0.
    EXPECT_TRUE(record_of(s).empty());
    read_into(s, wave_file("py_u8_mono_11025.wav"));
    s.purge();
    EXPECT_TRUE(record_of(s).empty());
    EXPECT_EQ(s.duration, 0.0f);
}

TEST(VemoSound, ApproximateSizeCountsSamplesAndHeader) {
    VemoSound s;
    EXPECT_EQ(s.get_approximate_size(), 128);
    read_into(s, riff({{"fmt ", format_bytes(1, 1, 1000, 8)}, {"data", ramp(1000)}}));
    // 1000 sample bytes at 1000 Hz mono 8-bit give a duration of 1.0 s. The reported size is 214
    // more than the samples.
    EXPECT_EQ(s.get_approximate_size(), 1214);
    EXPECT_EQ(s.duration, 1.0f);
    EXPECT_EQ(s.db_get_type(), 0x57617665u);
}

TEST(VemoSound, RoundTripsThroughTheObjectDatabase) {
    VemoDataBase::register_object(VemoSound::chunk_type_id, &VemoSound::db_builder, 50);
    const VemoULong saved_cache = VemoDataBase::get_cache_size();
    // The cache size is set to 0 for this test and restored at its end.
    VemoDataBase::set_cache_size(0);
    const Bytes file = wave_file("sox_s16_stereo_44100.wav");
    VemoMemStream container;
    {
        VemoDataBase db(&container);
        auto* s = dynamic_cast<VemoSound*>(db.get_object(VemoSound::chunk_type_id, 3));
        ASSERT_NE(s, nullptr);
        read_into(*s, file);
        // The sound is marked modified before db_unlock. The second database over the same
        // container then finds it under id 3 with the same samples.
        s->modified = true;
        s->db_unlock();
    }
    {
        VemoDataBase db(&container);
        auto* s = dynamic_cast<VemoSound*>(db.get_object(VemoSound::chunk_type_id, 3));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->duration, 1.0f);
        EXPECT_EQ(samples_of(*s), Bytes(file.begin() + 44, file.end()));
        EXPECT_EQ(record_of(*s), file);
        s->db_unlock();
    }
    VemoDataBase::set_cache_size(saved_cache);
}

// A channel gives OpenAL the rate as a signed 32-bit value: a rate beyond it is refused when the
// sound is read, not when a channel has already taken the sound for playing.
TEST(VemoSound, RatesBeyondTheLargestSigned32BitValueRaiseBadFormat) {
    const struct {
        uint32_t rate;
        int error;
    } cases[] = {{0x7FFFFFFFu, -1}, {0x80000000u, vrx_Err_BadFormat}, {0xFFFFFFFFu, vrx_Err_BadFormat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        VemoSound s;
        read_into(s, wave_file("py_u8_mono_11025.wav"));
        const Bytes image = riff({{"fmt ", format_bytes(1, 1, c.rate, 8)}, {"data", ramp(40)}});
        EXPECT_EQ(error_id_of([&] { read_into(s, image); }), c.error);
        EXPECT_EQ(s.has_samples(), c.error == -1);
        const Bytes extensible = riff({{"fmt ", extensible_format(1, c.rate, 8, 1)}, {"data", ramp(40)}});
        EXPECT_EQ(error_id_of([&] { read_into(s, extensible); }), c.error);
        EXPECT_EQ(s.has_samples(), c.error == -1);
    }
}

// The 16.16 rates are kept 64 bits wide: 96 kHz does not wrap to another rate.
TEST(VemoSound, RatesOf65536HertzAndMoreKeepTheirValue) {
    VemoSound s;
    // 96000 Hz stereo 16-bit is 384000 bytes per second, so 38400 bytes give 0.1 s. 96000 shifted
    // left by 16 needs more than 32 bits.
    read_into(s, riff({{"fmt ", format_bytes(1, 2, 96000, 16)}, {"data", ramp(96000 * 4 / 10)}}));
    EXPECT_EQ(half(s).native_rate_hz, 96000u);
    EXPECT_EQ(half(s).native_rate, uint64_t(96000) << 16);
    EXPECT_EQ(half(s).rate_field, uint64_t(96000) << 16);
    EXPECT_FLOAT_EQ(s.duration, 0.1f);
}
