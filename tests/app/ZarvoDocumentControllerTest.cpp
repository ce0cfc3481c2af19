// The document commands as a user drives them: titles and the changed mark, saving and opening,
// the questions on close and quit, damaged files and failed saves.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "ZarvoDocumentFixture.h"
#include "ZarvoWindowManagerClose.h"
#include "OS/Linux/Platform/VemoLnxHostEventSource.h"
#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "fakes/FullDisk.h"
#include "core/ZarvoDocumentFile.h"
#include "qt/ZarvoErrorWords.h"
#include "qt/ZarvoRecentFiles.h"
#include "qt/ZarvoViewExport.h"
#include "qt/ZarvoWindowCascade.h"

namespace {

class ZarvoDocumentControllerTest : public ZarvoDocumentFixture {
protected:
    // A still document with one dab, saved to `name` in the test's folder.
    ZarvoDocumentWindow* savedDocument(const char* name, std::filesystem::path* path) {
        ZarvoDocumentWindow* w = stillDocument();
        if (!w) return nullptr;
        paintAt(*w->view(), QPoint(256, 256));
        *path = root() / name;
        EXPECT_TRUE(documents->saveTo(w, q(*path)));
        return w;
    }
    // Types `typed` into a file dialog's name box, in the test's folder, and presses Return.
    void typeNameAndReturn(QFileDialog* dialog, const char* typed) {
        dialog->setDirectory(q(root()));
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setFocus();
        name->setText(QString::fromUtf8(typed));
        QTest::keyClick(name, Qt::Key_Return);
        QApplication::processEvents();
    }
    // A document saved to `name` (its file's bytes kept) and a second, untitled one painted
    // beside it, for Save As onto the first one's file.
    struct SavedAndChanged {
        ZarvoDocumentWindow* owner = nullptr;
        std::filesystem::path path;
        std::vector<char> bytes;
        ZarvoDocumentWindow* other = nullptr;
    };
    SavedAndChanged savedAndChanged(const char* name) {
        SavedAndChanged s;
        s.owner = savedDocument(name, &s.path);
        if (!s.owner) return s;
        s.bytes = fileBytes(s.path);
        s.other = stillDocument();
        if (s.other) paintAt(*s.other->view(), QPoint(100, 100));
        return s;
    }
    // The files of a folder, by name.
    static std::vector<std::string> filesIn(const std::filesystem::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ZarvoDocumentControllerTest, UntitledDocumentsAreNumberedAndMarkedWhenPaintedOrUndoneButNotByAPush) {
    ZarvoDocumentWindow* first = stillDocument();
    ZarvoDocumentWindow* second = stillDocument();
    ZarvoDocumentWindow* third = stillDocument();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->windowTitle(), "Untitled[*]");
    EXPECT_EQ(second->windowTitle(), "Untitled 2[*]");
    EXPECT_EQ(third->windowTitle(), "Untitled 3[*]");
    // The stop buttons that made each one still also reached the one in front before it.
    for (ZarvoDocumentWindow* w : {first, second, third}) w->setModified(false);

    documents->setFront(first);
    ZarvoOpenGLView* v = first->view();
    v->isKeyWindow = [] { return true; };
    for (int i = 0; i < 10; ++i) v->mainThreadTimer();  // five pushes into the palette
    EXPECT_FALSE(first->isModified());

    paintAt(*v, QPoint(200, 200));
    EXPECT_TRUE(first->isModified());
    first->setModified(false);
    // The click let events through: a late activation of another window may have moved the front.
    documents->setFront(first);
    app->undoAction()->trigger();
    v->mainThreadTimer();
    EXPECT_TRUE(first->isModified());
    EXPECT_FALSE(second->isModified());
}

TEST_F(ZarvoDocumentControllerTest, SaveAsNamesTheDocumentAndOpeningTheFileBringsBackTileAndMotion) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    paintAt(*v, QPoint(256, 256));
    paintAt(*v, QPoint(100, 400));
    {
        ZarvoRenderLockGuard guard(renderLock());
        ZarvoViewMotion& m = v->frame()->motion;
        m.rotationSpeed = 0.0005f;
        m.scrollSpeed = 0.25f;
        m.scaleSpeed = -0.125f;
        m.scaleStart = 0.25f;
        m.scaleEnd = 0.75f;
        m.scalePingpong = false;
        m.camera.anglez = 0.5f;
    }
    v->renderThread()->setFpsFactor(0.5);
    const std::vector<uint8_t> tile = tileBytes(*v);
    const ZarvoViewMotion saved = motionOf(*v);

    // Save goes to Save As while the document has no file; the dialog adds the extension. The
    // name is typed once the dialog is the active window, its name box holding the keyboard
    // focus, as a user finds it.
    const auto path = root() / "painting.zvsk";
    {
        ZarvoDialogAnswerer answer("saveDialog", {[&](QWidget* d) {
                                       EXPECT_TRUE(QTest::qWaitFor([d] { return d->isActiveWindow(); }, 10000));
                                       ZarvoDialogAnswerer::choose(q(root() / "painting"))(d);
                                   }});
        app->saveAction()->trigger();
        EXPECT_EQ(answer.shown(), 1);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(w->windowTitle(), "painting.zvsk[*]");
    EXPECT_FALSE(w->isModified());
    EXPECT_EQ(w->document()->filePath(), q(path));
    const std::vector<char> bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), ZarvoDocumentFile::headerSize);
    EXPECT_EQ(std::memcmp(bytes.data(), "ZVSK", 4), 0);

    w->close();
    QApplication::processEvents();
    EXPECT_TRUE(documents->documents().empty());

    ZarvoDocumentWindow* again = documents->openDocument(q(path));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->windowTitle(), "painting.zvsk[*]");
    EXPECT_FALSE(again->isModified());
    still(again);  // its first frame takes the file over
    ZarvoOpenGLView* v2 = again->view();
    EXPECT_EQ(tileBytes(*v2), tile);
    const ZarvoViewMotion m = motionOf(*v2);
    EXPECT_EQ(m.rotationSpeed, saved.rotationSpeed);
    EXPECT_EQ(m.scrollSpeed, saved.scrollSpeed);
    EXPECT_EQ(m.scaleSpeed, saved.scaleSpeed);
    EXPECT_EQ(m.scaleStart, saved.scaleStart);
    EXPECT_EQ(m.scaleEnd, saved.scaleEnd);
    EXPECT_EQ(m.scalePingpong, saved.scalePingpong);
    // The first frame turned the adopted camera by one step (50 ms at factor 0.5).
    EXPECT_NEAR(m.camera.anglez, saved.camera.anglez - 0.0005f * 50.0f, 1e-6);
    EXPECT_EQ(v2->renderThread()->fpsFactor(), 0.5);
    // The palette shows what was opened within two ticks, and that marks nothing.
    v2->isKeyWindow = [] { return true; };
    v2->mainThreadTimer();
    v2->mainThreadTimer();
    EXPECT_EQ(control<QLineEdit>("scrollSpeedTextField")->text(), "25");
    EXPECT_EQ(control<QLineEdit>("scaleSpeedTextField")->text(), "-12.5");
    EXPECT_EQ(control<QLineEdit>("scaleStartTextField")->text(), "25");
    EXPECT_EQ(control<QLineEdit>("scaleEndTextField")->text(), "75");
    EXPECT_EQ(control<QLineEdit>("fpsTextField")->text(), "50");
    EXPECT_FALSE(control<QCheckBox>("scalePingpongCheckbox")->isChecked());
    EXPECT_FALSE(again->isModified());
}

