// VemoVideoEngine: ties a window to one display device: lists the devices (video cards) with
// their modes and, once linked, the renderers that can draw there; selects the renderer that
// makes the window's render targets and keeps the offscreen buffers it made. Whatever others
// must react to is broadcast. The platform engine fills the lists and does the work.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Core/VemoRect.h"
#include "Engines/VemoEngine.h"
#include "Engines/VemoRendererDef.h"
#include "Engines/VemoVideoCard.h"
#include "Engines/VemoVideoMode.h"

class VemoOffscreenBuffer;
class VemoRenderer;

enum vrx_OffscreenBufferPixelFormat : int32_t {
    vrx_Offscreen16 = 0,  // 1-5-5-5, the top bit unused
    vrx_Offscreen32 = 1,  // 8-8-8, the top byte unused
};

enum : uint16_t {
    vrc_VideoEngineLinked = 1,       // linked to a card
    vrc_VideoEngineModeChanged = 2,  // a mode other than the one found at link time is in force
};

class VemoVideoEngine : public VemoEngine {
public:
    VemoVideoEngine(vrx_EngineID id, VemoWindow* window);
    // Broadcasts vrsg_VideoEngineUnlinked (even when never linked), deletes the renderer and
    // the offscreen buffers, then broadcasts vrsg_VideoEngineDeleted.
    ~VemoVideoEngine() override;

    // The mode in force on the linked card; the portable part has none.
    virtual VemoVideoMode* get_current_video_mode();
    virtual void link(VemoVideoCard* card);
    // Broadcasts vrsg_VideoEngineUnlinked and deselects the renderer.
    virtual void unlink();
    // As link, without a full-screen window taking the screen over.
    virtual void link_quiet(VemoVideoCard* card);
    virtual void set_mode(VemoVideoMode* mode);
    // The linked card's desktop rectangle in its current mode; all 0 here.
    virtual void get_bounds(VemoRect& bounds) const;
    // zbuffer: the acceptable depth-buffer sizes, with the bits of VemoRendererDef::zbuffer_depths.
    virtual void select_renderer(VemoRendererDef* def, uint16_t zbuffer);
    virtual void deselect_renderer();
    // A new buffer of the platform's kind, owned by the caller and listed here; none here.
    virtual VemoOffscreenBuffer* create_offscreen_buffer(VemoLong width, VemoLong height,
                                                         vrx_OffscreenBufferPixelFormat format);
    virtual void flip_page();
    // Deletes the listed buffers, first to last; each leaves the list as it dies.
    virtual void delete_offscreen_buffers();

    uint16_t flags;
    std::list<VemoVideoCard> video_cards;  // in scan order
    std::vector<VemoRendererDef> renderer_defs;  // of the linked card; empty while unlinked
    VemoRenderer* current_renderer;              // owned
    std::list<VemoOffscreenBuffer*> offscreen_buffers;  // in creation order
};
