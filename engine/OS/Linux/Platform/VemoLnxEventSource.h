// VemoLnxEventSource: where the event manager and the input engine read the desktop: at most
// one system event record per poll, the pressed state of the 128 key codes, the mouse's desktop
// position and button. The SDL adapter serves by default; a host program that owns the
// windowing installs its own source (VemoLnxHostEventSource), tests a scripted one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "OS/Linux/Application/VemoAEDesc.h"

class VemoWindow;

// Kinds of system event records; 1 to 23 are numbered as the event manager's conversion
// expects, the rest are what a window manager does to a window.
enum vrx_LnxEventKind : uint16_t {
    vrx_LnxNullEvent = 0,
    vrx_LnxMouseDown = 1,
    vrx_LnxMouseUp = 2,
    vrx_LnxKeyDown = 3,
    vrx_LnxAutoKey = 5,
    vrx_LnxUpdate = 6,
    vrx_LnxActivate = 8,
    vrx_LnxOSEvent = 15,  // suspend and resume
    vrx_LnxHighLevel = 23,
    vrx_LnxWindowMoved = 100,
    vrx_LnxWindowResized = 101,
    vrx_LnxCloseRequested = 102,
};

// Modifier bits of a record.
inline constexpr uint16_t vrc_LnxActiveFlag = 0x0001;  // activate: the window became active
inline constexpr uint16_t vrc_LnxCommandKey = 0x0100;  // Ctrl
inline constexpr uint16_t vrc_LnxShiftKey = 0x0200;
inline constexpr uint16_t vrc_LnxOptionKey = 0x0800;   // Alt and AltGr
inline constexpr uint16_t vrc_LnxControlKey = 0x1000;  // Super

// Window parts of a mouse down.
inline constexpr int16_t vrc_LnxInDesk = 0;
inline constexpr int16_t vrc_LnxInMenuBar = 1;  // the engine's menu bar along a window's top
inline constexpr int16_t vrc_LnxInContent = 3;

// Message of an OS event: bit 24 marks suspend/resume, bit 0 set is a resume.
inline constexpr uint32_t vrc_LnxSuspendResumeMessage = 0x01000000;
inline constexpr uint32_t vrc_LnxResumeFlag = 0x00000001;

// Key codes of the modifier keys.
inline constexpr uint8_t vrc_LnxCommandCode = 55;
inline constexpr uint8_t vrc_LnxShiftCode = 56;
inline constexpr uint8_t vrc_LnxOptionCode = 58;
inline constexpr uint8_t vrc_LnxControlCode = 59;

struct VemoLnxEventRecord {
    uint16_t kind = vrx_LnxNullEvent;
    // Key events: key code << 8 | char; OS events: the suspend/resume bits.
    uint32_t message = 0;
    int32_t h = 0;  // the mouse's desktop position when the event happened
    int32_t v = 0;
    uint16_t modifiers = 0;
    VemoWindow* window = nullptr;  // the engine window concerned, null for none
    int16_t part = vrc_LnxInDesk;  // mouse down: the window part hit
    int32_t width = 0;             // resized: the new size
    int32_t height = 0;
    VemoAEDesc request;  // high-level events
};

// The pressed state of key code k is bit k mod 8 (from the least significant) of byte k div 8.
using VemoLnxKeyMap = std::array<uint8_t, 16>;

inline bool vrf_key_map_bit(const VemoLnxKeyMap& keys, unsigned code) {
    return code < 128 && (keys[code / 8] >> (code % 8) & 1) != 0;
}
inline void vrf_set_key_map_bit(VemoLnxKeyMap& keys, unsigned code, bool down) {
    if (code >= 128) return;
    const uint8_t bit = uint8_t(1u << (code % 8));
    keys[code / 8] = down ? uint8_t(keys[code / 8] | bit) : uint8_t(keys[code / 8] & ~bit);
}

class VemoLnxEventSource {
public:
    VemoLnxEventSource();
    virtual ~VemoLnxEventSource();
    VemoLnxEventSource(const VemoLnxEventSource&) = delete;
    VemoLnxEventSource& operator=(const VemoLnxEventSource&) = delete;

    // Takes at most one record: a quit asked for by a signal first, then the posted
    // high-level requests in order, then the source's own events. False when none came.
    bool next_event(VemoLnxEventRecord& record);
    // Discards every pending record, the posted ones included.
    void flush_events();
    // Queues a high-level request (the launch's open requests) ahead of the source's events.
    void post_request(VemoAEDesc request);

    virtual VemoLnxKeyMap get_keys() = 0;
    virtual void get_mouse(int32_t& h, int32_t& v) = 0;  // desktop coordinates
    virtual bool button() = 0;
    // Whether dropped files arrive as open-documents requests (off until handlers exist).
    virtual void enable_drops(bool enabled);

    // Called from a signal handler: the next poll of the installed source yields a quit request.
    static void request_quit_from_signal();

    // The installed source; the SDL adapter until something else is installed.
    static VemoLnxEventSource& installed();
    // Installs a source the caller keeps alive; null puts the SDL adapter back.
    static void install(VemoLnxEventSource* source);
    // Whether a source other than the SDL adapter is installed.
    static bool host_installed();
    // A window on its way out, or gone: every source, installed or not, drops the records it
    // holds back that name it.
    static void forget_window(VemoWindow* window);

protected:
    virtual bool read_event(VemoLnxEventRecord& record) = 0;
    virtual void discard_events() = 0;
    // Drops the records held back that name the window; a source that holds none does nothing.
    virtual void drop_records_of(VemoWindow* window);

    bool drops_enabled = false;

private:
    std::deque<VemoAEDesc> posted_;
    // Every source alive, for forget_window: a list without destructor of its own, so a window
    // deleted while the program ends finds it whole.
    VemoLnxEventSource* next_source_ = nullptr;
    static inline VemoLnxEventSource* first_source_ = nullptr;
};
