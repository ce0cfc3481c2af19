/*
 * Drives the built zarvo program from outside for the tests. The constructor makes a private
 * temporary folder that holds the program's config and runtime directories, its stderr file and
 * any documents, and the destructor removes it after killing a program still running. The xdotool,
 * xprop and openbox helpers run through runTool or QProcess, and their text output is parsed.
 * Every wait goes through waitUntil, which polls a condition. The first non-empty result of
 * windows() after start() records how long the start took, which followingTheMachine scales.
 * openbox is kept in one file-level pointer that all drivers share.
 */
#include "ZarvoProgramDriver.h"

#include <QCoreApplication>
#include <QFile>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "core/ZarvoDocumentFile.h"

namespace {
// Bounds, in ms, each wait for a helper process to start and each wait for it to finish; polling
// loops use patience instead.
constexpr int commandMs = 30000;

// Returns the tool's stdout only when it started and finished, each within commandMs, and exited
// normally with code 0; otherwise it returns an empty array and sets *ok to false.
QByteArray runTool(const QString& program, const QStringList& arguments, bool* ok = nullptr) {
    QProcess tool;
    tool.start(program, arguments);
    const bool finished = tool.waitForStarted(commandMs) && tool.waitForFinished(commandMs);
    const bool good = finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (ok) *ok = good;
    return good ? tool.readAllStandardOutput() : QByteArray();
}
}  // namespace

ZarvoProgramDriver::ZarvoProgramDriver() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the template has to
    // be a writable buffer.
    std::string templ = (std::filesystem::temp_directory_path() / "zarvo-program-XXXXXX").string();
    if (::mkdtemp(templ.data())) folder_ = templ;
    std::filesystem::create_directories(folder_ / "config");
    std::filesystem::create_directories(folder_ / "runtime");
    // XDG_RUNTIME_DIR is expected to be owned by the user with mode 0700, which owner_all gives.
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
}

ZarvoProgramDriver::~ZarvoProgramDriver() {
    // A program left running by a failed test is killed and waited for before its folder is
    // removed.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(commandMs);
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

namespace {
// Shared by every driver and never deleted, so openbox lives until the test process ends.
QProcess* manager = nullptr;
}  // namespace

bool ZarvoProgramDriver::startWindowManager() {
    // A later call returns true without checking that openbox still runs.
    if (manager) return true;
    manager = new QProcess;  // runs until the test program ends
    manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager->start("openbox", {"--sm-disable"});
    if (!manager->waitForStarted(commandMs)) return false;
    // A window manager that manages the screen names its check window on the root window.
    return waitUntil([] {
        bool ok = false;
        // "window id" appears only once the property names a window, which openbox sets when it
        // manages the screen.
        const QByteArray out = runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, &ok);
        return ok && out.contains("window id");
    });
}

bool ZarvoProgramDriver::holdWindowManager(bool hold) {
    if (!manager || manager->state() != QProcess::Running) return false;
    // SIGSTOP freezes the whole process until SIGCONT; false when openbox does not run or kill
    // fails.
    return ::kill(pid_t(manager->processId()), hold ? SIGSTOP : SIGCONT) == 0;
}

void ZarvoProgramDriver::wakeWindowManager() {
    // Counts the calls so that each one writes a new value to the property, 1, 2, 3 and so on.
    static int count = 0;
    runTool("xprop",
            {"-root", "-f", "_ZARVO_TEST_WAKE", "32c", "-set", "_ZARVO_TEST_WAKE", QString::number(++count)});
}

