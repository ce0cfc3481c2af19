#include "qt/ZarvoDesktopCheck.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QtMessageHandler qtHandler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QString text;
    // Qt's platform layer said it (qt.qpa.*): the reason when the platform does not start.
    bool platform;
};

// What the process was started with, kept for the judgement when Qt gives up.
std::string startPlatform;
std::string startXDisplay;

QList<HeldMessage>& held() {
    static QList<HeldMessage> messages;
    return messages;
}

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The value after a Qt argument given with one dash or two.
std::string argumentValue(int argc, char** argv, const char* name) {
    const std::string doubled = std::string("-") + name;
    for (int i = 1; i + 1 < argc; ++i)
        if (name == std::string_view(argv[i]) || doubled == argv[i]) return argv[i + 1];
    return {};
}

// The platform plugin Qt will load: the -platform argument, else QT_QPA_PLATFORM, else empty
// (the build's default, X11 or Wayland on a Linux desktop).
std::string chosenPlatform(int argc, char** argv) {
    std::string platform = argumentValue(argc, argv, "-platform");
    if (!platform.empty()) return platform;
    const char* env = std::getenv("QT_QPA_PLATFORM");
    return env ? env : "";
}

bool isX11(std::string_view platform) { return platform.substr(0, 3) == "xcb"; }
bool isWayland(std::string_view platform) { return platform.substr(0, 7) == "wayland"; }

// An X server answers: the connection's set-up (with its authorisation) is complete. The display
// is the -display argument, else DISPLAY.
bool xServerAnswers() {
    const char* name = startXDisplay.empty() ? std::getenv("DISPLAY") : startXDisplay.c_str();
    if (!name || !*name) return false;
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// A Wayland compositor listens on the socket that WAYLAND_DISPLAY names (a path, or a name in
// XDG_RUNTIME_DIR); one handed over in WAYLAND_SOCKET is taken as there. Without WAYLAND_DISPLAY
// the client library's default name is tried only when asked to (a Wayland platform named).
bool waylandAnswers(bool defaultName) {
    if (named("WAYLAND_SOCKET")) return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) {
        if (!defaultName) return false;
        display = "wayland-0";
    }
    std::string path = display;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

// Qt could not start any platform it tried. It is the display that is missing only when every
// platform tried is a desktop one and none of their displays can be connected to; the default
// (empty) tries both kinds. Any other platform named, or a display that answers, means the
// plugin itself failed.
bool displayMissing() {
    bool x11 = startPlatform.empty(), wayland = startPlatform.empty();
    std::string_view rest = startPlatform;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view one = rest.substr(0, end);
        if (isX11(one))
            x11 = true;
        else if (isWayland(one))
            wayland = true;
        else if (!one.empty())
            return false;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (x11 && xServerAnswers()) return false;
    if (wayland && waylandAnswers(!startPlatform.empty())) return false;
    return true;
}

// Qt's messages as one line: the platform layer's reasons, then the fatal message.
std::string oneLine(const QString& fatal) {
    QStringList parts;
    for (const HeldMessage& m : held())
        if (m.platform) parts << m.text.simplified();
    parts << fatal.simplified();
    return parts.join("; ").toStdString();
}

void holdingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt could not open its platform.
        const std::string line =
            displayMissing() ? ZarvoDesktopCheck::message() : ZarvoDesktopCheck::pluginMessage(oneLine(text));
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    const bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    held().append({type, text, platform});
}
}  // namespace

std::string ZarvoDesktopCheck::message() {
    return "Zarvo needs a graphical desktop: DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) must name a display "
           "that can be reached.";
}

std::string ZarvoDesktopCheck::pluginMessage(const std::string& qtSays) {
    return "Zarvo could not start: Qt's platform plugin failed to load. Qt says: " + qtSays;
}

bool ZarvoDesktopCheck::desktopReachable(int argc, char** argv) {
    const std::string platform = chosenPlatform(argc, argv);
    const bool desktopPlatform = platform.empty() || isX11(platform) || isWayland(platform);
    if (desktopPlatform && !named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
    startPlatform = platform;
    startXDisplay = argumentValue(argc, argv, "-display");
    qtHandler = qInstallMessageHandler(holdingHandler);
    return true;
}

void ZarvoDesktopCheck::started() {
    qInstallMessageHandler(qtHandler);
    const QList<HeldMessage> messages = std::move(held());
    held().clear();
    for (const HeldMessage& m : messages) {
        switch (m.type) {
        case QtDebugMsg: qDebug("%s", qPrintable(m.text)); break;
        case QtInfoMsg: qInfo("%s", qPrintable(m.text)); break;
        case QtCriticalMsg: qCritical("%s", qPrintable(m.text)); break;
        default: qWarning("%s", qPrintable(m.text)); break;
        }
    }
}
