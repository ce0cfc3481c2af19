#include "Stream/Converter/VemoPICConverter.h"

#include <algorithm>
#include <cstring>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Stream/VemoStreamOperators.h"

namespace {

constexpr size_t read_ahead_block = 64 * 1024;


inline void put_pixel(unsigned char* pixel, const uint8_t* values, VemoLong channel_count, const VemoLong* offsets) {
    for (VemoLong c = 0; c < channel_count; ++c) pixel[offsets[c]] = values[c];
}

}  // namespace

VemoPICConverter::VemoPICConverter(VemoStreamOperators* stream, VemoCanvas* canvas)
    : VemoCanvasConverter(stream, canvas) {}

VemoPICConverter::~VemoPICConverter() = default;

void VemoPICConverter::read_bytes(void* buffer, VemoULong count) {
    if (stream->remaining() < count || !stream->read_exact(buffer, count))
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "PIC header cut short");
}

void VemoPICConverter::convert() {
    canvas->purge();
    packets.clear();
    every_line_read = true;
    try {
        if (!read_header()) return;
        bool alpha = false;
        for (const ChannelPacket& p : packets) alpha = alpha || (p.channels & channel_alpha) != 0;
        read_scan_lines(alpha);
    } catch (...) {
        // A header that could not be read, or a failing stream, leaves nothing behind.
        rewind_read_ahead();
        canvas->purge();
        throw;
    }
    rewind_read_ahead();
}

bool VemoPICConverter::read_header() {
    // The comment and version between the magic and the id carry nothing the canvas keeps. The
    // position is taken from the magic, not from the stream's start, so a picture inside a record
    // reads like a file of its own.
    if (stream->remaining() < 84 + 4) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PIC file too short for its header");
    stream->setposition(84, 2);
    uint8_t id[4];
    read_bytes(id, 4);
    if (vrf_load_be32(id) != picture_id) return false;

    uint8_t header[10];
    read_bytes(header, 10);
    const VemoLong width = int16_t(vrf_load_be16(header));
    const VemoLong height = int16_t(vrf_load_be16(header + 2));
    const int16_t fields = int16_t(vrf_load_be16(header + 8));
    if (fields == 0) return false;
    uint8_t pad[2];
    read_bytes(pad, 2);

    for (;;) {
        uint8_t packet[4];
        read_bytes(packet, 4);
        if (packets.size() == max_packets) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PIC channel packet chain too long");
        ChannelPacket p;
        p.size = packet[1];
        p.type = packet[2] & 0x0F;
        p.channels = packet[3];
        if (p.type > 2) VEMO_RAISE_MSG(vrx_Err_BadFormat, "unknown PIC channel packet type");
        packets.push_back(p);
        if (packet[0] == 0) break;
    }

    if (width < 0 || height < 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "negative PIC size");
    if (VemoCanvas::pixel_memory_size(width, height) > VemoCanvas::max_pixel_bytes)
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "PIC picture too large");
    // A picture without pixels reads as an empty canvas.
    if (width == 0 || height == 0) return false;
    // Refuse a size that the bytes left could not fill before anything is allocated: every line
    // costs at least its most compact coding.
    if (int64_t(stream->remaining()) < int64_t(height) * least_line_bytes(width))
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "PIC data too short for its size");
    canvas->create(width, height, nullptr);
    return true;
}

int64_t VemoPICConverter::least_line_bytes(VemoLong width) const {
    int64_t total = 0;
    for (const ChannelPacket& p : packets) {
        int64_t n = 0;
        for (uint8_t mask = channel_alpha; mask; mask = uint8_t(mask << 1)) n += (p.channels & mask) ? 1 : 0;
        // Whatever the packet's type says, no coding of a line takes fewer bytes than the
        // smallest of raw values, pure runs of 255 and one mixed repeat (a short one up to 128
        // pixels, else one with a 16-bit count).
        const int64_t raw = int64_t(width) * n;
        const int64_t pure = (int64_t(width) + 254) / 255 * (1 + n);
        const int64_t mixed = (width <= 128 ? 1 : 3) + n;
        total += std::min({raw, pure, mixed});
    }
    // A line costs at least one byte, even of a picture whose packets name no channel.
    return std::max<int64_t>(total, 1);
}

bool VemoPICConverter::refill(size_t count) {
    if (!reading_ahead) {
        reading_ahead = true;
        ahead_start = stream->getposition();
        ahead.resize(read_ahead_block);
        ahead_pos = ahead_end = 0;
    }
    const size_t left = ahead_end - ahead_pos;
    if (left) std::memmove(ahead.data(), ahead.data() + ahead_pos, left);
    ahead_start += VemoLong(ahead_pos);
    ahead_pos = 0;
    ahead_end = left;
    const size_t room = ahead.size() - left;
    const size_t n = std::min<size_t>(room, stream->remaining());
    if (n) {
        if (!stream->read_exact(ahead.data() + left, VemoULong(n))) return false;
        ahead_end += n;
    }
    return ahead_end >= count;
}