TEST_F(ZarvoDocumentControllerTest, ClosingAChangedDocumentAsksAndEachAnswerDoesWhatItSays) {
    const struct {
        const char* answer;
        bool closes;
        bool saves;
    } cases[] = {{"Save", true, true}, {"Don't Save", true, false}, {"Cancel", false, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::filesystem::path path;
        ZarvoDocumentWindow* w = savedDocument(("close" + std::to_string(n++) + ".zvsk").c_str(), &path);
        ASSERT_NE(w, nullptr);
        const std::vector<char> before = fileBytes(path);
        paintAt(*w->view(), QPoint(60, 60));
        ASSERT_TRUE(w->isModified());
        const size_t open = documents->documents().size();
        {
            ZarvoDialogAnswerer answer("closeQuestion", {ZarvoDialogAnswerer::clickText(c.answer)});
            app->closeAction()->trigger();
            EXPECT_EQ(answer.shown(), 1);
            EXPECT_TRUE(answer.lastText().contains("close")) << answer.lastText().toStdString();
        }
        QApplication::processEvents();
        EXPECT_EQ(documents->documents().size(), c.closes ? open - 1 : open);
        EXPECT_EQ(fileBytes(path) != before, c.saves);
        if (!c.closes) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->isModified());
        }
    }
    // An unchanged document closes without a question.
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    const size_t open = documents->documents().size();
    ZarvoDialogAnswerer none("closeQuestion", {});
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(documents->documents().size(), open - 1);
    EXPECT_EQ(none.shown(), 0);
}

TEST_F(ZarvoDocumentControllerTest, QuittingWithTwoChangedDocumentsAsksForEachAndCancelKeepsBoth) {
    ZarvoDocumentWindow* a = stillDocument();
    ZarvoDocumentWindow* b = stillDocument();
    ASSERT_TRUE(a && b);
    paintAt(*a->view(), QPoint(100, 100));
    paintAt(*b->view(), QPoint(100, 100));
    {
        ZarvoDialogAnswerer answer("closeQuestion", {ZarvoDialogAnswerer::click(QMessageBox::Discard),
                                                     ZarvoDialogAnswerer::click(QMessageBox::Cancel)});
        EXPECT_FALSE(app->quit());
        EXPECT_EQ(answer.shown(), 2);
    }
    QApplication::processEvents();
    EXPECT_EQ(documents->documents().size(), 2u);
    EXPECT_TRUE(a->isVisible() && b->isVisible());
    EXPECT_TRUE(a->isModified() && b->isModified());
    EXPECT_TRUE(a->view()->renderThread()->running());
    // Asked again, Don't Save for both lets the quit go on.
    ZarvoDialogAnswerer answer("closeQuestion", {ZarvoDialogAnswerer::click(QMessageBox::Discard),
                                                 ZarvoDialogAnswerer::click(QMessageBox::Discard)});
    EXPECT_TRUE(documents->canQuit());
    EXPECT_EQ(answer.shown(), 2);
}

// The user closes another document while the quit's question about a changed one stands; Don't
// Save then lets the quit go on without the window that went, whether the quit came from the
// menu or from the desktop (a session ending), and the quit work runs.
TEST_F(ZarvoDocumentControllerTest, AWindowClosedWhileAQuitQuestionStandsIsForgotten) {
    const struct {
        const char* name;
        std::function<bool(ZarvoApp&)> quit;
    } cases[] = {{"Quit command", [](ZarvoApp& a) { return a.quit(); }},
                 {"desktop", [](ZarvoApp& a) {
                      QEvent quit(QEvent::Quit);
                      QCoreApplication::sendEvent(qApp, &quit);
                      return a.terminated();
                  }}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each quit ends the application: the next case starts from nothing.
        startAfreshAfterTheFirst(first);
        ZarvoDocumentWindow* changed = stillDocument();
        ZarvoDocumentWindow* other = stillDocument();
        ASSERT_TRUE(changed && other);
        paintAt(*changed->view(), QPoint(100, 100));
        QPointer<ZarvoDocumentWindow> gone(other);
        {
            // First the other window closes (it has nothing to ask) and goes, then the answer.
            ZarvoDialogAnswerer answer("closeQuestion",
                                       {[&](QWidget*) { other->close(); },
                                        [&](QWidget* d) {
                                            EXPECT_TRUE(gone.isNull()) << "the closed window is still there";
                                            ZarvoDialogAnswerer::click(QMessageBox::Discard)(d);
                                        }});
            EXPECT_TRUE(c.quit(*app));
            EXPECT_EQ(answer.shown(), 2);
        }
        EXPECT_TRUE(app->terminated());
        EXPECT_TRUE(app->threadsStopped());
        EXPECT_EQ(zarvitThreadsRunning.load(), 0);
        EXPECT_EQ(documents->documents().size(), 1u);
    }
}

// A document changed while the quit's question about another stands, one whose turn was over
// (unchanged then) or one made meanwhile, is asked about before the quit goes on.
TEST_F(ZarvoDocumentControllerTest, ADocumentChangedWhileAQuitQuestionStandsIsAskedAboutToo) {
    ZarvoDocumentWindow* first = stillDocument();
    ZarvoDocumentWindow* changed = stillDocument();
    ASSERT_TRUE(first && changed);
    paintAt(*changed->view(), QPoint(100, 100));
    // Unchanged (stopping the motion marked it): its turn passes without a question.
    first->setModified(false);
    ZarvoDocumentWindow* made = nullptr;
    std::vector<QString> asked;
    const auto note = [&](ZarvoDialogAnswerer::Answer a) {
        return [&, a](QWidget* d) {
            asked.push_back(static_cast<QMessageBox*>(d)->text());
            a(d);
        };
    };
    {
        ZarvoDialogAnswerer answer(
            "closeQuestion",
            {note([&](QWidget* d) {
                 paintAt(*first->view(), QPoint(200, 200));
                 made = stillDocument();
                 ASSERT_NE(made, nullptr);
                 paintAt(*made->view(), QPoint(300, 300));
                 ZarvoDialogAnswerer::click(QMessageBox::Discard)(d);
             }),
             note(ZarvoDialogAnswerer::click(QMessageBox::Discard)), note(ZarvoDialogAnswerer::click(QMessageBox::Cancel))});
        EXPECT_FALSE(app->quit());
        EXPECT_EQ(answer.shown(), 3);
    }
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[0].contains("\"Untitled 2\"")) << asked[0].toStdString();
    EXPECT_TRUE(asked[1].contains("\"Untitled\"")) << asked[1].toStdString();
    EXPECT_TRUE(asked[2].contains("\"Untitled 3\"")) << asked[2].toStdString();
    QApplication::processEvents();
    EXPECT_FALSE(app->terminated());
    ASSERT_EQ(documents->documents().size(), 3u);
    for (ZarvoDocumentWindow* w : documents->documents()) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->isModified());
        EXPECT_TRUE(w->view()->renderThread()->running());
    }
}

