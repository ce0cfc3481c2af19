#include "Graphics/Renderers/VemoGLCanvas.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "Core/VemoError.h"
#include "Engines/VemoVideoEngine.h"
#include "Engines/VemoVideoMode.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "Graphics/Renderers/VemoMipmapGenerator.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderer.h"

namespace {

// Restores the unpack state the uploads change: the row length to 0 and the alignment to what
// it was, whatever happens in between.
class UnpackState {
public:
    UnpackState() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~UnpackState() {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    }
    UnpackState(const UnpackState&) = delete;
    UnpackState& operator=(const UnpackState&) = delete;

private:
    GLint alignment_ = 4;
};

// The target's context made current and its bracket open for a scope.
class TargetContext {
public:
    explicit TargetContext(VemoGLRenderTarget* target) : target_(target) {
        target_->set_context();
        target_->enter_context();
    }
    ~TargetContext() { target_->exit_context(); }
    TargetContext(const TargetContext&) = delete;
    TargetContext& operator=(const TargetContext&) = delete;

private:
    VemoGLRenderTarget* target_;
};

bool wants_mipmaps(const VemoCanvas* canvas) { return canvas->min_filter >= 2; }

// Whether the renderer of the target shows a 16-bit video mode; false without renderer. An
// engine linked to no card shows none: a renderer kept past the unlinking goes on with the
// depth it was made on, as its target's contexts do.
bool sixteen_bit_display(const VemoGLRenderTarget* target) {
    if (target->renderer == nullptr || target->renderer->video_engine == nullptr) return false;
    try {
        const VemoVideoMode* mode = target->renderer->video_engine->get_current_video_mode();
        return mode != nullptr && mode->depth == 16;
    } catch (const VemoError& error) {
        if (error.error_id != vrx_Err_NoVideoCardLinked) throw;
    }
    const auto* gl_renderer = dynamic_cast<const VemoGLRenderer*>(target->renderer);
    return gl_renderer != nullptr && gl_renderer->retarget != nullptr &&
           gl_renderer->retarget->pixel_depth == 16;
}

}  // namespace

VemoGLCanvas::VemoGLCanvas(VemoGLRenderTarget* owner, VemoCanvas* canvas, VemoULong flags)
    : VemoCanvasSlave(owner, canvas), target(owner), creation_flags(flags) {
    internal_format = find_internal_format(canvas->internal_pixel_format, sixteen_bit_display(owner));
    low_priority = (canvas->flags & vrc_CanvasLowPriority) != 0;
    rectangle_allowed = rectangle_allowed_for(canvas, owner, flags);
    try {
        create_texture(true, flags);
    } catch (...) {
        // The base's destructor unlinks the slave; the names made so far go with it.
        try {
            TargetContext context(target);
            release_names();
        } catch (...) {
        }
        throw;
    }
    // The upload's own read lock told this slave that the canvas changed.
    re_upload = false;
}

VemoGLCanvas::~VemoGLCanvas() {
    try {
        TargetContext context(target);
        glFinish();
        if (compiled_list != 0) glDeleteLists(compiled_list, 1);
        compiled_list = 0;
        release_names();
    } catch (...) {
        // Without the target's context the names cannot be deleted in it, and deleting them in
        // another context would delete that context's objects of the same names.
    }
}

void VemoGLCanvas::master_modified() { re_upload = true; }

VemoLong VemoGLCanvas::get_approximate_size() {
    // The driver's copy: level 0 of every texture, a third more with mipmaps.
    int64_t bytes = 0;
    if (slave_type == vrx_GLCanvas_Tiles) {
        bytes = int64_t(grid.staging_width()) * grid.staging_height() * 4;
    } else if (slave_type != vrx_GLCanvas_None) {
        bytes = int64_t(texture_width) * texture_height * 4;
    }
    if (uploaded_mipmaps) bytes += bytes / 3;
    return VemoLong(std::min<int64_t>(bytes, INT32_MAX));
}

void VemoGLCanvas::update_if_modified() {
    if (!re_upload) return;
    create_texture(false, slave_type);
    re_upload = false;
}

GLint VemoGLCanvas::find_internal_format(VemoULong format, bool sixteen_bit) {
    switch (format) {
        case 0xFFFFFFFF:
            return GL_RGBA;
        case 0xEFFFFFFF:
            return sixteen_bit ? GL_RGB5_A1 : GL_RGBA;
        case 0xDFFFFFFF:
            return sixteen_bit ? GL_RGBA4 : GL_RGBA;
        default:
            break;
    }
    if (format & 0x10) return GL_RGBA;
    if (format & 0x20) return GL_RGBA4;
    if (format & 8) return GL_RGB;
    if (format & 4) return GL_RGB5_A1;
    if (format & 2) return GL_RGB5;
    if (format & 1) return GL_RGB5_A1;
    return GL_RGBA;
}

bool VemoGLCanvas::rectangle_allowed_for(const VemoCanvas* canvas, const VemoGLRenderTarget* target,
                                         VemoULong flags) {
    return (canvas->flags & vrc_CanvasAllowRectTexture) != 0 && target->rectangle_textures &&
           (flags & flag_2d_only) == 0 && !wants_mipmaps(canvas);
}

