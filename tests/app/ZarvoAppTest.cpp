#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "ZarvoAppFixture.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "fakes/FakeWorkspace.h"
#include "qt/ZarvoAboutWindow.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoImageView.h"
#include "qt/ZarvoLinks.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoRecentFiles.h"
#include "qt/ZarvoWorkspace.h"

namespace {

class ZarvoAppTest : public ZarvoAppFixture {
protected:
    void SetUp() override {
        ZarvoAppFixture::SetUp();
        palette = std::make_unique<ZarvoPalette>();
        app = std::make_unique<ZarvoApp>(*palette, workspace);
        QObject::connect(app.get(), &ZarvoApp::messageShown, [this](const QString& m) { messages.append(m); });
    }
    void TearDown() override {
        // Deleted, not closed: a message box never shown refuses its close, and a message the
        // launch still held would outlive its test, hidden, and be taken for the next test's.
        std::vector<QPointer<QWidget>> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) boxes.emplace_back(w);
        for (const QPointer<QWidget>& box : boxes) delete box.data();
        app.reset();
        palette.reset();
        ZarvoAppFixture::TearDown();
    }
    void launch() { app->launch(ZarvoBrushLoadReport{}); }
    static QStringList texts(const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* a : actions)
            if (!a->isSeparator()) out << a->objectName();
        return out;
    }
    static QList<QAction*> allActions(QMenuBar* bar) {
        QList<QAction*> out;
        for (QAction* menu : bar->actions()) out += menu->menu()->actions();
        return out;
    }

    FakeWorkspace workspace;
    std::unique_ptr<ZarvoPalette> palette;
    std::unique_ptr<ZarvoApp> app;
    QStringList messages;
};

TEST_F(ZarvoAppTest, LaunchShowsThePaletteAndTheAboutPanel) {
    launch();
    EXPECT_TRUE(app->panel()->isVisible());
    EXPECT_TRUE(app->aboutPanel()->isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

// The palette first stands at the top right of the screen's free area, where the document
// windows, cascading from its top left, leave it clear.
TEST_F(ZarvoAppTest, LaunchShowsThePaletteAtTheTopRightOfTheScreen) {
    launch();
    ZarvoPalettePanel* panel = app->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QRect area = panel->screen()->availableGeometry();
    const QRect frame = panel->frameGeometry();
    EXPECT_EQ(frame.top(), area.top());
    EXPECT_LE(frame.right(), area.right());
    EXPECT_GE(frame.right(), area.right() - ZarvoPalettePanel::frameAllowance);
    EXPECT_TRUE(area.contains(frame));
}

TEST_F(ZarvoAppTest, AboutPanelFloatsWithoutFocusAndAClickHidesItLeavingTheActiveWindow) {
    ZarvoAboutWindow* about = app->aboutPanel();
    const Qt::WindowFlags flags = about->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    for (Qt::WindowType f : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags & f) << f;
    EXPECT_TRUE(about->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(about->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(about->hideWithClick());

    launch();
    app->showPalette();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->panel()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier, about->rect().center());
    EXPECT_FALSE(about->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), app->panel());

    app->aboutAction()->trigger();  // "About Zarvo" shows it again
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), app->panel());
}

// Without a compositing manager (none runs on the tests' X server) the panel takes the shape of
// its card, so that its see-through corners do not show black; a panel shown while one runs
// keeps its soft edges.
TEST_F(ZarvoAppTest, AboutPanelTakesTheShapeOfItsCardWhereNoCompositorRuns) {
    ZarvoAboutWindow* about = app->aboutPanel();
    launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    const QRect r = about->rect();
    const auto expectShaped = [&] {
        const QRegion shape = about->mask();
        EXPECT_TRUE(shape.contains(r.center()));
        EXPECT_TRUE(shape.contains(QPoint(r.center().x(), 8)));  // the card's top edge
        for (const QPoint outside : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), QPoint(9, 9),
                                     QPoint(r.right() - 9, r.bottom() - 9), QPoint(r.center().x(), 2)})
            EXPECT_FALSE(shape.contains(outside)) << outside.x() << "," << outside.y();
    };
    expectShaped();

    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* const c = x11->connection();
    const QByteArray name = ZarvoAboutWindow::compositorSelection();
    ASSERT_TRUE(name.startsWith("_NET_WM_CM_S"));
    xcb_intern_atom_reply_t* const atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    const auto showAgain = [&] {
        about->hide();
        app->aboutAction()->trigger();
        EXPECT_TRUE(about->isVisible());
    };

    // A compositing manager starts (one of our windows takes its selection).
    xcb_set_selection_owner(c, xcb_window_t(app->panel()->winId()), selection, XCB_CURRENT_TIME);
    showAgain();
    EXPECT_TRUE(about->mask().isEmpty());
    // It stops.
    xcb_set_selection_owner(c, XCB_NONE, selection, XCB_CURRENT_TIME);
    showAgain();
    expectShaped();
}

