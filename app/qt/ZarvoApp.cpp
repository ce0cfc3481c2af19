#include "qt/ZarvoApp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <string>

#include "OS/Linux/Platform/VemoLnxFolders.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "qt/ZarvoAboutWindow.h"
#include "qt/ZarvoDisplays.h"
#include "qt/ZarvoLinks.h"
#include "qt/ZarvoMirror.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoRecentFiles.h"
#include "qt/ZarvoUserDefaults.h"
#include "qt/ZarvoWorkspace.h"

ZarvoApp::ZarvoApp(ZarvoPalette& palette, ZarvoWorkspace& workspace, QObject* parent)
    : QObject(parent), palette_(palette), workspace_(workspace), documentCounter_([] { return 0; }) {
    // The palette is a tool window, which Qt does not count as a last window: quitting when the
    // palette is hidden and no document is open is ours.
    QApplication::setQuitOnLastWindowClosed(false);

    auto make = [this](const QString& text, const QKeySequence& keys, const char* name) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        if (!keys.isEmpty()) a->setShortcut(keys);
        return a;
    };
    newAction_ = make(tr("&New"), QKeySequence(Qt::CTRL | Qt::Key_N), "newAction");
    openAction_ = make(tr("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), "openAction");
    closeAction_ = make(tr("&Close"), QKeySequence(Qt::CTRL | Qt::Key_W), "closeAction");
    saveAction_ = make(tr("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S), "saveAction");
    saveAsAction_ = make(tr("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "saveAsAction");
    revertAction_ = make(tr("Re&vert to Saved"), QKeySequence(), "revertAction");
    undoAction_ = make(tr("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), "undoAction");
    clearAction_ = make(tr("C&lear"), QKeySequence(), "clearAction");
    quitAction_ = make(tr("&Quit Zarvo"), QKeySequence(Qt::CTRL | Qt::Key_Q), "quitAction");
    helpAction_ = make(tr("Zarvo &Help"), QKeySequence(Qt::Key_F1), "helpAction");
    forumAction_ = make(tr("Zarvo &Forum"), QKeySequence(), "forumAction");
    aboutAction_ = make(tr("&About Zarvo"), QKeySequence(), "aboutAction");
    showPaletteAction_ = make(tr("Show &Palette"), QKeySequence(), "showPaletteAction");
    exportImageAction_ = make(tr("Export &Image..."), QKeySequence(), "exportImageAction");
    exportTileAction_ = make(tr("Export &Tile..."), QKeySequence(), "exportTileAction");
    exportMovieAction_ = make(tr("Export &Movie..."), QKeySequence(), "exportMovieAction");
    mirrorAction_ = make(tr("&Mirror on Second Screen"), QKeySequence(), "mirrorAction");
    stopMirroringAction_ = make(tr("S&top Mirroring"), QKeySequence(), "stopMirroringAction");
    // Application-wide: they act whichever window of Zarvo is active.
    for (QAction* a : {newAction_, openAction_, quitAction_, helpAction_}) a->setShortcutContext(Qt::ApplicationShortcut);
    quitAction_->setMenuRole(QAction::QuitRole);
    recentMenu_ = std::make_unique<QMenu>(tr("Open &Recent"));
    recentMenu_->setObjectName("recentMenu");
    recentMenu_->menuAction()->setObjectName("openRecentAction");
    connect(recentMenu_.get(), &QMenu::aboutToShow, this, &ZarvoApp::refreshRecentMenu);
    aboutAction_->setMenuRole(QAction::AboutRole);
    // Documents arrive later: until then their commands have nothing to act on.
    for (QAction* a : {newAction_, openAction_, closeAction_, saveAction_, saveAsAction_, revertAction_,
                       exportImageAction_, exportTileAction_, exportMovieAction_, undoAction_, clearAction_,
                       mirrorAction_, stopMirroringAction_})
        a->setEnabled(false);

    connect(quitAction_, &QAction::triggered, this, &ZarvoApp::quit);
    connect(helpAction_, &QAction::triggered, this, &ZarvoApp::showHelp);
    connect(forumAction_, &QAction::triggered, this, &ZarvoApp::gotoBrevloForum);
    connect(aboutAction_, &QAction::triggered, this, &ZarvoApp::showAbout);
    connect(showPaletteAction_, &QAction::triggered, this, &ZarvoApp::showPalette);
    connect(stopMirroringAction_, &QAction::triggered, this, &ZarvoApp::stopMirroring);
    connect(this, &ZarvoApp::menuAboutToShow, this, &ZarvoApp::validateMirroring);
    qtDisplays_ = std::make_unique<ZarvoQtDisplays>();
    setDisplays(nullptr);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
    qApp->installEventFilter(this);

    panel_ = std::make_unique<ZarvoPalettePanel>(palette_);
    panel_->setMenuBar(makeMenuBar(false));
    connect(panel_.get(), &ZarvoPalettePanel::closed, this, &ZarvoApp::paletteClosed);
    connect(panel_.get(), &ZarvoPalettePanel::slotImageReplaced, this,
            [this](int slot) { ZarvoUserDefaults::saveSlot(palette_, slot); });

    about_ = std::make_unique<ZarvoAboutWindow>();
    about_->setHideWithClick(true);
}

ZarvoApp::~ZarvoApp() {
    ZarvoMirror::stopMirroring();
    // Messages still held for a launch that never came up go with the program that gave them.
    for (const QPointer<QWidget>& message : launchMessages_) delete message.data();
    // The menu bars go before the menu they share.
    panel_.reset();
    if (displays_) disconnect(displays_, nullptr, this, nullptr);
}

QMenuBar* ZarvoApp::makeMenuBar(bool documentWindow, QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    QMenu* file = bar->addMenu(tr("&File"));
    file->addAction(newAction_);
    file->addAction(openAction_);
    file->addMenu(recentMenu_.get());
    file->addSeparator();
    if (documentWindow) {
        file->addAction(closeAction_);
        file->addAction(saveAction_);
        file->addAction(saveAsAction_);
        file->addAction(revertAction_);
        file->addSeparator();
        file->addAction(exportImageAction_);
        file->addAction(exportTileAction_);
        file->addAction(exportMovieAction_);
        file->addSeparator();
    }
    file->addAction(quitAction_);
    if (documentWindow) {
        QMenu* edit = bar->addMenu(tr("&Edit"));
        edit->addAction(undoAction_);
        edit->addAction(clearAction_);
        QMenu* window = bar->addMenu(tr("&Window"));
        window->addAction(showPaletteAction_);
        window->addSeparator();
        window->addAction(mirrorAction_);
        window->addAction(stopMirroringAction_);
    } else {
        bar->addMenu(tr("&Window"))->addAction(stopMirroringAction_);
    }
    QMenu* help = bar->addMenu(tr("&Help"));
    help->addAction(helpAction_);
    help->addAction(forumAction_);
    help->addSeparator();
    help->addAction(aboutAction_);
    for (QMenu* menu : bar->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, &ZarvoApp::menuAboutToShow);
    return bar;
}

void ZarvoApp::refreshRecentMenu() {
    recentMenu_->clear();
    const QStringList files = ZarvoRecentFiles::files();
    for (int i = 0; i < files.size(); ++i) {
        const QFileInfo info(files[i]);
        // "&1 name  (folder)"; an ampersand of a name is shown as one.
        QString text = QStringLiteral("%1  (%2)").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
        text.replace('&', "&&");
        if (i < 9) text.prepend(QStringLiteral("&%1 ").arg(i + 1));
        QAction* a = recentMenu_->addAction(text);
        a->setObjectName("recentFileAction");
        a->setData(files[i]);
        connect(a, &QAction::triggered, this, [this, path = files[i]] { emit openRecentRequested(path); });
    }
    recentMenu_->addSeparator();
    QAction* clear = recentMenu_->addAction(tr("&Clear Menu"));
    clear->setObjectName("clearRecentAction");
    clear->setEnabled(!files.isEmpty());
    connect(clear, &QAction::triggered, this, [] { ZarvoRecentFiles::clear(); });
}

void ZarvoApp::launch(const ZarvoBrushLoadReport& brushes, const std::function<void()>& openDocuments) {
    holdingMessages_ = true;
    launchAsked_ = false;
    panel_->refreshBrushIcons();
    // With documents to come the palette shows without asking for the keyboard: Qt keeps such a
    // request until the window is mapped, and a palette mapped late (a busy machine) would take
    // the keyboard from the document window the user has begun typing into.
    if (openDocuments) {
        panel_->show();
        panel_->raise();
    } else {
        showPalette();
    }
    about_->showPanel();
    if (!brushes.ok()) showMessage(QString::fromStdString(brushes.message()));
    ZarvoUserDefaults::loadSlots(palette_);
    panel_->refreshImageView();
    if (openDocuments) openDocuments();
    // Every window of the launch has been asked for. The window manager maps them, and each
    // asks for the keyboard once mapped, in its own time: the messages come once all are up.
    launchAsked_ = true;
    QTimer::singleShot(launchWaitLimit, this, [this] { showLaunchMessages(); });
    showLaunchMessagesWhenUp();
}

void ZarvoApp::showOnItsOwn(QWidget* message) {
    if (holdingMessages_) {
        launchMessages_.emplace_back(message);
        return;
    }
    ZarvoAboutWindow::showInFront(message);
}

void ZarvoApp::showLaunchMessagesWhenUp() {
    if (!holdingMessages_ || !launchAsked_) return;
    // A window is up once mapped: by then it has asked for the keyboard (Qt does so when the
    // map is reported), so a message shown after it asks after it.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && !window->isExposed()) return;
    showLaunchMessages();
}

void ZarvoApp::showLaunchMessages() {
    if (!holdingMessages_) return;
    holdingMessages_ = false;
    const std::vector<QPointer<QWidget>> held = std::move(launchMessages_);
    launchMessages_.clear();
    for (const QPointer<QWidget>& message : held)
        if (message) ZarvoAboutWindow::showInFront(message);
}

void ZarvoApp::showPalette() {
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void ZarvoApp::setDisplays(ZarvoDisplays* displays) {
    if (displays_) disconnect(displays_, nullptr, this, nullptr);
    displays_ = displays ? displays : qtDisplays_.get();
    connect(displays_, &ZarvoDisplays::displaysChanged, this, &ZarvoApp::displaysChanged);
    // Displays given by someone else may go first: Qt's take over again.
    if (displays_ != qtDisplays_.get())
        connect(displays_, &QObject::destroyed, this, [this] {
            displays_ = nullptr;
            setDisplays(nullptr);
        });
    displaysChanged();
}

void ZarvoApp::displaysChanged() {
    ZarvoMirror::displaysChanged(*displays_);
    validateMirroring();
}

void ZarvoApp::validateMirroring() {
    stopMirroringAction_->setEnabled(ZarvoMirror::getMirror() != nullptr);
    emit mirroringChanged();
}

void ZarvoApp::mirrorView(ZarvoOpenGLView* view) {
    const ZarvoMirror* before = ZarvoMirror::getMirror();
    QString why;
    if (!ZarvoMirror::setViewToMirror(view, *displays_, &why) && !why.isEmpty()) showMessage(why);
    if (ZarvoMirror* made = ZarvoMirror::getMirror(); made && made != before) {
        // The window manager's Close of the mirror's window ends it as Stop Mirroring does, once
        // the close event is over.
        connect(made, &ZarvoMirror::closeRequested, this, [this, mirror = QPointer<ZarvoMirror>(made)] {
            if (mirror && mirror == ZarvoMirror::getMirror()) stopMirroring();
        }, Qt::QueuedConnection);
    }
    validateMirroring();
}

void ZarvoApp::stopMirroring() {
    ZarvoMirror::stopMirroring();
    validateMirroring();
}

void ZarvoApp::showAbout() { about_->showPanel(); }

QString ZarvoApp::helpFilePath(QStringList* searched) {
    QStringList folders;
    std::string folder;
    if (vrf_linux_application_folder(folder) == 0) folders << QString::fromStdString(folder);
    if (vrf_linux_resources_folder(folder) == 0) folders << QString::fromStdString(folder);
    for (const QString& f : folders) {
        const QString path = f + "/" + zarvoHelpFileName;
        if (searched) searched->append(f);
        if (QFileInfo(path).isFile()) return path;
    }
    return QString();
}

void ZarvoApp::showHelp() {
    QStringList searched;
    const QString path = helpFilePath(&searched);
    if (path.isEmpty()) {
        showMessage(tr("The help document \"%1\" is missing. Zarvo looked for it in:\n%2")
                        .arg(zarvoHelpFileName, searched.join("\n")));
        return;
    }
    openOrSay(QUrl::fromLocalFile(path),
              tr("No program could be found to show the help document \"%1\". Open it in a web browser.").arg(path));
}

void ZarvoApp::gotoBrevloForum() {
    openOrSay(QUrl(QString::fromLatin1(zarvoForumUrl)),
              tr("No web browser could be found to open %1.").arg(zarvoForumUrl));
}

void ZarvoApp::openOrSay(const QUrl& url, const QString& failure) {
    // The opener may fail at once or only when it has looked for a program: either way the user
    // reads why nothing shows.
    QPointer<ZarvoApp> self(this);
    const bool started = workspace_.openUrl(url, [self, failure](bool opened) {
        if (self && !opened) self->showMessage(failure);
    });
    if (!started) showMessage(failure);
}

void ZarvoApp::showMessage(const QString& text) {
    qWarning("Zarvo: %s", qPrintable(text));
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Zarvo"), text, QMessageBox::Ok);
    box->setObjectName("zarvoMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: Zarvo goes on while the message stands, in front of the about panel.
    box->setModal(false);
    showOnItsOwn(box);
    emit messageShown(text);
}

void ZarvoApp::paletteClosed() {
    if (documentCounter_() == 0) quit();
}

void ZarvoApp::documentClosed() {
    if (documentCounter_() == 0 && panel_->wasClosed()) quit();
}

bool ZarvoApp::applicationWillTerminate() {
    if (terminated_) return true;
    terminated_ = true;
    emit terminating();
    // The mirror's context lives on a view's render thread: it goes before the threads do.
    stopMirroring();
    const bool stopped = zarvoStopAllRenderThreads(quitWaitLimit_);
    threadsStopped_ = stopped;
    if (!stopped)
        qWarning("Zarvo: %d painting view(s) did not stop within %lld ms; quitting without waiting for them.",
                 int(zarvitThreadsRunning.load()), static_cast<long long>(quitWaitLimit_.count()));
    ZarvoUserDefaults::saveDirtySlots(palette_);
    return stopped;
}

bool ZarvoApp::quit() {
    if (!terminated_) {
        if (quitAsking_) return false;
        quitAsking_ = true;
        // Recordings end before the questions: a failure told on its window leaves the others
        // usable, and whatever is painted there meanwhile is asked about below.
        emit quitAsked();
        const bool asked = !quitGuard_ || quitGuard_();
        quitAsking_ = false;
        if (!asked) return false;
        applicationWillTerminate();
    }
    // exit, not quit: Qt's quit first closes every window and gives up at the first one that
    // stays open, which would leave windows whose render threads are already gone. The windows
    // are torn down (each view's thread joined) when the program's objects go after the loop.
    // Outside any event loop there is none to end (exit would make every later loop, a dialog's
    // among them, return at once).
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
    return true;
}

bool ZarvoApp::eventFilter(QObject* watched, QEvent* event) {
    // A window of the launch came up, or one went: the launch may be up now. Looked at once the
    // event is handled, and shown outside it.
    if (holdingMessages_ && launchAsked_ &&
        (event->type() == QEvent::Expose || event->type() == QEvent::Hide) && watched->isWindowType())
        QMetaObject::invokeMethod(this, &ZarvoApp::showLaunchMessagesWhenUp, Qt::QueuedConnection);
    // A quit asked by the desktop (a session ending, the platform's quit) goes the way of the
    // Quit command: the questions about changes first, then the quit work.
    if (watched == qApp && event->type() == QEvent::Quit && !terminated_) {
        if (!quit()) event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