bool ZarvoProgramDriver::start(const QStringList& arguments, const std::function<void(QProcessEnvironment&)>& adjust) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((folder_ / "config").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((folder_ / "runtime").string()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // No browser or file opener in the test: the desktop's opener fails at once.
    env.insert("BROWSER", "false");
    // Mesa's driver is unloaded at exit before LeakSanitizer looks, so the blocks it keeps have no
    // library name to be matched by; leaks are looked for by the tests that run in process.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0");
    // Runs after the driver's own settings, so it can override or remove any of them, DISPLAY for
    // instance.
    if (adjust) adjust(env);
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QString::fromStdString(folder_.string()));
    // A file, not a pipe: a program that writes much while the test waits never blocks on it.
    process_.setStandardErrorFile(QString::fromStdString((folder_ / "stderr.txt").string()));
    process_.setStandardOutputFile(QProcess::nullDevice());
    // Resets the measure, so a driver started again measures the new start.
    started_ = std::chrono::steady_clock::now();
    startTook_ = std::chrono::milliseconds(0);
    // The zarvo binary must lie beside the test executable.
    process_.start(QCoreApplication::applicationDirPath() + "/zarvo", arguments);
    return process_.waitForStarted(commandMs);
}

bool ZarvoProgramDriver::waitForExit(std::chrono::milliseconds limit) {
    return process_.waitForFinished(int(limit.count()));
}

// Example: a start of 5800 ms and starts 6 give 34800 ms, above a least of 20000; before any
// window, startTook_ is 0 and least is returned.
std::chrono::milliseconds ZarvoProgramDriver::followingTheMachine(std::chrono::milliseconds least, int starts) const {
    return std::max(least, startTook_ * starts);
}

bool ZarvoProgramDriver::running() const { return process_.state() != QProcess::NotRunning; }

