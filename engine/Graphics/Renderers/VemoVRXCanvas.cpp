#include "Graphics/Renderers/VemoVRXCanvas.h"

#include <bit>
#include <cstring>

#include "Core/VemoError.h"
#include "Core/VemoRect.h"
#include "Engines/VemoVideoEngine.h"
#include "Engines/VemoVideoMode.h"
#include "Graphics/Canvas/VemoBlitter.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"

namespace {

// The index of the highest set bit; 0 for 0.
int32_t highest_bit(uint32_t v) { return v == 0 ? 0 : int32_t(std::bit_width(v)) - 1; }

// v rounded up to a power of two (v itself when it is one); 0 stays 0.
VemoLong round_up_pow2(VemoLong v) {
    if (v <= 0) return 0;
    return VemoLong(std::bit_ceil(uint32_t(v)));
}

// The ARGB word of a pixel whose bytes in memory run alpha, red, green, blue.
uint32_t word_from_alpha_first(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint16_t a1555_from_word(uint32_t argb) {
    return uint16_t(((argb >> 24) != 0 ? 0x8000u : 0u) | ((argb >> 19 & 0x1Fu) << 10) |
                    ((argb >> 11 & 0x1Fu) << 5) | (argb >> 3 & 0x1Fu));
}

constexpr float fills_whole_block = 0.9999f;

}  // namespace

VemoVRXCanvas::VemoVRXCanvas(VemoEngine* target, VemoCanvas* canvas, VemoULong requested_types)
    : VemoCanvasSlave(target, canvas) {
    slave_type = 0;
    data = nullptr;
    screen_depth = screen_depth_of(target);
    create_texture(true, requested_types);
    modified = false;
}

VemoVRXCanvas::~VemoVRXCanvas() { VemoVRXRenderPort::before_slave_goes(engine, texture_records, block_count); }

void VemoVRXCanvas::master_modified() { modified = true; }

VemoLong VemoVRXCanvas::get_approximate_size() {
    std::size_t bytes = sizeof(*this) + std::size_t(block_count) * sizeof(VemoVRXCanvasText);
    for (const Block& b : blocks_) bytes += b.bytes;
    return VemoLong(bytes);
}

int16_t VemoVRXCanvas::screen_depth_of(VemoEngine* target) {
    auto* render_target = dynamic_cast<VemoRenderTarget*>(target);
    if (render_target == nullptr || render_target->renderer == nullptr ||
        render_target->renderer->video_engine == nullptr)
        return 16;
    // An engine linked to no card has no mode either: a renderer kept past the unlinking may
    // still draw the rest of a frame.
    const VemoVideoMode* mode = nullptr;
    try {
        mode = render_target->renderer->video_engine->get_current_video_mode();
    } catch (const VemoError& error) {
        if (error.error_id != vrx_Err_NoVideoCardLinked) throw;
    }
    return (mode != nullptr && mode->depth == 32) ? 32 : 16;
}

VemoVRXCanvas* VemoVRXCanvas::find_or_make(VemoEngine* target, VemoCanvas* canvas, VemoULong lookup_mask,
                                           VemoULong requested_types) {
    auto* found =
        dynamic_cast<VemoVRXCanvas*>(canvas->find_implementation(target, lookup_mask, nullptr, true));
    if (found == nullptr)
        return new VemoVRXCanvas(target, canvas, requested_types);  // owned by canvas and target
    found->update_if_modified();
    return found;
}

void VemoVRXCanvas::update_if_modified() {
    if (!modified) return;
    create_texture(false, slave_type);
    modified = false;
}

VemoVRXCanvasText* VemoVRXCanvas::record(VemoLong k) const {
    if (texture_records == nullptr || k < 0 || k >= block_count) return nullptr;
    return &texture_records[k];
}

void VemoVRXCanvas::check_texture_size(VemoLong& w, VemoLong& h) {
    for (VemoLong* side : {&w, &h}) {
        VemoLong v = *side;
        if (v > 256) v = 256;
        if (v <= 0) {
            *side = v < 0 ? 0 : v;
            continue;
        }
        VemoLong p = VemoLong(std::bit_floor(uint32_t(v)));
        if (p != v) p *= 2;
        if (p > 256) p = 256;
        *side = p;
    }
}

void VemoVRXCanvas::prepare_depth() {
    const VemoULong v = get_canvas()->internal_pixel_format;
    if (v == 0xFFFFFFFFu || v == 0)
        texture_format = vrx_VRXTexture_ARGB;
    else if (v == 0xEFFFFFFFu || v == 0xDFFFFFFFu || v == 0xCFFFFFFFu)
        texture_format = screen_depth == 16 ? vrx_VRXTexture_A1555 : vrx_VRXTexture_ARGB;
    else if ((v & 7u) != 0)
        texture_format = vrx_VRXTexture_A1555;
    else
        texture_format = vrx_VRXTexture_ARGB;
}

void VemoVRXCanvas::create_texture_block(VemoVRXCanvasText* rec, int16_t w, int16_t h) {
    const std::size_t count = std::size_t(w > 0 ? w : 0) * std::size_t(h > 0 ? h : 0);
    const bool sixteen = texture_format == vrx_VRXTexture_A1555;
    const std::ptrdiff_t k = rec - texture_records;
    // A record of this slave keeps its storage beside it; any other record gets storage that
    // the slave keeps until it dies.
    Block fresh;
    Block* block =
        (texture_records != nullptr && k >= 0 && k < block_count) ? &blocks_[std::size_t(k)] : &fresh;
    block->halves.reset();
    block->words.reset();
    if (sixteen) {
        block->halves = std::make_unique<uint16_t[]>(count);  // zeroed: partial tiles show past the edge
        rec->texels = reinterpret_cast<uint8_t*>(block->halves.get());
    } else {
        block->words = std::make_unique<uint32_t[]>(count);
        rec->texels = reinterpret_cast<uint8_t*>(block->words.get());
    }
    block->bytes = count * (sixteen ? 2 : 4);
    if (block == &fresh) blocks_.push_back(std::move(fresh));
    prepare_vrxtext(rec, w, h, VemoLong(w) * (sixteen ? 2 : 4));
}

void VemoVRXCanvas::prepare_vrxtext(VemoVRXCanvasText* rec, int16_t w, int16_t h, VemoLong row_bytes) const {
    rec->row_shift = highest_bit(uint32_t(row_bytes > 0 ? row_bytes : 0));
    rec->width_mask = uint16_t(0xFFFFu >> (16 - highest_bit(uint32_t(w > 0 ? w : 0))));
    rec->height_mask = uint16_t(0xFFFFu >> (16 - highest_bit(uint32_t(h > 0 ? h : 0))));
    rec->width = float(w);
    rec->height = float(h);
    rec->is_16bit = texture_format == vrx_VRXTexture_A1555;
}

void VemoVRXCanvas::flip_alpha(uint8_t* texels, int16_t w, int16_t h) {
    if (w <= 0 || h <= 0) return;
    const std::size_t count = std::size_t(w) * std::size_t(h);
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* p = texels + i * 4;
        const uint32_t word =
            uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
        std::memcpy(p, &word, 4);
    }
}

