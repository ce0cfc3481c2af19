// VemoLnxVideoEngine: the video engine of this platform. It lists the desktop's displays as
// cards with their modes, marks the cards an accelerated OpenGL implementation serves, finds
// the mode in force and lists the renderers of the linked card, caching them per display.
// It reaches the displays and OpenGL only through the VemoLnxDisplays and VemoLnxGLProbe seams.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Engines/VemoVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxDisplayKey.h"

class VemoLifeGuard;

class VemoLnxVideoEngine : public VemoVideoEngine {
public:
    // Orders displays by SDL index, then by name.
    struct GDHandleKey {
        VemoLnxDisplayKey device;
        bool operator<(const GDHandleKey& other) const;
    };

    // Lists the cards; raises 15 when there is no display service (SDL video cannot start).
    VemoLnxVideoEngine(VemoWindow* window, vrx_EngineID id);
    // Unlinks, then the portable destructor runs.
    ~VemoLnxVideoEngine() override;

    // Raises 46 when not linked.
    VemoVideoMode* get_current_video_mode() override;
    // Links to a card (unlinking another first); a full-screen window's engine on the main
    // display hides the menu bar. The card's place and modes are read again from its display
    // (another program may have moved it or changed its modes): where its modes changed, the
    // card's list is replaced and modes taken from it before are no longer valid (an unchanged
    // list stays). 47 when the mode in force is not listed, leaving it unlinked;
    // 15 for a full-screen window's engine when the window cannot stand on the card's display
    // (VemoLnxDisplays::can_hold), leaving the link as it was.
    void link(VemoVideoCard* card) override;
    // As link, without hiding the menu bar.
    void link_quiet(VemoVideoCard* card) override;
    // Switches the display of a full-screen window to a mode (null: back to the desktop's mode
    // from before the first switch, the mode of link time unless another program changed it
    // meanwhile; the engine then reports the mode the display shows). 46 when not linked, 54 for
    // any other window, 15 when the display refuses or another program turned it off.
    void set_mode(VemoVideoMode* mode) override;
    void get_bounds(VemoRect& bounds) const override;
    VemoOffscreenBuffer* create_offscreen_buffer(VemoLong width, VemoLong height,
                                                 vrx_OffscreenBufferPixelFormat format) override;
    // Nothing when not linked; otherwise leaves full screen, broadcasts
    // vrsg_VideoEngineUnlinked, deletes the offscreen buffers, returns to the mode of link time,
    // clears the link, deselects the renderer and empties the definitions.
    void unlink() override;
    // Deselects, makes a VemoGLRenderer (type 3; needs a link, else 46) or a VemoVRXRenderer
    // (type 5) or nothing, and broadcasts vrsg_RendererSelected.
    void select_renderer(VemoRendererDef* def, uint16_t zbuffer) override;
    // Deletes the current renderer and broadcasts vrsg_RendererSelected.
    void deselect_renderer() override;

    // Forgets the current renderer when it announces its deletion.
    void listen_to_message(VemoLong message, void* data) override;
    // Counts a menu-bar hide while a full-screen window covers the main display.
    virtual void enter_fullscreen();
    virtual void exit_fullscreen();
    // A port that a movie toolkit's full screen would hand over; there is none here.
    void* get_full_screen_port() const { return nullptr; }
    // The card's listed mode that is in force now; 47 when none matches.
    virtual VemoVideoMode* find_current_vmode(VemoVideoCard* card);
    virtual void search_accelerated_cards();
    virtual void create_video_cards();
    // The renderers of the linked card: the software one, then one per OpenGL implementation.
    virtual void update_renderer_defs();

    // The display service runs (SDL video started, starting it); raises 15 when it cannot.
    bool use_display_manager();
    // No movie toolkit's full screen on this platform.
    bool use_quicktime() const { return false; }
    void create_video_cards_dm();
    // Lists the card's modes as its display offers them now; leaves an unchanged list in place.
    void scan_modes_dm(VemoVideoCard& card);
    VemoLong find_refresh_rate_dm(const VemoLnxDisplayKey& device);
    void link_card(VemoVideoCard* card, bool quiet);
    bool window_is_fullscreen() const;

    VemoVideoMode* initial_mode;  // in force at link time; null while unlinked
    VemoVideoMode* current_mode;  // null while unlinked
    VemoVideoCard* linked_card;   // null while unlinked
    bool use_dm;
    bool in_full_screen;
    bool use_quicktime_full_screen;  // never set

    // Renderer definitions per display, shared by every engine; a mode change empties it.
    static std::map<GDHandleKey, std::vector<VemoRendererDef>> renderer_map;
    // One accelerated bit per card in scan order; valid while the number of cards is the same.
    static std::vector<bool> accel_cache;
    // The run of SDL both caches were made in (VemoLnxSDL::current_run); a new run empties them.
    static uint32_t cache_run;
    void forget_earlier_runs();

private:
    // While the destructor unlinks: the master window, which no longer deletes this engine, may
    // be deleted by a listener; the guard tells so, and the window is touched no more.
    const VemoLifeGuard* window_watch_ = nullptr;
};
