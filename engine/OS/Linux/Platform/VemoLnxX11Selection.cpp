/*
 * Reads the X server's CLIPBOARD selection as text over an xcb connection of its own. Each public
 * call builds a Requestor: a connection plus an unmapped input-only window that hears property
 * changes. It checks that another client owns the selection, asks the owner to convert it and
 * waits for the answer. take reads the property the owner wrote and deletes it; for an INCR
 * transfer, read_clipboard repeats next_piece and take until an empty piece comes. Nothing
 * outlives a call: the destructor disconnects, and the server drops the window with the
 * connection.
 */
#include "OS/Linux/Platform/VemoLnxX11Selection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Core/VemoStringTools.h"

namespace {

template <typename T>
struct FreeDeleter {
    // xcb hands out replies allocated with malloc, so they are freed with std::free, never delete.
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// A connection and an unmapped window of our own that receives the selection.
class Requestor {
public:
    Requestor() {
        const char* display = std::getenv("DISPLAY");
        // Without a DISPLAY no connection is tried and ok_ stays false, so every call returns
        // false.
        if (display == nullptr || *display == '\0') return;
        connection_ = xcb_connect(display, nullptr);
        if (connection_ == nullptr || xcb_connection_has_error(connection_) != 0) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        if (screen == nullptr) return;
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is only the requestor and the holder of the property the owner writes; its
        // event mask makes the server send the PropertyNotify events that next_piece waits for.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        clipboard_ = atom("CLIPBOARD");
        utf8_string_ = atom("UTF8_STRING");
        incr_ = atom("INCR");
        targets_ = atom("TARGETS");
        property_ = atom("VEMO_SELECTION");
        // TARGETS is left out: read_clipboard never uses it, and clipboard_has_text checks it
        // itself.
        ok_ = clipboard_ != XCB_NONE && utf8_string_ != XCB_NONE && incr_ != XCB_NONE && property_ != XCB_NONE;
    }
    ~Requestor() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    bool ok() const { return ok_ && xcb_connection_has_error(connection_) == 0; }

    // Whether a window of another client than that of `own_window` owns the selection: windows
    // of one client share the bits above the server's resource mask.
    bool owned_by_other(uint32_t own_window) {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
        if (owner == nullptr || owner->owner == XCB_NONE) return false;
        const uint32_t mask = xcb_get_setup(connection_)->resource_id_mask;
        // Example with mask 0x001FFFFF: own window 0x03200005 and owner 0x03200010 share
        // 0x03200000 above the mask, so they are one client and the result is false. With
        // own_window 0, any owner counts as another.
        return own_window == 0 || (owner->owner & ~mask) != (own_window & ~mask);
    }

    // Asks the owner for the selection as that target; false when it refuses or does not answer
    // (`answered` tells which).
    bool convert(xcb_atom_t target, int timeout_ms) {
        bool answered = false;
        return convert(target, timeout_ms, answered);
    }
    bool convert(xcb_atom_t target, int timeout_ms, bool& answered) {
        // Clearing the property first keeps a value left by the earlier conversion (UTF-8 before
        // STRING) from being read as this answer.
        xcb_delete_property(connection_, window_, property_);
        xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        answered = false;
        bool given = false;
        wait(timeout_ms, [&](const xcb_generic_event_t* event) {
            // The top bit marks events sent by another client with SendEvent, which is how owners
            // deliver SelectionNotify, so it is masked off.
            if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
            if (notify->requestor != window_ || notify->selection != clipboard_) return false;
            answered = true;
            // A notify naming no property is the owner's refusal: answered but not given.
            given = notify->property != XCB_NONE;
            return true;
        });
        return answered && given;
    }

