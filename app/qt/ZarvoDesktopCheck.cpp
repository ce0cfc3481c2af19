#include "qt/ZarvoDesktopCheck.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
QtMessageHandler qtHandler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QString text;
};

QList<HeldMessage>& held() {
    static QList<HeldMessage> messages;
    return messages;
}

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The platform plugin Qt will load: the -platform argument, else QT_QPA_PLATFORM, else empty
// (the build's default, X11 or Wayland on a Linux desktop).
std::string chosenPlatform(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return argv[i + 1];
    const char* env = std::getenv("QT_QPA_PLATFORM");
    return env ? env : "";
}

void holdingHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt could not open its platform: the display named is not there.
        std::fprintf(stderr, "%s\n", ZarvoDesktopCheck::message().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    held().append({type, text});
}
}  // namespace

std::string ZarvoDesktopCheck::message() {
    return "Zarvo needs a graphical desktop: DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) must name a display "
           "that can be reached.";
}

bool ZarvoDesktopCheck::desktopReachable(int argc, char** argv) {
    const std::string platform = chosenPlatform(argc, argv);
    const bool desktopPlatform = platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
    if (desktopPlatform && !named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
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