TEST_F(ZarvoAppTest, HelpOpensTheDocumentBesideTheProgram) {
    const auto folder = useAppFolder();
    std::ofstream(folder / "Documentation.html") << "<html></html>";
    std::ofstream(folder / "Resources" / "Documentation.html") << "<html></html>";
    app->helpAction()->trigger();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0], QUrl::fromLocalFile(QString::fromStdString((folder / "Documentation.html").string())));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ZarvoAppTest, HelpFallsBackToTheResourcesFolder) {
    const auto folder = useAppFolder();
    std::ofstream(folder / "Resources" / "Documentation.html") << "<html></html>";
    app->showHelp();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0].toLocalFile().toStdString(), (folder / "Resources" / "Documentation.html").string());
}

TEST_F(ZarvoAppTest, AMissingHelpFileGivesAMessageNamingIt) {
    const auto folder = useAppFolder();
    app->showHelp();
    EXPECT_TRUE(workspace.opened.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Documentation.html"));
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(folder.string())));
    bool shown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            shown = box->text().contains("Documentation.html");
            EXPECT_FALSE(box->isModal());
        }
    EXPECT_TRUE(shown);
}

TEST_F(ZarvoAppTest, TheBuildPutsTheHelpDocumentBesideTheProgram) {
    // No folder moved: the test program lives where zarvo does.
    const QString path = ZarvoApp::helpFilePath();
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    // Every command and shortcut is described.
    for (const char* word : {"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+W", "Ctrl+Z", "Ctrl+Q", "F1",
                             "Image_0", "Brevlo/Zarvo.conf", "Documentation.html", "brusha1.png", "Forum", "About Zarvo",
                             "Show Palette", "Mirror on Second Screen", "Stop Mirroring", "Draw", "Line", "Turn", "Move", "Zoom", "Shadow", "Cross", "Tile",
                             "Ping-pong", "Circular", "Clear", "Reset Camera"})
        EXPECT_TRUE(html.contains(word)) << word;
}

TEST_F(ZarvoAppTest, ForumOpensTheMakersPage) {
    app->forumAction()->trigger();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0], QUrl("https://forum.brevlo.example/zarvo"));
    workspace.succeed = false;
    app->gotoBrevloForum();
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(ZarvoAppTest, MenuBarsShareTheApplicationsCommands) {
    QMenuBar* paletteBar = app->panel()->findChild<QMenuBar*>();
    ASSERT_NE(paletteBar, nullptr);
    EXPECT_EQ(texts(allActions(paletteBar)), (QStringList{"newAction", "openAction", "openRecentAction", "quitAction",
                                                          "stopMirroringAction", "helpAction", "forumAction", "aboutAction"}));

    std::unique_ptr<QMenuBar> documentBar(app->makeMenuBar(true));
    const QList<QAction*> doc = allActions(documentBar.get());
    EXPECT_EQ(texts(doc), (QStringList{"newAction", "openAction", "openRecentAction", "closeAction", "saveAction", "saveAsAction",
                                       "revertAction", "exportImageAction", "exportTileAction", "exportMovieAction",
                                       "quitAction", "undoAction", "clearAction", "showPaletteAction", "mirrorAction",
                                       "stopMirroringAction", "helpAction", "forumAction", "aboutAction"}));
    EXPECT_TRUE(doc.contains(app->quitAction()));  // the same object, not a copy
    EXPECT_TRUE(allActions(paletteBar).contains(app->quitAction()));
    EXPECT_TRUE(allActions(paletteBar).contains(app->stopMirroringAction()));

    const struct {
        QAction* action;
        const char* keys;
    } shortcuts[] = {
        {app->newAction(), "Ctrl+N"},   {app->openAction(), "Ctrl+O"},         {app->saveAction(), "Ctrl+S"},
        {app->saveAsAction(), "Ctrl+Shift+S"}, {app->closeAction(), "Ctrl+W"}, {app->undoAction(), "Ctrl+Z"},
        {app->quitAction(), "Ctrl+Q"},  {app->helpAction(), "F1"},
    };
    for (const auto& s : shortcuts)
        EXPECT_EQ(s.action->shortcut().toString(QKeySequence::PortableText), s.keys) << s.keys;
}

