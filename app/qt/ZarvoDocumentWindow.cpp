#include "qt/ZarvoDocumentWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "qt/ZarvoApp.h"
#include "qt/ZarvoDocument.h"
#include "qt/ZarvoGLWindow.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoViewExport.h"

ZarvoSquareBox::ZarvoSquareBox(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ZarvoSquareBox::setChild(QWidget* child) {
    child_ = child;
    child_->setParent(this);
    place();
}

QSize ZarvoSquareBox::sizeHint() const {
    // Device pixels on the screen the box is on.
    const int logical = int(std::lround(side_ / devicePixelRatioF()));
    return QSize(logical, logical);
}

void ZarvoSquareBox::resizeEvent(QResizeEvent*) { place(); }

void ZarvoSquareBox::place() {
    if (!child_) return;
    const int side = std::min(width(), height());
    child_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

ZarvoDocumentWindow::ZarvoDocumentWindow(ZarvoApp& app, ZarvoPalettePanel& panel,
                                         std::unique_ptr<ZarvoDocument> document, QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)) {
    if (!document_) document_ = std::make_unique<ZarvoDocument>(tr("Untitled"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName("documentWindow");
    updateTitle();
    setMenuBar(app.makeMenuBar(true, this));

    view_ = std::make_unique<ZarvoOpenGLView>(panel);
    view_->setDocument(document_.get());
    document_->setMainView(view_.get());
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    box_ = new ZarvoSquareBox(ZarvoOpenGLView::newDocumentSide, central);
    box_->setObjectName("viewBox");
    QWidget* container = view_->embed(box_);
    container->setObjectName("glView");
    // The surface takes no focus: a focused native child makes the X server move the focus
    // between document windows without a window manager. Keys reach the view from this window.
    container->setFocusPolicy(Qt::NoFocus);
    box_->setChild(container);
    layout->addWidget(box_, 1);
    info_ = new QLabel(central);
    info_->setObjectName("infoTextField");
    info_->setContentsMargins(4, 0, 4, 2);
    layout->addWidget(info_);
    setCentralWidget(central);
    export_ = new ZarvoViewExport(*this, *view_, info_, document_.get());
    // Quitting while recording finishes the movie, so that it plays: before the questions about
    // changed documents when the quit command asks them, at the latest when quitting begins.
    for (auto signal : {&ZarvoApp::quitAsked, &ZarvoApp::terminating})
        connect(&app, signal, export_, [this] { export_->finishBeforeClosing(); });

    view_->isKeyWindow = [this] { return isActiveWindow(); };
    connect(view_.get(), &ZarvoOpenGLView::infoTextChanged, info_, &QLabel::setText);
    connect(view_.get(), &ZarvoOpenGLView::edited, this, [this] { setModified(true); });
    resize(sizeHint());
}

ZarvoDocumentWindow::~ZarvoDocumentWindow() {
    // A movie under way is finished first, so that it plays.
    if (export_ && export_->isRecording()) export_->exitRecordMode();
    if (view_) {
        view_->stopAndReleaseAll();
        view_->setDocument(nullptr);
    }
    if (document_) document_->setMainView(nullptr);
}

void ZarvoDocumentWindow::updateTitle() { setWindowTitle(document_->displayName() + "[*]"); }

void ZarvoDocumentWindow::setModified(bool modified) {
    if (isWindowModified() == modified) return;
    setWindowModified(modified);
    emit modifiedChanged(modified);
}

void ZarvoDocumentWindow::setCloseRefused(bool refused) {
    if (closeRefused_ == refused) return;
    closeRefused_ = refused;
    // A close started by close() is still under way while its question stands: Qt then takes the
    // window manager's Close as part of it, lets it past the question's modality and, finding
    // the widget closing already, destroys the native window without asking the widget. Only the
    // native window's own events see that request.
    if (QWindow* native = windowHandle()) {
        if (refused)
            native->installEventFilter(this);
        else
            native->removeEventFilter(this);
    }
}

bool ZarvoDocumentWindow::eventFilter(QObject* watched, QEvent* event) {
    if (closeRefused_ && watched == windowHandle() && event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ZarvoDocumentWindow::closeEvent(QCloseEvent* event) {
    if (closeRefused_ || (canClose && !canClose())) {
        event->ignore();
        return;
    }
    export_->finishBeforeClosing();
    view_->stopAndReleaseAll();
    event->accept();
    emit closed(this);
}

void ZarvoDocumentWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) emit activated(this);
}

void ZarvoDocumentWindow::keyPressEvent(QKeyEvent* event) {
    view_->keyEvent(event);
    QMainWindow::keyPressEvent(event);
}

void ZarvoDocumentWindow::keyReleaseEvent(QKeyEvent* event) {
    view_->keyEvent(event);
    QMainWindow::keyReleaseEvent(event);
}
