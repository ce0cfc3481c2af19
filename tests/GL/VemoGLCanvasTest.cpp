// The OpenGL canvas texture on the test window's context: every mode's textures read back with
// glGetTexImage against pixels computed here from the canvas, the mipmap levels, the byte
// orders, re-uploads and the textures' lifetime.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoCanvasSlave.h"
#include "Graphics/Renderers/VemoGLCanvas.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "GL/GLTestTools.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

// Sets the static max_texture_size_cap for one scope and sets it back to 0 when the scope ends, so
// a case or test that stops early leaves no cap behind for the next one.
struct TextureCap {
    explicit TextureCap(VemoLong cap) { VemoGLRenderTarget::max_texture_size_cap = cap; }
    ~TextureCap() { VemoGLRenderTarget::max_texture_size_cap = 0; }
};

// One level of a texture as OpenGL reports it: the level's width and height, and its pixels at
// four bytes each.
struct TexImage {
    GLint width = 0;
    GLint height = 0;
    Bytes bytes;
};

// Binds the texture and leaves it bound, and leaves the pack state changed. A level that was never
// defined reports width 0, so it comes back with an empty buffer and no read is made.
TexImage read_texture(GLenum target, GLuint name, GLint level, GLenum format = GL_RGBA,
                      GLenum type = GL_UNSIGNED_BYTE) {
    TexImage t;
    glBindTexture(target, name);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &t.height);
    // Bytes that glGetTexImage does not write keep this fill value, so a read that comes up short
    // fails the comparison instead of matching zeros.
    t.bytes.assign(size_t(t.width) * size_t(t.height) * 4, 0xCD);
    // Rows are read back to back at width * 4 bytes whatever earlier code set, so the buffer lines
    // up with the images built by crop_clamped and next_level.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (!t.bytes.empty()) glGetTexImage(target, level, format, type, t.bytes.data());
    return t;
}

// The w x h image of 4-byte pixels at (x0, y0) of src (src_w wide), each coordinate held to
// the last column and row of the source: the edge repeated outside it.
Bytes crop_clamped(const Bytes& src, VemoLong src_w, VemoLong src_h, VemoLong x0, VemoLong y0, VemoLong w, VemoLong h) {
    Bytes out(size_t(w) * size_t(h) * 4);
    for (VemoLong y = 0; y < h; ++y)
        for (VemoLong x = 0; x < w; ++x) {
            // Example: the last column of 600 x 300 tiles starts at x0 = 512 in a texture 128
            // wide, so columns 88 to 127 all read source column 599.
            const VemoLong sx = std::min(x0 + x, src_w - 1), sy = std::min(y0 + y, src_h - 1);
            std::memcpy(&out[(size_t(y) * size_t(w) + size_t(x)) * 4], &src[(size_t(sy) * size_t(src_w) + size_t(sx)) * 4], 4);
        }
    return out;
}

// The next mipmap level of a w x h image: pairs across each row averaged, then pairs of rows,
// each byte on its own, truncating.
Bytes next_level(const Bytes& src, VemoLong& w, VemoLong& h) {
    // A side already at 1 stays 1. For a 4 x 1 image nw is 2 and nh is 1, and the row pass then
    // averages each row with itself, leaving it as it was.
    const VemoLong nw = std::max<VemoLong>(w / 2, 1), nh = std::max<VemoLong>(h / 2, 1);
    Bytes rows(size_t(nw) * size_t(h) * 4);
    for (VemoLong y = 0; y < h; ++y)
        for (VemoLong x = 0; x < nw; ++x)
            for (int k = 0; k < 4; ++k) {
                // With w of 1 there is only x = 0, and a and b name the same pixel, so that column
                // is copied through unchanged.
                const size_t a = (size_t(y) * size_t(w) + size_t(w > 1 ? 2 * x : x)) * 4 + size_t(k);
                const size_t b = (size_t(y) * size_t(w) + size_t(w > 1 ? 2 * x + 1 : x)) * 4 + size_t(k);
                // The shift truncates. For the 2 x 2 example {{0, 255}, {10, 20}}, the rows give
                // (0 + 255) >> 1 = 127 and (10 + 20) >> 1 = 15, and the column pass gives (127 +
                // 15) >> 1 = 71.
                rows[(size_t(y) * size_t(nw) + size_t(x)) * 4 + size_t(k)] = uint8_t((src[a] + src[b]) >> 1);
            }
    Bytes out(size_t(nw) * size_t(nh) * 4);
    for (VemoLong y = 0; y < nh; ++y)
        for (VemoLong x = 0; x < nw; ++x)
            for (int k = 0; k < 4; ++k) {
                const size_t a = (size_t(h > 1 ? 2 * y : y) * size_t(nw) + size_t(x)) * 4 + size_t(k);
                const size_t b = (size_t(h > 1 ? 2 * y + 1 : y) * size_t(nw) + size_t(x)) * 4 + size_t(k);
                out[(size_t(y) * size_t(nw) + size_t(x)) * 4 + size_t(k)] = uint8_t((rows[a] + rows[b]) >> 1);
            }
    // The sizes are written back through the references, so the caller's loop checks the next
    // level against the halved size.
    w = nw;
    h = nh;
    return out;
}

