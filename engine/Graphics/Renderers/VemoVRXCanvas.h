// VemoVRXCanvas: the software renderer's texture of a canvas: the canvas's pixels as one or
// more power-of-two blocks of 16-bit A1555 or 32-bit ARGB texels, each described by a
// VemoVRXCanvasText record. It belongs to one canvas and one software render target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoCanvasSlave.h"
#include "Graphics/Renderers/VemoVRXCanvasText.h"

class VemoCanvas;
class VemoEngine;

// The slave types, which are also the lookup keys: ports find a slave by any shared bit.
enum vrx_VRXCanvasType : uint32_t {
    vrx_VRXCanvas_Resampled = 1,  // one block, the canvas scaled to power-of-two sides
    vrx_VRXCanvas_Tiles = 2,      // tiles of at most 256 x 256, row by row from the top
    vrx_VRXCanvas_Exact = 4,      // one block of the canvas's own size
};

// The texel formats (the ARGB1555 and ARGB8888 bits of a renderer definition's formats).
enum vrx_VRXTextureFormat : uint32_t {
    vrx_VRXTexture_None = 0,
    vrx_VRXTexture_A1555 = 4,
    vrx_VRXTexture_ARGB = 16,
};

class VemoVRXCanvas : public VemoCanvasSlave {
public:
    // What a user asks for: setting a texture takes one block (exact or resampled), drawing a
    // surface takes the exact block or tiles. Lookup masks and the types to make on a miss.
    static constexpr VemoULong texture_lookup_mask = 5;
    static constexpr VemoULong texture_request = 5;
    static constexpr VemoULong surface_lookup_mask = 6;
    static constexpr VemoULong surface_request = 2;

    // Registers with the canvas and the target (any engine; the software render target in the
    // renderer) and converts the canvas at once. The screen depth comes from the target's
    // renderer's video engine when the target is a render target with one; 16 otherwise.
    // A canvas without pixels (a side of 0 or less) gets no blocks: block count 0, records
    // null, slave type 4 (so both users find it and draw nothing).
    VemoVRXCanvas(VemoEngine* target, VemoCanvas* canvas, VemoULong requested_types);
    // The open frame of the target's port rasterizes its queue first, which may use the texels.
    ~VemoVRXCanvas() override;

    // The canvas may have changed (every unlock): the next user converts it again.
    void master_modified() override;
    VemoLong get_approximate_size() override;

    // Makes (make_records) or refills the blocks of the whole canvas. A refill writes into the
    // blocks made before, which match the canvas's size (a canvas that changes size deletes its
    // slaves); it allocates only the temporary array of a 16-bit conversion.
    virtual void create_texture(bool make_records, VemoULong requested_types);
    // The tiles of a w x h canvas whose texture sides are tw x th.
    virtual void create_subimage(VemoCanvas* canvas, VemoLong w, VemoLong h, bool make_records, VemoLong tw,
                                 VemoLong th);

    // What a user does to get the slave of a canvas under a target: the slave found by any bit
    // of lookup_mask (data word null), converted again when the canvas changed since; else a
    // new one of requested_types. Setting a texture passes texture_lookup_mask and
    // texture_request, drawing a surface surface_lookup_mask and surface_request.
    static VemoVRXCanvas* find_or_make(VemoEngine* target, VemoCanvas* canvas, VemoULong lookup_mask,
                                       VemoULong requested_types);
    // What a user does before it reads a record: converts again when the canvas changed since.
    void update_if_modified();
    // The record of block k (0 first), null when there is no such block.
    VemoVRXCanvasText* record(VemoLong k) const;

    // Each side rounded up to a power of two and limited to 256; 0 stays 0.
    static void check_texture_size(VemoLong& w, VemoLong& h);
    // Chooses the texel format from the canvas's internal pixel format and the screen depth.
    void prepare_depth();
    // Allocates a w x h block of zeroed texels in the texture format and fills its record. The
    // texels belong to the slave; a record not of this slave keeps them until the slave makes
    // its records again or dies.
    void create_texture_block(VemoVRXCanvasText* record, int16_t w, int16_t h);
    // Row shift, masks, float sizes and 16-bit flag of a w x h block with rows of row_bytes.
    void prepare_vrxtext(VemoVRXCanvasText* record, int16_t w, int16_t h, VemoLong row_bytes) const;
    // Turns w x h pixels of bytes R, G, B, A in memory into ARGB word values, in place.
    static void flip_alpha(uint8_t* texels, int16_t w, int16_t h);
    // The screen depth (16 or 32) a target's video mode gives.
    static int16_t screen_depth_of(VemoEngine* target);

    VemoVRXCanvasText* texture_records = nullptr;  // block_count records; null until made
    VemoULong texture_format = vrx_VRXTexture_None;
    int16_t screen_depth = 16;
    VemoLong block_count = 0;
    // Tiles only: record k is the tile of row k / tiles_across, column k % tiles_across.
    VemoLong tiles_across = 0;
    VemoLong tiles_down = 0;
    VemoLong tile_shift_x = 0;
    VemoLong tile_shift_y = 0;
    VemoLong tile_mask_x = 0;
    VemoLong tile_mask_y = 0;
    float tile_width = 0.0f;
    float tile_height = 0.0f;
    // The part of the last column's (row's) block the canvas fills; 0.9999 when it fills it.
    float last_column_fraction = 0.0f;
    float last_row_fraction = 0.0f;
    bool modified = false;

private:
    // The texels of one block, kept in their own word type so readers may address them as
    // 16- or 32-bit words.
    struct Block {
        std::unique_ptr<uint16_t[]> halves;
        std::unique_ptr<uint32_t[]> words;
        std::size_t bytes = 0;
    };

    // Frees every block and record.
    void release_blocks();
    // Whether the blocks made before are those of a grid of `across` x `down` blocks of
    // w x h, the last column last_w wide and the last row last_h high.
    bool blocks_match(VemoLong across, VemoLong down, VemoLong w, VemoLong h, VemoLong last_w,
                      VemoLong last_h) const;
    // Frees what there was and makes count empty records.
    void make_records(VemoLong count);
    // Writes a block's texels from canvas-order pixels (bytes as the canvas stores them).
    void store_pixels(VemoVRXCanvasText* record, VemoULong* pixels, VemoLong count, bool alpha_first) const;
    // The canvas-order pixels of a 32-bit block's own texels, for converting in place.
    static VemoULong* word_texels(VemoVRXCanvasText* record);

    std::unique_ptr<VemoVRXCanvasText[]> records_;
    std::vector<Block> blocks_;  // parallel to the records
};