// A stroke under way when the close question blocks its window (Ctrl+W while dragging) ends
// there: Qt hands the blocked window no release, and after Cancel the mouse moving with no
// button held, or a click elsewhere, paints nothing from the stroke.
TEST_F(ZarvoDocumentControllerTest, AStrokeUnderWayWhenAQuestionBlocksItsWindowEndsThere) {
    const struct {
        const char* name;
        std::function<void(QWindow*)> after;  // what the user does once the question went
        QPoint dab;                            // where a new dab is (none: -1, -1)
    } cases[] = {{"nothing", [](QWindow*) {}, QPoint(-1, -1)},
                 {"a move without a button",
                  [](QWindow* s) {
                      QTest::mouseMove(s, QPoint(300, 300));
                      QTest::mouseMove(s, QPoint(400, 160));
                  },
                  QPoint(-1, -1)},
                 {"a click elsewhere",
                  [](QWindow* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(400, 400)); }, QPoint(400, 400)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZarvoDocumentWindow* w = stillDocument();
        ASSERT_NE(w, nullptr);
        ZarvoOpenGLView& v = *w->view();
        QWindow* surface = v.surface();
        paintAt(v, QPoint(60, 60));
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 100));
        ASSERT_TRUE(v.renderThread()->runFrames(1));
        ASSERT_TRUE(motionOf(v).mouseIsDown);
        const std::vector<uint8_t> before = tileBytes(v);
        {
            // The button comes up while the question stands: Qt drops the release.
            ZarvoDialogAnswerer answer("closeQuestion", {[&](QWidget* d) {
                                           QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(150, 150));
                                           ZarvoDialogAnswerer::click(QMessageBox::Cancel)(d);
                                       }});
            app->closeAction()->trigger();
            EXPECT_EQ(answer.shown(), 1);
        }
        ASSERT_TRUE(w->isVisible());
        c.after(surface);
        ASSERT_TRUE(v.renderThread()->runFrames(2));
        EXPECT_FALSE(motionOf(v).mouseIsDown);
        // Nothing painted, or only the new click's dab, with nothing between it and the stroke.
        const std::vector<uint8_t> now = tileBytes(v);
        size_t changedPixels = 0;
        for (size_t i = 0; i < now.size(); i += 4)
            if (std::memcmp(&now[i], &before[i], 4) != 0) ++changedPixels;
        EXPECT_EQ(changedPixels, c.dab.x() < 0 ? 0u : size_t(brushSide * brushSide));
        w->setModified(false);
        w->close();
        QApplication::processEvents();
    }
}

// The user closes a changed document's window from its title bar while the window's own close
// question (Ctrl+W) stands, or the Save As dialog that the question's Save opened: the window
// stays as it was, Cancel leaves the document in it, and the title bar closes it afterwards as
// ever (with the question).
TEST_F(ZarvoDocumentControllerTest, ATitleBarCloseWhileTheWindowsOwnQuestionStandsIsRefused) {
    // Counts the close requests that reach a window from the window system, before any filter of
    // the window's own.
    struct CloseRequests : QObject {
        QWindow* window = nullptr;
        int count = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == window && event->type() == QEvent::Close) ++count;
            return false;
        }
    };
    const struct {
        const char* name;
        bool throughSaveAs;
    } cases[] = {{"the close question", false}, {"the Save As dialog of its Save", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZarvoDocumentWindow* w = stillDocument();
        ASSERT_NE(w, nullptr);
        paintAt(*w->view(), QPoint(60, 60));
        ASSERT_TRUE(w->isModified());
        QWindow* native = w->windowHandle();
        ASSERT_NE(native, nullptr);
        CloseRequests requests;
        requests.window = native;
        qApp->installEventFilter(&requests);
        const size_t open = documents->documents().size();
        // The window manager's requests that reached the window while the dialog stood.
        int refusedRequests = 0;
        const auto closeFromTheTitleBar = [&](QWidget* d) {
            // The close action's own close() was a close request too: the window manager's comes
            // after it, and must have come before the dialog goes, or it would come later and
            // ask anew, about a window that is no longer in question.
            const int before = requests.count;
            closeAsTheWindowManagerDoes(*native);
            EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count > before; }, 10000));
            refusedRequests = requests.count - before;
            QApplication::processEvents();
            EXPECT_NE(native->handle(), nullptr) << "the window's native window is gone";
            EXPECT_TRUE(native->isVisible());
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(d->isVisible());
            ZarvoDialogAnswerer::cancel()(d);
        };
        {
            ZarvoDialogAnswerer question("closeQuestion",
                                         {c.throughSaveAs ? ZarvoDialogAnswerer::click(QMessageBox::Save)
                                                          : ZarvoDialogAnswerer::Answer(closeFromTheTitleBar)});
            ZarvoDialogAnswerer saveAs("saveDialog", c.throughSaveAs ? std::vector<ZarvoDialogAnswerer::Answer>{
                                                                           closeFromTheTitleBar}
                                                                     : std::vector<ZarvoDialogAnswerer::Answer>{});
            app->closeAction()->trigger();
            EXPECT_EQ(question.shown(), 1);
            EXPECT_EQ(saveAs.shown(), c.throughSaveAs ? 1 : 0);
        }
        qApp->removeEventFilter(&requests);
        QApplication::processEvents();
        EXPECT_EQ(refusedRequests, 1);
        ASSERT_EQ(documents->documents().size(), open);
        EXPECT_NE(native->handle(), nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(w->isModified());
        EXPECT_TRUE(messages.empty());

        // Now the title bar closes it, after its question.
        {
            ZarvoDialogAnswerer question("closeQuestion", {ZarvoDialogAnswerer::click(QMessageBox::Discard)});
            closeAsTheWindowManagerDoes(*native);
            EXPECT_TRUE(QTest::qWaitFor([&] { return documents->documents().size() == open - 1; }, 10000));
            EXPECT_EQ(question.shown(), 1);
        }
    }
}

// File > Close while the window records a movie keeps the window, and says why and what to do.
TEST_F(ZarvoDocumentControllerTest, CloseWhileRecordingAMovieSaysWhyTheWindowStays) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    e->durationField()->setText("10");
    e->enterRecordMode(q(root() / "recording.mov"));
    e->recordTimer()->stop();
    ASSERT_TRUE(e->isRecording());
    for (int i = 0; i < 2; ++i) e->recordNewFrame();
    const size_t open = documents->documents().size();
    app->menuAboutToShow();
    EXPECT_TRUE(app->closeAction()->isEnabled());
    app->closeAction()->trigger();
    QApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("\"Untitled\"")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("Stop")) << messages[0].toStdString();
    EXPECT_EQ(documents->documents().size(), open);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(e->isRecording());
    e->abortExportMovie();
    EXPECT_TRUE(std::filesystem::exists(root() / "recording.mov"));
}

// A key held when the close question blocks the document window goes up over the question, and
// the view never hears it: the engine must not be left seeing it held.
TEST_F(ZarvoDocumentControllerTest, AKeyHeldWhenAQuestionBlocksItsWindowIsLetGo) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    paintAt(*w->view(), QPoint(60, 60));
    // The key A as the X server reports it (keycode 38), Shift with it.
    constexpr quint32 keycodeA = 38;
    const int code = VemoLnxKeyTable::code_from_x11_keycode(int(keycodeA));
    ASSERT_NE(code, VemoLnxKeyTable::no_key);
    VemoLnxHostEventSource& host = ZarvoOpenGLView::hostEventSource();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, keycodeA, 'A', 0, "A");
    QApplication::sendEvent(w, &press);
    ASSERT_TRUE(vrf_key_map_bit(host.get_keys(), unsigned(code)));
    {
        ZarvoDialogAnswerer answer("closeQuestion", {[&](QWidget* d) {
                                       QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, keycodeA,
                                                         'a', 0, "a");
                                       QApplication::sendEvent(d, &release);
                                       ZarvoDialogAnswerer::click(QMessageBox::Cancel)(d);
                                   }});
        app->closeAction()->trigger();
        EXPECT_EQ(answer.shown(), 1);
    }
    ASSERT_TRUE(w->isVisible());
    EXPECT_FALSE(vrf_key_map_bit(host.get_keys(), unsigned(code)));
    EXPECT_FALSE(vrf_key_map_bit(host.get_keys(), unsigned(vrc_LnxShiftCode)));
    EXPECT_EQ(host.modifiers(), 0);
    EXPECT_FALSE(host.button());
}