// Checks level 0 of a texture against the expected image and, with mipmaps, every level down
// to 1 x 1 and no level beyond.
void expect_levels(GLenum target, GLuint name, Bytes expected, VemoLong w, VemoLong h, bool mipmaps) {
    for (GLint level = 0;; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const TexImage t = read_texture(target, name, level);
        // A size mismatch ends this helper before the bytes are compared, because the expected
        // buffer would not have the length of the read.
        ASSERT_EQ(t.width, w);
        ASSERT_EQ(t.height, h);
        EXPECT_TRUE(t.bytes == expected);
        if (!mipmaps || (w == 1 && h == 1)) {
            // Rectangle textures have no level beyond 0 to ask about.
            if (target != GL_TEXTURE_RECTANGLE_ARB) {
                // A level past the last one must report width 0, which shows the texture defines
                // no extra level.
                EXPECT_EQ(read_texture(target, name, level + 1).width, 0);
            }
            return;
        }
        // The slave's mipmaps must equal this truncating two-by-two average byte for byte at every
        // level.
        expected = next_level(expected, w, h);
    }
}

// Every texture of the slave against the canvas it was made from.
void expect_slave_holds_canvas(VemoGLCanvas& slave, VemoCanvas& canvas) {
    const Bytes memory = memory_of(canvas);
    // A min_filter of 2 or more is taken to mean a mipmapped filter, so every level is checked.
    // The tables here use 1 for no mipmaps and 2 to 5 for mipmaps.
    const bool mipmaps = canvas.min_filter >= 2;
    switch (slave.slave_type) {
        case vrx_GLCanvas_Exact:
            expect_levels(GL_TEXTURE_2D, slave.texture_name, memory, canvas.width, canvas.height, mipmaps);
            break;
        case vrx_GLCanvas_Rectangle:
            // A rectangle texture is always checked at level 0 only.
            expect_levels(GL_TEXTURE_RECTANGLE_ARB, slave.texture_name, memory, canvas.width, canvas.height, false);
            break;
        case vrx_GLCanvas_Resampled: {
            VemoCanvas scaled;
            // The flags are copied first so the scaled canvas has the same pixel layout. The
            // texture must then equal the image that create makes at the texture's size from the
            // source canvas.
            scaled.flags = canvas.flags;
            scaled.create(slave.texture_width, slave.texture_height, &canvas);
            expect_levels(GL_TEXTURE_2D, slave.texture_name, memory_of(scaled), slave.texture_width,
                          slave.texture_height, mipmaps);
            break;
        }
        case vrx_GLCanvas_Tiles: {
            const VemoGLTileGrid& g = slave.grid;
            // There is one texture name per tile, stored row by row, so tile (i, j) sits at index
            // j * tiles_across + i.
            ASSERT_EQ(slave.tile_names.size(), size_t(g.tile_count()));
            for (VemoLong j = 0; j < g.tiles_down; ++j)
                for (VemoLong i = 0; i < g.tiles_across; ++i) {
                    SCOPED_TRACE(testing::Message() << "tile " << i << ", " << j);
                    // A column's or row's texture size can differ from tile_width or tile_height.
                    // The last column of a 600-wide canvas holds 88 pixels in a 128-wide texture,
                    // and the part past the canvas repeats the edge.
                    const VemoLong tw = g.texture_width(i), th = g.texture_height(j);
                    expect_levels(GL_TEXTURE_2D, slave.tile_names[size_t(j * g.tiles_across + i)],
                                  crop_clamped(memory, canvas.width, canvas.height, i * g.tile_width,
                                               j * g.tile_height, tw, th),
                                  tw, th, mipmaps);
                }
            break;
        }
        default:
            ADD_FAILURE() << "no texture";
    }
}

