// ZarvoDesktopCheck: Zarvo is a desktop program. Started where no desktop can show its windows
// (no DISPLAY or WAYLAND_DISPLAY, a display that cannot be reached, that refuses the connection or
// that takes it and never answers), it says so in one line and ends with status 1, instead of
// Qt's abort about its platform plugin or a wait without end. When a display can be reached and
// Qt's platform plugin fails all the same, the line says that, names the setting that chose the
// platform and carries Qt's words.
#pragma once

#include <string>

class ZarvoDesktopCheck {
public:
    // How long the check waits for an X server to answer the connection before it takes the
    // display for one that does not answer (a stalled ssh forwarding, a hung server).
    static constexpr int answerSeconds = 5;

    // What Qt takes from the command line for its platform and its X display, read as Qt reads
    // it: the last -platform and the last -display win, and an argument that Qt takes as the
    // value of an option before it is no option of its own ("-title -platform x" is a title).
    struct QtChoice {
        std::string platform;  // the value of the -platform Qt takes; empty when none
        std::string display;   // the value of the -display the X11 platform takes; empty when none
    };
    static QtChoice qtChoice(int argc, char** argv);

    // The line written when no desktop can be reached: the X display's refusal with its reason,
    // or that it does not answer; a display named with -display that cannot be reached, by its
    // name; with Wayland alone chosen, that no Wayland display was found; else which variables
    // must name a display.
    static std::string message();
    // The line written when Qt's platform plugin did not start though no display was missing:
    // the setting that chose the platform ("QT_QPA_PLATFORM=name", "-platform name"), then Qt's
    // own messages, on the same line.
    static std::string pluginMessage(const std::string& qtSays);
    // Before the QApplication is made: false when the platform Qt would use is the X11 or the
    // Wayland one (the default) and no display is named (neither -display nor DISPLAY names an X
    // display, and WAYLAND_DISPLAY names no Wayland one), or when
    // the X display Qt would use refuses the connection or does not answer it within
    // answerSeconds. Other platforms chosen with -platform or QT_QPA_PLATFORM (offscreen,
    // minimal...) pass. From here until started(), Qt's messages are held back, and Qt failing
    // to open its platform writes one of the two lines and ends the process with status 1:
    // message() when no display that the platforms tried need can be connected to, else
    // pluginMessage().
    static bool desktopReachable(int argc, char** argv);
    // The QApplication exists: the messages held back are given to Qt's handler and it takes
    // over again.
    static void started();
    // The X display the X11 platform connects to, as desktopReachable found it: the -display
    // argument, else DISPLAY; empty when neither names one.
    static std::string xDisplay();
};
