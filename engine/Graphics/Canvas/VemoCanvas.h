// VemoCanvas: the engine's image, width by height pixels of 4 bytes in relocatable memory. It is
// a database object (chunk "Canv"), the master that back ends attach texture slaves to, and a
// drawing surface. The pixels are addressable only while the canvas is locked.
#pragma once

#include <cstdint>

#include "Core/VemoMoveableMem.h"
#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Engines/VemoEngineImpMaster.h"
#include "Graphics/Canvas/VemoDrawInterface.h"
#include "Graphics/Core/VemoARGBColor.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Stream/Database/VemoDBObject.h"

class VemoLifeGuard;
class VemoStreamOperators;

enum vrc_CanvasFlags : VemoULong {
    vrc_CanvasLowPriority = 1,        // texture slaves may give it the lowest priority
    vrc_CanvasAllowRectTexture = 2,   // the OpenGL slave may keep the exact size
    vrc_CanvasARGB = 4,               // pixels stored A, R, G, B instead of R, G, B, A
};

class VemoCanvas : public VemoDBObject, public VemoEngineImpMaster, public VemoDrawInterface {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Canv");
    static constexpr VemoULong record_tag = vrf_fourcc("vrc2");
    static constexpr VemoULong record_version = 3;
    // The most pixel memory a canvas holds; larger sizes fail like a failed allocation.
    static constexpr int64_t max_pixel_bytes = int64_t(1) << 30;

    VemoCanvas();
    // Saves a modified database canvas first (errors swallowed), then deletes the slaves.
    ~VemoCanvas() override;

    // The builder to register with a database for the chunk type "Canv".
    static VemoDBObject* db_builder();

    // Reads a record of any version, or an image file that the image readers recognise.
    void read_class(VemoStreamOperators& s) override;
    // Writes the record in its newest version.
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // Pixel memory, the object itself and every slave's copy: the one answer to the database
    // budget and to the engine.
    VemoLong get_approximate_size() override;

    // A width by height image with zeroed pixels; with a source (which may be this canvas), the
    // source is drawn scaled over it. Negative sizes raise 45; a failed allocation (or more than
    // max_pixel_bytes) raises the memory's error and leaves the canvas empty.
    virtual void create(VemoLong w, VemoLong h, VemoCanvas* source);
    // Deletes the slaves and empties the canvas; flags, filters, subdivision and format stay.
    virtual void purge();

    void draw_full(VemoCanvas* source, VemoLong x, VemoLong y, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor,
                   VemoULong mask) override;
    void draw(VemoCanvas* source, VemoRect* source_rect, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
              vrx_BlendFunc dst_factor, VemoULong mask) override;
    void draw(VemoCanvas* source, VemoRect* source_rect, VemoRect* dest_rect, vrx_BlendFunc src_factor,
              vrx_BlendFunc dst_factor, VemoULong mask) override;
    void draw(VemoCanvas* source, VemoRect* dest_rect, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor,
              VemoULong mask) override;
    void fill(const VemoARGBColor& colour, VemoRect* rect, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor,
              VemoULong mask) override;
    void fill_alpha(uint8_t alpha, VemoRect* rect) override;
    // Coordinates are taken as 16-bit values (wrapping) and clipped to the canvas.
    virtual void draw_line(const VemoARGBColor& colour, VemoLong x1, VemoLong y1, VemoLong x2, VemoLong y2,
                           vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor);
    virtual void frame_rect(const VemoARGBColor& colour, const VemoRect& rect, vrx_BlendFunc src_factor,
                            vrx_BlendFunc dst_factor);
    virtual void paint_emboss(const VemoRect& rect, bool swap, const VemoFARGBColor& light,
                              const VemoFARGBColor& dark, const VemoFARGBColor& face, vrx_BlendFunc src_factor,
                              vrx_BlendFunc dst_factor);
    virtual void frame_emboss(const VemoRect& rect, bool swap, const VemoFARGBColor& light,
                              const VemoFARGBColor& dark, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor);
    virtual void paint_emboss(const VemoRect& rect, bool swap, const VemoARGBColor& light, const VemoARGBColor& dark,
                              const VemoARGBColor& face, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor);
    virtual void frame_emboss(const VemoRect& rect, bool swap, const VemoARGBColor& light, const VemoARGBColor& dark,
                              vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor);

    // Nestable; 1 read, 2 write. The outermost lock pins the memory and sets `pixels`.
    void lock(uint16_t flags) override;
    // Tells the slaves after every unlock, and once more after the outermost unlock of a write
    // lock. 44 without a matching lock.
    void unlock() override;
    // Storing a different format deletes the slaves, so engines rebuild them in the new one.
    virtual void set_internal_pixel_format(VemoULong format);
    // Writes a PNG file (8-bit RGBA, not interlaced) at the stream's position.
    virtual void png_export(VemoStreamOperators& s);
    // Drops the pixels but keeps the size; the next outermost lock allocates fresh ones. Does
    // nothing while the canvas is locked, since the pixels are in use.
    virtual void free_master_memory();
    virtual void set_2Dsubdivision(VemoLong x, VemoLong y);
    // Pin and release the pixel memory without the implementation lock or slave notification.
    virtual void lowLevelLockMemory();
    virtual void lowLevelUnLockMemory();

    // Bytes of pixel memory for a canvas of that size: w * h * 4 rounded up to 16; 0 when a
    // side is not positive (sizes far beyond any memory give a value far beyond
    // max_pixel_bytes, never an overflow).
    static int64_t pixel_memory_size(VemoLong w, VemoLong h) {
        if (w <= 0 || h <= 0) return 0;
        const int64_t n = int64_t(w) * int64_t(h);
        if (n > (int64_t(1) << 40)) return int64_t(1) << 44;
        return (n * 4 + 15) & ~int64_t(15);
    }
    // A colour as a pixel value of this canvas's byte order (memory bytes most significant first).
    VemoULong pixel_value(const VemoARGBColor& colour) const;
    // Puts count pixels, given as bytes R, G, B, A, into this canvas's byte order, in place.
    void rgba_to_own_order(uint8_t* bytes, int64_t count) const;

    VemoLong width = 0;
    VemoLong height = 0;
    VemoLong subdivision_x = -1;  // largest texture tile an engine should cut; -1 no limit
    VemoLong subdivision_y = -1;
    VemoMoveableMem pixel_memory;
    VemoULong* pixels = nullptr;  // the first pixel while locked, else null
    VemoULong internal_pixel_format = 0xFFFFFFFF;
    VemoLong min_filter = 0;
    VemoLong mag_filter = 0;
    bool memory_released = false;
    VemoULong flags = 0;

private:
    // Pixel memory of the current size, allocated again after free_master_memory.
    void reallocate_released_memory();
    // The pixel address of the pinned memory, without changing its lock count.
    void refresh_pixel_pointer();
    void read_record(VemoStreamOperators& s);
    void read_foreign_image(VemoStreamOperators& s, VemoLong start);

    // The open unlock calls, told by the destructor that the canvas is gone.
    VemoLifeGuard* unlock_frames_ = nullptr;
};