class VemoGLCanvasTest : public VemoGLWindowFixture {
protected:
    void SetUp() override {
        VemoGLWindowFixture::SetUp();
        // Without the fixture's context there is nothing to upload to, so the test stops here.
        if (HasFatalFailure()) return;
        target = std::make_unique<VemoGLRenderTarget>();
        // The target is prepared before any slave is made. The rectangle cases in the tables need
        // rectangle texture support, so its absence fails every test.
        target->prepare_first_render();
        ASSERT_TRUE(target->rectangle_textures);
    }
    void TearDown() override {
        // The target and the slaves it holds go first, before the fixture's own teardown runs.
        target.reset();
        VemoGLWindowFixture::TearDown();
    }

    std::unique_ptr<VemoGLRenderTarget> target;
};

// One row of the mode table. cap goes to TextureCap, the tile fields are checked only for
// vrx_GLCanvas_Tiles, and tex_w and tex_h are checked only for the one-texture modes.
struct ModeCase {
    const char* name;
    VemoLong w, h;
    VemoULong canvas_flags;
    VemoLong min_filter;
    VemoLong sub;  // both sides; -1 none
    VemoULong creation_flags;
    VemoLong cap;
    vrx_GLCanvasMode mode;
    VemoLong across, down, tile_w, tile_h;  // tiles only
    float fraction_x, fraction_y;
    VemoLong tex_w, tex_h;  // one texture only
};

