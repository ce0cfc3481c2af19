#include "OS/Linux/Engines/VemoLnxVideoEngine.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <tuple>

#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Core/VemoLnxHideMBar.h"
#include "OS/Linux/Graphics/Core/VemoLnxOffscreenBuffer.h"
#include "OS/Linux/Platform/VemoLnxDisplays.h"
#include "OS/Linux/Platform/VemoLnxGLProbe.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

std::map<VemoLnxVideoEngine::GDHandleKey, std::vector<VemoRendererDef>> VemoLnxVideoEngine::renderer_map;
std::vector<bool> VemoLnxVideoEngine::accel_cache;
uint32_t VemoLnxVideoEngine::cache_run = 0;

namespace {

std::string numbered(const char* text, int32_t number) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return std::string(text) + std::string(digits, end);
}

// A mode the engine can list: a size that fits its 16-bit fields and pixels of a size it knows
// (a format SDL does not name has 32-bit pixels: the switch then asks for no format).
bool usable(const VemoLnxDisplayMode& m) {
    constexpr int32_t max16 = std::numeric_limits<int16_t>::max();
    return m.width > 0 && m.height > 0 && m.width <= max16 && m.height <= max16 && m.bytes_per_pixel > 0 &&
           m.bytes_per_pixel <= 4;
}

VemoVideoMode to_video_mode(const VemoLnxDisplayMode& m, VemoVideoCard* card) {
    VemoVideoMode mode;
    mode.width = int16_t(m.width);
    mode.height = int16_t(m.height);
    mode.depth = int16_t(8 * m.bytes_per_pixel);
    if (mode.depth == 8) {
        // Pixels are indexes into the display's colour map.
        mode.red_mask = mode.green_mask = mode.blue_mask = 0;
    } else if (mode.depth == 16) {
        mode.red_mask = 0x7C00;
        mode.green_mask = 0x03E0;
        mode.blue_mask = 0x001F;
    } else {
        mode.red_mask = 0xFF0000;
        mode.green_mask = 0x00FF00;
        mode.blue_mask = 0x0000FF;
    }
    mode.refresh_rate = m.refresh_rate;
    mode.card = card;
    mode.display_mode_id = VemoULong(m.index);  // -1 (all ones): the desktop's mode, not in the list
    mode.depth_mode = m.pixel_format;
    return mode;
}

bool same_mode(const VemoVideoMode& mode, int32_t width, int32_t height, int32_t depth, VemoLong refresh) {
    return mode.width == width && mode.height == height && mode.depth == depth && mode.refresh_rate == refresh;
}

bool same_entry(const VemoVideoMode& a, const VemoVideoMode& b) {
    return a.flags == b.flags && same_mode(a, b.width, b.height, b.depth, b.refresh_rate) &&
           a.red_mask == b.red_mask && a.green_mask == b.green_mask && a.blue_mask == b.blue_mask &&
           a.card == b.card && a.display_mode_id == b.display_mode_id && a.depth_mode == b.depth_mode;
}

uint16_t zbuffer_bits(const std::vector<int32_t>& sizes) {
    uint16_t bits = 0;
    for (const int32_t size : sizes) {
        switch (size) {
            case 8: bits |= 1; break;
            case 16: bits |= 2; break;
            case 24: bits |= 4; break;
            case 32: bits |= 8; break;
            case 64: bits |= 16; break;
            default: break;  // other sizes are not offered
        }
    }
    return bits;
}

VemoULong pixel_format_bits(const std::vector<vrx_GLColorFormat>& formats) {
    VemoULong bits = 0;
    for (const vrx_GLColorFormat format : formats) {
        switch (format) {
            case vrx_GLColorFormat::RGB555: bits |= 1; break;
            case vrx_GLColorFormat::RGB565: bits |= 2; break;
            case vrx_GLColorFormat::ARGB1555: bits |= 4; break;
            case vrx_GLColorFormat::RGB888: bits |= 8; break;
            case vrx_GLColorFormat::ARGB8888: bits |= 16; break;
        }
    }
    return bits;
}

}  // namespace

