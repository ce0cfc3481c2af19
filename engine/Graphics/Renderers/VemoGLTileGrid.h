// VemoGLTileGrid: how an OpenGL canvas texture cuts a canvas that no single power-of-two
// texture holds into power-of-two tiles, and how much of the last column and row of tiles the
// canvas covers.
#pragma once

#include "Core/VemoTypes.h"

struct VemoGLTileGrid {
    // The texture size (tw, th) that the target allowed for a w x h canvas, narrowed by the
    // canvas's subdivision: a side with a subdivision s (above 0; -1 means none) takes the
    // smallest power of two not below min(side, s), or s when that is larger, and never grows
    // beyond the allowed size.
    static void check_texture_subsize(VemoLong w, VemoLong h, VemoLong sub_x, VemoLong sub_y, VemoLong& tw,
                                      VemoLong& th);

    // The grid of a w x h canvas (both above 0) over textures of at most tw x th (powers of two
    // from check_texture_subsize, or any size above 0): each side's tile is the largest power
    // of two not above its texture size, halved first when the canvas is narrower than that.
    static VemoGLTileGrid make(VemoLong w, VemoLong h, VemoLong tw, VemoLong th);

    // The texture width of tile column i: the tile width, except for a last column that the
    // canvas does not fill, which is the smallest power of two holding its remaining columns.
    VemoLong texture_width(VemoLong i) const;
    VemoLong texture_height(VemoLong j) const;
    // The staging image that every tile texture reads whole from: the canvas, widened and
    // heightened to the last tile's texture edge.
    VemoLong staging_width() const { return (tiles_across - 1) * tile_width + texture_width(tiles_across - 1); }
    VemoLong staging_height() const { return (tiles_down - 1) * tile_height + texture_height(tiles_down - 1); }
    VemoLong tile_count() const { return tiles_across * tiles_down; }

    VemoLong width = 0;  // the canvas's
    VemoLong height = 0;
    VemoLong tiles_across = 0;
    VemoLong tiles_down = 0;
    VemoLong shift_x = 0;  // the tile width is 1 << shift_x
    VemoLong shift_y = 0;
    VemoLong mask_x = 0;  // tile size minus 1
    VemoLong mask_y = 0;
    VemoLong tile_width = 0;
    VemoLong tile_height = 0;
    // The part of the last column's (row's) textures that the canvas covers; 0.9999 when it
    // fills whole tiles, so that LINEAR never samples past the last texel into the wrap.
    float last_column_fraction = 0.9999f;
    float last_row_fraction = 0.9999f;
};