TEST_F(VemoGLCanvasTest, ModeTable) {
    // Worked sizes for these rows. 600 x 300 with cap 1024 in tiles gives 512 + 88 across and 256
    // + 44 down, hence fractions 88/128 and 44/64. Subdivision 256 splits the width into 256, 256
    // and 88. 22 x 11 gives 16 + 6 and 8 + 3, so 6/8 and 3/4 are both 0.75. Resampled rows go to
    // 1024 x 512 and 32 x 16.
    const ModeCase cases[] = {
        {"512 x 512, filters 1", 512, 512, 0, 1, -1, 2, 2048, vrx_GLCanvas_Exact, 0, 0, 0, 0, 0, 0, 512, 512},
        {"600 x 300, flags 2", 600, 300, 0, 1, -1, 2, 1024, vrx_GLCanvas_Tiles, 2, 2, 512, 256, 88.0f / 128.0f,
         44.0f / 64.0f, 0, 0},
        {"600 x 300, flags 5", 600, 300, 0, 1, -1, 5, 1024, vrx_GLCanvas_Resampled, 0, 0, 0, 0, 0, 0, 1024, 512},
        {"subdivision 256", 600, 300, 0, 1, 256, 2, 1024, vrx_GLCanvas_Tiles, 3, 2, 256, 256, 88.0f / 128.0f,
         44.0f / 64.0f, 0, 0},
        {"rectangle", 600, 300, vrc_CanvasAllowRectTexture, 1, -1, 2, 1024, vrx_GLCanvas_Rectangle, 0, 0, 0, 0, 0, 0,
         600, 300},
        {"rectangle beyond the cap", 600, 300, vrc_CanvasAllowRectTexture, 0, -1, 2, 256, vrx_GLCanvas_Tiles, 3, 2,
         256, 256, 88.0f / 128.0f, 44.0f / 64.0f, 0, 0},
        {"rectangle asked by an ordinary texture", 600, 300, vrc_CanvasAllowRectTexture, 1, -1, 5, 1024,
         vrx_GLCanvas_Resampled, 0, 0, 0, 0, 0, 0, 1024, 512},
        {"rectangle asked with mipmaps", 600, 300, vrc_CanvasAllowRectTexture, 2, -1, 2, 1024, vrx_GLCanvas_Tiles, 2,
         2, 512, 256, 88.0f / 128.0f, 44.0f / 64.0f, 0, 0},
        {"mipmapped tiles", 22, 11, 0, 5, -1, 2, 1024, vrx_GLCanvas_Tiles, 2, 2, 16, 8, 0.75f, 0.75f, 0, 0},
        {"mipmapped resample", 24, 12, 0, 4, -1, 5, 1024, vrx_GLCanvas_Resampled, 0, 0, 0, 0, 0, 0, 32, 16},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cap is set fresh for each row and cleared at the end of each iteration.
        TextureCap cap(c.cap);
        VemoCanvas canvas;
        canvas.flags = c.canvas_flags;
        canvas.min_filter = c.min_filter;
        canvas.mag_filter = 1;
        canvas.subdivision_x = canvas.subdivision_y = c.sub;
        fill_canvas(canvas, c.w, c.h);
        // An unpack alignment other than 4 is set before creation, so the check after it shows the
        // uploads restore whatever the caller had.
        GLint alignment = 8;
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        auto* slave = new VemoGLCanvas(target.get(), &canvas, c.creation_flags);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // A wrong mode ends the whole test, since the checks below depend on the mode's fields.
        ASSERT_EQ(slave->slave_type, uint32_t(c.mode));
        EXPECT_FALSE(slave->re_upload);
        EXPECT_EQ(slave->upload_count, 1);
        // The new slave must already be registered with its canvas under its own mode.
        EXPECT_EQ(canvas.find_implementation(target.get(), c.mode, nullptr, false), slave);
        if (c.mode == vrx_GLCanvas_Tiles) {
            EXPECT_EQ(slave->grid.tiles_across, c.across);
            EXPECT_EQ(slave->grid.tiles_down, c.down);
            EXPECT_EQ(slave->grid.tile_width, c.tile_w);
            EXPECT_EQ(slave->grid.tile_height, c.tile_h);
            EXPECT_EQ(slave->grid.last_column_fraction, c.fraction_x);
            EXPECT_EQ(slave->grid.last_row_fraction, c.fraction_y);
            EXPECT_EQ(slave->texture_count, c.across * c.down);
            // In tile mode the single texture name stays 0, and only tile_names hold textures.
            EXPECT_EQ(slave->texture_name, 0u);
        } else {
            EXPECT_EQ(slave->texture_count, 1);
            EXPECT_EQ(slave->texture_width, c.tex_w);
            EXPECT_EQ(slave->texture_height, c.tex_h);
            EXPECT_TRUE(slave->tile_names.empty());
        }
        expect_slave_holds_canvas(*slave, canvas);
        // The uploads leave the unpack state as a caller expects it.
        GLint row_length = -1, after = 0;
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &after);
        EXPECT_EQ(row_length, 0);
        EXPECT_EQ(after, alignment);
        // The unpack alignment goes back to OpenGL's default of 4 before the next row.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        delete slave;
        // Deleting the slave must also take it off the canvas's slave list.
        EXPECT_TRUE(canvas.slaves.empty());
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The painting view's tile: one exact texture, sent again by a sub-image after every change,
// and only then.
TEST_F(VemoGLCanvasTest, ExactTextureIsReuploadedOncePerChangeBySubImage) {
    TextureCap cap(2048);
    VemoCanvas canvas;
    canvas.min_filter = canvas.mag_filter = 1;
    fill_canvas(canvas, 512, 512);
    auto* slave = new VemoGLCanvas(target.get(), &canvas, 2);
    ASSERT_EQ(slave->slave_type, uint32_t(vrx_GLCanvas_Exact));
    const GLuint name = slave->texture_name;
    // A sub-image keeps the level's internal format; a new image would set it back to RGBA.
    glBindTexture(GL_TEXTURE_2D, name);
    // The level is redefined with a reduced internal format and no data. The check further down
    // shows whether the re-upload replaced the level or only wrote into it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5_A1, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    // Nothing has been written since creation, so nothing may be sent.
    slave->update_if_modified();
    EXPECT_EQ(slave->upload_count, 1);  // nothing changed

    // A write lock followed by unlock is what marks the canvas modified, and it sets re_upload at
    // once, before any update runs.
    canvas.lock(VemoCanvas::lock_write);
    for (VemoLong y = 100; y < 132; ++y)
        for (VemoLong x = 200; x < 232; ++x) canvas.pixels[y * 512 + x] = VemoULong(x * 65537u + y * 257u);
    canvas.unlock();
    EXPECT_TRUE(slave->re_upload);
    slave->update_if_modified();
    EXPECT_EQ(slave->upload_count, 2);
    EXPECT_FALSE(slave->re_upload);
    slave->update_if_modified();
    EXPECT_EQ(slave->upload_count, 2);
    EXPECT_EQ(slave->texture_name, name);

    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGB5_A1);
    // Read back at a format that holds every byte exactly.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    canvas.lock(VemoCanvas::lock_write);
    canvas.unlock();
    slave->update_if_modified();
    EXPECT_EQ(slave->upload_count, 3);
    expect_slave_holds_canvas(*slave, canvas);

    // Two changes before one use cost one upload.
    canvas.fill(VemoARGBColor{{0x1200, 0x3400, 0x5600}, 0x7800}, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero,
                0xFFFFFFFF);
    canvas.fill_alpha(0x9A, nullptr);
    slave->update_if_modified();
    EXPECT_EQ(slave->upload_count, 4);
    const TexImage t = read_texture(GL_TEXTURE_2D, name, 0);
    // The fill's 16-bit red channel 0x1200 shows up as byte 0x12, and fill_alpha's 0x9A lands in
    // the alpha byte.
    EXPECT_EQ(t.bytes[0], 0x12);
    EXPECT_EQ(t.bytes[3], 0x9A);
    expect_slave_holds_canvas(*slave, canvas);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGLCanvasTest, TilesAndRectangleAreReuploadedInPlace) {
    TextureCap cap(1024);
    // With cap 1024 and creation flags 2, a 600 x 300 canvas becomes tiles without the flag and a
    // rectangle with it, as in the mode table.
    for (VemoULong flags : {VemoULong(0), VemoULong(vrc_CanvasAllowRectTexture)}) {
        SCOPED_TRACE(flags);
        VemoCanvas canvas;
        canvas.flags = flags;
        canvas.min_filter = canvas.mag_filter = 1;
        fill_canvas(canvas, 600, 300);
        VemoGLCanvas slave(target.get(), &canvas, 2);
        // The names are copied before the update, so the comparison below shows the same textures
        // were written in place and none were made again.
        const std::vector<GLuint> tiles = slave.tile_names;
        const GLuint name = slave.texture_name;
        canvas.fill(VemoARGBColor{{0xFF00, 0, 0x8000}, 0xFF00}, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero,
                    0xFFFFFFFF);
        canvas.lock(VemoCanvas::lock_write);
        // The last pixel of the canvas is set on its own to catch an upload that leaves out the
        // bottom-right tile or the clamped edge.
        canvas.pixels[299 * 600 + 599] = 0x01020304;
        canvas.unlock();
        slave.update_if_modified();
        // The fill and the lock together cost a single upload.
        EXPECT_EQ(slave.upload_count, 2);
        EXPECT_EQ(slave.tile_names, tiles);
        EXPECT_EQ(slave.texture_name, name);
        expect_slave_holds_canvas(slave, canvas);
    }
}

