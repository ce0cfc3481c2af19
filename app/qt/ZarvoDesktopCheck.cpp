#include "qt/ZarvoDesktopCheck.h"

#include <QDir>
#include <QLibraryInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
// The X server took the connection and did not answer it in time.
bool xSilent = false;

QList<HeldMessage>& held() {
    static QList<HeldMessage> messages;
    return messages;
}

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// An option as Qt names it: "--name" is taken as "-name".
std::string_view qtOptionName(std::string_view argument) {
    if (argument.substr(0, 2) == "--") argument.remove_prefix(1);
    return argument;
}

// The platform list Qt starts from before it reads its arguments: QT_QPA_PLATFORM, else its
// default, xcb, which a Wayland session puts after wayland. Only whether it starts with xcb
// matters to the reading of the arguments.
std::string qtPlatformBeforeArguments() {
    const char* env = std::getenv("QT_QPA_PLATFORM");
    if (env && *env) return env;
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return session && std::string_view(session) == "wayland" ? "wayland;xcb" : "xcb";
}

// The platform plugin Qt will load: the -platform argument Qt takes, else QT_QPA_PLATFORM, else
// empty (the build's default, X11 or Wayland on a Linux desktop). `setting` names where it came
// from.
std::string chosenPlatform(const ZarvoDesktopCheck::QtChoice& choice, std::string& setting) {
    if (!choice.platform.empty()) {
        setting = "-platform";
        return choice.platform;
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

// An X server answers: the connection's set-up (with its authorisation) is complete. libxcb
// waits for the server's reply without a limit, so the connection is tried in a child process
// that is killed when no reply came within answerSeconds (xSilent): nothing of the attempt
// stays in this process, no thread blocked in libxcb that could wake later and no descriptor.
// A server that refuses the set-up sends its reason, which libxcb writes on stderr: the child's
// stderr is a pipe, and the reason comes back through it into xRefusal (simplified to one line),
// so that the start says one line only.
bool xServerAnswers() {
    // The child's last byte: the connection's set-up is complete, or it failed.
    constexpr char answered = 'Y', refused = 'N';
    xRefusal.clear();
    xSilent = false;
    const char* name = xDisplayName();
    if (!name) return false;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return true;  // cannot tell: Qt's own attempt judges
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return true;
    }
    if (child == 0) {
        // The child ends with its parent, and by itself should its parent not kill it in time.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(ZarvoDesktopCheck::answerSeconds + 5);
        ::dup2(channel[1], STDERR_FILENO);
        xcb_connection_t* connection = xcb_connect(name, nullptr);
        // The verdict is the last byte the child writes, after libxcb's words: it comes through
        // where the exit status is lost (SIGCHLD ignored by whoever started Zarvo).
        const char verdict = xcb_connection_has_error(connection) == 0 ? answered : refused;
        (void)!::write(STDERR_FILENO, &verdict, 1);
        ::_exit(0);
    }
    ::close(channel[1]);
    // The child's stderr ends when it does: what it says is read until then or the deadline.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(ZarvoDesktopCheck::answerSeconds);
    std::string said;
    char last = 0;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd ready{channel[0], POLLIN, 0};
        const int n = ::poll(&ready, 1, int(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buffer[512];
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended = got == 0;
            break;
        }
        // The reason is short; more than a few lines of it is not kept.
        if (said.size() < 4096) said.append(buffer, size_t(got));
        last = buffer[got - 1];
    }
    ::close(channel[0]);
    if (!ended) ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        xSilent = true;
        return false;
    }
    if (last == answered) return true;
    // A child that died without a verdict tells nothing: Qt's own attempt judges.
    if (last != refused) return false;
    said.pop_back();
    xRefusal = QString::fromLocal8Bit(said.data(), qsizetype(said.size())).simplified().toStdString();
    return false;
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

// Qt would take a Wayland display instead of the X one: its list of platforms (the one chosen,
// else its default) names wayland before xcb, the Wayland platform is installed, and a Wayland
// display can be reached. Otherwise Qt connects to the X display, whatever WAYLAND_DISPLAY says.
bool waylandBeforeX() {
    std::string_view rest;
    const std::string list = startPlatform.empty() ? qtPlatformBeforeArguments() : startPlatform;
    for (rest = list; !rest.empty();) {
        const size_t end = rest.find(';');
        const std::string_view one = rest.substr(0, end);
        if (isX11(one)) return false;
        if (isWayland(one)) break;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (rest.empty()) return false;
    QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms"};
    if (const QString more = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !more.isEmpty()) folders << more;
    bool installed = false;
    for (const QString& folder : folders)
        installed = installed || !QDir(folder).entryList({"*qwayland*"}, QDir::Files).isEmpty();
    return installed && waylandAnswers(!startPlatform.empty());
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
    if (xSilent)
        return "Zarvo could not start: the X display \"" + std::string(xDisplayName() ? xDisplayName() : "") +
               "\" does not answer: it took the connection and sent no reply within " + std::to_string(answerSeconds) +
               " seconds (a stalled ssh forwarding or a hung X server).";
    if (!xRefusal.empty()) {
        std::string line = "Zarvo could not start: the X display \"" + std::string(xDisplayName() ? xDisplayName() : "") +
                           "\" refused the connection (" + xRefusal + ").";
        // The usual reason over ssh or with another user's display: no cookie, or the wrong one.
        if (QString::fromStdString(xRefusal).contains("authoriz", Qt::CaseInsensitive))
            line += " Its X authority cookie is missing or wrong: XAUTHORITY (else ~/.Xauthority) must hold it.";
        return line;
    }
    const Tried tried = platformsTried();
    // The user named the display on the command line: that one is the cause, whatever DISPLAY says.
    if (tried.x11 && !startXDisplay.empty())
        return "Zarvo could not start: the X display \"" + startXDisplay +
               "\" named with -display cannot be reached: no X server takes connections there.";
    // Else the one DISPLAY names, as plainly, unless a Wayland display was named as well.
    if (tried.x11 && xDisplayName() && !(tried.wayland && named("WAYLAND_DISPLAY")))
        return "Zarvo could not start: the X display \"" + std::string(xDisplayName()) +
               "\" named by DISPLAY cannot be reached: no X server takes connections there.";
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

ZarvoDesktopCheck::QtChoice ZarvoDesktopCheck::qtChoice(int argc, char** argv) {
    QtChoice choice;
    // QGuiApplication reads its platform's options first, from all the arguments; xcb's -geometry,
    // -title and -icon are its own only while the platform so far starts with xcb.
    std::string platform = qtPlatformBeforeArguments();
    std::vector<std::string_view> left;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        const std::string_view argument = argv[i];
        if (argument.substr(0, 1) != "-") {
            left.push_back(argument);
            continue;
        }
        const std::string_view name = qtOptionName(argument);
        const bool xcbFirst = platform.substr(0, 3) == "xcb";
        const bool takesValue = name == "-platformpluginpath" || name == "-platform" || name == "-platformtheme" ||
                                name == "-qwindowgeometry" || name == "-qwindowtitle" || name == "-qwindowicon" ||
                                (xcbFirst && (name == "-geometry" || name == "-title" || name == "-icon"));
        if (!takesValue) {
            left.push_back(argument);
            continue;
        }
        // The option goes, with the next argument for its value when there is one.
        if (++i < argc && argv[i] && name == "-platform") choice.platform = platform = argv[i];
    }
    // Then the X11 platform reads its own from what is left, a value only where one follows.
    for (size_t i = 0; i < left.size(); ++i) {
        const std::string_view name = qtOptionName(left[i]);
        if ((name == "-display" || name == "-name" || name == "-visual") && i + 1 < left.size()) {
            if (name == "-display") choice.display = left[i + 1];
            ++i;
        }
    }
    return choice;
}

bool ZarvoDesktopCheck::desktopReachable(int argc, char** argv) {
    const QtChoice choice = qtChoice(argc, argv);
    startPlatform = chosenPlatform(choice, platformSetting);
    startXDisplay = choice.display;
    xRefusal.clear();
    xSilent = false;
    const bool desktopPlatform = startPlatform.empty() || isX11(startPlatform) || isWayland(startPlatform);
    // An X display is named by -display as well as by DISPLAY.
    if (desktopPlatform && !xDisplayName() && !named("WAYLAND_DISPLAY")) return false;
    // An X display that refuses Zarvo (no authority cookie for it) or does not answer is told
    // before Qt tries it (Qt would wait on the latter for ever), unless Qt would take a Wayland
    // display first.
    const Tried tried = platformsTried();
    if (tried.x11 && !tried.other && xDisplayName() && !waylandBeforeX() && !xServerAnswers() &&
        (xSilent || !xRefusal.empty()))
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

std::string ZarvoDesktopCheck::xDisplay() {
    const char* name = xDisplayName();
    return name ? std::string(name) : std::string();
}