void VemoVRXCanvas::release_blocks() {
    texture_records = nullptr;
    records_.reset();
    blocks_.clear();
    block_count = 0;
}

void VemoVRXCanvas::make_records(VemoLong count) {
    release_blocks();
    if (count <= 0) return;
    records_ = std::make_unique<VemoVRXCanvasText[]>(std::size_t(count));
    blocks_.resize(std::size_t(count));
    texture_records = records_.get();
    block_count = count;
}

bool VemoVRXCanvas::blocks_match(VemoLong across, VemoLong down, VemoLong w, VemoLong h, VemoLong last_w,
                                 VemoLong last_h) const {
    if (texture_records == nullptr || block_count != across * down) return false;
    const bool sixteen = texture_format == vrx_VRXTexture_A1555;
    for (VemoLong r = 0; r < down; ++r) {
        for (VemoLong c = 0; c < across; ++c) {
            const VemoVRXCanvasText& rec = texture_records[r * across + c];
            if (rec.width != float(c == across - 1 ? last_w : w) ||
                rec.height != float(r == down - 1 ? last_h : h) || rec.is_16bit != sixteen ||
                rec.texels == nullptr)
                return false;
        }
    }
    return true;
}

VemoULong* VemoVRXCanvas::word_texels(VemoVRXCanvasText* rec) {
    // The block's storage is an array of uint32_t: this gives that array back.
    return reinterpret_cast<VemoULong*>(rec->texels);
}

void VemoVRXCanvas::store_pixels(VemoVRXCanvasText* rec, VemoULong* pixels, VemoLong count,
                                 bool alpha_first) const {
    if (count <= 0) return;
    if (rec->is_16bit) {
        auto* out = reinterpret_cast<uint16_t*>(rec->texels);
        if (!alpha_first) {
            VemoBlitter::remap_to_A1555(pixels, out, count);
            return;
        }
        for (VemoLong i = 0; i < count; ++i) {
            uint8_t b[4];
            std::memcpy(b, pixels + i, 4);
            out[i] = a1555_from_word(word_from_alpha_first(b));
        }
        return;
    }
    // 32-bit texels: the pixels are the block's own texels, turned into words in place.
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    if (!alpha_first) {
        flip_alpha(bytes, int16_t(rec->width), int16_t(rec->height));
        return;
    }
    for (VemoLong i = 0; i < count; ++i) {
        const uint32_t word = word_from_alpha_first(bytes + i * 4);
        std::memcpy(bytes + i * 4, &word, 4);
    }
}