TEST_F(ZarvoDocumentControllerTest, OpeningAnOpenFileAgainBringsItsWindowToTheFront) {
    std::filesystem::path path;
    ZarvoDocumentWindow* w = savedDocument("twice.zvsk", &path);
    ASSERT_NE(w, nullptr);
    ZarvoDocumentWindow* other = stillDocument();
    ASSERT_EQ(documents->frontDocument(), other);
    const auto spelled = root() / "." / "twice.zvsk";
    EXPECT_EQ(documents->openDocument(q(spelled)), w);
    EXPECT_EQ(documents->openDocument(q(path)), w);
    EXPECT_EQ(documents->documents().size(), 2u);
    EXPECT_EQ(documents->frontDocument(), w);
}

TEST_F(ZarvoDocumentControllerTest, AFileThatIsNoDocumentGivesAMessageNamingItAndNoWindow) {
    const auto garbage = root() / "notes.txt";
    writeFile(garbage, {'h', 'e', 'l', 'l', 'o'});
    std::filesystem::path good;
    ZarvoDocumentWindow* w = savedDocument("good.zvsk", &good);
    ASSERT_NE(w, nullptr);
    std::vector<char> cut = fileBytes(good);
    cut.resize(cut.size() - 20);
    const auto damaged = root() / "damaged.zvsk";
    writeFile(damaged, cut);
    const size_t open = documents->documents().size();
    for (const auto& path : {garbage, damaged, root() / "missing.zvsk"}) {
        messages.clear();
        EXPECT_EQ(documents->openDocument(q(path)), nullptr);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains(QString::fromStdString(path.filename().string())))
            << messages[0].toStdString();
        EXPECT_EQ(documents->documents().size(), open);
    }
    // A file of any name is judged by its content.
    const auto renamed = root() / "picture.dat";
    std::filesystem::copy_file(good, renamed);
    ZarvoDocumentWindow* opened = documents->openDocument(q(renamed));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->windowTitle(), "picture.dat[*]");
}

// What is wrong with a file is said in words: a file that is no document, or a damaged one, opened
// or read again by Revert; the engine's error numbers stay out of the messages.
TEST_F(ZarvoDocumentControllerTest, AFileThatCannotBeReadIsDescribedInWordsWithoutErrorNumbers) {
    std::filesystem::path path;
    ZarvoDocumentWindow* w = savedDocument("words.zvsk", &path);
    ASSERT_NE(w, nullptr);
    const auto garbage = root() / "notes.txt";
    writeFile(garbage, {'h', 'e', 'l', 'l', 'o'});
    messages.clear();
    EXPECT_EQ(documents->openDocument(q(garbage)), nullptr);
    paintAt(*w->view(), QPoint(400, 400));
    std::vector<char> bytes = fileBytes(path);
    bytes.resize(70);
    writeFile(path, bytes);
    {
        ZarvoDialogAnswerer answer("revertQuestion", {ZarvoDialogAnswerer::clickText("Revert")});
        EXPECT_FALSE(documents->revert(w));
    }
    ASSERT_EQ(messages.size(), 2u);
    for (const QString& text : messages) {
        EXPECT_TRUE(text.contains("not a Zarvo document, or it is damaged")) << text.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression("[0-9]"))) << text.toStdString();
    }
    // Every error the engine can raise has words of its own or the engine's name for it.
    for (int id = 0; id < VemoError::error_count; ++id) {
        const QString words = zarvoErrorWords(id);
        EXPECT_TRUE(words.endsWith('.')) << id << ": " << words.toStdString();
        EXPECT_GT(words.size(), 10) << id;
        EXPECT_FALSE(words.contains(QRegularExpression("[0-9]"))) << id << ": " << words.toStdString();
    }
    EXPECT_EQ(zarvoErrorWords(vrx_Err_OutOfMemory), "There is not enough memory.");
}

// Files named at start that do not open: their messages stand one after another, not on one
// another, and a new document opens as a start without files does. One that opens is enough.
TEST_F(ZarvoDocumentControllerTest, FilesNamedAtStartThatDoNotOpenAreToldOneAfterAnotherBesideANewDocument) {
    const auto standing = [] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == "documentMessage")
                texts << box->text();
        return texts;
    };
    documents->openAtStart({q(root() / "first-missing.zvsk"), q(root() / "second-missing.zvsk")});
    ASSERT_EQ(documents->documents().size(), 1u);
    EXPECT_EQ(documents->documents()[0]->windowTitle(), "Untitled[*]");
    EXPECT_EQ(messages.size(), 2u);
    for (const char* name : {"first-missing.zvsk", "second-missing.zvsk"}) {
        SCOPED_TRACE(name);
        // The next one shows once the one before it has gone.
        QStringList shown;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(shown = standing()).isEmpty(); }, 5000));
        ASSERT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
        EXPECT_TRUE(shown[0].contains(name)) << shown[0].toStdString();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == "documentMessage")
                box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return standing() != shown; }, 5000));
    }
    EXPECT_TRUE(standing().isEmpty());

    // A file that opens among them: no new document beside it.
    std::filesystem::path good;
    ZarvoDocumentWindow* saved = savedDocument("good-at-start.zvsk", &good);
    ASSERT_NE(saved, nullptr);
    saved->close();
    QApplication::processEvents();
    const size_t open = documents->documents().size();
    documents->openAtStart({q(root() / "third-missing.zvsk"), q(good)});
    EXPECT_EQ(documents->documents().size(), open + 1);
    EXPECT_EQ(documents->frontDocument()->windowTitle(), "good-at-start.zvsk[*]");
    // With no file named, a new document.
    documents->openAtStart({});
    EXPECT_EQ(documents->documents().size(), open + 2);
}

// A document named at start whose name is not UTF-8 (a Latin-1 "café" beside a saved document):
// the message says that its name cannot be read, not that the file is missing, and stands in its
// turn among the others; the files after it open as usual.
TEST_F(ZarvoDocumentControllerTest, ADocumentNameThatIsNotUtf8IsSaidToBeUnreadableNotMissing) {
    std::filesystem::path good;
    ZarvoDocumentWindow* saved = savedDocument("after.zvsk", &good);
    ASSERT_NE(saved, nullptr);
    saved->close();
    QApplication::processEvents();
    const std::string latin1 = (root() / "caf\xe9.zvsk").string();
    std::filesystem::copy_file(good, latin1);
    const size_t open = documents->documents().size();
    messages.clear();
    documents->openNamesAtStart({QByteArray::fromStdString(latin1), QFile::encodeName(q(good))});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("not UTF-8")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("caf")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains("does not exist")) << messages[0].toStdString();
    ASSERT_EQ(documents->documents().size(), open + 1);
    EXPECT_EQ(documents->frontDocument()->windowTitle(), "after.zvsk[*]");
}

