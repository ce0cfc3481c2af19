// VemoGLCanvas: the OpenGL texture of a canvas for one OpenGL render target. It holds one
// texture (a rectangle texture of the exact size, an exact power-of-two texture, or a resampled
// power-of-two copy) or a grid of power-of-two tiles, with mipmaps built here when the canvas's
// minifying filter asks for them, and uploads the pixels again when the canvas changed.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoCanvasSlave.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Renderers/VemoGLTileGrid.h"

class VemoCanvas;
class VemoGLRenderTarget;

// The upload modes, which are also the slave's type key (ports look slaves up by any bit).
enum vrx_GLCanvasMode : uint32_t {
    vrx_GLCanvas_None = 0,       // no texture: the canvas has no pixels
    vrx_GLCanvas_Resampled = 1,  // one power-of-two texture of the canvas drawn scaled
    vrx_GLCanvas_Tiles = 2,      // a grid of power-of-two tiles
    vrx_GLCanvas_Exact = 4,      // one texture; the canvas's sides are powers of two
    vrx_GLCanvas_Rectangle = 8,  // one rectangle texture of the canvas's size
};

class VemoGLCanvas : public VemoCanvasSlave {
public:
    // Creation flags, as the port passes them: bound as an ordinary 2D texture (never a
    // rectangle texture, which no 2D binding can use), and tiles allowed.
    static constexpr VemoULong flag_2d_only = 1;
    static constexpr VemoULong flag_allow_tiles = 2;

    // Uploads the canvas. When the upload raises, nothing of it is left: no OpenGL names and no
    // slave on the canvas or the target. A canvas without pixels (a side of 0 or less) gets no
    // texture and type 0.
    VemoGLCanvas(VemoGLRenderTarget* target, VemoCanvas* canvas, VemoULong flags);
    // Deletes the textures and the compiled list in the target's context; never raises.
    ~VemoGLCanvas() override;

    // The canvas changed (every unlock): the next use uploads again.
    void master_modified() override;
    VemoLong get_approximate_size() override;

    // What a port does before it uses the slave: uploads again when the canvas changed since
    // the last upload, with the slave's own mode as the flags.
    void update_if_modified();

    // Uploads the canvas, inside the target's context bracket. first: make the texture names
    // and their images; otherwise replace the images of the names made before. flags: the
    // creation flags on the first upload, the slave's mode afterwards. A canvas whose size is
    // no longer that of the first upload gets new textures, made as on the first upload.
    virtual void create_texture(bool first, VemoULong flags);
    // The tile grid of a w x h canvas over textures of at most tw x th.
    virtual void create_subimage(VemoCanvas* canvas, VemoLong w, VemoLong h, bool first, VemoLong tw, VemoLong th);
    virtual void create_rect_texture(VemoCanvas* canvas, VemoLong w, VemoLong h, bool first);

    // For callers that cache their drawing of the texture: true (a new display list is open,
    // the caller draws and calls end_compile) when there is no list yet or any of the values
    // differs from those it was compiled with.
    bool start_compile_if_required(float x, float y, float z, float w, float h, const VemoFARGBColor& colour);
    void end_compile();

    // The OpenGL internal format for a canvas's internal pixel format; sixteen_bit: the
    // renderer's current video mode is 16 bits deep.
    static GLint find_internal_format(VemoULong canvas_format, bool sixteen_bit);
    // Whether a canvas may go up as a rectangle texture of its own size under these creation
    // flags: it asks for one (canvas flag 2), the target has the extension, the flags are not
    // those of an ordinary texture and the canvas's minifying filter wants no mipmaps.
    static bool rectangle_allowed_for(const VemoCanvas* canvas, const VemoGLRenderTarget* target, VemoULong flags);
    // The upload mode of a w x h canvas (both above 0) whose power-of-two texture size is
    // (w2, h2); rectangle: a rectangle texture is allowed and w x h fits the largest texture.
    static vrx_GLCanvasMode choose_mode(VemoLong w, VemoLong h, VemoLong w2, VemoLong h2, bool rectangle,
                                        VemoULong flags);

    GLuint texture_name = 0;  // modes 1, 4 and 8
    GLint internal_format = GL_RGBA;
    std::vector<GLuint> tile_names;  // mode 2: row by row from the top, left to right
    // GL_BGRA with GL_UNSIGNED_INT_8_8_8_8 for alpha-first canvases on this little-endian host,
    // else GL_RGBA with GL_UNSIGNED_BYTE; read from the canvas at every upload.
    GLenum source_format = GL_RGBA;
    GLenum source_type = GL_UNSIGNED_BYTE;
    VemoGLRenderTarget* target;
    VemoLong texture_count = 0;
    VemoLong texture_width = 0;  // of the one texture (modes 1, 4 and 8)
    VemoLong texture_height = 0;
    VemoGLTileGrid grid;  // mode 2
    bool re_upload = false;
    bool low_priority = false;
    bool rectangle_allowed = false;

    // The compiled list and the values it was compiled with.
    GLuint compiled_list = 0;
    float compiled_key[9] = {};

    // The filters the port last gave the rectangle texture.
    bool rect_params_set = false;
    VemoLong rect_min_filter = 0;
    VemoLong rect_mag_filter = 0;

    VemoULong creation_flags;
    // The canvas size and mipmapping of the images the names hold.
    VemoLong uploaded_width = 0;
    VemoLong uploaded_height = 0;
    bool uploaded_mipmaps = false;
    // The power-of-two size the target allowed at the first upload.
    VemoLong fitted_width = 0;
    VemoLong fitted_height = 0;
    // Uploads done, the first one included.
    int32_t upload_count = 0;

private:
    void upload_exact(VemoCanvas* canvas, VemoLong w, VemoLong h, bool first);
    void upload_resampled(VemoCanvas* canvas, VemoLong w2, VemoLong h2, bool first);
    // Sends level 0 of the bound texture and, with mipmaps, every smaller level down to 1 x 1,
    // built from a copy of the pixels (row pixels apart).
    void upload_levels(GLenum gl_target, const VemoULong* pixels, VemoLong row, VemoLong w, VemoLong h, bool first,
                       bool mipmaps);
    void bind_with_priority(GLuint name, bool first);
    void release_names();
};