QByteArray ZarvoProgramDriver::errors() const {
    QFile file(QString::fromStdString((folder_ / "stderr.txt").string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ZarvoProgramDriver::xdotool(const QStringList& arguments) {
    bool ok = false;
    const QByteArray out = runTool("xdotool", arguments, &ok);
    return ok ? out : QByteArray();
}

QStringList ZarvoProgramDriver::windows(const QString& title, int screen) const {
    if (!running()) return {};
    // --pid restricts the search to this program's windows, and --all makes every criterion have
    // to match.
    QStringList arguments{"search", "--all", "--onlyvisible", "--pid", QString::number(process_.processId())};
    if (screen >= 0) arguments << "--screen" << QString::number(screen);
    arguments << "--name" << title;
    // xdotool prints one decimal id per line; a failed or empty search yields an empty list.
    const QStringList found = QString::fromLatin1(xdotool(arguments)).split('\n', Qt::SkipEmptyParts);
    // The program's first window: its start is over.
    if (!found.isEmpty() && startTook_.count() == 0)
        startTook_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    return found;
}

QStringList ZarvoProgramDriver::windowsMade(const QString& title) const {
    if (!running()) return {};
    return QString::fromLatin1(
               xdotool({"search", "--all", "--pid", QString::number(process_.processId()), "--name", title}))
        .split('\n', Qt::SkipEmptyParts);
}

QString ZarvoProgramDriver::waitForWindow(const QString& title, int screen) const {
    QString found;
    waitUntil([&] {
        const QStringList ids = windows(title, screen);
        if (!ids.isEmpty()) found = ids.first();
        // Stops early when the program has ended, so that a crash does not cost the whole
        // patience; found is then empty.
        return !found.isEmpty() || !running();
    });
    return found;
}

bool ZarvoProgramDriver::waitForNoWindow(const QString& title) const {
    return waitUntil([&] { return windows(title).isEmpty(); });
}

QString ZarvoProgramDriver::title(const QString& window) const {
    return QString::fromUtf8(xdotool({"getwindowname", window})).trimmed();
}

bool ZarvoProgramDriver::waitForTitle(const QString& window, const QString& wanted) const {
    // wanted is a regular expression; for example "\\*" matches any title that holds an asterisk.
    const QRegularExpression pattern(wanted);
    return waitUntil([&] { return pattern.match(title(window)).hasMatch(); });
}

bool ZarvoProgramDriver::waitForMenu() const {
    return waitUntil([&] {
        const QStringList ids =
            QString::fromLatin1(xdotool({"search", "--onlyvisible", "--class", "^Zarvo$"})).split('\n', Qt::SkipEmptyParts);
        for (const QString& id : ids)
            if (runTool("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).contains("MENU")) return true;
        return false;
    });
}

bool ZarvoProgramDriver::moveTo(const QString& window, const QPoint& at) const {
    const QString x = QString::number(at.x()), y = QString::number(at.y());
    return waitUntil([&] {
        // "Position: X,Y (screen: N)": the frame's corner may sit a little off the one asked for.
        // Where the window placed its frame itself (a position that includes the frame), the
        // window manager puts the frame where xdotool asks, and xdotool reports the contents'
        // corner with the frame's offset counted twice: up to twice a title bar's height off.
        const QString where = QString::fromLatin1(xdotool({"getwindowgeometry", window}));
        const QRegularExpressionMatch m = QRegularExpression("Position: (-?\\d+),(-?\\d+)").match(where);
        // 64 px on each axis covers twice a title bar's height.
        constexpr int slack = 64;
        if (m.hasMatch() && std::abs(m.captured(1).toInt() - at.x()) < slack &&
            std::abs(m.captured(2).toInt() - at.y()) < slack)
            return true;
        // The move is sent again on each poll, so a move the window manager ignored is retried
        // every 50 ms until the position falls within slack.
        xdotool({"windowmove", window, x, y});
        return false;
    });
}

bool ZarvoProgramDriver::waitForActive(const QString& window) const {
    return waitUntil([&] { return QString::fromLatin1(xdotool({"getactivewindow"})).trimmed() == window; });
}

bool ZarvoProgramDriver::activate(const QString& window) const {
    return waitUntil([&] {
        // The active window is checked first, so an already active window gets no activation
        // request.
        if (QString::fromLatin1(xdotool({"getactivewindow"})).trimmed() == window) return true;
        xdotool({"windowactivate", window});
        return false;
    });
}

// --clearmodifiers releases modifiers that are held down while the keys are sent.
void ZarvoProgramDriver::key(const QString& keys) const { xdotool({"key", "--clearmodifiers", keys}); }

// Waits 20 ms between characters.
void ZarvoProgramDriver::type(const QString& text) const { xdotool({"type", "--delay", "20", text}); }

void ZarvoProgramDriver::drag(const QString& window, const QList<QPoint>& points) const {
    if (points.isEmpty()) return;
    auto move = [&](const QPoint& p) {
        xdotool({"mousemove", "--window", window, QString::number(p.x()), QString::number(p.y())});
    };
    move(points.first());
    xdotool({"mousedown", "1"});
    // mid(1) skips the point where the button went down; with a single point the drag is a click
    // in place.
    for (const QPoint& p : points.mid(1)) move(p);
    xdotool({"mouseup", "1"});
}

bool ZarvoProgramDriver::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is checked before the deadline, so even a zero limit checks it once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::filesystem::path ZarvoProgramDriver::writeDocument(const std::string& name) const {
    VemoCanvas tile;
    tile.create(512, 512, nullptr);
    const std::vector<uint8_t> bytes = ZarvoDocumentFile::write(ZarvoDocumentValues{}, tile);
    const auto path = folder_ / name;
    // The temporary ofstream flushes and closes at the end of the statement, so the file is
    // complete when the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

QStringList ZarvoProgramDriver::stacking() {
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x..., 0x...", bottom first; in decimal,
    // as xdotool names windows.
    const QString said = QString::fromLatin1(runTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
    QStringList ids;
    QRegularExpressionMatchIterator it = QRegularExpression("0x[0-9a-fA-F]+").globalMatch(said);
    while (it.hasNext()) ids << QString::number(it.next().captured(0).mid(2).toULongLong(nullptr, 16));
    return ids;
}