vrx_GLCanvasMode VemoGLCanvas::choose_mode(VemoLong w, VemoLong h, VemoLong w2, VemoLong h2, bool rectangle,
                                           VemoULong flags) {
    if (rectangle) return vrx_GLCanvas_Rectangle;
    if (w2 == w && h2 == h) return vrx_GLCanvas_Exact;
    if (flags & flag_allow_tiles) return vrx_GLCanvas_Tiles;
    return vrx_GLCanvas_Resampled;
}

void VemoGLCanvas::create_texture(bool first, VemoULong flags) {
    TargetContext context(target);
    VemoCanvas* const canvas = get_canvas();
    const bool mipmaps = wants_mipmaps(canvas);
    // The names hold images of the first upload's size and levels: anything else needs new
    // ones, or a sub-image would read past the canvas or into missing levels.
    if (!first && (canvas->width != uploaded_width || canvas->height != uploaded_height ||
                   (slave_type != vrx_GLCanvas_Rectangle && mipmaps != uploaded_mipmaps))) {
        release_names();
        first = true;
        flags = creation_flags;
        rectangle_allowed = rectangle_allowed_for(canvas, target, flags);
    }

    VemoDrawLock read(*canvas, VemoEngineImplementation::lock_read);
    const VemoLong w = canvas->width, h = canvas->height;
    if (w <= 0 || h <= 0 || canvas->pixels == nullptr) {
        // Nothing to upload: no texture, and a type no lookup matches.
        release_names();
        slave_type = vrx_GLCanvas_None;
        uploaded_width = uploaded_height = 0;
        read.release();
        return;
    }
    const bool alpha_first = (canvas->flags & vrc_CanvasARGB) != 0;
    source_format = alpha_first ? GL_BGRA : GL_RGBA;
    source_type = alpha_first ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_BYTE;

    UnpackState unpack;
    // A re-upload meets the size of the first one, so it keeps the first one's choice and
    // asks the driver nothing.
    if (rectangle_allowed && first && (w > target->get_max_texture_size() || h > target->get_max_texture_size()))
        rectangle_allowed = false;  // for good: the canvas outgrew the largest texture
    if (rectangle_allowed) {
        create_rect_texture(canvas, w, h, first);
        slave_type = vrx_GLCanvas_Rectangle;
        uploaded_mipmaps = false;
    } else {
        VemoLong w2 = fitted_width, h2 = fitted_height;
        if (first) {
            w2 = w;
            h2 = h;
            target->check_texture_size(w2, h2);
        }
        const vrx_GLCanvasMode mode = choose_mode(w, h, w2, h2, false, flags);
        slave_type = mode;
        if (mode == vrx_GLCanvas_Exact)
            upload_exact(canvas, w, h, first);
        else if (mode == vrx_GLCanvas_Tiles)
            create_subimage(canvas, w, h, first, w2, h2);
        else
            upload_resampled(canvas, w2, h2, first);
        fitted_width = w2;
        fitted_height = h2;
        uploaded_mipmaps = mipmaps;
    }
    uploaded_width = w;
    uploaded_height = h;
    ++upload_count;
    read.release();
}

void VemoGLCanvas::upload_exact(VemoCanvas* canvas, VemoLong w, VemoLong h, bool first) {
    texture_count = 1;
    texture_width = w;
    texture_height = h;
    if (first) glGenTextures(1, &texture_name);
    bind_with_priority(texture_name, first);
    upload_levels(GL_TEXTURE_2D, canvas->pixels, w, w, h, first, wants_mipmaps(canvas));
}

void VemoGLCanvas::upload_resampled(VemoCanvas* canvas, VemoLong w2, VemoLong h2, bool first) {
    texture_count = 1;
    texture_width = w2;
    texture_height = h2;
    // The scaled copy keeps the canvas's byte order, so the source format stays right.
    VemoCanvas scaled;
    scaled.flags = canvas->flags & vrc_CanvasARGB;
    scaled.create(w2, h2, canvas);
    VemoDrawLock read(scaled, VemoEngineImplementation::lock_read);
    if (first) glGenTextures(1, &texture_name);
    bind_with_priority(texture_name, first);
    upload_levels(GL_TEXTURE_2D, scaled.pixels, w2, w2, h2, first, wants_mipmaps(canvas));
    read.release();
}

