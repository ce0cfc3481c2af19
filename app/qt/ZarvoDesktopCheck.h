// ZarvoDesktopCheck: Zarvo is a desktop program. Started where no desktop can show its windows
// (no DISPLAY or WAYLAND_DISPLAY, or a display that cannot be reached), it says so in one line
// and ends with status 1, instead of Qt's abort about its platform plugin. When a display can be
// reached and Qt's platform plugin fails all the same, the line says that and carries Qt's words.
#pragma once

#include <string>

class ZarvoDesktopCheck {
public:
    // The line written when no desktop can be reached.
    static std::string message();
    // The line written when Qt's platform plugin did not start though no display was missing:
    // Qt's own messages follow it on the same line.
    static std::string pluginMessage(const std::string& qtSays);
    // Before the QApplication is made: false when the platform Qt would use is the X11 or the
    // Wayland one (the default) and neither DISPLAY nor WAYLAND_DISPLAY names a display. Other
    // platforms chosen with -platform or QT_QPA_PLATFORM (offscreen, minimal...) pass. From here
    // until started(), Qt's messages are held back, and Qt failing to open its platform writes
    // one of the two lines and ends the process with status 1: message() when no display that
    // the platforms tried need can be connected to, else pluginMessage().
    static bool desktopReachable(int argc, char** argv);
    // The QApplication exists: the messages held back are given to Qt's handler and it takes
    // over again.
    static void started();
};
