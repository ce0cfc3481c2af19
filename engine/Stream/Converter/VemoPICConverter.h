// VemoPICConverter: reads a Softimage PIC picture (8-bit channels, raw or run-length coded per
// channel packet) into a canvas as red-first RGBA. A picture without an alpha channel reads opaque.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/Converter/VemoCanvasConverter.h"

class VemoPICConverter : public VemoCanvasConverter {
public:
    // One channel packet of the header: how the channels of its mask are stored on each line.
    struct ChannelPacket {
        uint8_t size = 8;      // bits per channel; only 8 is known, the value is not used
        uint8_t type = 0;      // 0 raw, 1 pure run-length, 2 mixed run-length
        uint8_t channels = 0;  // 0x80 red, 0x40 green, 0x20 blue, 0x10 alpha
    };

    static constexpr VemoULong picture_id = 0x50494354;  // "PICT"
    static constexpr uint8_t channel_red = 0x80;
    static constexpr uint8_t channel_green = 0x40;
    static constexpr uint8_t channel_blue = 0x20;
    static constexpr uint8_t channel_alpha = 0x10;
    // A longer chain of packets can only repeat channels; refusing it keeps a hostile header from
    // multiplying the work done per line.
    static constexpr size_t max_packets = 8;

    VemoPICConverter(VemoStreamOperators* stream, VemoCanvas* canvas);
    ~VemoPICConverter() override;

    // Empties the canvas, then reads the header, the channel packets and the scan lines. A file
    // whose id is not "PICT" or whose fields value is 0 leaves the canvas empty without an error;
    // a truncated or malformed header raises "Bad format" with the canvas empty, and so does a
    // size that the bytes left could not fill in any coding. Scan data that ends early or breaks
    // a line keeps the lines read before it.
    void convert() override;

    // Locks the canvas for writing and reads line after line from the top, stopping at the first
    // line that fails. Without alpha every pixel is made opaque first.
    virtual void read_scan_lines(bool alpha);
    // False when the last convert stopped before the last line.
    bool image_complete() const override { return every_line_read; }

    // Reads every packet's channels of one line into line (width pixels of bytes_per_pixel bytes);
    // false when the data ends early or a run passes the end of the line.
    bool read_scan_line(unsigned char* line, VemoLong width, VemoLong bytes_per_pixel);
    bool channel_read_raw(unsigned char* line, VemoLong width, VemoLong channel_count, const VemoLong* offsets,
                          VemoLong bytes_per_pixel);
    bool channel_read_pure(unsigned char* line, VemoLong width, VemoLong channel_count, const VemoLong* offsets,
                           VemoLong bytes_per_pixel);
    bool channel_read_mixed(unsigned char* line, VemoLong width, VemoLong channel_count, const VemoLong* offsets,
                            VemoLong bytes_per_pixel);

    std::vector<ChannelPacket> packets;

private:
    // False when the header says there is no picture.
    bool read_header();
    void read_bytes(void* buffer, VemoULong count);  // or "Bad format"
    // The fewest bytes that can hold one line of width pixels with the header's packets.
    int64_t least_line_bytes(VemoLong width) const;

    // The scan data is read ahead in blocks; `take` hands out count bytes (at most 4) or
    // reports that the data ended.
    const uint8_t* take(size_t count) {
        if (count == 0) return &no_bytes;
        if (ahead_end - ahead_pos < count && !refill(count)) return nullptr;
        const uint8_t* p = ahead.data() + ahead_pos;
        ahead_pos += count;
        return p;
    }
    bool refill(size_t count);
    // Puts the stream back behind the last byte the picture used.
    void rewind_read_ahead();

    std::vector<uint8_t> ahead;
    size_t ahead_pos = 0;
    size_t ahead_end = 0;
    VemoLong ahead_start = 0;  // stream position of ahead[0]
    bool reading_ahead = false;
    uint8_t no_bytes = 0;  // what a packet without channels takes
    bool every_line_read = true;
};
