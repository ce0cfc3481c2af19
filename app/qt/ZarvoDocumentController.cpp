#include "qt/ZarvoDocumentController.h"

#include <QAction>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Core/VemoError.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoDocumentWindow.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoViewExport.h"

ZarvoDocumentController::ZarvoDocumentController(ZarvoApp& app, ZarvoPalettePanel& panel, QObject* parent)
    : QObject(parent), app_(app), panel_(panel) {
    // Before any engine exists, so that every view's input engine reads Qt's events.
    ZarvoOpenGLView::hostEventSource();
    app_.setDocumentCounter([this] { return int(documents_.size()); });
    app_.newAction()->setEnabled(true);
    app_.closeAction()->setEnabled(true);
    app_.clearAction()->setEnabled(true);
    connect(app_.newAction(), &QAction::triggered, this, [this] { newDocument(); });
    connect(app_.closeAction(), &QAction::triggered, this, [this] {
        if (front_) front_->close();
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
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, [this, command = command] {
            if (front_) (front_->exporter()->*command)();
        });
    }
}

ZarvoDocumentController::~ZarvoDocumentController() {
    panel_.setFrontView(nullptr);
    const std::vector<ZarvoDocumentWindow*> open = documents_;
    documents_.clear();
    front_ = nullptr;
    for (ZarvoDocumentWindow* w : open) delete w;
}

ZarvoOpenGLView* ZarvoDocumentController::frontView() const { return front_ ? front_->view() : nullptr; }

ZarvoDocumentWindow* ZarvoDocumentController::newDocument() {
    ++untitledCount_;
    const QString title = untitledCount_ == 1 ? tr("Untitled") : tr("Untitled %1").arg(untitledCount_);
    auto* window = new ZarvoDocumentWindow(app_, panel_, title);
    ZarvoOpenGLView* view = window->view();
    if (!view->hasContext()) {
        std::fprintf(stderr, "%s\n", noPixelFormatMessage);
        std::fflush(stderr);
        std::exit(1);
    }
    try {
        view->zarvoInit();
    } catch (const VemoError& e) {
        delete window;
        const QString text = tr("The new document could not be set up (error %1).").arg(int(e.error_id));
        qWarning("Zarvo: %s", qPrintable(text));
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Zarvo"), text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        emit messageShown(text);
        return nullptr;
    }
    documents_.push_back(window);
    connect(window, &ZarvoDocumentWindow::activated, this, &ZarvoDocumentController::setFront);
    connect(window, &ZarvoDocumentWindow::closed, this, &ZarvoDocumentController::closed);
    connect(view, &ZarvoOpenGLView::undoAvailableChanged, this, [this] { updateUndoAction(); });
    connect(view, &ZarvoOpenGLView::toolChanged, this, [this] {
        for (ZarvoDocumentWindow* w : documents_) w->view()->resetCursor();
    });
    window->show();
    window->raise();
    window->activateWindow();
    setFront(window);
    return window;
}

void ZarvoDocumentController::setFront(ZarvoDocumentWindow* window) {
    if (std::find(documents_.begin(), documents_.end(), window) == documents_.end()) return;
    front_ = window;
    for (ZarvoDocumentWindow* w : documents_) w->view()->setFront(w == window);
    panel_.setFrontView(window->view());
    updateUndoAction();
}

void ZarvoDocumentController::updateUndoAction() {
    ZarvoOpenGLView* v = frontView();
    app_.undoAction()->setEnabled(v && v->undoAvailable());
}

void ZarvoDocumentController::closed(ZarvoDocumentWindow* window) {
    const auto it = std::find(documents_.begin(), documents_.end(), window);
    if (it == documents_.end()) return;
    documents_.erase(it);
    if (front_ == window) {
        front_ = nullptr;
        panel_.setFrontView(nullptr);
        updateUndoAction();
    }
    window->deleteLater();
}