TEST_F(VemoGLCanvasTest, MipmapLevelsOfTheExamples) {
    TextureCap cap(2048);
    {
        SCOPED_TRACE("2 x 2");
        VemoCanvas canvas;
        canvas.min_filter = 5;
        fill_canvas(canvas, 2, 2, [](VemoLong x, VemoLong y, int) {
            const uint8_t v[2][2] = {{0, 255}, {10, 20}};
            return v[y][x];
        });
        VemoGLCanvas slave(target.get(), &canvas, 5);
        ASSERT_EQ(slave.slave_type, uint32_t(vrx_GLCanvas_Exact));
        const TexImage one = read_texture(GL_TEXTURE_2D, slave.texture_name, 1);
        ASSERT_EQ(one.width, 1);
        ASSERT_EQ(one.height, 1);
        EXPECT_EQ(one.bytes, Bytes(4, 71));
        expect_slave_holds_canvas(slave, canvas);
    }
    {
        SCOPED_TRACE("4 x 1");
        VemoCanvas canvas;
        canvas.min_filter = 3;
        fill_canvas(canvas, 4, 1);
        VemoGLCanvas slave(target.get(), &canvas, 5);
        std::vector<std::pair<GLint, GLint>> sizes;
        // Level 3 reports width 0 and is dropped, so the list holds exactly the levels that exist.
        for (GLint level = 0; level < 4; ++level) {
            const TexImage t = read_texture(GL_TEXTURE_2D, slave.texture_name, level);
            if (t.width != 0) sizes.emplace_back(t.width, t.height);
        }
        EXPECT_EQ(sizes, (std::vector<std::pair<GLint, GLint>>{{4, 1}, {2, 1}, {1, 1}}));
        expect_slave_holds_canvas(slave, canvas);
        // A re-upload sends every level again.
        canvas.fill(VemoARGBColor{{0x4000, 0x8000, 0xC000}, 0xFF00}, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero,
                    0xFFFFFFFF);
        slave.update_if_modified();
        expect_slave_holds_canvas(slave, canvas);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGLCanvasTest, AlphaFirstCanvasRoundTrips) {
    TextureCap cap(2048);
    for (VemoULong creation : {VemoULong(5), VemoULong(2)}) {
        VemoCanvas canvas;
        canvas.flags = vrc_CanvasARGB;
        canvas.min_filter = canvas.mag_filter = 1;
        // With creation 5, a 16 x 8 canvas gives one exact texture. With creation 2, a 20 x 8
        // canvas gives tiles whose first tile is 16 wide, which the ASSERT below requires.
        fill_canvas(canvas, creation == 5 ? 16 : 20, 8);  // exact, then tiles
        VemoGLCanvas slave(target.get(), &canvas, creation);
        EXPECT_EQ(slave.source_format, GLenum(GL_BGRA));
        EXPECT_EQ(slave.source_type, GLenum(GL_UNSIGNED_INT_8_8_8_8));
        const GLuint name = creation == 5 ? slave.texture_name : slave.tile_names[0];
        // The canvas's A, R, G, B bytes come back in the same form ...
        const Bytes memory = memory_of(canvas);
        // Reading back with the slave's own source format and type must give the canvas bytes
        // unchanged.
        const TexImage same = read_texture(GL_TEXTURE_2D, name, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8);
        const VemoLong w = same.width, h = same.height;
        ASSERT_EQ(w, 16);
        EXPECT_TRUE(same.bytes == crop_clamped(memory, canvas.width, canvas.height, 0, 0, w, h));
        // ... and OpenGL holds them as the colours they are.
        const TexImage rgba = read_texture(GL_TEXTURE_2D, name, 0);
        Bytes expected(rgba.bytes.size());
        const Bytes argb = crop_clamped(memory, canvas.width, canvas.height, 0, 0, w, h);
        // Each canvas pixel's A, R, G, B bytes are moved to R, G, B, A, the order a plain GL_RGBA
        // byte read returns.
        for (size_t p = 0; p < expected.size(); p += 4) {
            expected[p] = argb[p + 1];
            expected[p + 1] = argb[p + 2];
            expected[p + 2] = argb[p + 3];
            expected[p + 3] = argb[p];
        }
        EXPECT_TRUE(rgba.bytes == expected) << "creation flags " << creation;
    }
}

TEST_F(VemoGLCanvasTest, InternalFormats) {
    struct Case {
        VemoULong canvas;
        bool sixteen_bit;
        GLint internal;
    };
    // The table pins find_internal_format for each pair of canvas pixel-format word and 16-bit
    // choice.
    for (const Case& c :
         {Case{0xFFFFFFFF, true, GL_RGBA}, Case{0xEFFFFFFF, true, GL_RGB5_A1}, Case{0xEFFFFFFF, false, GL_RGBA},
          Case{0xDFFFFFFF, true, GL_RGBA4}, Case{0xDFFFFFFF, false, GL_RGBA}, Case{0x30, false, GL_RGBA},
          Case{0x20, false, GL_RGBA4}, Case{0x2C, false, GL_RGBA4}, Case{0x0C, false, GL_RGB},
          Case{0x06, false, GL_RGB5_A1}, Case{0x03, false, GL_RGB5}, Case{0x01, false, GL_RGB5_A1},
          Case{0, false, GL_RGBA}, Case{0x40, true, GL_RGBA}})
        EXPECT_EQ(VemoGLCanvas::find_internal_format(c.canvas, c.sixteen_bit), c.internal)
            << std::hex << c.canvas << " " << c.sixteen_bit;

    VemoCanvas canvas;
    // A real texture made from a canvas with this pixel format must get the same internal format
    // as the table row {0x30, false, GL_RGBA}.
    canvas.set_internal_pixel_format(0x30);
    fill_canvas(canvas, 8, 8);
    VemoGLCanvas slave(target.get(), &canvas, 5);
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, slave.texture_name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA);
}

