// ZarvoProgramDriver: plays a user of the built zarvo program. It starts the program in a folder
// of its own (preferences, documents) on the test's X server, where a window manager runs, finds
// the program's windows by title, gives them the focus, types keys and drags the mouse with
// xdotool, and waits for what the program shows. Every wait looks at a condition until a generous
// deadline, so a loaded machine only makes the test slower.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

class ZarvoProgramDriver {
public:
    // How long any wait for the program goes on before the test gives up.
    static constexpr std::chrono::milliseconds patience{60000};

    ZarvoProgramDriver();
    // Ends a program still running (a failed test) and removes the folder.
    ~ZarvoProgramDriver();
    ZarvoProgramDriver(const ZarvoProgramDriver&) = delete;
    ZarvoProgramDriver& operator=(const ZarvoProgramDriver&) = delete;

    // Starts openbox on the display once for the whole run and waits until it manages the
    // screen. False when it cannot be started.
    static bool startWindowManager();
    // Stops the window manager (held) or lets it go on: while it is held, the windows the program
    // shows wait unmapped, and once it goes on it maps them in the order they were asked for.
    static bool holdWindowManager(bool hold);
    // Openbox, let go, may wait for an event with the ones that came while it stood read and not
    // yet handled: a change of a property of the root window wakes it.
    static void wakeWindowManager();

    // The program beside this test program, started with these arguments and the driver's
    // folder as its preferences folder; `adjust`, when given, changes its environment last.
    // False when it does not start.
    bool start(const QStringList& arguments = {}, const std::function<void(QProcessEnvironment&)>& adjust = {});
    // Waits for the program to end. False when it still runs at the deadline.
    bool waitForExit(std::chrono::milliseconds limit = patience);
    // How long the program took from its start to its first window: a measure of what the
    // machine, loaded as it is now, takes. Zero before a window showed.
    std::chrono::milliseconds startTook() const { return startTook_; }
    // The limit for a step that takes up to `starts` times the program's start on a loaded
    // machine: that, but not less than `least`, so that only a program that does not end the
    // step at all fails the wait.
    std::chrono::milliseconds followingTheMachine(std::chrono::milliseconds least, int starts) const;
    bool running() const;
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    // The running program's process id (0 when it does not run).
    qint64 processId() const { return process_.processId(); }
    // What the program wrote on stderr so far.
    QByteArray errors() const;

    // The program's visible windows whose title matches the regular expression (xdotool's
    // search), on every screen or on one.
    QStringList windows(const QString& title, int screen = -1) const;
    // The program's windows whose title matches, shown or not yet mapped.
    QStringList windowsMade(const QString& title) const;
    // The first such window once there is one; empty at the deadline.
    QString waitForWindow(const QString& title, int screen = -1) const;
    // Waits until no visible window of the program has such a title.
    bool waitForNoWindow(const QString& title) const;
    QString title(const QString& window) const;
    // Waits until the window's title matches.
    bool waitForTitle(const QString& window, const QString& title) const;
    // Moves the window's top left corner there and waits until it is.
    bool moveTo(const QString& window, const QPoint& at) const;
    // Waits until the window has become the active one by itself (a new window activates itself
    // once the window manager has mapped it).
    bool waitForActive(const QString& window) const;
    // Makes the window the active one and waits until it is.
    bool activate(const QString& window) const;
    // Waits until one of the program's menus has opened (a drop-down or pop-up menu window).
    bool waitForMenu() const;
    // Keys as xdotool names them ("ctrl+q", "Return", "alt+n").
    void key(const QString& keys) const;
    void type(const QString& text) const;
    // A drag with the left button through the points (window coordinates) of the window.
    void drag(const QString& window, const QList<QPoint>& points) const;

    // Looks at the condition every 50 ms until it holds or the limit passes.
    static bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = patience);
    // Runs xdotool with the arguments; its output, or null when it failed.
    static QByteArray xdotool(const QStringList& arguments);

    std::filesystem::path folder() const { return folder_; }
    // A document file of a blank tile in the program's folder.
    std::filesystem::path writeDocument(const std::string& name) const;
    // The windows the window manager manages, from the bottom of the stack to the top.
    static QStringList stacking();

private:
    std::filesystem::path folder_;
    QProcess process_;
    std::chrono::steady_clock::time_point started_;
    mutable std::chrono::milliseconds startTook_{0};
};
