#include "qt/ZarvoCommandLine.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {
constexpr std::string_view endOfOptions = "--";

// Qt 6.4's options that take the next argument as their value (QCoreApplication's,
// QGuiApplication's, QApplication's and the X11 platform's), named with one dash; Qt takes them
// with two as well.
constexpr std::array<std::string_view, 17> qtOptionsWithValue = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-display", "-geometry",
    "-qwindowgeometry", "-title", "-qwindowtitle", "-icon", "-qwindowicon", "-name",
    "-visual", "-session", "-style", "-stylesheet", "-qmljsdebugger"};

// Those of them that Qt takes with the value after "=" in the same argument as well
// ("-style=Fusion"); the others it leaves so written ("-platform=xcb" is no option of Qt's).
constexpr std::array<std::string_view, 3> qtOptionsWithValueAfterEquals = {"-style", "-stylesheet",
                                                                          "-qmljsdebugger"};

// Qt's options without a value: "-qdevel" and "-qdebug" are obsolete and taken without effect;
// "-sync", X11's synchronous mode, is named in Qt's documentation though Qt 6.4 leaves it.
constexpr std::array<std::string_view, 8> qtOptionsAlone = {"-reverse", "-widgetcount", "-testability", "-nograb",
                                                           "-dograb",  "-sync",        "-qdevel",      "-qdebug"};

bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

template <std::size_t n>
bool among(std::string_view name, const std::array<std::string_view, n>& names) {
    for (std::string_view option : names)
        if (name == option) return true;
    return false;
}

// How many arguments a Qt option takes up (itself and its value): 0 when it is not one of Qt's.
int qtOptionLength(std::string_view argument) {
    if (argument.substr(0, 2) == "--") argument.remove_prefix(1);
    if (among(argument, qtOptionsWithValue)) return 2;
    if (among(argument, qtOptionsAlone)) return 1;
    const size_t equals = argument.find('=');
    if (equals != std::string_view::npos && among(argument.substr(0, equals), qtOptionsWithValueAfterEquals)) return 1;
    return 0;
}

bool isOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }
}  // namespace

ZarvoCommandLine::ZarvoCommandLine(int argc, char** argv) {
    int i = 0;
    for (; i < argc && argv[i]; ++i) {
        if (i > 0 && argv[i] == endOfOptions) break;
        qtArgv_.push_back(argv[i]);
    }
    for (++i; i < argc && argv[i]; ++i) afterEnd_.emplace_back(argv[i]);
    qtArgc_ = int(qtArgv_.size());
    // Qt, like main's own argv, expects the list to end with a null pointer.
    qtArgv_.push_back(nullptr);
}

bool ZarvoCommandLine::helpAsked() const {
    for (int i = 1; i < qtArgc_; ++i) {
        const std::string_view argument = qtArgv_[size_t(i)];
        if (isHelp(argument)) return true;
        // A value of Qt's option is not looked at.
        if (const int length = qtOptionLength(argument); length > 1) i += length - 1;
    }
    return false;
}

std::string ZarvoCommandLine::usage() {
    return "Usage: zarvo [options] [document...]\n"
           "       zarvo [options] -- [document...]\n"
           "Real-time painting on an endless, turning plane. Each document named opens in a window of\n"
           "its own; without any, Zarvo starts with an untitled document.\n"
           "\n"
           "Options:\n"
           "  -h, --help           Print this help and exit.\n"
           "  --print-resources    Print where the brushes and the help document were found, show the\n"
           "                       palette and quit (status 1 when something is missing).\n"
           "  --                   End of the options: the names after it are documents, even those\n"
           "                       that start with \"-\".\n"
           "\n"
           "Qt's own options are taken as well, among them:\n"
           "  -platform NAME       The platform plugin (xcb, wayland...), in place of QT_QPA_PLATFORM.\n"
           "  -display DISPLAY     The X display, in place of DISPLAY.\n"
           "  -style NAME          The style of the controls (Fusion...).\n"
           "  -reverse             Lays the windows out from right to left.\n"
           "\n"
           "Zarvo needs a graphical desktop: an X11 display (DISPLAY or -display) or a Wayland one\n"
           "(WAYLAND_DISPLAY).\n";
}

bool ZarvoCommandLine::parse() {
    documents_.clear();
    printResources_ = false;
    unknown_.clear();
    for (int i = 1; i < qtArgc_; ++i) {
        const std::string_view argument = qtArgv_[size_t(i)];
        if (!isOption(argument)) {
            documents_.emplace_back(argument);
        } else if (const int length = qtOptionLength(argument); length > 0) {
            // Qt's option for another platform than the one that started (-display on Wayland)
            // is left by Qt; it is not Zarvo's to refuse.
            i += length - 1;
        } else if (argument == "--print-resources") {
            printResources_ = true;
        } else if (!isHelp(argument)) {
            unknown_ = argument;
            return false;
        }
    }
    documents_.insert(documents_.end(), afterEnd_.begin(), afterEnd_.end());
    return true;
}

std::string ZarvoCommandLine::unknownOptionMessage() const {
    return "zarvo: unknown option \"" + unknown_ + "\"\nTry \"zarvo --help\" for the options; a document whose "
           "name starts with \"-\" goes after \"--\".\n";
}