// Alt and a letter reach one item: no two items of a menu (nor two menus of a bar) share their
// underlined letter, in the palette's menus and a document's, the recent documents' included.
TEST_F(ZarvoAppTest, NoTwoItemsOfAMenuShareAMnemonic) {
    for (int i = 0; i < 12; ++i)
        ZarvoRecentFiles::add(QString::fromStdString((root() / ("doc" + std::to_string(i) + ".zvsk")).string()));
    app->refreshRecentMenu();
    std::unique_ptr<QMenuBar> documentBar(app->makeMenuBar(true));
    QMenuBar* paletteBar = app->panel()->findChild<QMenuBar*>();
    ASSERT_NE(paletteBar, nullptr);
    const auto expectDistinct = [](const QString& where, const QList<QAction*>& items) {
        QMap<QString, QString> taken;  // mnemonic -> the item that has it
        for (QAction* a : items) {
            const QString key = QKeySequence::mnemonic(a->text()).toString();
            if (key.isEmpty()) continue;
            EXPECT_FALSE(taken.contains(key)) << where.toStdString() << ": \"" << a->text().toStdString() << "\" and \""
                                              << taken.value(key).toStdString() << "\" both take " << key.toStdString();
            taken.insert(key, a->text());
        }
    };
    int menus = 0;
    for (QMenuBar* bar : {paletteBar, documentBar.get()}) {
        expectDistinct("the menu bar", bar->actions());
        for (QMenu* menu : bar->findChildren<QMenu*>()) {
            expectDistinct(menu->title(), menu->actions());
            ++menus;
        }
        expectDistinct("Open Recent", app->recentMenu()->actions());
    }
    EXPECT_GE(menus, 7);
}

TEST_F(ZarvoAppTest, F1FromThePaletteOpensHelp) {
    launch();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->panel()));
    QTest::keyClick(app->panel(), Qt::Key_F1);
    EXPECT_EQ(workspace.opened.size() + messages.size(), 1);
}

TEST_F(ZarvoAppTest, ShowPaletteBringsTheClosedPaletteBack) {
    int documents = 1;
    app->setDocumentCounter([&] { return documents; });
    launch();
    app->panel()->close();
    EXPECT_FALSE(app->panel()->isVisible());
    EXPECT_FALSE(zarvoStopAllThread.load());  // a document is open: Zarvo goes on
    app->showPaletteAction()->trigger();
    EXPECT_TRUE(app->panel()->isVisible());
}

TEST_F(ZarvoAppTest, ThePaletteAcceptsItsCloseSoThatClosingEveryWindowGoesOn) {
    int documents = 1;
    app->setDocumentCounter([&] { return documents; });
    launch();
    // A refused close stops whoever closes every window at the first window that stays.
    EXPECT_TRUE(app->panel()->close());
    EXPECT_FALSE(app->panel()->isVisible());
}

TEST_F(ZarvoAppTest, ClosingThePaletteWithNoDocumentQuits) {
    launch();
    app->panel()->close();
    EXPECT_TRUE(zarvoStopAllThread.load());
}

TEST_F(ZarvoAppTest, QuitWithNoDocumentReturnsAtOnceAndWritesTheDirtySlots) {
    launch();
    auto* imageSlider = app->panel()->findChild<QSlider*>("imageSlider");
    imageSlider->setValue(9);
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QMimeData data;
    data.setImageData(image);
    ASSERT_TRUE(app->panel()->imageView()->takeMimeData(&data));
    QSettings("Brevlo", "Zarvo").clear();

    QElapsedTimer timer;
    timer.start();
    app->quitAction()->trigger();
    // Nothing runs, so nothing is waited for: far less than the 5 s a stuck view gets.
    EXPECT_LT(timer.elapsed(), 2500);
    EXPECT_TRUE(zarvoStopAllThread.load());
    EXPECT_EQ(QSettings("Brevlo", "Zarvo").allKeys(), QStringList{"Image_9"});
}

TEST_F(ZarvoAppTest, QuitGivesUpOnAStuckRenderThreadAndStillWritesTheSlots) {
    launch();
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QMimeData data;
    data.setImageData(image);
    ASSERT_TRUE(app->panel()->imageView()->takeMimeData(&data));
    QSettings("Brevlo", "Zarvo").clear();
    zarvitThreadsRunning = 1;  // a view that never finishes its pass
    app->setQuitWaitLimit(std::chrono::milliseconds(100));
    EXPECT_FALSE(app->applicationWillTerminate());
    EXPECT_EQ(QSettings("Brevlo", "Zarvo").allKeys(), QStringList{"Image_0"});
    EXPECT_TRUE(app->applicationWillTerminate());  // done once
}

