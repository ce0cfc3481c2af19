// Asks a window to close as a window manager does when the user chooses its Close (the title
// bar's close button).
#pragma once

#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// The WM_DELETE_WINDOW message of the window's protocols, sent by another client of the server.
// The request is checked before the connection goes: xcb_disconnect shuts the socket down both
// ways, and the server drops a client that hung up without reading what it still had to read, so
// a server that had not yet come to the request would never send the message.
inline void closeAsTheWindowManagerDoes(xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)));
    EXPECT_EQ(error, nullptr) << "the server refused the message, error " << (error ? int(error->error_code) : 0);
    std::free(error);
    xcb_disconnect(c);
}

inline void closeAsTheWindowManagerDoes(const QWindow& window) { closeAsTheWindowManagerDoes(xcb_window_t(window.winId())); }