bool VemoLnxVideoEngine::GDHandleKey::operator<(const GDHandleKey& other) const {
    return std::tie(device.index, device.name) < std::tie(other.device.index, other.device.name);
}

VemoLnxVideoEngine::VemoLnxVideoEngine(VemoWindow* window, vrx_EngineID id)
    : VemoVideoEngine(id, window),
      initial_mode(nullptr),
      current_mode(nullptr),
      linked_card(nullptr),
      use_dm(false),
      in_full_screen(false),
      use_quicktime_full_screen(false) {
    flags = 0;
    use_dm = use_display_manager();
    create_video_cards();
}

VemoLnxVideoEngine::~VemoLnxVideoEngine() {
    // Out of the window's engines before unlinking announces anything. A listener of the
    // unlinking may delete the window then, which no longer takes this engine with it: the
    // window is watched, and forgotten once gone (the way back to the link's mode, which needs
    // the window, fails then and the engine still lets go of the card).
    leave_window();
    VemoLifeGuard window_alive(vrf_life_frames_of(master_window));
    window_watch_ = &window_alive;
    try {
        unlink();
    } catch (const VemoError&) {
        // The portable part still deletes the renderer and the buffers.
    }
    window_watch_ = nullptr;
    if (window_alive.died) master_window = nullptr;
}

bool VemoLnxVideoEngine::use_display_manager() {
    VemoLnxDisplays::installed().start();
    return true;
}

VemoVideoMode* VemoLnxVideoEngine::get_current_video_mode() {
    if ((flags & vrc_VideoEngineLinked) == 0) VEMO_RAISE(vrx_Err_NoVideoCardLinked);
    return current_mode;
}

void VemoLnxVideoEngine::unlink() {
    if ((flags & vrc_VideoEngineLinked) == 0) return;
    // The menu bar shown again (which moves the windows), the listeners of the unlinking, of the
    // buffers' and the renderer's deletion and of the mode's return may delete this engine or
    // its window (which deletes it): nothing is touched after that.
    VemoLifeGuard alive(VemoListener::life_frames());
    // A failed way back to the link's mode leaves the display in ours: the engine still lets go
    // of the card and what it holds, and says so afterwards.
    std::exception_ptr switch_back_failed;
    if (in_full_screen) {
        exit_fullscreen();
        if (alive.died) return;
    }
    broadcast_message(vrsg_VideoEngineUnlinked, this);
    if (alive.died) return;
    delete_offscreen_buffers();
    if (alive.died) return;
    if ((flags & vrc_VideoEngineModeChanged) != 0) {
        try {
            set_mode(nullptr);
        } catch (const VemoError&) {
            if (alive.died) throw;
            switch_back_failed = std::current_exception();
        }
        if (alive.died) return;
    }
    flags = 0;
    initial_mode = nullptr;
    current_mode = nullptr;
    linked_card = nullptr;
    deselect_renderer();
    if (!alive.died) update_renderer_defs();
    // Told even when a listener of the renderer's going deleted the engine.
    if (switch_back_failed) std::rethrow_exception(switch_back_failed);
}

bool VemoLnxVideoEngine::window_is_fullscreen() const {
    if (window_watch_ != nullptr && window_watch_->died) return false;
    return master_window != nullptr && master_window->get_style() == vrx_WindowFullscreen;
}

void VemoLnxVideoEngine::link(VemoVideoCard* card) {
    link_card(card, false);
}

void VemoLnxVideoEngine::link_quiet(VemoVideoCard* card) {
    link_card(card, true);
}