TEST_F(ZarvoDocumentControllerTest, AFailedSaveNamesTheFileKeepsTheOldOneAndLeavesNoTemporary) {
    std::filesystem::path path;
    ZarvoDocumentWindow* w = savedDocument("kept.zvsk", &path);
    ASSERT_NE(w, nullptr);
    const std::vector<char> before = fileBytes(path);
    paintAt(*w->view(), QPoint(300, 120));
    ASSERT_TRUE(w->isModified());
    const std::vector<std::string> files = filesIn(root());

    // The new bytes pass the file size limit.
    {
        FileSizeLimit limit(ZarvoDocumentFile::headerSize);
        ASSERT_TRUE(limit.ok());
        messages.clear();
        app->saveAction()->trigger();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("kept.zvsk")) << messages[0].toStdString();
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(filesIn(root()), files);
    EXPECT_TRUE(w->isModified());

    // A folder that is a file: a message, nothing written, the document keeps its file.
    messages.clear();
    const auto blocker = root() / "plain";
    writeFile(blocker, {'x'});
    EXPECT_FALSE(documents->saveTo(w, q(blocker / "doc.zvsk")));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("doc.zvsk")) << messages[0].toStdString();
    EXPECT_EQ(fileBytes(blocker), std::vector<char>{'x'});
    EXPECT_EQ(w->document()->filePath(), q(path));
    EXPECT_TRUE(w->isModified());

    // And the next save goes through.
    EXPECT_TRUE(documents->save(w));
    EXPECT_NE(fileBytes(path), before);
    EXPECT_FALSE(w->isModified());
}

// A save the system refuses says what the system said, or that the folder is the cause, and
// leaves the old file as it was with nothing beside it: on a full file system, past the file
// size limit, on a file system mounted read-only, and in a folder where no file can be made.
TEST_F(ZarvoDocumentControllerTest, ARefusedSaveSaysWhatTheSystemSaidAndKeepsTheOldFile) {
    enum Place { ownFolder, smallFileSystem };
    struct Case {
        const char* name;
        Place place;
        // After the first save, before the second.
        std::function<bool(const SmallFileSystem&)> refuse;
        const char* said;
    };
    std::unique_ptr<FileSizeLimit> limit;
    const Case cases[] = {
        {"full file system", smallFileSystem, [](const SmallFileSystem& fs) { return fs.fill(); },
         "No space left on device"},
        {"file size limit", ownFolder,
         [&](const SmallFileSystem&) {
             limit = std::make_unique<FileSizeLimit>(64);
             return limit->ok();
         },
         "File too large"},
        {"read-only file system", smallFileSystem, [](const SmallFileSystem& fs) { return fs.makeReadOnly(); },
         "Read-only file system"},
        {"folder where no file can be made", smallFileSystem,
         [](const SmallFileSystem& fs) { return fs.setImmutable(true); }, "does not let you make or replace files"},
    };
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    int skipped = 0, tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case paints where none did before, so that the document is changed again.
        const int x = 60 + 60 * tried++;
        SmallFileSystem small(root(), 128 * 1024);
        if (c.place == smallFileSystem && !small.ok()) {
            ++skipped;
            continue;
        }
        const std::filesystem::path folder = c.place == smallFileSystem ? small.path() : root() / c.name;
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / "kept.zvsk";
        paintAt(*w->view(), QPoint(x, 200));
        ASSERT_TRUE(documents->saveTo(w, q(path)));
        const std::vector<char> before = fileBytes(path);
        const std::vector<std::string> files = filesIn(folder);
        ASSERT_TRUE(c.refuse(small));
        paintAt(*w->view(), QPoint(x, 320));
        ASSERT_TRUE(w->isModified());
        messages.clear();
        EXPECT_FALSE(documents->save(w));
        limit.reset();
        EXPECT_EQ(messages.size(), 1u);
        const QString text = messages.empty() ? QString() : messages.back();
        EXPECT_TRUE(text.contains("kept.zvsk")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
        if (c.place == smallFileSystem && std::string(c.said).starts_with("does not")) {
            EXPECT_TRUE(text.contains(q(folder))) << text.toStdString();
        }
        EXPECT_EQ(fileBytes(path), before);
        std::vector<std::string> after = filesIn(folder);
        after.erase(std::remove(after.begin(), after.end(), "filler"), after.end());
        EXPECT_EQ(after, files);
        EXPECT_TRUE(w->isModified());
        // The message stands on the window and would keep the next case's strokes from it.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "documentMessage") top->close();
    }
    if (skipped) GTEST_SKIP() << "no mount namespace here: " << skipped << " of the cases were not tried";
}

// A document that cannot be opened or reverted to is said not to exist, or to be in a folder that
// does not, or to be a folder.
TEST_F(ZarvoDocumentControllerTest, ADocumentThatCannotBeReadSaysWhy) {
    std::filesystem::create_directory(root() / "a folder.zvsk");
    const struct {
        std::filesystem::path path;
        QString said;
    } cases[] = {
        {root() / "missing.zvsk", "does not exist"},
        {root() / "gone" / "missing.zvsk", QStringLiteral("The folder \"%1\" does not exist").arg(q(root() / "gone"))},
        {root() / "a folder.zvsk", "is a folder"},
    };
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_EQ(documents->openDocument(q(c.path)), nullptr);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains(QString::fromStdString(c.path.filename().string())))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(c.said)) << messages[0].toStdString();
        EXPECT_FALSE(messages[0].contains("cannot be read")) << messages[0].toStdString();
    }
    // Reverting to a file that is gone says so too, before any question about losing the changes,
    // and the view keeps what it shows.
    std::filesystem::path path;
    ZarvoDocumentWindow* w = savedDocument("gone.zvsk", &path);
    ASSERT_NE(w, nullptr);
    paintAt(*w->view(), QPoint(400, 400));
    std::filesystem::remove(path);
    messages.clear();
    {
        ZarvoDialogAnswerer answer("revertQuestion", {ZarvoDialogAnswerer::clickText("Revert")});
        EXPECT_FALSE(documents->revert(w));
        EXPECT_EQ(answer.shown(), 0) << "asked about reverting to a file that is gone";
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("gone.zvsk")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("The file does not exist.")) << messages[0].toStdString();
    EXPECT_TRUE(w->isModified());
}

TEST_F(ZarvoDocumentControllerTest, SavingARevertedFileBeforeAnyFrameWritesItBackByteForByte) {
    std::filesystem::path path;
    ZarvoDocumentWindow* w = savedDocument("same.zvsk", &path);
    ASSERT_NE(w, nullptr);
    const std::vector<char> original = fileBytes(path);
    // Change the view entirely, then read the file into the document with no frame between.
    ZarvoPaletteSnapshot s = palette->snapshot();
    s.clearColor = VemoFARGBColor{{0.0f, 0.0f, 1.0f}, 1.0f};
    palette->publishSnapshot(s);
    w->view()->clearBackground();
    {
        ZarvoRenderLockGuard guard(renderLock());
        w->view()->frame()->motion.scrollSpeed = 0.4f;
    }
    ASSERT_TRUE(w->document()->read(QByteArray(original.data(), qsizetype(original.size()))));
    ASSERT_TRUE(w->document()->hasPendingContents());
    const auto copy = root() / "copy.zvsk";
    ASSERT_TRUE(documents->saveTo(w, q(copy)));
    EXPECT_EQ(fileBytes(copy), original);
    EXPECT_FALSE(w->document()->hasPendingContents());
    EXPECT_EQ(motionOf(*w->view()).scrollSpeed, 0.0f);
}

