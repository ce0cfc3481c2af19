// ZarvoDesktopCheck: Zarvo is a desktop program. Started where no desktop can show its windows
// (no DISPLAY or WAYLAND_DISPLAY, a display that cannot be reached or that refuses the
// connection), it says so in one line and ends with status 1, instead of Qt's abort about its
// platform plugin. When a display can be reached and Qt's platform plugin fails all the same, the
// line says that, names the setting that chose the platform and carries Qt's words.
#pragma once

#include <string>

class ZarvoDesktopCheck {
public:
    // The line written when no desktop can be reached: the X display's refusal with its reason;
    // with Wayland alone chosen, that no Wayland display was found; else which variables must
    // name a display.
    static std::string message();
    // The line written when Qt's platform plugin did not start though no display was missing:
    // the setting that chose the platform ("QT_QPA_PLATFORM=name", "-platform name"), then Qt's
    // own messages, on the same line.
    static std::string pluginMessage(const std::string& qtSays);
    // Before the QApplication is made: false when the platform Qt would use is the X11 or the
    // Wayland one (the default) and neither DISPLAY nor WAYLAND_DISPLAY names a display, or when
    // the X display Qt would use refuses the connection. Other platforms chosen with -platform or
    // QT_QPA_PLATFORM (offscreen, minimal...) pass. From here
    // until started(), Qt's messages are held back, and Qt failing to open its platform writes
    // one of the two lines and ends the process with status 1: message() when no display that
    // the platforms tried need can be connected to, else pluginMessage().
    static bool desktopReachable(int argc, char** argv);
    // The QApplication exists: the messages held back are given to Qt's handler and it takes
    // over again.
    static void started();
};