TEST_F(VemoGLCanvasTest, LowPriorityCanvasesGetPriorityZero) {
    TextureCap cap(1024);
    for (VemoULong flags : {VemoULong(0), VemoULong(vrc_CanvasLowPriority)}) {
        VemoCanvas canvas;
        canvas.flags = flags;
        fill_canvas(canvas, 600, 300);
        // With cap 1024 and flags 2 this canvas is tiled, so the loop below checks every tile's
        // priority.
        VemoGLCanvas slave(target.get(), &canvas, 2);
        EXPECT_EQ(slave.low_priority, flags != 0);
        for (GLuint name : slave.tile_names) {
            GLfloat priority = -1;
            glBindTexture(GL_TEXTURE_2D, name);
            glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
            // A low-priority canvas's tiles get priority 0.0, and the others get 1.0.
            EXPECT_EQ(priority, flags != 0 ? 0.0f : 1.0f);
        }
    }
}

TEST_F(VemoGLCanvasTest, TexturesGoWithTheSlaveAndWithTheTarget) {
    TextureCap cap(1024);
    VemoCanvas exact, tiled;
    fill_canvas(exact, 64, 32);
    fill_canvas(tiled, 600, 300);
    auto* one = new VemoGLCanvas(target.get(), &exact, 5);
    auto* grid = new VemoGLCanvas(target.get(), &tiled, 2);
    const GLuint name = one->texture_name;
    const std::vector<GLuint> tiles = grid->tile_names;
    // A 600 x 300 canvas under cap 1024 splits into 2 x 2 tiles.
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_TRUE(glIsTexture(name));
    for (GLuint t : tiles) EXPECT_TRUE(glIsTexture(t));

    delete one;
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_TRUE(exact.slaves.empty());

    // grid is never deleted here. It is left for the target to delete, and its tiles must go with
    // it.
    target.reset();  // deletes its slaves
    for (GLuint t : tiles) EXPECT_FALSE(glIsTexture(t));
    EXPECT_TRUE(tiled.slaves.empty());
}

