// Starting the program as a user does, on a desktop with a window manager: a document named on
// the command line that cannot be read, whose message must be seen in front of the about panel
// that is up from launch; documents whose names look like options, named after "--".
#include <gtest/gtest.h>

#include <QProcess>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ZarvoProgramDriver.h"
#include "ZarvoWindowManagerClose.h"

namespace {

class ZarvoStartProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ZarvoProgramDriver::startWindowManager()); }

    // Quit from the window; the program ends cleanly.
    void quitFrom(const QString& window) {
        ASSERT_TRUE(program.activate(window));
        program.key("ctrl+q");
        ASSERT_TRUE(program.waitForExit()) << "Zarvo still runs after Quit";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.errors().toStdString();
    }

    ZarvoProgramDriver program;
};

TEST_F(ZarvoStartProgramTest, TheMessageAboutAnUnreadableDocumentOpensInFrontOfTheAboutPanel) {
    ASSERT_TRUE(program.start({QString::fromStdString((program.folder() / "missing.zvsk").string())}));
    const QString about = program.waitForWindow("^About Zarvo$");
    const QString message = program.waitForWindow("^Zarvo$");
    ASSERT_FALSE(about.isEmpty());
    ASSERT_FALSE(message.isEmpty());
    EXPECT_TRUE(program.errors().contains("\"missing.zvsk\" could not be opened. The file does not exist."))
        << program.errors().toStdString();
    // A write past the file size limit fails and is reported by the save that made it, instead of
    // the system's signal ending Zarvo with the work unsaved: Zarvo ignores SIGXFSZ.
    std::ifstream status("/proc/" + std::to_string(program.processId()) + "/status");
    std::string line;
    uint64_t ignored = 0;
    while (std::getline(status, line))
        if (line.starts_with("SigIgn:")) ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_NE(ignored & (uint64_t(1) << (SIGXFSZ - 1)), 0u) << "SIGXFSZ is not ignored";
    // Once the window manager stacks both, the message is above the panel, and stays there.
    QStringList order;
    ASSERT_TRUE(ZarvoProgramDriver::waitUntil([&] {
        order = ZarvoProgramDriver::stacking();
        return order.contains(about) && order.contains(message);
    }));
    EXPECT_GT(order.indexOf(message), order.indexOf(about)) << order.join(' ').toStdString();
    ZarvoProgramDriver::waitUntil([] { return false; }, std::chrono::milliseconds(1000));
    order = ZarvoProgramDriver::stacking();
    EXPECT_GT(order.indexOf(message), order.indexOf(about)) << order.join(' ').toStdString();
    // The panel is still up: the message did not take its place. (Looked for until found: one
    // search of the window tree fails when a window goes while it runs.)
    EXPECT_FALSE(program.waitForWindow("^About Zarvo$").isEmpty());

    // Return answers it, and Zarvo goes on until it is quit.
    ASSERT_TRUE(program.activate(message));
    program.key("Return");
    ASSERT_TRUE(program.waitForNoWindow("^Zarvo$"));
    const QString palette = program.waitForWindow("^Zarvo Palette$");
    ASSERT_FALSE(palette.isEmpty());
    quitFrom(palette);
}

// The message takes the keyboard by itself, as a later message does: the user answers it with
// Return or Escape without clicking it first.
TEST_F(ZarvoStartProgramTest, TheMessageAboutAnUnreadableDocumentTakesTheKeyboard) {
    for (const QString answer : {"Return", "Escape"}) {
        ZarvoProgramDriver started;
        ASSERT_TRUE(started.start({QString::fromStdString((started.folder() / "missing.zvsk").string())}));
        const QString message = started.waitForWindow("^Zarvo$");
        ASSERT_FALSE(message.isEmpty()) << answer.toStdString();
        ASSERT_FALSE(started.waitForWindow("^Zarvo Palette").isEmpty());
        EXPECT_TRUE(started.waitForActive(message))
            << answer.toStdString() << ": the active window is "
            << ZarvoProgramDriver::xdotool({"getactivewindow"}).toStdString();
        started.key(answer);
        EXPECT_TRUE(started.waitForNoWindow("^Zarvo$")) << answer.toStdString() << " did not answer the message";
        ASSERT_TRUE(started.activate(started.waitForWindow("^Zarvo Palette")));
        started.key("ctrl+q");
        ASSERT_TRUE(started.waitForExit()) << "Zarvo still runs after Quit";
        EXPECT_EQ(started.exitCode(), 0) << started.errors().toStdString();
    }
}