void VemoVRXCanvas::create_texture(bool make, VemoULong requested_types) {
    VemoCanvas* canvas = get_canvas();
    const VemoLong w = canvas->width;
    const VemoLong h = canvas->height;
    prepare_depth();
    if (w <= 0 || h <= 0) {
        // No pixels, no texture; type 4 lets both kinds of user find the slave.
        release_blocks();
        slave_type = vrx_VRXCanvas_Exact;
        return;
    }
    VemoLong tw = w;
    VemoLong th = h;
    check_texture_size(tw, th);
    const bool exact = tw == w && th == h;
    if (!exact && (requested_types & vrx_VRXCanvas_Tiles) != 0) {
        create_subimage(canvas, w, h, make, tw, th);
        return;
    }
    slave_type = exact ? vrx_VRXCanvas_Exact : vrx_VRXCanvas_Resampled;
    tiles_across = tiles_down = 0;
    if (!make && !blocks_match(1, 1, tw, th, tw, th)) make = true;
    if (make) {
        make_records(1);
        create_texture_block(&texture_records[0], int16_t(tw), int16_t(th));
    }
    VemoVRXCanvasText* rec = &texture_records[0];
    const bool alpha_first = (canvas->flags & vrc_CanvasARGB) != 0;
    const bool sixteen = rec->is_16bit;
    VemoDrawLock lock(*canvas, lock_read);
    std::unique_ptr<VemoULong[]> scratch;
    VemoULong* target =
        sixteen ? (scratch = std::make_unique<VemoULong[]>(std::size_t(tw * th))).get() : word_texels(rec);
    if (exact) {
        VemoBlitter::draw_full(canvas->pixels, w, h, target, tw, th, 0, 0, vrx_BlendFunc_One,
                               vrx_BlendFunc_Zero, VemoBlitter::all_channels);
    } else {
        VemoRect src{0, 0, w, h};
        VemoRect dst{0, 0, tw, th};
        VemoBlitter::draw(canvas->pixels, w, h, target, tw, th, &src, &dst, vrx_BlendFunc_One,
                          vrx_BlendFunc_Zero, VemoBlitter::all_channels);
    }
    store_pixels(rec, target, tw * th, alpha_first);
    lock.release();
}

void VemoVRXCanvas::create_subimage(VemoCanvas* canvas, VemoLong w, VemoLong h, bool make, VemoLong tw,
                                    VemoLong th) {
    slave_type = vrx_VRXCanvas_Tiles;
    const VemoLong tile_w = tw > w ? tw / 2 : tw;
    const VemoLong tile_h = th > h ? th / 2 : th;
    tile_shift_x = highest_bit(uint32_t(tile_w));
    tile_shift_y = highest_bit(uint32_t(tile_h));
    tile_mask_x = tile_w - 1;
    tile_mask_y = tile_h - 1;
    tile_width = float(tile_w);
    tile_height = float(tile_h);
    tiles_across = (w >> tile_shift_x) + ((w & tile_mask_x) != 0 ? 1 : 0);
    tiles_down = (h >> tile_shift_y) + ((h & tile_mask_y) != 0 ? 1 : 0);

    const VemoLong rem_x = w & tile_mask_x;
    const VemoLong rem_y = h & tile_mask_y;
    const VemoLong last_w = rem_x != 0 ? round_up_pow2(rem_x) : tile_w;
    const VemoLong last_h = rem_y != 0 ? round_up_pow2(rem_y) : tile_h;
    // A remainder that is itself a power of two fills its block exactly, like a whole tile: the
    // surface then stops short of the block's far edge as it does for every full tile.
    last_column_fraction = rem_x != 0 && rem_x != last_w ? float(rem_x) / float(last_w) : fills_whole_block;
    last_row_fraction = rem_y != 0 && rem_y != last_h ? float(rem_y) / float(last_h) : fills_whole_block;

    if (!make && !blocks_match(tiles_across, tiles_down, tile_w, tile_h, last_w, last_h)) make = true;
    if (make) make_records(tiles_across * tiles_down);

    const bool alpha_first = (canvas->flags & vrc_CanvasARGB) != 0;
    VemoDrawLock lock(*canvas, lock_read);
    std::unique_ptr<VemoULong[]> scratch;
    for (VemoLong r = 0; r < tiles_down; ++r) {
        for (VemoLong c = 0; c < tiles_across; ++c) {
            const VemoLong bw = c == tiles_across - 1 ? last_w : tile_w;
            const VemoLong bh = r == tiles_down - 1 ? last_h : tile_h;
            VemoVRXCanvasText* rec = &texture_records[r * tiles_across + c];
            if (make) create_texture_block(rec, int16_t(bw), int16_t(bh));
            VemoULong* target = word_texels(rec);
            if (rec->is_16bit) {
                // Zeroed each time: the part past the canvas's edge is never drawn.
                scratch = std::make_unique<VemoULong[]>(std::size_t(bw * bh));
                target = scratch.get();
            }
            VemoRect src{c << tile_shift_x, r << tile_shift_y, (c << tile_shift_x) + bw,
                         (r << tile_shift_y) + bh};
            VemoBlitter::draw(canvas->pixels, w, h, target, bw, bh, &src, 0, 0, vrx_BlendFunc_One,
                              vrx_BlendFunc_Zero, VemoBlitter::all_channels);
            store_pixels(rec, target, bw * bh, alpha_first);
        }
    }
    lock.release();
}