void VemoLnxVideoEngine::link_card(VemoVideoCard* card, bool quiet) {
    if ((flags & vrc_VideoEngineLinked) != 0 && linked_card == card) return;
    // A full-screen window covers the card's display and switches its modes: where the window
    // cannot stand on that display (another X screen's, or one mirroring an earlier display) it
    // would cover and switch another, so the link is refused and any link before stays.
    if (window_is_fullscreen() && card != nullptr && master_window->retarget != nullptr) {
        if (SDL_Window* const window = master_window->retarget->sdl_window();
            window != nullptr && !VemoLnxDisplays::installed().can_hold(window, card->device.index))
            VEMO_RAISE_MSG(vrx_Err_OSError, "The full-screen window cannot stand on that display");
    }
    VemoLifeGuard alive(VemoListener::life_frames());
    if ((flags & vrc_VideoEngineLinked) != 0) {
        unlink();
        if (alive.died) return;
    }
    flags = vrc_VideoEngineLinked;
    linked_card = card;
    try {
        // The display's modes as they are now: another program may have added or taken some
        // away since the card was listed.
        scan_modes_dm(*card);
        current_mode = initial_mode = find_current_vmode(card);
        // Where the display stands now: another program may have moved it since.
        const VemoLnxDisplayInfo info = VemoLnxDisplays::installed().display(card->device.index);
        card->left = info.left;
        card->top = info.top;
    } catch (const VemoError&) {
        flags = 0;
        linked_card = nullptr;
        current_mode = initial_mode = nullptr;
        throw;
    }
    update_renderer_defs();
    if (!quiet && window_is_fullscreen()) {
        // The menu bar hidden moves the windows, whose listeners may delete this engine.
        enter_fullscreen();
        if (alive.died) return;
    }
    broadcast_message(vrsg_VideoEngineLinked, this);
}

void VemoLnxVideoEngine::set_mode(VemoVideoMode* mode) {
    if ((flags & vrc_VideoEngineLinked) == 0) VEMO_RAISE(vrx_Err_NoVideoCardLinked);
    if (!window_is_fullscreen()) VEMO_RAISE(vrx_Err_CantChangeVideoMode);
    if (mode == current_mode) return;
    VemoLifeGuard alive(VemoListener::life_frames());
    VemoVideoCard* const card = linked_card;
    // The listeners of the renderer's going and of the change to come may let the card go (the
    // link's mode comes back then), link another, switch the mode themselves, or delete the
    // window of an engine on its way out: a switch whose card is no longer linked, or whose
    // window is gone, is dropped; the link's mode is read after them.
    const auto overtaken = [&] {
        return alive.died || (flags & vrc_VideoEngineLinked) == 0 || linked_card != card || !window_is_fullscreen();
    };
    deselect_renderer();
    if (overtaken()) return;
    broadcast_message(vrsg_VideoModeChanging, this);
    if (overtaken()) return;
    VemoVideoMode* const target = mode != nullptr ? mode : initial_mode;
    // The desktop's own mode comes back when the window leaves exclusive full screen.
    VemoLnxDisplayMode wanted;
    if (target != initial_mode) {
        wanted.width = target->width;
        wanted.height = target->height;
        wanted.bytes_per_pixel = target->depth / 8;
        wanted.pixel_format = target->depth_mode;
        wanted.refresh_rate = target->refresh_rate;
        wanted.index = int32_t(target->display_mode_id);
    }
    SDL_Window* const window = master_window->retarget != nullptr ? master_window->retarget->sdl_window() : nullptr;
    const bool going_back = target == initial_mode;
    VemoLnxDisplays::installed().switch_mode(window, linked_card->device.index, going_back ? nullptr : &wanted);
    current_mode = target;
    if (going_back) {
        // The way back gives the display the desktop's mode from before the first switch, which
        // another program may have changed since the link: that one is the link's mode now.
        try {
            current_mode = initial_mode = find_current_vmode(linked_card);
        } catch (const VemoError&) {
            // Not listed: the link's mode stays the one reported.
        }
    }
    if (!going_back)
        flags |= vrc_VideoEngineModeChanged;
    else
        flags &= uint16_t(~vrc_VideoEngineModeChanged);
    // Every display's definitions may have changed with the mode.
    renderer_map.clear();
    update_renderer_defs();
    broadcast_message(vrsg_VideoModeChanged, this);
}

void VemoLnxVideoEngine::get_bounds(VemoRect& bounds) const {
    if ((flags & vrc_VideoEngineLinked) == 0 || current_mode == nullptr || linked_card == nullptr) {
        bounds = VemoRect{0, 0, 0, 0};
        return;
    }
    bounds.left = linked_card->left;
    bounds.top = linked_card->top;
    bounds.right = linked_card->left + current_mode->width;
    bounds.bottom = linked_card->top + current_mode->height;
}