// The launch's windows may reach the screen in any order and at any time. Here the window manager
// is held while Zarvo starts, as on a busy machine, and maps the windows only once each has been
// asked for, in that order: the untitled document, made after the named one failed, comes last
// unless the message waits for it. The message keeps the keyboard all the same.
TEST_F(ZarvoStartProgramTest, TheMessageAtLaunchKeepsTheKeyboardWhenTheWindowManagerMapsTheLaunchLate) {
    // Which window the window manager favours differs from one launch to the next: a few rounds.
    for (const QString answer : {"Return", "Escape", "Return", "Escape"}) {
        SCOPED_TRACE(answer.toStdString());
        ZarvoProgramDriver started;
        {
            // Let go on every way out of this block, a failed assertion's too.
            struct Held {
                const bool ok = ZarvoProgramDriver::holdWindowManager(true);
                ~Held() { ZarvoProgramDriver::holdWindowManager(false); }
            } held;
            ASSERT_TRUE(held.ok);
            ASSERT_TRUE(
                started.start({QString::fromStdString((started.folder() / "missing.zvsk").string())}));
            // The untitled document has made its window: every window of the launch has been
            // asked for.
            ASSERT_TRUE(ZarvoProgramDriver::waitUntil(
                [&] { return !started.windowsMade("^Untitled").isEmpty() || !started.running(); }));
            ASSERT_TRUE(started.running()) << started.errors().toStdString();
            // Openbox gives a new window the keyboard by how long ago its program started: a
            // launch that stood a while is one a busy machine gives. This wait only shapes the
            // launch; whether the message keeps the keyboard is waited for below.
            ZarvoProgramDriver::waitUntil([] { return false; }, std::chrono::milliseconds(3000));
        }
        // Mapped once the window manager goes on.
        EXPECT_TRUE(ZarvoProgramDriver::waitUntil([&] {
            ZarvoProgramDriver::wakeWindowManager();
            return !started.windows("^Untitled").isEmpty() && !started.windows("^Zarvo$").isEmpty();
        }));
        const QString message = started.waitForWindow("^Zarvo$");
        ASSERT_FALSE(message.isEmpty());
        ASSERT_FALSE(started.waitForWindow("^Untitled").isEmpty());
        ASSERT_FALSE(started.waitForWindow("^Zarvo Palette").isEmpty());
        EXPECT_TRUE(started.waitForActive(message))
            << "the active window is "
            << ZarvoProgramDriver::xdotool({"getactivewindow", "getwindowname"}).toStdString();
        started.key(answer);
        EXPECT_TRUE(started.waitForNoWindow("^Zarvo$"))
            << answer.toStdString() << " did not answer the message; the active window is "
            << ZarvoProgramDriver::xdotool({"getactivewindow", "getwindowname"}).toStdString();
        ASSERT_TRUE(started.activate(started.waitForWindow("^Zarvo Palette")));
        started.key("ctrl+q");
        ASSERT_TRUE(started.waitForExit()) << "Zarvo still runs after Quit";
        EXPECT_EQ(started.exitCode(), 0) << started.errors().toStdString();
    }
}