TEST_F(ZarvoDocumentControllerTest, RevertAsksFirstThenShowsTheSavedFileAndADamagedFileChangesNothing) {
    std::filesystem::path path;
    ZarvoDocumentWindow* w = savedDocument("revert.zvsk", &path);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    const std::vector<uint8_t> saved = tileBytes(*v);
    EXPECT_FALSE(app->revertAction()->isEnabled());  // nothing to revert
    paintAt(*v, QPoint(400, 400));
    const std::vector<uint8_t> changed = tileBytes(*v);
    ASSERT_NE(changed, saved);
    EXPECT_TRUE(app->revertAction()->isEnabled());

    {
        ZarvoDialogAnswerer answer("revertQuestion", {ZarvoDialogAnswerer::click(QMessageBox::Cancel)});
        app->revertAction()->trigger();
        EXPECT_EQ(answer.shown(), 1);
    }
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    EXPECT_EQ(tileBytes(*v), changed);
    EXPECT_TRUE(w->isModified());

    {
        ZarvoDialogAnswerer answer("revertQuestion", {ZarvoDialogAnswerer::clickText("Revert")});
        app->revertAction()->trigger();
        EXPECT_EQ(answer.shown(), 1);
    }
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    EXPECT_EQ(tileBytes(*v), saved);
    EXPECT_FALSE(w->isModified());

    // The file damaged behind Zarvo's back: a message, and the view keeps what it shows.
    paintAt(*v, QPoint(400, 400));
    std::vector<char> bytes = fileBytes(path);
    bytes.resize(70);
    writeFile(path, bytes);
    messages.clear();
    {
        ZarvoDialogAnswerer answer("revertQuestion", {ZarvoDialogAnswerer::clickText("Revert")});
        EXPECT_FALSE(documents->revert(w));
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("revert.zvsk"));
    ASSERT_TRUE(v->renderThread()->runFrames(1));
    EXPECT_EQ(tileBytes(*v), changed);
    EXPECT_TRUE(w->isModified());
}

TEST_F(ZarvoDocumentControllerTest, CommandsAreEnabledForWhatTheFrontDocumentCanDo) {
    // state -> new, open, close, save, saveAs, revert, undo, clear
    auto states = [&] {
        std::vector<bool> out;
        for (QAction* a : {app->newAction(), app->openAction(), app->closeAction(), app->saveAction(),
                           app->saveAsAction(), app->revertAction(), app->undoAction(), app->clearAction()})
            out.push_back(a->isEnabled());
        return out;
    };
    using V = std::vector<bool>;
    EXPECT_EQ(states(), (V{true, true, false, false, false, false, false, false}));  // no document
    std::filesystem::path path;
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(states(), (V{true, true, true, true, true, false, false, true}));
    paintAt(*w->view(), QPoint(256, 256));  // Undo filled; no file to revert to
    EXPECT_EQ(states(), (V{true, true, true, true, true, false, true, true}));
    ASSERT_TRUE(documents->saveTo(w, q(root() / "states.zvsk")));
    EXPECT_EQ(states(), (V{true, true, true, true, true, false, true, true}));
    w->view()->stopRotation();  // a change since the save
    EXPECT_EQ(states(), (V{true, true, true, true, true, true, true, true}));
    w->view()->setRecordMode(true);  // only Close, which then says why the window stays
    EXPECT_EQ(states(), (V{false, false, true, false, false, false, false, false}));
    w->view()->setRecordMode(false);
    EXPECT_EQ(states(), (V{true, true, true, true, true, true, true, true}));

    // Opening a menu recomputes them (shortcuts do not open menus, so changes recompute too).
    app->saveAction()->setEnabled(false);
    QMenu* file = w->menuBar()->findChildren<QMenu*>().value(0);
    ASSERT_NE(file, nullptr);
    emit file->aboutToShow();
    EXPECT_TRUE(app->saveAction()->isEnabled());
}

}  // namespace

namespace {

TEST_F(ZarvoDocumentControllerTest, QuitEndsTheEventLoopWithEveryRenderThreadFinished) {
    for (int i = 0; i < 3; ++i) ASSERT_NE(stillDocument(), nullptr);
    // Unchanged (stopping the motion marked them): nothing to ask.
    for (ZarvoDocumentWindow* w : documents->documents()) w->setModified(false);
    app->launch(ZarvoBrushLoadReport{});
    ASSERT_EQ(zarvitThreadsRunning.load(), 3);
    // Quit from inside the running loop, as the menu does; a loop that does not end is ended by
    // the guard with another status.
    QTimer::singleShot(0, app.get(), [this] { app->quitAction()->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(zarvitThreadsRunning.load(), 0);
    EXPECT_TRUE(app->threadsStopped());
    // The windows go with the controller, each joining its view's thread.
    documents.reset();
    EXPECT_EQ(zarvitThreadsRunning.load(), 0);
}

TEST_F(ZarvoDocumentControllerTest, SaveAsOntoAFileAnotherWindowShowsIsRefusedNamingThatWindow) {
    const auto [owner, path, before, other] = savedAndChanged("shown.zvsk");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(other, nullptr);
    const QString untitled = other->document()->displayName();
    // The same file under another spelling too.
    for (const auto& target : {path, root() / "." / "shown.zvsk"}) {
        messages.clear();
        EXPECT_FALSE(documents->saveTo(other, q(target)));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains("shown.zvsk")) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains("window")) << messages[0].toStdString();
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(other->document()->displayName(), untitled);
    EXPECT_TRUE(other->document()->filePath().isEmpty());
    EXPECT_TRUE(other->isModified());
    EXPECT_EQ(owner->document()->filePath(), q(path));
    // The window that shows the file saves onto it as before.
    EXPECT_TRUE(documents->saveTo(owner, q(path)));
}

// Save As onto the file of another document window is refused in the dialog, before it asks
// whether to replace the file: the dialog stays for another name, with the reason in front of it.
TEST_F(ZarvoDocumentControllerTest, SaveAsOntoAnotherWindowsFileIsRefusedBeforeAskingToReplaceIt) {
    const SavedAndChanged saved = savedAndChanged("taken.zvsk");
    ZarvoDocumentWindow* const owner = saved.owner;
    ZarvoDocumentWindow* const other = saved.other;
    const std::filesystem::path& path = saved.path;
    const std::vector<char>& before = saved.bytes;
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(other, nullptr);
    messages.clear();
    bool askedToReplace = false;
    {
        ZarvoDialogAnswerer answer("saveDialog", {[&](QWidget* d) {
                                       // Qt's question about replacing the file would wait in the
                                       // dialog's accept: it is noted and declined from its loop.
                                       QTimer::singleShot(0, d, [&askedToReplace, d] {
                                           for (auto* box : d->findChildren<QMessageBox*>())
                                               if (box->isVisible() && box->text().contains("replace")) {
                                                   askedToReplace = true;
                                                   box->button(QMessageBox::No)->click();
                                               }
                                       });
                                       ZarvoDialogAnswerer::choose(q(path))(d);
                                       EXPECT_TRUE(d->isVisible()) << "the dialog went";
                                       auto* why = d->findChild<QMessageBox*>("documentMessage");
                                       EXPECT_TRUE(why && why->isVisible());
                                       ZarvoDialogAnswerer::cancel()(d);
                                   }});
        EXPECT_FALSE(documents->saveAs(other));
        EXPECT_EQ(answer.shown(), 1);
    }
    EXPECT_FALSE(askedToReplace);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("\"taken.zvsk\"")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("window")) << messages[0].toStdString();
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_TRUE(other->document()->filePath().isEmpty());
    EXPECT_TRUE(other->isModified());
}

// Save As with a name that gives the file none of its own (a folder's name with its slash, a
// folder that is not there, quotes around nothing): Qt's dialog takes it and adds the extension,
// which would save the document as a hidden ".zvsk". The dialog stays with the reason in front of
// it, and nothing is written.
TEST_F(ZarvoDocumentControllerTest, SaveAsWithANameThatGivesTheFileNoneOfItsOwnSaysSoAndSavesNothing) {
    std::filesystem::create_directories(root() / "Drawings");
    for (const char* typed : {"Drawings/", "Missing/", "\"\""}) {
        SCOPED_TRACE(typed);
        ZarvoDocumentWindow* w = stillDocument();
        ASSERT_NE(w, nullptr);
        paintAt(*w->view(), QPoint(60, 60));
        messages.clear();
        {
            ZarvoDialogAnswerer answer("saveDialog", {[&](QWidget* d) {
                                           typeNameAndReturn(static_cast<QFileDialog*>(d), typed);
                                           EXPECT_TRUE(d->isVisible()) << "the dialog went";
                                           auto* why = d->findChild<QMessageBox*>("documentMessage");
                                           EXPECT_TRUE(why && why->isVisible());
                                           ZarvoDialogAnswerer::cancel()(d);
                                       }});
            EXPECT_FALSE(documents->saveAs(w));
            EXPECT_EQ(answer.shown(), 1);
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].startsWith("Type a name for the document.")) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains("\".zvsk\"")) << messages[0].toStdString();
        for (const auto& e : std::filesystem::recursive_directory_iterator(root())) {
            const std::string file = e.path().filename().string();
            EXPECT_FALSE(file.size() >= 5 && file.compare(file.size() - 5, 5, ".zvsk") == 0) << e.path();
        }
        EXPECT_TRUE(w->document()->filePath().isEmpty());
        EXPECT_TRUE(w->isModified());
        w->setModified(false);
        w->close();
        QApplication::processEvents();
    }
}