    // The property the owner wrote, deleted as it is read (which asks an INCR owner for more).
    bool take(xcb_atom_t& type, std::string& bytes) {
        bytes.clear();
        uint32_t offset = 0;
        for (;;) {
            // Offset and length both count 4-byte units, so each request takes up to 4 MiB. A 5
            // MiB property comes in two reads: 4 MiB with 1 MiB after it at offset 1048576, then
            // the rest.
            Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 20),
                nullptr));
            if (reply == nullptr) return false;
            type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            if (length > 0) bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), size_t(length));
            offset += uint32_t(length) / 4;
            // A zero-length read ends the loop, since the offset would never move.
            if (reply->bytes_after == 0 || length <= 0) break;
        }
        // Deleting the property is what tells an INCR owner to write its next piece.
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        return true;
    }

    // Waits for the owner's next piece: the property written anew.
    bool next_piece(int timeout_ms) {
        bool written = false;
        wait(timeout_ms, [&](const xcb_generic_event_t* event) {
            if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window != window_ || notify->atom != property_ || notify->state != XCB_PROPERTY_NEW_VALUE)
                return false;
            written = true;
            return true;
        });
        return written;
    }

    xcb_atom_t utf8_string() const { return utf8_string_; }
    xcb_atom_t incr() const { return incr_; }
    xcb_atom_t targets() const { return targets_; }

private:
    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply != nullptr ? reply->atom : xcb_atom_t(XCB_NONE);
    }

    // Reads events until `done` takes one or the time is up.
    template <typename Done>
    void wait(int timeout_ms, Done done) {
        using clock = std::chrono::steady_clock;
        const clock::time_point end = clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool taken = done(event);
                std::free(event);
                if (taken) return;
            }
            // A broken connection yields no more events, so waiting on it ends at once.
            if (xcb_connection_has_error(connection_) != 0) return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
            if (left <= 0) return;
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            // poll's result is not needed: the loop drains events again and then rechecks the time
            // left.
            poll(&fd, 1, int(left));
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE, utf8_string_ = XCB_NONE, incr_ = XCB_NONE, targets_ = XCB_NONE,
               property_ = XCB_NONE;
    bool ok_ = false;
};

}  // namespace

bool VemoLnxX11Selection::read_clipboard(std::string& utf8, uint32_t own_window, int timeout_ms, size_t limit) {
    utf8.clear();
    Requestor requestor;
    if (!requestor.ok() || !requestor.owned_by_other(own_window)) return false;
    bool latin1 = false;
    bool answered = false;
    // `answered` separates a refusal, which earns a second request for STRING, from silence, which
    // would only cost another timeout.
    if (!requestor.convert(requestor.utf8_string(), timeout_ms, answered)) {
        // An owner that does not answer is not asked again; one without UTF-8 may have Latin-1.
        if (!answered || !requestor.convert(XCB_ATOM_STRING, timeout_ms)) return false;
        latin1 = true;
    }
    xcb_atom_t type = XCB_NONE;
    std::string bytes;
    if (!requestor.take(type, bytes)) return false;
    std::string text;
    // For INCR the first property only announces the transfer; the take above deleted it, and that
    // deletion started the pieces.
    if (type == requestor.incr()) {
        // In pieces: each read deletes the property, the owner writes the next, an empty one ends.
        for (;;) {
            if (!requestor.next_piece(timeout_ms) || !requestor.take(type, bytes)) return false;
            if (bytes.empty()) break;
            // Example: with limit 10, 8 bytes kept and a 4-byte piece, 12 > 10 ends the read with
            // false.
            if (text.size() + bytes.size() > limit) return false;
            text += bytes;
        }
    } else {
        if (bytes.size() > limit) return false;
        text = std::move(bytes);
    }
    // Only text that came as STRING is Latin-1; UTF8_STRING bytes are kept as they are.
    utf8 = latin1 ? VemoStringTools::latin1_to_utf8(text) : std::move(text);
    return true;
}

bool VemoLnxX11Selection::clipboard_has_text(uint32_t own_window, int timeout_ms) {
    Requestor requestor;
    // Without a TARGETS atom there is nothing to ask, so the answer is no text.
    if (!requestor.ok() || !requestor.owned_by_other(own_window) || requestor.targets() == XCB_NONE) return false;
    if (!requestor.convert(requestor.targets(), timeout_ms)) return false;
    xcb_atom_t type = XCB_NONE;
    std::string bytes;
    // The TARGETS answer must be a list of ATOMs; xcb gives those 32-bit values in native order,
    // which the memcpy reads directly. Any trailing bytes short of 4 are ignored.
    if (!requestor.take(type, bytes) || type != XCB_ATOM_ATOM) return false;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        xcb_atom_t target = 0;
        std::memcpy(&target, bytes.data() + at, 4);
        if (target == requestor.utf8_string() || target == XCB_ATOM_STRING) return true;
    }
    return false;
}