TEST_F(ZarvoStartProgramTest, DocumentsNamedLikeOptionsOpenAfterTheEndOfTheOptions) {
    program.writeDocument("--help");
    program.writeDocument("-x.zvsk");
    ASSERT_TRUE(program.start({"--", "--help", "-x.zvsk"}));
    const QString help = program.waitForWindow("^--help");
    const QString x = program.waitForWindow("^-x\\.zvsk");
    EXPECT_FALSE(help.isEmpty());
    ASSERT_FALSE(x.isEmpty());
    // Nothing else was taken for a document.
    EXPECT_FALSE(program.errors().contains("could not be opened")) << program.errors().toStdString();
    quitFrom(x);
}

// Zarvo started on a display named with -display, DISPLAY unset, hands the programs it starts
// the display it uses: the desktop's opener, asked for Help (F1), gets it in DISPLAY, and so
// can open a graphical browser rather than only text ones.
TEST_F(ZarvoStartProgramTest, TheOpenerGetsTheDisplayNamedWithDashDisplay) {
    const QByteArray display = qgetenv("DISPLAY");
    ASSERT_FALSE(display.isEmpty());
    const auto bin = program.folder() / "bin";
    const auto seen = program.folder() / "opener-display";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|%s\\n' \"${DISPLAY-unset}\" \"$1\" >> '" << seen.string()
                                    << "'\nexit 0\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    ASSERT_TRUE(program.start({"-display", QString::fromLatin1(display)}, [&](QProcessEnvironment& env) {
        env.remove("DISPLAY");
        env.insert("PATH", QString::fromStdString(bin.string()) + ":" + env.value("PATH"));
    }));
    const QString palette = program.waitForWindow("^Zarvo Palette$");
    ASSERT_FALSE(palette.isEmpty());
    ASSERT_TRUE(program.activate(palette));
    program.key("F1");
    std::string said;
    ASSERT_TRUE(ZarvoProgramDriver::waitUntil([&] {
        std::ifstream in(seen);
        return static_cast<bool>(std::getline(in, said));
    })) << "the opener was not started";
    EXPECT_EQ(said.substr(0, said.find('|')), display.toStdString()) << said;
    EXPECT_NE(said.find("Documentation.html"), std::string::npos) << said;
    quitFrom(palette);
}

// The palette closed from its title bar and shown again with Window > Show Palette stands where
// it stood, not where the window manager would place a new window.
TEST_F(ZarvoStartProgramTest, ThePaletteShownAgainAfterItsCloseStandsWhereItStood) {
    ASSERT_TRUE(program.start());
    const QString palette = program.waitForWindow("^Zarvo Palette");
    const QString document = program.waitForWindow("^Untitled");
    ASSERT_FALSE(palette.isEmpty());
    ASSERT_FALSE(document.isEmpty());
    const auto position = [&](const QString& window) {
        const QString where = QString::fromLatin1(ZarvoProgramDriver::xdotool({"getwindowgeometry", window}));
        const QRegularExpressionMatch m = QRegularExpression("Position: (-?\\d+),(-?\\d+)").match(where);
        return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-9999, -9999);
    };
    ASSERT_TRUE(program.moveTo(palette, QPoint(300, 200)));
    // Settled where the window manager put it.
    QPoint stood;
    ASSERT_TRUE(ZarvoProgramDriver::waitUntil([&] {
        const QPoint now = position(palette);
        const bool same = now == stood;
        stood = now;
        return same;
    }));
    closeAsTheWindowManagerDoes(xcb_window_t(palette.toUInt()));
    ASSERT_TRUE(program.waitForNoWindow("^Zarvo Palette"));
    ASSERT_TRUE(program.activate(document));
    program.key("alt+w");
    ASSERT_TRUE(program.waitForMenu());
    program.key("p");
    const QString shown = program.waitForWindow("^Zarvo Palette");
    ASSERT_FALSE(shown.isEmpty());
    QPoint now;
    EXPECT_TRUE(ZarvoProgramDriver::waitUntil([&] { return (now = position(shown)) == stood; },
                                              program.followingTheMachine(std::chrono::milliseconds(3000), 1)))
        << "stood at " << stood.x() << "," << stood.y() << ", shown at " << now.x() << "," << now.y();
    quitFrom(shown);
}

}  // namespace
