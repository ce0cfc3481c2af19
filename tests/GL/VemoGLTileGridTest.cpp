#include "Graphics/Renderers/VemoGLTileGrid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct GridCase {
    VemoLong w, h, sub_x, sub_y, tw, th;  // tw, th: what the target allowed
    VemoLong tile_w, tile_h, across, down;
    VemoLong last_tex_w, last_tex_h;
    float fraction_x, fraction_y;
};

}  // namespace

TEST(VemoGLTileGrid, Table) {
    const std::vector<GridCase> cases{
        // 600 x 300 on a 1024 limit: 512 x 256 tiles, the last column 88 of 128, the last row 44 of 64.
        {600, 300, -1, -1, 1024, 512, 512, 256, 2, 2, 128, 64, 88.0f / 128.0f, 44.0f / 64.0f},
        // The same canvas with a 256 x 256 subdivision: 3 x 2 tiles of 256.
        {600, 300, 256, 256, 1024, 512, 256, 256, 3, 2, 128, 64, 88.0f / 128.0f, 44.0f / 64.0f},
        // Larger than the largest texture: whole tiles of the largest size, then the rest.
        {3000, 10, -1, -1, 2048, 16, 2048, 8, 2, 2, 1024, 2, 952.0f / 1024.0f, 1.0f},
        // A side that fills whole tiles covers them to 0.9999.
        {512, 300, -1, -1, 512, 512, 512, 256, 1, 2, 512, 64, 0.9999f, 44.0f / 64.0f},
        // A subdivision that is no power of two is used as it is, then rounded down to one.
        {600, 300, 200, -1, 1024, 512, 128, 256, 5, 2, 128, 64, 88.0f / 128.0f, 44.0f / 64.0f},
        // A subdivision beyond the allowed size cannot be honoured; 0 cuts nothing.
        {3000, 300, 4096, 0, 2048, 512, 2048, 256, 2, 2, 1024, 64, 952.0f / 1024.0f, 44.0f / 64.0f},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " sub " << c.sub_x << " x " << c.sub_y);
        VemoLong tw = c.tw, th = c.th;
        VemoGLTileGrid::check_texture_subsize(c.w, c.h, c.sub_x, c.sub_y, tw, th);
        const VemoGLTileGrid g = VemoGLTileGrid::make(c.w, c.h, tw, th);
        EXPECT_EQ(g.tile_width, c.tile_w);
        EXPECT_EQ(g.tile_height, c.tile_h);
        EXPECT_EQ(g.tile_width, VemoLong(1) << g.shift_x);
        EXPECT_EQ(g.mask_x, c.tile_w - 1);
        EXPECT_EQ(g.mask_y, c.tile_h - 1);
        EXPECT_EQ(g.tiles_across, c.across);
        EXPECT_EQ(g.tiles_down, c.down);
        EXPECT_EQ(g.tile_count(), c.across * c.down);
        EXPECT_EQ(g.texture_width(0), c.across > 1 ? c.tile_w : c.last_tex_w);
        EXPECT_EQ(g.texture_width(c.across - 1), c.last_tex_w);
        EXPECT_EQ(g.texture_height(c.down - 1), c.last_tex_h);
        EXPECT_EQ(g.last_column_fraction, c.fraction_x);
        EXPECT_EQ(g.last_row_fraction, c.fraction_y);
        // Every tile texture lies inside the staging image, which holds the canvas.
        EXPECT_EQ(g.staging_width(), (c.across - 1) * c.tile_w + c.last_tex_w);
        EXPECT_GE(g.staging_width(), c.w);
        EXPECT_GE(g.staging_height(), c.h);
    }
}

TEST(VemoGLTileGrid, SubdivisionNarrowsOnlyItsOwnSide) {
    VemoLong tw = 1024, th = 512;
    VemoGLTileGrid::check_texture_subsize(600, 300, 256, -1, tw, th);
    EXPECT_EQ(tw, 256);
    EXPECT_EQ(th, 512);
    tw = 1024, th = 512;
    VemoGLTileGrid::check_texture_subsize(600, 300, 1000, 100, tw, th);
    EXPECT_EQ(tw, 1000);  // min(600, 1000) rounds up to 1024, above the subdivision
    EXPECT_EQ(th, 100);   // min(300, 100) rounds up to 128, above the subdivision
    tw = 64, th = 64;
    VemoGLTileGrid::check_texture_subsize(40, 40, 256, 256, tw, th);
    EXPECT_EQ(tw, 64);
    EXPECT_EQ(th, 64);
}
