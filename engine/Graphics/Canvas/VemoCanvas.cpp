#include "Graphics/Canvas/VemoCanvas.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "Core/VemoCRC.h"
#include "Core/VemoPieceDeflate.h"
#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Engines/VemoEngineImpSlave.h"
#include "Graphics/Canvas/VemoBlitter.h"
#include "Graphics/Canvas/VemoBlitterARGB.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/Canvas/VemoShortRect.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/VemoStreamOperators.h"

namespace {


// Calls f with the blitter of the canvas's byte order; the source's order is never consulted.
template <class F>
void with_blitter(const VemoCanvas& canvas, F&& f) {
    if (canvas.flags & vrc_CanvasARGB)
        f(std::type_identity<VemoBlitterARGB>{});
    else
        f(std::type_identity<VemoBlitter>{});
}

bool has_pixels(const VemoCanvas& c) { return c.width > 0 && c.height > 0 && c.pixels != nullptr; }

// Every draw from another canvas: the source locked for reading, the destination for writing,
// and the blit (given the destination's blitter) only when both hold pixels.
template <class F>
void blit_between(VemoCanvas& dest, VemoCanvas* source, F&& blit) {
    if (!source) VEMO_RAISE(vrx_Err_NullPointer);
    VemoDrawLock src_lock(*source, VemoCanvas::lock_read);
    VemoDrawLock dst_lock(dest, VemoCanvas::lock_write);
    if (has_pixels(*source) && has_pixels(dest)) with_blitter(dest, blit);
    src_lock.release();
    dst_lock.release();
}

// A line clip rectangle covers what 16-bit coordinates can reach of the canvas.
VemoShortRect line_clip(const VemoCanvas& c) {
    return VemoShortRect{0, 0, int16_t(std::min<VemoLong>(c.width, 32767)),
                         int16_t(std::min<VemoLong>(c.height, 32767))};
}

// One pixel in from a rectangle's edge, held within the 32-bit range rather than overflowing.
VemoLong step_in(VemoLong edge, int by) {
    return VemoLong(std::clamp<int64_t>(int64_t(edge) + by, INT32_MIN, INT32_MAX));
}

uint16_t float_channel(float v) { return vrf_saturate_cast<uint16_t>(double(v * 65535.0f)); }

VemoARGBColor to_argb(const VemoFARGBColor& f) {
    VemoARGBColor c{};
    c.red = float_channel(f.red);
    c.green = float_channel(f.green);
    c.blue = float_channel(f.blue);
    c.alpha = float_channel(f.alpha);
    return c;
}

void write_zeros(VemoStreamOperators& s, int64_t count) {
    static const uint8_t zeros[4096] = {};
    while (count > 0) {
        const VemoULong n = VemoULong(std::min<int64_t>(count, int64_t(sizeof zeros)));
        s.write(zeros, n);
        count -= n;
    }
}

// A PNG chunk's length and CRC are big-endian whatever the stream's byte order.
void write_be32(VemoStreamOperators& s, VemoULong v) {
    uint8_t b[4];
    vrf_store_be32(b, v);
    s.write(b, 4);
}

}  // namespace

VemoCanvas::VemoCanvas() { compression_level = 6; }

VemoCanvas::~VemoCanvas() {
    // An unlock whose notification deleted this canvas must not touch it afterwards.
    VemoLifeGuard::mark_died(unlock_frames_);
    try {
        db_update();
    } catch (...) {
        // A destructor cannot report; the database keeps its previous record.
    }
    try {
        purge();
    } catch (...) {
    }
}

VemoDBObject* VemoCanvas::db_builder() { return new VemoCanvas; }

VemoLong VemoCanvas::get_approximate_size() {
    int64_t total = int64_t(pixel_memory.getsize()) + int64_t(sizeof(VemoCanvas));
    for (VemoEngineImpSlave* slave : slaves)
        if (slave) total += std::max<VemoLong>(slave->get_approximate_size(), 0);
    return VemoLong(std::min<int64_t>(total, INT32_MAX));
}

// ---- sizes and memory ----