void VemoPICConverter::rewind_read_ahead() {
    if (!reading_ahead) return;
    reading_ahead = false;
    const VemoLong used = ahead_start + VemoLong(ahead_pos);
    ahead.clear();
    ahead.shrink_to_fit();
    ahead_pos = ahead_end = 0;
    try {
        stream->setposition(used, 0);
    } catch (const VemoError&) {
        // The pixels are read; where the stream stands afterwards is secondary.
    }
}

void VemoPICConverter::read_scan_lines(bool alpha) {
    VemoDrawLock lock(*canvas, VemoCanvas::lock_write);
    const VemoLong w = canvas->width;
    const VemoLong h = canvas->height;
    if (!alpha) canvas->fill_alpha(255, nullptr);
    unsigned char* const pixels = reinterpret_cast<unsigned char*>(canvas->pixels);
    if (pixels && w > 0 && h > 0) {
        const size_t row_bytes = size_t(w) * 4;
        // Each line is decoded aside, so a line that breaks off leaves its row as it was.
        std::vector<unsigned char> line(row_bytes);
        for (VemoLong y = 0; y < h; ++y) {
            unsigned char* const row = pixels + size_t(y) * row_bytes;
            std::memcpy(line.data(), row, row_bytes);
            if (!read_scan_line(line.data(), w, 4)) {
                every_line_read = false;
                break;
            }
            std::memcpy(row, line.data(), row_bytes);
        }
    }
    lock.release();
}

bool VemoPICConverter::read_scan_line(unsigned char* line, VemoLong width, VemoLong bytes_per_pixel) {
    static constexpr uint8_t masks[4] = {channel_red, channel_green, channel_blue, channel_alpha};
    for (const ChannelPacket& p : packets) {
        VemoLong offsets[4];
        VemoLong count = 0;
        for (VemoLong c = 0; c < 4; ++c)
            if (p.channels & masks[c]) offsets[count++] = c;
        bool ok = false;
        switch (p.type) {
            case 0: ok = channel_read_raw(line, width, count, offsets, bytes_per_pixel); break;
            case 1: ok = channel_read_pure(line, width, count, offsets, bytes_per_pixel); break;
            case 2: ok = channel_read_mixed(line, width, count, offsets, bytes_per_pixel); break;
            default: ok = false; break;  // the header refuses other types
        }
        if (!ok) return false;
    }
    return true;
}

bool VemoPICConverter::channel_read_raw(unsigned char* line, VemoLong width, VemoLong channel_count,
                                        const VemoLong* offsets, VemoLong bytes_per_pixel) {
    if (channel_count <= 0) return true;
    unsigned char* pixel = line;
    for (VemoLong x = 0; x < width; ++x, pixel += bytes_per_pixel) {
        const uint8_t* values = take(size_t(channel_count));
        if (!values) return false;
        put_pixel(pixel, values, channel_count, offsets);
    }
    return true;
}

bool VemoPICConverter::channel_read_pure(unsigned char* line, VemoLong width, VemoLong channel_count,
                                         const VemoLong* offsets, VemoLong bytes_per_pixel) {
    VemoLong done = 0;
    while (done < width) {
        const uint8_t* count = take(1);
        if (!count) return false;
        const VemoLong run = std::min<VemoLong>(*count, width - done);
        const uint8_t* values = take(size_t(channel_count));
        if (!values) return false;
        unsigned char* pixel = line + size_t(done) * size_t(bytes_per_pixel);
        for (VemoLong i = 0; i < run; ++i, pixel += bytes_per_pixel) put_pixel(pixel, values, channel_count, offsets);
        done += run;
    }
    return true;
}

bool VemoPICConverter::channel_read_mixed(unsigned char* line, VemoLong width, VemoLong channel_count,
                                          const VemoLong* offsets, VemoLong bytes_per_pixel) {
    VemoLong done = 0;
    while (done < width) {
        const uint8_t* count = take(1);
        if (!count) return false;
        const uint8_t c = *count;
        unsigned char* pixel = line + size_t(done) * size_t(bytes_per_pixel);
        if (c < 128) {
            const VemoLong literal = VemoLong(c) + 1;
            if (literal > width - done) return false;
            for (VemoLong i = 0; i < literal; ++i, pixel += bytes_per_pixel) {
                const uint8_t* values = take(size_t(channel_count));
                if (!values) return false;
                put_pixel(pixel, values, channel_count, offsets);
            }
            done += literal;
            continue;
        }
        VemoLong run = VemoLong(c) - 127;
        if (c == 128) {
            const uint8_t* big = take(2);
            if (!big) return false;
            run = VemoLong(vrf_load_be16(big));
        }
        if (run > width - done) return false;
        const uint8_t* values = take(size_t(channel_count));
        if (!values) return false;
        for (VemoLong i = 0; i < run; ++i, pixel += bytes_per_pixel) put_pixel(pixel, values, channel_count, offsets);
        done += run;
    }
    return true;
}