TEST_F(ZarvoAppTest, MissingBrushesGiveOneNonModalWarningAndZarvoRuns) {
    ZarvoBrushLoadReport report;
    report.missing = {"brushc3.png"};
    report.applicationFolder = "/opt/zarvo";
    report.resourcesFolder = "/opt/zarvo/Resources";
    app->launch(report);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toStdString(), report.message());
    EXPECT_TRUE(app->panel()->isVisible());
}

// The top-level windows standing now, and a message box standing later that was not among them
// (a window deleted since cannot be mistaken for a new one at its address).
std::vector<QPointer<QWidget>> topLevelsNow() {
    std::vector<QPointer<QWidget>> now;
    for (QWidget* w : QApplication::topLevelWidgets()) now.emplace_back(w);
    return now;
}
QMessageBox* messageSince(const std::vector<QPointer<QWidget>>& before) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box != nullptr &&
            std::none_of(before.begin(), before.end(), [w](const QPointer<QWidget>& b) { return b == w; }))
            return box;
    }
    return nullptr;
}

// A message still held when the program goes, its launch never up, goes with it: no window
// is left behind, hidden, for whatever runs next.
TEST_F(ZarvoAppTest, AMessageHeldForALaunchThatNeverCameUpGoesWithTheProgram) {
    ZarvoBrushLoadReport report;
    report.missing = {"brushc3.png"};
    const std::vector<QPointer<QWidget>> before = topLevelsNow();
    QPointer<QMessageBox> held;
    app->launch(report, [&] { held = messageSince(before); });
    ASSERT_FALSE(held.isNull());
    ASSERT_TRUE(app->holdingLaunchMessages());
    app.reset();
    EXPECT_TRUE(held.isNull());
}

// A message given during the launch shows once every window of the launch is up (mapped, so that
// each has asked for the keyboard), and not before: shown first, a window mapped after it, as the
// document opened last, would take the keyboard from it.
// A launch with a document: the document window takes the keyboard, and the palette, however
// late it is mapped, never asks for it (a key pressed in the document would reach the palette).
TEST_F(ZarvoAppTest, ALaunchWithADocumentLeavesTheKeyboardToTheDocument) {
    QWidget document;
    document.setWindowTitle("Untitled");
    document.resize(240, 160);
    struct Activations : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::WindowActivate) ++count;
            return false;
        }
    } palette;
    app->panel()->installEventFilter(&palette);
    app->launch(ZarvoBrushLoadReport{}, [&] {
        document.show();
        document.raise();
        document.activateWindow();
    });
    ASSERT_TRUE(QTest::qWaitForWindowActive(&document, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->panel()->windowHandle()->isExposed(); }, 10000));
    EXPECT_EQ(palette.count, 0) << "the palette took the keyboard at launch";
    EXPECT_TRUE(document.isActiveWindow());
    EXPECT_TRUE(app->panel()->isVisible());
}

TEST_F(ZarvoAppTest, AMessageGivenDuringTheLaunchShowsOnceEveryWindowOfTheLaunchIsUp) {
    ZarvoBrushLoadReport report;
    report.missing = {"brushc3.png"};
    QWidget document;
    document.setWindowTitle("Untitled");
    document.resize(240, 160);
    // The message this launch gives: not one an earlier test may have left behind.
    const std::vector<QPointer<QWidget>> before = topLevelsNow();
    const auto message = [&before] { return messageSince(before); };
    // What was up when the message showed.
    std::optional<bool> upWhenShown;
    struct OnShow : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) seen();
            return false;
        }
    } onShow;
    onShow.seen = [&] {
        upWhenShown = app->panel()->windowHandle()->isExposed() &&
                      app->aboutPanel()->windowHandle()->isExposed() && document.windowHandle()->isExposed();
    };
    app->launch(report, [&] {
        ASSERT_NE(message(), nullptr);
        message()->installEventFilter(&onShow);
        document.show();
    });
    // Given (and written on stderr) at once, shown later.
    ASSERT_EQ(messages.size(), 1);
    ASSERT_NE(message(), nullptr);
    EXPECT_FALSE(message()->isVisible());
    EXPECT_TRUE(app->holdingLaunchMessages());
    ASSERT_TRUE(QTest::qWaitFor([&] { return message()->isVisible(); }, 60000));
    ASSERT_TRUE(upWhenShown.has_value());
    EXPECT_TRUE(*upWhenShown);
    EXPECT_FALSE(app->holdingLaunchMessages());
    EXPECT_TRUE(message()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(document.isHidden());
}

}  // namespace