// The export dialogs take the same names: nothing is written to a hidden ".png" or ".mov", the
// dialog says why and stays for another name.
TEST_F(ZarvoDocumentControllerTest, AnExportWithANameThatGivesTheFileNoneOfItsOwnSaysSoAndWritesNothing) {
    std::filesystem::create_directories(root() / "Pictures");
    const struct {
        void (ZarvoViewExport::*command)();
        const char* what;
        const char* extension;
    } commands[] = {{&ZarvoViewExport::exportImage, "image", ".png"}, {&ZarvoViewExport::exportTile, "tile", ".png"}};
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    std::vector<QString> said;
    QObject::connect(e, &ZarvoViewExport::messageShown, [&said](const QString& text) { said.push_back(text); });
    for (const auto& c : commands)
        for (const char* typed : {"Pictures/", "Missing/", "\"\""}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << typed);
            said.clear();
            (e->*c.command)();
            QFileDialog* dialog = e->fileDialog();
            ASSERT_NE(dialog, nullptr);
            typeNameAndReturn(dialog, typed);
            ASSERT_EQ(e->fileDialog(), dialog) << "the dialog went";
            EXPECT_TRUE(dialog->isVisible());
            auto* why = dialog->findChild<QMessageBox*>("zarvoMessage");
            EXPECT_TRUE(why && why->isVisible());
            ASSERT_EQ(said.size(), 1u);
            EXPECT_TRUE(said[0].startsWith(QString("Type a name for the %1.").arg(c.what))) << said[0].toStdString();
            EXPECT_TRUE(said[0].contains(QString("\"%1\"").arg(c.extension))) << said[0].toStdString();
            if (why) why->close();
            dialog->reject();
            QApplication::processEvents();
            for (const auto& f : std::filesystem::recursive_directory_iterator(root()))
                EXPECT_NE(f.path().extension(), ".png") << f.path();
        }
}

TEST_F(ZarvoDocumentControllerTest, WithNoDocumentWindowNewOpenAndOpenRecentWorkFromThePalette) {
    std::filesystem::path path;
    ZarvoDocumentWindow* w = savedDocument("recent.zvsk", &path);
    ASSERT_NE(w, nullptr);
    w->close();
    QApplication::processEvents();
    ASSERT_TRUE(documents->documents().empty());

    // The palette's File menu holds them, enabled with no document.
    QMenuBar* bar = panel->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* file = bar->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    emit file->aboutToShow();
    EXPECT_TRUE(file->actions().contains(app->newAction()));
    EXPECT_TRUE(file->actions().contains(app->openAction()));
    EXPECT_TRUE(file->actions().contains(app->recentMenu()->menuAction()));
    EXPECT_TRUE(app->newAction()->isEnabled());
    EXPECT_TRUE(app->openAction()->isEnabled());

    // Ctrl+N with the palette active makes a document.
    app->showPalette();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(panel, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(documents->documents().size(), 1u);
    documents->documents().front()->close();
    QApplication::processEvents();
    ASSERT_TRUE(documents->documents().empty());

    // Ctrl+O with the palette active asks for a file.
    app->showPalette();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    {
        // With no document the dialog stands on its own, application-modal.
        int shown = 0;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* d : QApplication::topLevelWidgets())
                if (d->isVisible() && d->objectName() == "openDialog") {
                    ++shown;
                    static_cast<QDialog*>(d)->reject();
                }
        });
        look.start();
        QTest::keyClick(panel, Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(shown, 1);
    }

    // Open Recent lists the saved file first and opens it.
    app->refreshRecentMenu();
    QList<QAction*> entries;
    for (QAction* a : app->recentMenu()->actions())
        if (a->objectName() == "recentFileAction") entries << a;
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first()->data().toString(), q(path));
    entries.first()->trigger();
    ASSERT_EQ(documents->documents().size(), 1u);
    EXPECT_EQ(documents->documents().front()->document()->filePath(), q(path));
}

// With the palette hidden and the last document window gone, nothing of Zarvo is left on the
// screen to reach it by: it quits, as it does when the palette is closed with no document open.
TEST_F(ZarvoDocumentControllerTest, ClosingTheLastDocumentWhileThePaletteIsHiddenQuits) {
    app->showPalette();
    ZarvoDocumentWindow* first = stillDocument();
    ASSERT_NE(first, nullptr);
    first->setModified(false);
    // The palette is up: Zarvo goes on without documents.
    first->close();
    QApplication::processEvents();
    ASSERT_TRUE(documents->documents().empty());
    EXPECT_FALSE(app->terminated());

    ZarvoDocumentWindow* a = stillDocument();
    ZarvoDocumentWindow* b = stillDocument();
    ASSERT_TRUE(a && b);
    for (ZarvoDocumentWindow* w : {a, b}) w->setModified(false);
    panel->close();
    ASSERT_FALSE(panel->isVisible());
    // One document is still open after the first closes.
    a->close();
    QApplication::processEvents();
    EXPECT_EQ(documents->documents().size(), 1u);
    EXPECT_FALSE(app->terminated());
    EXPECT_FALSE(zarvoStopAllThread.load());
    // The last one goes: the quit work runs.
    b->close();
    QApplication::processEvents();
    EXPECT_TRUE(documents->documents().empty());
    EXPECT_TRUE(app->terminated());
    EXPECT_TRUE(zarvoStopAllThread.load());
}

// Where a file dialog starts and the file it proposes (the name typed in it, in that folder).
struct DialogStart {
    std::string folder, file;
    static DialogStart of(const QFileDialog& dialog) {
        const QStringList selected = dialog.selectedFiles();
        return {dialog.directory().absolutePath().toStdString(),
                selected.isEmpty() ? std::string() : selected.constFirst().toStdString()};
    }
};

