/*
 * Keeps the list of open document windows and the front one, and routes the application's menu
 * commands to that front window. makeWindow creates a window, initialises its view and only then
 * registers it, connecting its signals and installing its canClose hook. Activation goes through
 * setFront, which marks exactly one view as front, gives it to the palette panel and re-evaluates
 * which commands are enabled. Closing asks through canClose; the window's closed signal removes it
 * from the list and deletes it later. canQuit repeats the close question over all changed windows,
 * and messages about no document are queued so they show one at a time.
 */
#include "qt/ZarvoDocumentController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "core/ZarvoFileAccess.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoCheckedSaveDialog.h"
#include "qt/ZarvoDialogFolder.h"
#include "qt/ZarvoDocument.h"
#include "qt/ZarvoDisplays.h"
#include "qt/ZarvoDocumentWindow.h"
#include "qt/ZarvoErrorWords.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoRecentFiles.h"
#include "qt/ZarvoViewExport.h"
#include "qt/ZarvoWindowCascade.h"

namespace {
// Relative paths are resolved against the current directory and ".." is removed, but links are not
// followed. This matches the form setFilePath stores, so a string comparison can find the same
// file.
QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

ZarvoDocumentController::ZarvoDocumentController(ZarvoApp& app, ZarvoPalettePanel& panel, QObject* parent)
    : QObject(parent), app_(app), panel_(panel) {
    // Before any engine exists, so that every view's input engine reads Qt's events.
    ZarvoOpenGLView::hostEventSource();
    // The application calls both of these back; the destructor replaces them because they capture
    // this.
    app_.setDocumentCounter([this] { return int(documents_.size()); });
    app_.setQuitGuard([this] { return canQuit(); });
    connect(app_.newAction(), &QAction::triggered, this, [this] { newDocument(); });
    connect(app_.openAction(), &QAction::triggered, this, [this] { openWithDialog(); });
    connect(&app_, &ZarvoApp::openRecentRequested, this, [this](const QString& path) {
        // A file that no longer opens leaves the list.
        if (!openDocument(path)) ZarvoRecentFiles::remove(path);
    });
    connect(app_.closeAction(), &QAction::triggered, this, [this] {
        if (!front_) return;
        // The one command a recording leaves on, so that it can say why the window stays.
        if (front_->view()->recordMode()) {
            showMessage(front_, tr("\"%1\" is recording a movie, so it stays open. Click Stop under the picture to "
                                   "end the movie, then close the window.")
                                    .arg(front_->document()->displayName()));
            return;
        }
        // close() consults the window's canClose hook installed in makeWindow, which may ask to
        // save first.
        front_->close();
    });
    connect(app_.saveAction(), &QAction::triggered, this, [this] {
        if (front_) save(front_);
    });
    connect(app_.saveAsAction(), &QAction::triggered, this, [this] {
        if (front_) saveAs(front_);
    });
    connect(app_.revertAction(), &QAction::triggered, this, [this] {
        if (front_) revert(front_);
    });
    connect(app_.undoAction(), &QAction::triggered, this, [this] {
        if (ZarvoOpenGLView* v = frontView()) v->undo();
    });
    connect(app_.clearAction(), &QAction::triggered, this, [this] {
        if (ZarvoOpenGLView* v = frontView()) v->clearBackground();
    });
    // The exports of the front document's view.
    const std::pair<QAction*, void (ZarvoViewExport::*)()> exports[] = {
        {app_.exportImageAction(), &ZarvoViewExport::exportImage},
        {app_.exportTileAction(), &ZarvoViewExport::exportTile},
        {app_.exportMovieAction(), &ZarvoViewExport::exportMovie}};
    for (const auto& [action, command] : exports) {
        // Structured bindings cannot be captured directly before C++20, hence the copy. The member
        // pointer is applied to the front window's exporter at the moment the action is triggered,
        // not when it is connected.
        connect(action, &QAction::triggered, this, [this, command = command] {
            if (front_) (front_->exporter()->*command)();
        });
    }
    connect(app_.mirrorAction(), &QAction::triggered, this, [this] {
        if (ZarvoOpenGLView* v = frontView()) app_.mirrorView(v);
    });
    connect(&app_, &ZarvoApp::menuAboutToShow, this, &ZarvoDocumentController::validateActions);
    connect(&app_, &ZarvoApp::mirroringChanged, this, &ZarvoDocumentController::validateActions);
    // Run once here so the actions are already right before any document exists, for example Close
    // disabled.
    validateActions();
}

ZarvoDocumentController::~ZarvoDocumentController() {
    app_.setQuitGuard(nullptr);
    app_.setDocumentCounter([] { return 0; });
    panel_.setFrontView(nullptr);
    // The list is copied and emptied, and front_ cleared, before any window is deleted. A closed
    // or activated signal sent during deletion then finds no match in closed() or setFront() and
    // returns early.
    const std::vector<ZarvoDocumentWindow*> open = documents_;
    documents_.clear();
    front_ = nullptr;
    for (ZarvoDocumentWindow* w : open) delete w;
}

ZarvoOpenGLView* ZarvoDocumentController::frontView() const { return front_ ? front_->view() : nullptr; }

ZarvoDocumentWindow* ZarvoDocumentController::newDocument() {
    ++untitledCount_;
    // The counter only grows: the first new document is "Untitled", then "Untitled 2", "Untitled
    // 3". Closing one does not free its number.
    const QString name = untitledCount_ == 1 ? tr("Untitled") : tr("Untitled %1").arg(untitledCount_);
    return makeWindow(std::make_unique<ZarvoDocument>(name));
}

ZarvoDocumentWindow* ZarvoDocumentController::windowOfFile(const QString& path) const {
    // An untitled document has no path, so it never matches.
    if (path.isEmpty()) return nullptr;
    const QFileInfo wanted(path);
    for (ZarvoDocumentWindow* w : documents_) {
        const QString own = w->document()->filePath();
        if (own.isEmpty()) continue;
        // The same file under another spelling (a link, "..") is the same document.
        const QFileInfo info(own);
        // canonicalFilePath is empty for a file that does not exist. Checking it as non-empty
        // keeps two missing files from matching through two empty strings; they can then match
        // only by their clean absolute path.
        if (own == cleanAbsolute(path) ||
            (!info.canonicalFilePath().isEmpty() && info.canonicalFilePath() == wanted.canonicalFilePath()))
            return w;
    }
    return nullptr;
}

ZarvoDocumentWindow* ZarvoDocumentController::openDocument(const QString& path) {
    // A file that is already open is only raised: it is not read again, and the recent list is not
    // touched.
    if (ZarvoDocumentWindow* open = windowOfFile(path)) {
        bringToFront(open);
        return open;
    }
    const QString name = QFileInfo(path).fileName();
    auto document = std::make_unique<ZarvoDocument>();
    int error = 0;
    QString problem;
    if (!document->readFile(path, &error, &problem)) {
        // Error 0 carries the file system's reason, a bad format gets its own words, and any other
        // engine id is turned into words by zarvoErrorWords.
        const QString text =
            error == 0 ? tr("The document \"%1\" could not be opened. %2").arg(name, problem)
            : error == vrx_Err_BadFormat
                ? tr("The document \"%1\" could not be opened: it is not a %2, or it is damaged.")
                      .arg(name, ZarvoDocument::typeName())
                : tr("The document \"%1\" could not be opened. %2").arg(name, zarvoErrorWords(error));
        // About no open document: it blocks none of them.
        showMessage(nullptr, text);
        return nullptr;
    }
    // The path is set only after a successful read. If makeWindow fails, the document is
    // destroyed, the path is not added to recent files, and a recent entry that was asked for is
    // removed by the caller.
    document->setFilePath(path);
    ZarvoDocumentWindow* window = makeWindow(std::move(document));
    if (window) ZarvoRecentFiles::add(path);
    return window;
}

void ZarvoDocumentController::openAtStart(const QStringList& files) {
    std::vector<QByteArray> names;
    // Names are passed as bytes so that openNamesAtStart can check whether each one survives the
    // round trip through text.
    for (const QString& file : files) names.push_back(QFile::encodeName(file));
    openNamesAtStart(names);
}

void ZarvoDocumentController::openNamesAtStart(const std::vector<QByteArray>& names) {
    bool opened = false;
    for (const QByteArray& name : names) {
        const QString file = QFile::decodeName(name);
        // A name whose bytes do not come back from its text names another file, or none.
        if (QFile::encodeName(file) != name) {
            showMessage(nullptr, tr("The document \"%1\" could not be opened: its name is not UTF-8 text, so Zarvo "
                                    "cannot read it. Rename the file and open it again.")
                                     .arg(QFileInfo(file).fileName()));
            continue;
        }
        if (openDocument(file)) opened = true;
    }
    // When nothing opened, including when no names were given, an untitled document is made so the
    // run starts with a window.
    if (!opened) newDocument();
}

void ZarvoDocumentController::openWithDialog() {
    QFileDialog dialog(front_, tr("Open"));
    dialog.setObjectName("openDialog");
    // Qt's own dialog, window-modal on the front document: the same dialog in every desktop and
    // under test.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // With no document open there is no window to attach to, so the dialog blocks the whole
    // application instead.
    dialog.setWindowModality(front_ ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(ZarvoDocument::fileFilter());
    dialog.setDirectory(ZarvoDialogFolder::startFolder(front_ ? front_->document()->filePath() : QString()));
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    // Only the first chosen file sets the folder used last. Every chosen file is opened, and each
    // failure shows its own message.
    if (!chosen.isEmpty()) ZarvoDialogFolder::used(chosen.constFirst());
    for (const QString& file : chosen) openDocument(file);
}

ZarvoDocumentWindow* ZarvoDocumentController::makeWindow(std::unique_ptr<ZarvoDocument> document) {
    auto* window = new ZarvoDocumentWindow(app_, panel_, std::move(document));
    ZarvoOpenGLView* view = window->view();
    if (!view->hasContext()) {
        // Without a GL context the view cannot be set up. The process writes noPixelFormatMessage
        // and ends with status 1 instead of going on.
        std::fprintf(stderr, "%s\n", noPixelFormatMessage);
        std::fflush(stderr);
        std::exit(1);
    }
    try {
        view->zarvoInit();
    } catch (const VemoError& e) {
        // The window is not yet in documents_ and none of its signals are connected, so deleting
        // it here leaves no trace in the controller.
        delete window;
        showMessage(front_, tr("The document's window could not be set up. %1").arg(zarvoErrorWords(e)));
        return nullptr;
    }
    documents_.push_back(window);
    // The hook captures the window so that canClose asks about this particular window.
    window->canClose = [this, window] { return canClose(window); };
    connect(window, &ZarvoDocumentWindow::activated, this, &ZarvoDocumentController::setFront);
    connect(window, &ZarvoDocumentWindow::closed, this, &ZarvoDocumentController::closed);
    connect(window, &ZarvoDocumentWindow::modifiedChanged, this, &ZarvoDocumentController::validateActions);
    connect(view, &ZarvoOpenGLView::undoAvailableChanged, this, &ZarvoDocumentController::validateActions);
    connect(view, &ZarvoOpenGLView::recordModeChanged, this, &ZarvoDocumentController::validateActions);
    // A tool change in any view resets the cursor of every open view, not only the one that sent
    // the signal.
    connect(view, &ZarvoOpenGLView::toolChanged, this, [this] {
        for (ZarvoDocumentWindow* w : documents_) w->view()->resetCursor();
    });
    // Placed while still hidden, so that the move becomes the window's requested position when it
    // is shown.
    place(window);
    window->show();
    bringToFront(window);
    return window;
}

void ZarvoDocumentController::place(ZarvoDocumentWindow* window) const {
    // A hidden front window gives no place to cascade from; the primary screen is used instead.
    const QWidget* front = front_ && front_->isVisible() ? front_ : nullptr;
    QScreen* screen = front ? front->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frame of a window of ours that has one already stands for the new window's.
    QMargins frame;
    // The first visible window among the front window and the panel supplies the margins. For
    // example, an outer rect of (90,60)-(1010,830) around an inner rect of (100,90)-(1000,820)
    // gives margins of left 10, top 30, right 10, bottom 10.
    for (const QWidget* framed : {front, static_cast<const QWidget*>(&panel_)}) {
        if (!framed || !framed->isVisible()) continue;
        const QRect outer = framed->frameGeometry(), inner = framed->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
        break;
    }
    // Until the window manager has framed a window of ours (or where there is none), a usual
    // title bar and border stand in for the frame: only a screen too small for the window feels it.
    if (frame.isNull()) frame = ZarvoWindowCascade::usualFrame;
    std::optional<QPoint> after;
    // The new window cascades from the front window's frame corner; with no front window, place
    // chooses without one.
    if (front) after = front->frameGeometry().topLeft();
    const ZarvoWindowCascade::Place at =
        ZarvoWindowCascade::place(screen->availableGeometry(), window->size(), frame, after);
    // The size place returns may be smaller than the window's own size, when the available screen
    // area is too small for it.
    window->resize(at.size);
    // Moved before it is shown, the window asks the window manager for that place.
    window->move(at.frameTopLeft);
}

void ZarvoDocumentController::bringToFront(ZarvoDocumentWindow* window) {
    window->show();
    window->raise();
    window->activateWindow();
    // setFront is called directly rather than waiting for the activated signal, so front_ is right
    // as soon as this returns.
    setFront(window);
}

void ZarvoDocumentController::setFront(ZarvoDocumentWindow* window) {
    // Windows not in the list are ignored, for example an activation that arrives after closed()
    // has removed the window, or during the destructor.
    if (std::find(documents_.begin(), documents_.end(), window) == documents_.end()) return;
    front_ = window;
    for (ZarvoDocumentWindow* w : documents_) w->view()->setFront(w == window);
    panel_.setFrontView(window->view());
    validateActions();
}

void ZarvoDocumentController::validateActions() {
    ZarvoOpenGLView* view = frontView();
    // A view recording a movie takes no command until it is done.
    const bool recording = view && view->recordMode();
    // While recording, Close stays enabled so it can explain itself, and New and Open are
    // disabled. Everything about the document also requires a front window.
    const bool document = front_ && !recording;
    app_.newAction()->setEnabled(!recording);
    app_.openAction()->setEnabled(!recording);
    app_.closeAction()->setEnabled(front_ != nullptr);
    app_.saveAction()->setEnabled(document);
    app_.saveAsAction()->setEnabled(document);
    // Revert needs a file to read back and changes to discard.
    app_.revertAction()->setEnabled(document && !front_->document()->filePath().isEmpty() && front_->isModified());
    app_.undoAction()->setEnabled(document && view->undoAvailable());
    app_.clearAction()->setEnabled(document);
    for (QAction* a : {app_.exportImageAction(), app_.exportTileAction(), app_.exportMovieAction()})
        a->setEnabled(document);
    // Mirroring needs at least two displays, one to hold the mirror.
    app_.mirrorAction()->setEnabled(document && app_.displays().displays().size() >= 2);
}

bool ZarvoDocumentController::save(ZarvoDocumentWindow* window) {
    if (!window) return false;
    const QString path = window->document()->filePath();
    // An untitled document goes through Save As. The result is passed back, so a cancelled dialog
    // makes canClose keep the window open.
    if (path.isEmpty()) return saveAs(window);
    return saveTo(window, path);
}

bool ZarvoDocumentController::saveAs(ZarvoDocumentWindow* window) {
    if (!window) return false;
    ZarvoCheckedSaveDialog dialog(window, tr("Save As"));
    dialog.setObjectName("saveDialog");
    // Shows the first problem found over the dialog and answers true: first whatever
    // namelessFileProblem reports, then a file another window holds. With no problem it answers
    // false.
    dialog.refuse = [this, window, &dialog](const QString& path) {
        QString why = ZarvoCheckedSaveDialog::namelessFileProblem(path, ZarvoDocument::extension(), tr("document"));
        if (why.isEmpty()) why = takenFileProblem(window, path);
        if (why.isEmpty()) return false;
        showMessage(&dialog, why);
        return true;
    };
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(ZarvoDocument::fileFilter());
    // Qt adds the extension when the typed name has none.
    dialog.setDefaultSuffix(ZarvoDocument::extension());
    const ZarvoDocument& document = *window->document();
    dialog.setDirectory(ZarvoDialogFolder::startFolder(document.filePath()));
    // An untitled "Untitled 2" proposes "Untitled 2.zvsk"; a document at "/a/b.zvsk" proposes
    // "b.zvsk".
    dialog.selectFile(
        ZarvoDialogFolder::proposedName(document.filePath(), document.displayName(), ZarvoDocument::extension()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const QString chosen = dialog.selectedFiles().constFirst();
    // The folder is remembered even if the save below fails.
    ZarvoDialogFolder::used(chosen);
    return saveTo(window, chosen);
}

bool ZarvoDocumentController::saveTo(ZarvoDocumentWindow* window, const QString& path) {
    // Two windows bound to one file would overwrite each other's work: the file stays with the
    // window that shows it.
    if (const QString why = takenFileProblem(window, path); !why.isEmpty()) {
        showMessage(window, why);
        return false;
    }
    QString why;
    if (!window->document()->saveTo(path, &why)) {
        showMessage(window, tr("The document could not be saved as \"%1\".\n%2").arg(QFileInfo(path).fileName(), why));
        return false;
    }
    // Only after a successful write do the file path, recent list, title and modified state
    // change. A failed Save As keeps the document bound to its old file.
    window->document()->setFilePath(path);
    ZarvoRecentFiles::add(path);
    window->updateTitle();
    window->setModified(false);
    validateActions();
    return true;
}

QString ZarvoDocumentController::takenFileProblem(ZarvoDocumentWindow* window, const QString& path) const {
    ZarvoDocumentWindow* other = windowOfFile(path);
    // Saving to the window's own file, or to a file no window holds, raises no problem.
    if (!other || other == window) return QString();
    return tr("The document cannot be saved as \"%1\": that file is open in the window \"%2\". "
              "Close that window first, or choose another name.")
        .arg(QFileInfo(path).fileName(), other->document()->displayName());
}

bool ZarvoDocumentController::revert(ZarvoDocumentWindow* window) {
    if (!window) return false;
    const QString path = window->document()->filePath();
    if (path.isEmpty()) return false;
    const QString name = QFileInfo(path).fileName();
    // A file that cannot be read is said before anything is asked: there is nothing to revert to.
    const std::string file = QFile::encodeName(path).toStdString();
    std::vector<uint8_t> bytes;
    if (const int failure = ZarvoFileAccess::read(file, bytes)) {
        showMessage(window, tr("The document \"%1\" could not be read again; it is left as it is. %2")
                                .arg(name, QFile::decodeName(ZarvoFileAccess::readProblem(file, failure).c_str())));
        return false;
    }
    QMessageBox ask(QMessageBox::Warning, tr("Revert to Saved"),
                    tr("Do you want to revert \"%1\" to the version saved last?").arg(name), QMessageBox::NoButton,
                    window);
    ask.setObjectName("revertQuestion");
    ask.setInformativeText(tr("Your current changes will be lost."));
    QPushButton* revertButton = ask.addButton(tr("Revert"), QMessageBox::DestructiveRole);
    ask.addButton(QMessageBox::Cancel);
    // Cancel is the default button, so pressing Return does not discard changes.
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.setWindowModality(Qt::WindowModal);
    ask.exec();
    // Escape or closing the box leaves clickedButton as something other than Revert, so nothing is
    // changed.
    if (ask.clickedButton() != revertButton) return false;
    // The version the question was about.
    int error = 0;
    if (!window->document()->read(
            QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &error)) {
        const QString why = error == vrx_Err_BadFormat ? tr("It is not a %1, or it is damaged.").arg(ZarvoDocument::typeName())
                                                       : zarvoErrorWords(error);
        showMessage(window, tr("The document \"%1\" could not be read again; it is left as it is. %2").arg(name, why));
        return false;
    }
    // The read contents wait for the view's next frame, and the window counts as unmodified from
    // this point.
    window->setModified(false);
    validateActions();
    return true;
}

bool ZarvoDocumentController::canClose(ZarvoDocumentWindow* window) {
    // Its question (or the Save As dialog the question opened) stands already: the window stays
    // until that is answered.
    if (window->closeRefused()) return false;
    // An unchanged window closes without a question.
    if (!window->isModified()) return true;
    // Raised first, so the question appears on the document it is about.
    bringToFront(window);
    // Neither the question nor the dialog its Save opens may lose their window.
    struct RefuseClose {
        QPointer<ZarvoDocumentWindow> window;
        // The QPointer lets the destructor skip a window that was deleted while the question ran.
        explicit RefuseClose(ZarvoDocumentWindow* w) : window(w) { window->setCloseRefused(true); }
        ~RefuseClose() {
            if (window) window->setCloseRefused(false);
        }
        RefuseClose(const RefuseClose&) = delete;
        RefuseClose& operator=(const RefuseClose&) = delete;
    } refuse(window);
    QMessageBox ask(QMessageBox::Warning, tr("Save Changes"),
                    tr("Do you want to save the changes you made in \"%1\"?").arg(window->document()->displayName()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window);
    ask.setObjectName("closeQuestion");
    ask.setInformativeText(tr("Your changes will be lost if you don't save them."));
    // Alt+N answers it from the keyboard, as Return saves and Escape cancels.
    ask.button(QMessageBox::Discard)->setText(tr("Do&n't Save"));
    ask.setDefaultButton(QMessageBox::Save);
    ask.setEscapeButton(QMessageBox::Cancel);
    ask.setWindowModality(Qt::WindowModal);
    switch (ask.exec()) {
    case QMessageBox::Save:
        // The window closes only if the save succeeds; a cancelled or failed Save As keeps it
        // open.
        return save(window);
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

bool ZarvoDocumentController::canQuit() {
    // A second quit request that arrives while questions are open is refused rather than nested.
    if (quitting_) return false;
    quitting_ = true;
    // Each question runs an event loop: meanwhile the user may close a window (it is deleted
    // then), paint in one whose turn was over or make a new one. So every round looks at the
    // windows open now and asks about the first changed one not yet answered, until none is left.
    std::vector<QPointer<ZarvoDocumentWindow>> answered;
    const auto wasAnswered = [&answered](ZarvoDocumentWindow* w) {
        return std::find(answered.begin(), answered.end(), w) != answered.end();
    };
    bool ok = true;
    for (;;) {
        const auto next = std::find_if(documents_.begin(), documents_.end(), [&](ZarvoDocumentWindow* w) {
            return w->isModified() && !wasAnswered(w);
        });
        if (next == documents_.end()) break;
        ZarvoDocumentWindow* w = *next;
        answered.emplace_back(w);
        if (!canClose(w)) {
            ok = false;
            // One cancelled question stops the whole quit; windows answered before it keep their
            // answers.
            break;
        }
    }
    quitting_ = false;
    if (ok) {
        // Answered for every document: their windows go without asking again.
        for (ZarvoDocumentWindow* w : documents_) w->canClose = nullptr;
    }
    return ok;
}

void ZarvoDocumentController::showMessage(QWidget* window, const QString& text) {
    // Every message is also logged, including those shown in a window and those queued.
    qWarning("Zarvo: %s", qPrintable(text));
    if (!window) {
        // Several at once (files named at start that do not open) would stand exactly on one
        // another: each waits for the one before it.
        if (standingMessage_)
            waitingMessages_.append(text);
        else
            showMessageOnItsOwn(text);
        // Emitted when the message is requested, even if it is still waiting in the queue.
        emit messageShown(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Zarvo"), text, QMessageBox::Ok, window);
    box->setObjectName("documentMessage");
    // The window-modal box deletes itself once it is closed; nothing else keeps a pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal on its document.
    box->setWindowModality(Qt::WindowModal);
    box->show();
    emit messageShown(text);
}

void ZarvoDocumentController::showMessageOnItsOwn(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Zarvo"), text, QMessageBox::Ok);
    box->setObjectName("documentMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // About no document: it stands on its own, in front of the about panel, and Zarvo goes on.
    box->setWindowModality(Qt::NonModal);
    standingMessage_ = box;
    // When the box is destroyed, the next waiting text is shown, in the order the messages came.
    connect(box, &QObject::destroyed, this, [this] {
        standingMessage_ = nullptr;
        if (!waitingMessages_.isEmpty()) showMessageOnItsOwn(waitingMessages_.takeFirst());
    });
    app_.showOnItsOwn(box);
}

void ZarvoDocumentController::closed(ZarvoDocumentWindow* window) {
    const auto it = std::find(documents_.begin(), documents_.end(), window);
    if (it == documents_.end()) return;
    // A window not in the list, such as one removed by the destructor, is ignored.
    documents_.erase(it);
    if (front_ == window) {
        front_ = nullptr;
        panel_.setFrontView(nullptr);
    }
    validateActions();
    // deleteLater, because this runs from the window's own closed signal.
    window->deleteLater();
    // The application is told last, after the list and the actions already reflect the closed
    // window.
    app_.documentClosed();
}