namespace {

// The desktop's opener replaced by a script on PATH that notes what it was given and ends with
// the status asked for (xdg-open ends with 3 when it finds no program for the page).
class ZarvoOpenerTest : public ZarvoAppFixture {
protected:
    void SetUp() override {
        ZarvoAppFixture::SetUp();
        oldPath_ = qgetenv("PATH");
        bin_ = root() / "bin";
        std::filesystem::create_directories(bin_);
        qputenv("PATH", QByteArray::fromStdString(bin_.string()) + ":" + oldPath_);
    }
    void TearDown() override {
        qputenv("PATH", oldPath_);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) w->close();
        ZarvoAppFixture::TearDown();
    }
    void opener(int status) {
        const auto script = bin_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (root() / "asked").string() << "\"\nexit "
                              << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    QString asked() const {
        QFile f(QString::fromStdString((root() / "asked").string()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::filesystem::path bin_;
    QByteArray oldPath_;
};

TEST_F(ZarvoOpenerTest, TheDesktopOpenerReportsWhetherItFoundAProgram) {
    ZarvoDesktopWorkspace desktop;
    for (const int status : {0, 3}) {
        opener(status);
        std::optional<bool> result;
        ASSERT_TRUE(desktop.openUrl(QUrl("https://example.org/a b"), [&](bool opened) { result = opened; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
        EXPECT_EQ(*result, status == 0);
        EXPECT_EQ(asked(), "https://example.org/a%20b");
    }
    qputenv("PATH", QByteArray::fromStdString((root() / "nothing").string()));
    EXPECT_FALSE(desktop.openUrl(QUrl("https://example.org/")));
}

TEST_F(ZarvoOpenerTest, HelpAndForumShowZarvosMessageWhenNoBrowserTakesThem) {
    opener(3);
    ZarvoPalette palette;
    ZarvoDesktopWorkspace desktop;
    ZarvoApp app(palette, desktop);
    QStringList messages;
    QObject::connect(&app, &ZarvoApp::messageShown, [&](const QString& m) { messages.append(m); });
    const QString help = ZarvoApp::helpFilePath();
    ASSERT_FALSE(help.isEmpty());
    app.helpAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 1; }, 60000));
    EXPECT_EQ(asked(), help);
    EXPECT_TRUE(messages[0].contains(help)) << messages[0].toStdString();
    bool shown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown |= box->text().contains(help);
    EXPECT_TRUE(shown);

    app.forumAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 2; }, 60000));
    EXPECT_TRUE(messages[1].contains(zarvoForumUrl)) << messages[1].toStdString();
}

}  // namespace

namespace {

// The help says what Zarvo does: the mirror keeps the last picture of a document that closes, a
// new document takes the speeds the palette shows, and the "Cross" mark is drawn as a corner.
TEST_F(ZarvoAppTest, TheHelpDescribesTheMirrorNewDocumentsAndTheCentreMarkAsTheyAre) {
    QFile file(ZarvoApp::helpFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(file.readAll()).simplified();
    for (const char* said : {"Closing the mirrored document leaves its last picture on the second screen",
                             "a new document starts with the speeds it shows (the front document's)",
                             "Shows a corner mark at the centre of the view"})
        EXPECT_TRUE(help.contains(said)) << said;
    for (const char* wrong : {"closing the document and quitting", "a new document turns slowly", "Shows a cross",
                              "centre cross"})
        EXPECT_FALSE(help.contains(wrong)) << wrong;
}

TEST_F(ZarvoAppTest, TheHelpDocumentDescribesEveryMenuCommandAndTool) {
    QFile file(ZarvoApp::helpFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(file.readAll());
    std::unique_ptr<QMenuBar> bar(app->makeMenuBar(true));
    QStringList names;
    for (QAction* menu : bar->actions())
        for (QAction* a : menu->menu()->actions())
            if (!a->isSeparator()) names << a->text();
    ASSERT_GT(names.size(), 15);
    // The tools and the palette's tabs, by the names their buttons show.
    for (const char* tool : {"Draw", "Line", "Turn", "Move", "Zoom", "Paint", "Camera", "Brushes", "Images"}) names << tool;
    for (QString name : names) {
        name.remove('&').remove("...");
        EXPECT_TRUE(help.contains(name)) << name.toStdString();
    }
}

}  // namespace