void VemoCanvas::create(VemoLong w, VemoLong h, VemoCanvas* source) {
    if (w < 0 || h < 0) VEMO_RAISE(vrx_Err_InvalidParameter);

    // Drawing a canvas onto itself after purging it would read freed pixels: keep a copy.
    std::unique_ptr<VemoCanvas> copy;
    if (source == this) {
        copy = std::make_unique<VemoCanvas>();
        copy->flags = flags;
        copy->create(width, height, nullptr);
        if (width > 0 && height > 0) {
            lowLevelLockMemory();
            copy->lowLevelLockMemory();
            const int64_t n = std::min<int64_t>(pixel_memory.getsize(), copy->pixel_memory.getsize());
            if (n > 0) std::memcpy(copy->pixels, pixels, size_t(n));
            copy->lowLevelUnLockMemory();
            lowLevelUnLockMemory();
        }
        source = copy.get();
    }

    purge();
    const int64_t bytes = pixel_memory_size(w, h);
    // Beyond the cap the request fails like an allocation that the system refused; the canvas
    // stays empty either way.
    if (bytes > max_pixel_bytes) VEMO_RAISE_CODE(vrx_Err_OSError, ENOMEM);
    pixel_memory.setsize(VemoLong(bytes));  // new bytes are zero; on failure the canvas stays empty
    width = w;
    height = h;
    refresh_pixel_pointer();

    if (source) {
        VemoRect src_rect{0, 0, source->width, source->height};
        VemoRect dst_rect{0, 0, w, h};
        draw(source, &src_rect, &dst_rect, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    }
}

void VemoCanvas::purge() {
    delete_imp_slaves();
    pixel_memory.setsize(0);
    memory_released = false;
    width = 0;
    height = 0;
    pixels = nullptr;
}

void VemoCanvas::reallocate_released_memory() {
    pixel_memory.setsize(VemoLong(std::min(pixel_memory_size(std::max(width, 0), std::max(height, 0)),
                                           max_pixel_bytes)));
    memory_released = false;
}

void VemoCanvas::refresh_pixel_pointer() {
    if (pixel_memory.lock_count <= 0) return;
    pixels = static_cast<VemoULong*>(pixel_memory.lock());
    pixel_memory.unlock();
}

void VemoCanvas::lock(uint16_t lock_flags) {
    VemoEngineImpMaster::lock(lock_flags);
    if (lock_count != 1) return;
    try {
        if (memory_released) reallocate_released_memory();
        pixels = static_cast<VemoULong*>(pixel_memory.lock());
    } catch (...) {
        // No lock is held when the pixels could not be provided.
        VemoEngineImplementation::unlock();
        throw;
    }
}

void VemoCanvas::unlock() {
    const int32_t before = lock_count;
    auto release_memory = [this] {
        if (lock_count != 0) return;
        pixel_memory.unlock();
        if (pixel_memory.lock_count == 0) pixels = nullptr;
    };
    // A slave told of the change may have the canvas deleted (through its owner or its engine).
    VemoLifeGuard alive(unlock_frames_);
    try {
        VemoEngineImpMaster::unlock();  // 44 without a lock; tells the slaves after a write lock
        if (alive.died) return;
        update_imp_slaves();
        if (alive.died) return;
    } catch (...) {
        if (!alive.died && lock_count < before) release_memory();
        throw;
    }
    release_memory();
}

void VemoCanvas::set_internal_pixel_format(VemoULong format) {
    if (format == internal_pixel_format) return;
    internal_pixel_format = format;
    delete_imp_slaves();
}

void VemoCanvas::free_master_memory() {
    if (lock_count > 0 || pixel_memory.lock_count > 0) return;
    pixel_memory.setsize(0);
    memory_released = true;
}

void VemoCanvas::set_2Dsubdivision(VemoLong x, VemoLong y) {
    VemoDrawLock guard(*this, lock_write);
    subdivision_x = x;
    subdivision_y = y;
    guard.release();
}

void VemoCanvas::lowLevelLockMemory() {
    // Released pixels come back first, so that the address always holds width x height pixels.
    if (memory_released && pixel_memory.lock_count == 0) reallocate_released_memory();
    pixels = static_cast<VemoULong*>(pixel_memory.lock());
}

void VemoCanvas::lowLevelUnLockMemory() {
    pixel_memory.unlock();
    if (pixel_memory.lock_count == 0) pixels = nullptr;
}

// ---- drawing ----

VemoULong VemoCanvas::pixel_value(const VemoARGBColor& c) const {
    const VemoULong v = (VemoULong(c.red & 0xFF00) << 16) | (VemoULong(c.green & 0xFF00) << 8) |
                        VemoULong(c.blue & 0xFF00) | VemoULong(c.alpha >> 8);
    return (flags & vrc_CanvasARGB) ? (v >> 8) | (v << 24) : v;
}

void VemoCanvas::rgba_to_own_order(uint8_t* bytes, int64_t count) const {
    if (!(flags & vrc_CanvasARGB)) return;
    for (int64_t i = 0; i < count; ++i, bytes += 4) {
        const uint8_t alpha = bytes[3];
        bytes[3] = bytes[2];
        bytes[2] = bytes[1];
        bytes[1] = bytes[0];
        bytes[0] = alpha;
    }
}

void VemoCanvas::draw_full(VemoCanvas* source, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                           vrx_BlendFunc dst_factor, VemoULong mask) {
    blit_between(*this, source, [&](auto b) {
        decltype(b)::type::draw_full(source->pixels, source->width, source->height, pixels, width, height, x,
                                     y, src_factor, dst_factor, mask);
    });
}

void VemoCanvas::draw(VemoCanvas* source, VemoRect* source_rect, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                      vrx_BlendFunc dst_factor, VemoULong mask) {
    blit_between(*this, source, [&](auto b) {
        decltype(b)::type::draw(source->pixels, source->width, source->height, pixels, width, height,
                                source_rect, x, y, src_factor, dst_factor, mask);
    });
}

void VemoCanvas::draw(VemoCanvas* source, VemoRect* source_rect, VemoRect* dest_rect, vrx_BlendFunc src_factor,
                      vrx_BlendFunc dst_factor, VemoULong mask) {
    blit_between(*this, source, [&](auto b) {
        decltype(b)::type::draw(source->pixels, source->width, source->height, pixels, width, height,
                                source_rect, dest_rect, src_factor, dst_factor, mask);
    });
}

void VemoCanvas::draw(VemoCanvas* source, VemoRect* dest_rect, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor,
                      VemoULong mask) {
    blit_between(*this, source, [&](auto b) {
        decltype(b)::type::draw(source->pixels, source->width, source->height, pixels, width, height,
                                dest_rect, src_factor, dst_factor, mask);
    });
}

void VemoCanvas::fill(const VemoARGBColor& colour, VemoRect* rect, vrx_BlendFunc src_factor,
                      vrx_BlendFunc dst_factor, VemoULong mask) {
    const VemoULong pixel = pixel_value(colour);
    VemoDrawLock guard(*this, lock_write);
    if (has_pixels(*this)) {
        with_blitter(*this, [&](auto b) {
            decltype(b)::type::fill(pixel, pixels, width, height, rect, src_factor, dst_factor, mask);
        });
    }
    guard.release();
}

void VemoCanvas::fill_alpha(uint8_t alpha, VemoRect* rect) {
    VemoDrawLock guard(*this, lock_write);
    if (has_pixels(*this))
        with_blitter(*this, [&](auto b) { decltype(b)::type::fill_alpha(alpha, pixels, width, height, rect); });
    guard.release();
}

void VemoCanvas::draw_line(const VemoARGBColor& colour, VemoLong x1, VemoLong y1, VemoLong x2, VemoLong y2,
                           vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor) {
    const VemoULong pixel = pixel_value(colour);
    VemoDrawLock guard(*this, lock_write);
    if (has_pixels(*this)) {
        const VemoShortRect clip = line_clip(*this);
        with_blitter(*this, [&](auto b) {
            decltype(b)::type::draw_line(pixels, width, int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), pixel,
                                         &clip, src_factor, dst_factor);
        });
    }
    guard.release();
}