VemoOffscreenBuffer* VemoLnxVideoEngine::create_offscreen_buffer(VemoLong width, VemoLong height,
                                                                 vrx_OffscreenBufferPixelFormat format) {
    return new VemoLnxOffscreenBuffer(this, width, height, format);
}

void VemoLnxVideoEngine::enter_fullscreen() {
    if (in_full_screen || (flags & vrc_VideoEngineLinked) == 0 || linked_card == nullptr) return;
    if ((linked_card->flags & vrc_VideoCardMain) == 0) return;
    in_full_screen = true;
    VemoLnxHideMBar::hide();
}

void VemoLnxVideoEngine::exit_fullscreen() {
    if (!in_full_screen) return;
    in_full_screen = false;
    VemoLnxHideMBar::show();
}

void VemoLnxVideoEngine::select_renderer(VemoRendererDef* def, uint16_t zbuffer) {
    // The listeners told of the old renderer's going may delete this engine, or have it select
    // a renderer already: that one stays (a second would be lost).
    VemoLifeGuard alive(VemoListener::life_frames());
    deselect_renderer();
    if (alive.died || current_renderer != nullptr) return;
    VemoRenderer* renderer = nullptr;
    if (def != nullptr) {
        if (def->type == vrc_RendererOpenGL)
            renderer = new VemoGLRenderer(this, def, zbuffer);
        else if (def->type == vrc_RendererSoftware)
            renderer = new VemoVRXRenderer(this, def, zbuffer);
    }
    current_renderer = renderer;
    broadcast_message(vrsg_RendererSelected, this);
}

void VemoLnxVideoEngine::deselect_renderer() {
    if (current_renderer != nullptr) {
        // Its deletion message clears current_renderer as well; its listeners (and its targets')
        // may delete this engine.
        VemoLifeGuard alive(VemoListener::life_frames());
        VemoRenderer* const renderer = current_renderer;
        current_renderer = nullptr;
        delete renderer;
        if (alive.died) return;
    }
    broadcast_message(vrsg_RendererSelected, this);
}

void VemoLnxVideoEngine::listen_to_message(VemoLong message, void* data) {
    // Only the current renderer's own deletion is forgotten: another renderer that links this
    // engine (one made by hand) must not make the engine lose the renderer it owns.
    if (message == vrsg_RendererDeleted && current_renderer != nullptr && static_cast<VemoRenderer*>(data) == current_renderer)
        current_renderer = nullptr;
}

void VemoLnxVideoEngine::create_video_cards() {
    if (!use_dm) VEMO_RAISE_MSG(vrx_Err_OSError, "No display service");
    create_video_cards_dm();
    search_accelerated_cards();
}

void VemoLnxVideoEngine::create_video_cards_dm() {
    VemoLnxDisplays& displays = VemoLnxDisplays::installed();
    const int32_t count = displays.display_count();
    for (int32_t i = 0; i < count; ++i) {
        const VemoLnxDisplayInfo info = displays.display(i);
        VemoVideoCard& card = video_cards.emplace_back();
        card.name = numbered("Monitor ", i + 1);
        card.flags = info.main ? vrc_VideoCardMain : 0;
        card.left = info.left;
        card.top = info.top;
        card.device = VemoLnxDisplayKey{i, info.name};
        scan_modes_dm(card);
    }
}

void VemoLnxVideoEngine::scan_modes_dm(VemoVideoCard& card) {
    VemoLnxDisplays& displays = VemoLnxDisplays::installed();
    std::vector<VemoVideoMode> modes;
    for (const VemoLnxDisplayMode& m : displays.modes(card.device.index))
        if (usable(m)) modes.push_back(to_video_mode(m, &card));
    // A driver that leaves the mode in force out of its own list must not make every link fail.
    const VemoLnxDisplayMode current = displays.current_mode(card.device.index);
    if (usable(current)) {
        const VemoVideoMode mode = to_video_mode(current, &card);
        const bool listed = std::any_of(modes.begin(), modes.end(), [&](const VemoVideoMode& m) {
            return same_mode(m, mode.width, mode.height, mode.depth, mode.refresh_rate);
        });
        if (!listed) modes.push_back(mode);
    }
    // An unchanged list stays where it is, so that the modes taken from it stay valid.
    if (!std::equal(modes.begin(), modes.end(), card.modes.begin(), card.modes.end(), same_entry))
        card.modes = std::move(modes);
}

