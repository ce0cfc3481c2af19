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
#include <sys/mman.h>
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
// Where the platform was chosen: "-platform", "QT_QPA_PLATFORM", or empty for the default.
std::string platformSetting;
std::string startXDisplay;
// The X server's reason for refusing the connection; empty while none refused.
std::string xRefusal;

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
// (the build's default, X11 or Wayland on a Linux desktop). `setting` names where it came from.
std::string chosenPlatform(int argc, char** argv, std::string& setting) {
    std::string platform = argumentValue(argc, argv, "-platform");
    if (!platform.empty()) {
        setting = "-platform";
        return platform;
    }
    const char* env = std::getenv("QT_QPA_PLATFORM");
    setting = env && *env ? "QT_QPA_PLATFORM" : "";
    return env ? env : "";
}

// The setting that chose the platform, as the user wrote it ("QT_QPA_PLATFORM=wayland",
// "-platform wayland"); empty for the default.
std::string chosenBy() {
    if (platformSetting.empty()) return {};
    return platformSetting + (platformSetting == "-platform" ? " " : "=") + startPlatform;
}

bool isX11(std::string_view platform) { return platform.substr(0, 3) == "xcb"; }
bool isWayland(std::string_view platform) { return platform.substr(0, 7) == "wayland"; }

// The X display Qt will connect to: the -display argument, else DISPLAY (null when neither).
const char* xDisplayName() {
    const char* name = startXDisplay.empty() ? std::getenv("DISPLAY") : startXDisplay.c_str();
    return name && *name ? name : nullptr;
}

// An X server answers: the connection's set-up (with its authorisation) is complete. A server
// that refuses the set-up sends its reason, which libxcb writes on stderr; it is taken from there
// into xRefusal (simplified to one line) instead, so that the start says one line only.
bool xServerAnswers() {
    const char* name = xDisplayName();
    if (!name) return false;
    std::fflush(stderr);
    const int capture = ::memfd_create("zarvo-x-refusal", MFD_CLOEXEC);
    const int saved = capture >= 0 ? ::dup(STDERR_FILENO) : -1;
    const bool redirected = saved >= 0 && ::dup2(capture, STDERR_FILENO) >= 0;
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (redirected) ::dup2(saved, STDERR_FILENO);
    if (saved >= 0) ::close(saved);
    if (capture >= 0) {
        std::string said;
        char buffer[512];
        ssize_t n = 0;
        ::lseek(capture, 0, SEEK_SET);
        // The reason is short; more than a few lines of it is not read.
        while (said.size() < 4096 && (n = ::read(capture, buffer, sizeof buffer)) > 0) said.append(buffer, size_t(n));
        ::close(capture);
        if (!answers) xRefusal = QString::fromLocal8Bit(said.data(), qsizetype(said.size())).simplified().toStdString();
    }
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

// The kinds of platform Qt tries, from its list ("xcb;wayland"); the default (empty) tries both.
struct Tried {
    bool x11 = false, wayland = false, other = false;
};

Tried platformsTried() {
    Tried tried;
    tried.x11 = tried.wayland = startPlatform.empty();
    std::string_view rest = startPlatform;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view one = rest.substr(0, end);
        if (isX11(one))
            tried.x11 = true;
        else if (isWayland(one))
            tried.wayland = true;
        else if (!one.empty())
            tried.other = true;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return tried;
}

// Qt could not start any platform it tried. It is the display that is missing only when every
// platform tried is a desktop one and none of their displays can be connected to. Any other
// platform named, or a display that answers, means the plugin itself failed.
bool displayMissing() {
    const Tried tried = platformsTried();
    const bool x11 = tried.x11, wayland = tried.wayland;
    if (tried.other) return false;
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
    if (!xRefusal.empty()) {
        std::string line = "Zarvo could not start: the X display \"" + std::string(xDisplayName() ? xDisplayName() : "") +
                           "\" refused the connection (" + xRefusal + ").";
        // The usual reason over ssh or with another user's display: no cookie, or the wrong one.
        if (QString::fromStdString(xRefusal).contains("authoriz", Qt::CaseInsensitive))
            line += " Its X authority cookie is missing or wrong: XAUTHORITY (else ~/.Xauthority) must hold it.";
        return line;
    }
    const Tried tried = platformsTried();
    if (tried.wayland && !tried.x11 && !tried.other) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return "Zarvo needs a graphical desktop: " + chosenBy() +
               " asks for Wayland, and no Wayland display was found (" +
               (wayland && *wayland ? "WAYLAND_DISPLAY=" + std::string(wayland) + " cannot be reached"
                                    : std::string("WAYLAND_DISPLAY is not set")) +
               ").";
    }
    return "Zarvo needs a graphical desktop: DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) must name a display "
           "that can be reached.";
}

std::string ZarvoDesktopCheck::pluginMessage(const std::string& qtSays) {
    const std::string setting = chosenBy();
    return "Zarvo could not start: Qt's platform plugin failed to load" +
           (setting.empty() ? std::string() : " (chosen by " + setting + ")") + ". Qt says: " + qtSays;
}

bool ZarvoDesktopCheck::desktopReachable(int argc, char** argv) {
    startPlatform = chosenPlatform(argc, argv, platformSetting);
    startXDisplay = argumentValue(argc, argv, "-display");
    xRefusal.clear();
    const bool desktopPlatform = startPlatform.empty() || isX11(startPlatform) || isWayland(startPlatform);
    if (desktopPlatform && !named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
    // An X display that refuses Zarvo (no authority cookie for it) is told before Qt tries it,
    // unless a Wayland display would be used instead.
    const Tried tried = platformsTried();
    if (tried.x11 && !tried.other && xDisplayName() && !(tried.wayland && waylandAnswers(!startPlatform.empty())) &&
        !xServerAnswers() && !xRefusal.empty())
        return false;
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