// A canvas deleted first takes its slave with it.
TEST_F(VemoGLCanvasTest, CanvasTakesItsTextureAlong) {
    auto canvas = std::make_unique<VemoCanvas>();
    fill_canvas(*canvas, 32, 32);
    auto* slave = new VemoGLCanvas(target.get(), canvas.get(), 5);
    const GLuint name = slave->texture_name;
    EXPECT_EQ(target->implementation_list.size(), 1u);
    // Destroying the canvas must remove the slave from the target's implementation_list as well.
    canvas.reset();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_TRUE(target->implementation_list.empty());
}

// Another slave of the canvas fails when the upload's read lock ends: the texture was made by
// then, and must go with the slave that never came to be.
class FailOnceSlave : public VemoCanvasSlave {
public:
    FailOnceSlave(VemoEngine* e, VemoCanvas* c) : VemoCanvasSlave(e, c) {}
    // The throw happens only once after arming. Disarming first lets every later notification to
    // this slave pass.
    void master_modified() override {
        if (armed) {
            armed = false;
            throw std::runtime_error("refresh failed");
        }
    }
    bool armed = false;
};

TEST_F(VemoGLCanvasTest, FailingFirstUploadLeavesNoSlaveAndNoTexture) {
    VemoCanvas canvas;
    fill_canvas(canvas, 32, 16);
    // The failing slave belongs to a separate target, so target's implementation_list is left to
    // show only what the new VemoGLCanvas did.
    VemoGLRenderTarget other;
    auto* failing = new FailOnceSlave(&other, &canvas);
    GLuint before = 0;
    // The probe name gives a reference point, and the check below covers the fifteen names after
    // it.
    glGenTextures(1, &before);
    failing->armed = true;
    // The VemoGLCanvas constructor must throw the other slave's error out of its first upload.
    EXPECT_THROW(new VemoGLCanvas(target.get(), &canvas, 5), std::runtime_error);
    // Only the failing slave stays on the canvas after the failed construction.
    EXPECT_EQ(canvas.slaves.size(), 1u);
    EXPECT_TRUE(target->implementation_list.empty());
    for (GLuint n = before + 1; n < before + 16; ++n) EXPECT_FALSE(glIsTexture(n)) << n;
    glDeleteTextures(1, &before);

    // The target failing to give a texture size (no current context) leaves nothing either.
    release_current();
    EXPECT_EQ(error_id_of([&] { new VemoGLCanvas(target.get(), &canvas, 5); }), vrx_Err_OSError);
    make_current();
    EXPECT_EQ(canvas.slaves.size(), 1u);
    EXPECT_TRUE(target->implementation_list.empty());
    EXPECT_EQ(target->context_depth, 0);
}