VemoLong VemoLnxVideoEngine::find_refresh_rate_dm(const VemoLnxDisplayKey& device) {
    return VemoLnxDisplays::installed().current_mode(device.index).refresh_rate;
}

VemoVideoMode* VemoLnxVideoEngine::find_current_vmode(VemoVideoCard* card) {
    const VemoLnxDisplayMode current = VemoLnxDisplays::installed().current_mode(card->device.index);
    const VemoLong refresh = find_refresh_rate_dm(card->device);
    for (VemoVideoMode& mode : card->modes)
        if (same_mode(mode, current.width, current.height, 8 * current.bytes_per_pixel, refresh)) return &mode;
    VEMO_RAISE(vrx_Err_CantFindCurrentVideoMode);
}

void VemoLnxVideoEngine::forget_earlier_runs() {
    // What engines learnt in an earlier run of SDL: a host program that quit SDL and started it
    // again may have started it with another OpenGL library, or none.
    const uint32_t run = VemoLnxSDL::current_run();
    if (run == cache_run) return;
    cache_run = run;
    accel_cache.clear();
    renderer_map.clear();
}

void VemoLnxVideoEngine::search_accelerated_cards() {
    forget_earlier_runs();
    // Keyed by the number of cards only: an engine made later on the same desktop takes the
    // bits in card order without probing again.
    if (accel_cache.size() == video_cards.size()) {
        size_t i = 0;
        for (VemoVideoCard& card : video_cards)
            if (accel_cache[i++]) card.flags |= vrc_VideoCardAccelerated;
        return;
    }
    accel_cache.clear();
    for (VemoVideoCard& card : video_cards) {
        // One OpenGL implementation serves every display, so every card gets the same answer.
        const std::vector<VemoLnxGLImplementation>& gl = VemoLnxGLProbe::installed().implementations();
        if (gl.empty()) continue;  // no bit: the cache no longer matches and is rebuilt next time
        const bool accelerated =
            std::any_of(gl.begin(), gl.end(), [](const VemoLnxGLImplementation& i) { return i.accelerated; });
        if (accelerated) card.flags |= vrc_VideoCardAccelerated;
        accel_cache.push_back(accelerated);
    }
}

void VemoLnxVideoEngine::update_renderer_defs() {
    renderer_defs.clear();
    if ((flags & vrc_VideoEngineLinked) == 0 || linked_card == nullptr) return;
    forget_earlier_runs();
    const GDHandleKey key{linked_card->device};
    if (const auto cached = renderer_map.find(key); cached != renderer_map.end()) {
        renderer_defs = cached->second;
        return;
    }
    VemoRendererDef software;
    software.type = vrc_RendererSoftware;
    software.name = "Vemorix";
    software.attributes = 0x1CC;
    software.zbuffer_depths = 2;
    software.pixel_formats = 0x1D;
    renderer_defs.push_back(software);

    int32_t accelerated_count = 0;
    int32_t software_count = 0;
    for (const VemoLnxGLImplementation& gl : VemoLnxGLProbe::installed().implementations()) {
        VemoRendererDef def;
        def.type = vrc_RendererOpenGL;
        // Kept for the record: one OpenGL implementation serves the whole process.
        def.renderer_id = gl.accelerated ? 1 : 2;
        def.attributes = 0x3FC | (gl.accelerated ? uint32_t(vrc_RendererAccelerated) : 0u);
        def.zbuffer_depths = zbuffer_bits(gl.depth_sizes);
        def.pixel_formats = pixel_format_bits(gl.color_formats);
        const int32_t n = gl.accelerated ? ++accelerated_count : ++software_count;
        const char* base = gl.accelerated ? "OpenGL Accelerated Renderer" : "OpenGL Software Renderer";
        def.name = n == 1 ? std::string(base) : numbered((std::string(base) + " ").c_str(), n);
        renderer_defs.push_back(def);
    }
    renderer_map[key] = renderer_defs;
}