TEST_F(ZarvoDocumentControllerTest, FileDialogsStartInTheDocumentsFolderOrTheLastOneUsedAndProposeItsName) {
    const auto earlier = root() / "earlier", own = root() / "own", chosen = root() / "chosen";
    for (const auto& f : {earlier, own, chosen}) std::filesystem::create_directories(f);
    // A document of an earlier run, and a current folder that none of the dialogs should use.
    ZarvoRecentFiles::add(q(earlier / "old.zvsk"));
    ASSERT_NE(QDir::currentPath(), q(earlier));
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    DialogStart at;
    auto look = [&at](QWidget* d) {
        at = DialogStart::of(*static_cast<QFileDialog*>(d));
        static_cast<QDialog*>(d)->reject();
    };
    auto exportStart = [&](void (ZarvoViewExport::*command)()) {
        ZarvoViewExport* e = documents->frontDocument()->exporter();
        (e->*command)();
        QFileDialog* dialog = e->fileDialog();
        if (!dialog) return DialogStart{};
        const DialogStart start = DialogStart::of(*dialog);
        dialog->reject();
        return start;
    };

    // Untitled, nothing chosen yet in this run: the folder of the document used last.
    {
        ZarvoDialogAnswerer answer("saveDialog", {look});
        app->saveAsAction()->trigger();
        ASSERT_EQ(answer.shown(), 1);
    }
    EXPECT_EQ(at.folder, earlier.string());
    EXPECT_EQ(at.file, (earlier / "Untitled.zvsk").string());
    at = exportStart(&ZarvoViewExport::exportImage);
    EXPECT_EQ(at.folder, earlier.string());
    EXPECT_EQ(at.file, (earlier / "Untitled.png").string());

    // A document with a file: its folder and its name.
    ASSERT_TRUE(documents->saveTo(w, q(own / "harbour.zvsk")));
    const struct {
        const char* name;
        void (ZarvoViewExport::*command)();
        std::filesystem::path file;
    } exports[] = {{"image", &ZarvoViewExport::exportImage, own / "harbour.png"},
                   {"tile", &ZarvoViewExport::exportTile, own / "harbour Tile.png"},
                   {"movie", &ZarvoViewExport::doExportMovie, own / "harbour.mov"}};
    for (const auto& x : exports) {
        at = exportStart(x.command);
        EXPECT_EQ(at.folder, own.string()) << x.name;
        EXPECT_EQ(at.file, x.file.string()) << x.name;
    }
    {
        ZarvoDialogAnswerer answer("saveDialog", {look});
        app->saveAsAction()->trigger();
        ASSERT_EQ(answer.shown(), 1);
    }
    EXPECT_EQ(at.file, (own / "harbour.zvsk").string());
    {
        ZarvoDialogAnswerer answer("openDialog", {look});
        app->openAction()->trigger();
        ASSERT_EQ(answer.shown(), 1);
    }
    EXPECT_EQ(at.folder, own.string());

    // A file chosen in another folder makes it the one used last, for an untitled document.
    ZarvoViewExport* e = w->exporter();
    e->exportImage();
    ASSERT_NE(e->fileDialog(), nullptr);
    e->fileDialog()->selectFile(q(chosen / "view.png"));
    static_cast<QDialog*>(e->fileDialog())->accept();
    ASSERT_TRUE(std::filesystem::exists(chosen / "view.png"));
    ZarvoDocumentWindow* other = stillDocument();
    ASSERT_NE(other, nullptr);
    {
        ZarvoDialogAnswerer answer("openDialog", {look});
        app->openAction()->trigger();
        ASSERT_EQ(answer.shown(), 1);
    }
    EXPECT_EQ(at.folder, chosen.string());
    {
        ZarvoDialogAnswerer answer("saveDialog", {look});
        app->saveAsAction()->trigger();
        ASSERT_EQ(answer.shown(), 1);
    }
    EXPECT_EQ(at.file, (chosen / "Untitled 2.zvsk").string());
    at = exportStart(&ZarvoViewExport::exportImage);
    EXPECT_EQ(at.file, (chosen / "Untitled 2.png").string());
}

// With no folder of the document's own and none used before, the dialogs start in the user's
// documents folder, else in the home folder, as desktop programs do, never in the folder Zarvo
// was started from; a document whose folder was removed starts in the nearest folder above it
// that is still there.
TEST_F(ZarvoDocumentControllerTest, FileDialogsWithoutAFolderStartInTheDocumentsFolderOrTheNearestOneLeft) {
    struct RestoreHome {
        QByteArray home = qgetenv("HOME");
        ~RestoreHome() { qputenv("HOME", home); }
    } restoreHome;
    const auto home = root() / "home", documentsFolder = home / "Documents";
    std::filesystem::create_directories(documentsFolder);
    qputenv("HOME", QFile::encodeName(q(home)));
    ASSERT_NE(QDir::currentPath(), q(home));
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    const auto saveAsStart = [&] {
        DialogStart at;
        ZarvoDialogAnswerer answer("saveDialog", {[&at](QWidget* d) {
                                       at = DialogStart::of(*static_cast<QFileDialog*>(d));
                                       static_cast<QDialog*>(d)->reject();
                                   }});
        app->saveAsAction()->trigger();
        EXPECT_EQ(answer.shown(), 1);
        return at.folder;
    };
    const auto exportStart = [&] {
        ZarvoViewExport* e = documents->frontDocument()->exporter();
        e->exportImage();
        QFileDialog* dialog = e->fileDialog();
        if (!dialog) return std::string();
        const std::string folder = DialogStart::of(*dialog).folder;
        dialog->reject();
        return folder;
    };

    // Untitled, in a fresh run: the documents folder, else home.
    EXPECT_EQ(saveAsStart(), documentsFolder.string());
    EXPECT_EQ(exportStart(), documentsFolder.string());
    std::filesystem::remove(documentsFolder);
    EXPECT_EQ(saveAsStart(), home.string());
    EXPECT_EQ(exportStart(), home.string());

    // Saved in a folder that goes, then the one above it too.
    const auto upper = root() / "upper", lower = upper / "lower";
    std::filesystem::create_directories(lower);
    ASSERT_TRUE(documents->saveTo(w, q(lower / "harbour.zvsk")));
    std::filesystem::remove_all(lower);
    EXPECT_EQ(saveAsStart(), upper.string());
    EXPECT_EQ(exportStart(), upper.string());
    std::filesystem::remove_all(upper);
    EXPECT_EQ(saveAsStart(), root().string());
}

// New windows cascade from the front one, each wholly on the screen, at the size of the view
// they ask for where the screen has room for it.
TEST_F(ZarvoDocumentControllerTest, NewDocumentWindowsCascadeFromTheFrontOneInsideTheScreensFreeArea) {
    ZarvoDocumentWindow* first = nullptr;
    ZarvoDocumentWindow* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(twoStillDocuments(first, second));
    const QRect area = first->screen()->availableGeometry();
    ASSERT_GE(area.width(), 1024);  // room for the whole view at its own size
    const QPoint step(ZarvoWindowCascade::step, ZarvoWindowCascade::step);

    EXPECT_EQ(first->frameGeometry().topLeft(), area.topLeft());
    EXPECT_EQ(second->frameGeometry().topLeft(), area.topLeft() + step);
    for (ZarvoDocumentWindow* w : {first, second}) {
        EXPECT_TRUE(area.contains(w->frameGeometry())) << w->windowTitle().toStdString();
        auto* view = w->findChild<QWidget*>("glView");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->size(), QSize(ZarvoOpenGLView::newDocumentSide, ZarvoOpenGLView::newDocumentSide));
    }

    // With the first window in front again, the next one steps from it, not from the last made.
    first->activateWindow();
    QApplication::processEvents();
    documents->setFront(first);
    ZarvoDocumentWindow* third = stillDocument();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->frameGeometry().topLeft(), first->frameGeometry().topLeft() + step);
    EXPECT_TRUE(area.contains(third->frameGeometry()));
}

}  // namespace