void VemoCanvas::frame_rect(const VemoARGBColor& colour, const VemoRect& rect, vrx_BlendFunc src_factor,
                            vrx_BlendFunc dst_factor) {
    const VemoULong pixel = pixel_value(colour);
    VemoDrawLock guard(*this, lock_write);
    if (has_pixels(*this)) {
        const VemoShortRect clip = line_clip(*this);
        const auto l = int16_t(rect.left), t = int16_t(rect.top);
        const auto r = int16_t(step_in(rect.right, -1)), btm = int16_t(step_in(rect.bottom, -1));
        with_blitter(*this, [&](auto b) {
            using B = typename decltype(b)::type;
            B::draw_line(pixels, width, l, t, r, t, pixel, &clip, src_factor, dst_factor);
            B::draw_line(pixels, width, r, t, r, btm, pixel, &clip, src_factor, dst_factor);
            B::draw_line(pixels, width, r, btm, l, btm, pixel, &clip, src_factor, dst_factor);
            B::draw_line(pixels, width, l, btm, l, t, pixel, &clip, src_factor, dst_factor);
        });
    }
    guard.release();
}

void VemoCanvas::frame_emboss(const VemoRect& rect, bool swap, const VemoARGBColor& light, const VemoARGBColor& dark,
                              vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor) {
    const VemoARGBColor& first = swap ? dark : light;
    const VemoARGBColor& second = swap ? light : dark;
    const VemoLong r = step_in(rect.right, -1), b = step_in(rect.bottom, -1);
    draw_line(first, rect.left, b, rect.left, rect.top, src_factor, dst_factor);
    draw_line(first, rect.left, rect.top, r, rect.top, src_factor, dst_factor);
    draw_line(second, r, rect.top, r, b, src_factor, dst_factor);
    draw_line(second, r, b, rect.left, b, src_factor, dst_factor);
}