void VemoGLCanvas::create_subimage(VemoCanvas* canvas, VemoLong w, VemoLong h, bool first, VemoLong tw,
                                   VemoLong th) {
    VemoGLTileGrid::check_texture_subsize(w, h, canvas->subdivision_x, canvas->subdivision_y, tw, th);
    slave_type = vrx_GLCanvas_Tiles;
    const VemoGLTileGrid layout = VemoGLTileGrid::make(w, h, tw, th);
    if (!first && (layout.tile_width != grid.tile_width || layout.tile_height != grid.tile_height)) {
        // A new subdivision or largest texture: the old tiles have other sizes.
        release_names();
        first = true;
    }
    if (first) {
        grid = layout;
        tile_names.assign(size_t(grid.tile_count()), 0);
        glGenTextures(GLsizei(grid.tile_count()), tile_names.data());
        texture_count = grid.tile_count();
    }
    const bool mipmaps = wants_mipmaps(canvas);

    // Every tile texture reads whole from the staging image: the canvas, its last column and
    // row repeated out to the last tiles' texture edges, so that no texel outside the canvas
    // holds anything but its nearest edge pixel (LINEAR and the mipmaps sample them).
    const VemoLong sw = grid.staging_width(), sh = grid.staging_height();
    const VemoULong* source = canvas->pixels;
    VemoLong row = w;
    std::unique_ptr<VemoULong[]> staging;
    if (sw != w || sh != h) {
        staging.reset(new VemoULong[size_t(sw) * size_t(sh)]);
        for (VemoLong y = 0; y < sh; ++y) {
            VemoULong* out = staging.get() + ptrdiff_t(y) * sw;
            const VemoULong* in = canvas->pixels + ptrdiff_t(std::min(y, h - 1)) * w;
            std::memcpy(out, in, size_t(w) * 4);
            std::fill(out + w, out + sw, in[w - 1]);
        }
        source = staging.get();
        row = sw;
    }

    std::unique_ptr<VemoULong[]> tile;
    for (VemoLong j = 0; j < grid.tiles_down; ++j) {
        for (VemoLong i = 0; i < grid.tiles_across; ++i) {
            const VemoLong tex_w = grid.texture_width(i), tex_h = grid.texture_height(j);
            bind_with_priority(tile_names[size_t(j * grid.tiles_across + i)], first);
            const VemoULong* origin = source + ptrdiff_t(j) * grid.tile_height * row + ptrdiff_t(i) * grid.tile_width;
            upload_levels(GL_TEXTURE_2D, origin, row, tex_w, tex_h, first, mipmaps);
        }
    }
}

void VemoGLCanvas::create_rect_texture(VemoCanvas* canvas, VemoLong w, VemoLong h, bool first) {
    texture_count = 1;
    texture_width = w;
    texture_height = h;
    if (first) glGenTextures(1, &texture_name);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture_name);
    upload_levels(GL_TEXTURE_RECTANGLE_ARB, canvas->pixels, w, w, h, first, false);
}

void VemoGLCanvas::upload_levels(GLenum gl_target, const VemoULong* pixels, VemoLong row, VemoLong w, VemoLong h,
                                 bool first, bool mipmaps) {
    if (!mipmaps) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row == w ? 0 : row);
        if (first)
            glTexImage2D(gl_target, 0, internal_format, w, h, 0, source_format, source_type, pixels);
        else
            glTexSubImage2D(gl_target, 0, 0, 0, w, h, source_format, source_type, pixels);
        return;
    }
    // The levels are built in a copy, w pixels to the row.
    std::unique_ptr<VemoULong[]> copy(new VemoULong[size_t(w) * size_t(h)]);
    for (VemoLong y = 0; y < h; ++y)
        std::memcpy(copy.get() + ptrdiff_t(y) * w, pixels + ptrdiff_t(y) * row, size_t(w) * 4);
    VemoMipmapGenerator generator(w, h, w, copy.get());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, generator.row_length);
    do {
        if (first)
            glTexImage2D(gl_target, generator.level, internal_format, generator.width, generator.height, 0,
                         source_format, source_type, copy.get());
        else
            glTexSubImage2D(gl_target, generator.level, 0, 0, generator.width, generator.height, source_format,
                            source_type, copy.get());
    } while (generator.generate_next_mipmap());
}

void VemoGLCanvas::bind_with_priority(GLuint name, bool first) {
    glBindTexture(GL_TEXTURE_2D, name);
    // The priority belongs to the texture object: set once, it stays.
    if (first) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, low_priority ? 0.0f : 1.0f);
}

void VemoGLCanvas::release_names() {
    if (texture_name != 0) glDeleteTextures(1, &texture_name);
    texture_name = 0;
    if (!tile_names.empty()) glDeleteTextures(GLsizei(tile_names.size()), tile_names.data());
    tile_names.clear();
    texture_count = 0;
    texture_width = texture_height = 0;
    fitted_width = fitted_height = 0;
    grid = VemoGLTileGrid();
    rect_params_set = false;
}

bool VemoGLCanvas::start_compile_if_required(float x, float y, float z, float w, float h,
                                             const VemoFARGBColor& colour) {
    const float key[9] = {x, y, z, w, h, colour.red, colour.green, colour.blue, colour.alpha};
    if (compiled_list != 0 && std::equal(key, key + 9, compiled_key)) return false;
    if (compiled_list != 0) glDeleteLists(compiled_list, 1);
    std::copy(key, key + 9, compiled_key);
    compiled_list = glGenLists(1);
    glNewList(compiled_list, GL_COMPILE);
    return true;
}

void VemoGLCanvas::end_compile() { glEndList(); }