TEST_F(VemoGLCanvasTest, EmptyCanvasGivesNoTexture) {
    // The canvas is never filled, so the slave has nothing to upload.
    VemoCanvas canvas;
    GLuint probe = 0;
    glGenTextures(1, &probe);
    {
        VemoGLCanvas slave(target.get(), &canvas, 2);
        EXPECT_EQ(slave.slave_type, uint32_t(vrx_GLCanvas_None));
        EXPECT_EQ(slave.texture_count, 0);
        EXPECT_EQ(slave.texture_name, 0u);
        EXPECT_TRUE(slave.tile_names.empty());
        EXPECT_EQ(slave.upload_count, 0);
        // Not found by any lookup key.
        EXPECT_EQ(canvas.find_implementation(target.get(), 0xFFFFFFFF, nullptr, true), nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // No texture name after the probe may have been taken by the slave.
        for (GLuint n = probe + 1; n < probe + 8; ++n) EXPECT_FALSE(glIsTexture(n)) << n;
    }
    glDeleteTextures(1, &probe);
}

// The size of a canvas changes only through its create, which deletes the slaves; a canvas
// whose fields changed under its slave still never has a sub-image read past its end.
TEST_F(VemoGLCanvasTest, CanvasOfAnotherSizeGetsANewTexture) {
    TextureCap cap(1024);
    VemoCanvas canvas;
    fill_canvas(canvas, 64, 64);
    VemoGLCanvas slave(target.get(), &canvas, 2);
    ASSERT_EQ(slave.slave_type, uint32_t(vrx_GLCanvas_Exact));
    canvas.lock(VemoCanvas::lock_write);
    // The size fields are changed behind the slave's back, and the update must rebuild the slave
    // instead of sending a 48 x 20 sub-image into the 64 x 64 texture.
    canvas.width = 48;
    canvas.height = 20;
    canvas.unlock();
    slave.update_if_modified();
    EXPECT_EQ(slave.slave_type, uint32_t(vrx_GLCanvas_Tiles));  // the creation flags allow tiles
    EXPECT_EQ(slave.grid.tiles_across, 2);
    EXPECT_EQ(slave.grid.tiles_down, 2);
    expect_slave_holds_canvas(slave, canvas);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGLCanvasTest, CompiledListIsRemadeOnlyWhenItsKeyChanges) {
    VemoCanvas canvas;
    fill_canvas(canvas, 8, 8);
    VemoGLCanvas slave(target.get(), &canvas, 5);
    const VemoFARGBColor white{{1.0f, 1.0f, 1.0f}, 1.0f};
    // A new key starts a compile and returns true, and end_compile must follow before the next
    // call.
    ASSERT_TRUE(slave.start_compile_if_required(1, 2, 3, 4, 5, white));
    slave.end_compile();
    const GLuint list = slave.compiled_list;
    EXPECT_TRUE(glIsList(list));
    // The same arguments and colour give the same key, so no new compile is started.
    EXPECT_FALSE(slave.start_compile_if_required(1, 2, 3, 4, 5, white));
    VemoFARGBColor grey = white;
    grey.green = 0.5f;
    // A change in colour alone is enough to change the key and start a new compile.
    ASSERT_TRUE(slave.start_compile_if_required(1, 2, 3, 4, 5, grey));
    slave.end_compile();
    // The old list is either deleted or reused as the new compiled_list. Only a different name
    // that still exists fails.
    EXPECT_FALSE(glIsList(list) && list != slave.compiled_list);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