void VemoCanvas::paint_emboss(const VemoRect& rect, bool swap, const VemoARGBColor& light, const VemoARGBColor& dark,
                              const VemoARGBColor& face, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor) {
    frame_emboss(rect, swap, light, dark, src_factor, dst_factor);
    VemoRect inner{step_in(rect.left, 1), step_in(rect.top, 1), step_in(rect.right, -1), step_in(rect.bottom, -1)};
    fill(face, &inner, src_factor, dst_factor, 0xFFFFFFFF);
}

void VemoCanvas::frame_emboss(const VemoRect& rect, bool swap, const VemoFARGBColor& light,
                              const VemoFARGBColor& dark, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor) {
    frame_emboss(rect, swap, to_argb(light), to_argb(dark), src_factor, dst_factor);
}

void VemoCanvas::paint_emboss(const VemoRect& rect, bool swap, const VemoFARGBColor& light,
                              const VemoFARGBColor& dark, const VemoFARGBColor& face, vrx_BlendFunc src_factor,
                              vrx_BlendFunc dst_factor) {
    paint_emboss(rect, swap, to_argb(light), to_argb(dark), to_argb(face), src_factor, dst_factor);
}

// ---- the record ----

void VemoCanvas::write_class(VemoStreamOperators& s) {
    VemoDBObject::write_class(s);
    const VemoULong tag = record_tag;
    const VemoULong version = record_version;
    s << tag << version << width << height;
    if (width > 0 && height > 0) {
        // The block always has the size a reader expects. Padding, and pixels released by
        // free_master_memory, go out as zeros rather than whatever the memory holds.
        const int64_t block = pixel_memory_size(width, height);
        const int64_t used = int64_t(width) * height * 4;
        VemoMoveableMemLock pin(pixel_memory);
        const int64_t have = std::min<int64_t>(pixel_memory.getsize(), used);
        if (have > 0) s.write(pin.data(), VemoULong(have));
        write_zeros(s, block - std::max<int64_t>(have, 0));
    }
    const auto min16 = int16_t(min_filter);
    const auto mag16 = int16_t(mag_filter);
    s << internal_pixel_format << min16 << mag16 << subdivision_x << subdivision_y << flags;
}

void VemoCanvas::read_class(VemoStreamOperators& s) {
    VemoDBObject::read_class(s);
    flags = 0;
    const VemoLong start = s.getposition();
    VemoULong tag = 0;
    s >> tag;
    if (tag == record_tag)
        read_record(s);
    else
        read_foreign_image(s, start);
}

void VemoCanvas::read_record(VemoStreamOperators& s) {
    VemoULong version = 0;
    VemoLong w = 0;
    VemoLong h = 0;
    s >> version >> w >> h;
    if (w == 0 || h == 0) {
        purge();
    } else {
        // Sizes from a file are checked before anything is allocated: the pixel block must fit
        // the cap and must still be there in the stream.
        const int64_t block = pixel_memory_size(w, h);
        if (w < 0 || h < 0 || block > max_pixel_bytes || block > int64_t(s.remaining())) {
            purge();
            VEMO_RAISE(vrx_Err_BadFormat);
        }
        create(w, h, nullptr);
        VemoMoveableMemLock pin(pixel_memory);
        if (!s.read_exact(pin.data(), VemoULong(block))) VEMO_RAISE(vrx_Err_BadFormat);
    }
    // Versions above 3 are read as 3; fields an older version lacks keep their values.
    if (version >= 1) {
        auto min16 = int16_t(min_filter);
        auto mag16 = int16_t(mag_filter);
        s >> internal_pixel_format >> min16 >> mag16;
        min_filter = min16;
        mag_filter = mag16;
    }
    if (version >= 2) s >> subdivision_x >> subdivision_y;
    if (version >= 3) s >> flags;
}

// The bytes were not a canvas record: any image file the readers recognise stands in for one.
void VemoCanvas::read_foreign_image(VemoStreamOperators& s, VemoLong start) {
    purge();
    s.setposition(start, 0);
    std::unique_ptr<VemoCanvasConverter> reader = VemoCanvasConverter::create_best_converter(&s, this);
    if (!reader) VEMO_RAISE(vrx_Err_BadFormat);
    reader->convert();
    reader.reset();
    compression_level = 6;
}

// ---- PNG export ----

void VemoCanvas::png_export(VemoStreamOperators& s) {
    // PNG has no image of width or height 0 (readers refuse such a header): a canvas without
    // pixels is refused before anything is written.
    if (width <= 0 || height <= 0) VEMO_RAISE(vrx_Err_InvalidParameter);
    const VemoLong w = width;
    const VemoLong h = height;

    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    s.write(signature, 8);

    uint8_t header[4 + 17 + 4];
    vrf_store_be32(header, 13);
    vrf_store_be32(header + 4, vrf_fourcc("IHDR"));
    vrf_store_be32(header + 8, VemoULong(w));
    vrf_store_be32(header + 12, VemoULong(h));
    header[16] = 8;  // bit depth
    header[17] = 6;  // truecolour with alpha
    header[18] = 0;  // deflate
    header[19] = 0;  // adaptive filtering (every row uses filter 0)
    header[20] = 0;  // not interlaced
    vrf_store_be32(header + 21, VemoCRC::crc(header + 4, 17));
    s.write(header, sizeof header);

    VemoDrawLock guard(*this, lock_read);
    {
        // The raw image: per row the filter byte 0, then R, G, B, A per pixel. It is made a piece
        // of whole rows at a time on the thread that deflates that piece, never as a whole.
        const int64_t row_bytes = int64_t(w) * 4;
        const int64_t raw_size = row_bytes * h + h;
        const VemoLong unit = VemoLong(row_bytes + 1);
        const auto* const pixel_bytes = static_cast<const uint8_t*>(static_cast<const void*>(pixels));
        const bool argb = (flags & vrc_CanvasARGB) != 0;
        const VemoPieceDeflate::Source rows = [=](VemoLong at, VemoLong len, uint8_t* dst) {
            const uint8_t* src = pixel_bytes + (at / unit) * row_bytes;
            for (VemoLong y = 0; y < len / unit; ++y) {
                *dst++ = 0;
                if (!argb) {
                    std::memcpy(dst, src, size_t(row_bytes));
                } else {
                    for (VemoLong x = 0; x < w; ++x) {
                        dst[4 * x + 0] = src[4 * x + 1];
                        dst[4 * x + 1] = src[4 * x + 2];
                        dst[4 * x + 2] = src[4 * x + 3];
                        dst[4 * x + 3] = src[4 * x + 0];
                    }
                }
                dst += row_bytes;
                src += row_bytes;
            }
        };

        // One zlib stream, deflated in pieces of whole rows on several cores when the image is
        // large, and written to the stream piece by piece once every piece is done (so a failed
        // compression writes nothing of the chunk). The chunk's CRC is found from the pieces'.
        static const uint8_t tag[4] = {'I', 'D', 'A', 'T'};
        VemoULong crc = VemoCRC::crc(tag, 4);
        VemoPieceDeflate::compress_to(
            rows, VemoLong(raw_size), 6, unit,
            [&s](VemoLong size) {
                write_be32(s, VemoULong(size));
                s.write(tag, 4);
            },
            [&s](const uint8_t* data, VemoLong len) { s.write(data, VemoULong(len)); }, &crc);
        write_be32(s, crc);
    }
    guard.release();

    uint8_t end[12];
    vrf_store_be32(end, 0);
    vrf_store_be32(end + 4, vrf_fourcc("IEND"));
    vrf_store_be32(end + 8, VemoCRC::crc(end + 4, 4));
    s.write(end, sizeof end);
}
