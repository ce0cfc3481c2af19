#include "qt/ZarvoViewExport.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <cstring>

#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/VemoMemStream.h"
#include "core/ZarvoFileAccess.h"
#include "core/ZarvoFrameReadBack.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderThread.h"
#include "core/ZarvoViewScene.h"
#include "qt/ZarvoCheckedSaveDialog.h"
#include "qt/ZarvoDialogFolder.h"
#include "qt/ZarvoDocument.h"
#include "qt/ZarvoNumberText.h"
#include "qt/ZarvoOpenGLView.h"

namespace {
QString errorText(const VemoError& e) {
    return QString::fromStdString(e.message.empty() ? VemoError::errortype_to_string(e.error_id) : e.message);
}

// Why the system refused to save at `path`, naming the folder where it is the cause.
QString saveProblem(const QString& path, int error) {
    const std::string name = QFile::encodeName(path).toStdString();
    return QFile::decodeName(ZarvoFileAccess::saveProblem(name, error).c_str());
}
}  // namespace

ZarvoViewExport::ZarvoViewExport(QMainWindow& window, ZarvoOpenGLView& view, QLabel* infoLine,
                                 const ZarvoDocument* document)
    : QObject(&window), window_(window), view_(view), document_(document), info_(infoLine) {
    // The info line's place: the line itself, or the progress of a recording with its Stop.
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 2);
    progress_ = new QProgressBar(bar);
    progress_->setObjectName("exportMovieProgress");
    progress_->setRange(0, progressRange);
    progress_->setTextVisible(false);
    stop_ = new QPushButton(tr("Stop"), bar);
    stop_->setObjectName("abortExportMovieButton");
    stop_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(progress_, 1);
    row->addWidget(stop_);
    connect(stop_, &QPushButton::clicked, this, &ZarvoViewExport::abortExportMovie);
    if (info_) {
        auto* layout = info_->parentWidget() ? qobject_cast<QBoxLayout*>(info_->parentWidget()->layout()) : nullptr;
        infoStack_ = new QStackedWidget(info_->parentWidget());
        infoStack_->setObjectName("infoTabView");
        if (layout) delete layout->replaceWidget(info_, infoStack_);
        infoStack_->addWidget(info_);
        infoStack_->addWidget(bar);
        infoStack_->setCurrentIndex(0);
    }

    movieDialog_ = new QDialog(&window_);
    movieDialog_->setObjectName("exportMoviePanel");
    movieDialog_->setWindowTitle(tr("Export Movie"));
    movieDialog_->setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout(movieDialog_);
    duration_ = new QLineEdit(QStringLiteral("10"), movieDialog_);
    duration_->setObjectName("exportMovieDuration");
    form->addRow(tr("Duration (seconds):"), duration_);
    auto* rates = new QWidget(movieDialog_);
    auto* ratesRow = new QHBoxLayout(rates);
    ratesRow->setContentsMargins(0, 0, 0, 0);
    fps20_ = new QRadioButton(tr("20"), rates);
    fps20_->setObjectName("exportFps20");
    fps40_ = new QRadioButton(tr("40"), rates);
    fps40_->setObjectName("exportFps40");
    fps20_->setChecked(true);
    ratesRow->addWidget(fps20_);
    ratesRow->addWidget(fps40_);
    form->addRow(tr("Frames per second:"), rates);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, movieDialog_);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Export..."));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZarvoViewExport::doExportMovie);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZarvoViewExport::cancelExportMovie);

    timer_ = new QTimer(this);
    timer_->setInterval(recordTickMs);
    connect(timer_, &QTimer::timeout, this, &ZarvoViewExport::recordNewFrame);
    exporters().push_back(this);
}

ZarvoViewExport::~ZarvoViewExport() {
    std::erase(exporters(), this);
    if (recording_) {
        try {
            exitRecordMode();
        } catch (...) {
        }
    }
}

std::vector<ZarvoViewExport*>& ZarvoViewExport::exporters() {
    static std::vector<ZarvoViewExport*> all;
    return all;
}

QString ZarvoViewExport::recordedFileProblem(const QString& path, const QString& what) const {
    // The file need not exist yet: its folder, links resolved, and its name say which it is.
    const auto same = [](const QString& a, const QString& b) {
        const QFileInfo one(a), two(b);
        if (QDir::cleanPath(one.absoluteFilePath()) == QDir::cleanPath(two.absoluteFilePath())) return true;
        const QString folder = QFileInfo(one.absolutePath()).canonicalFilePath();
        return !folder.isEmpty() && one.fileName() == two.fileName() &&
               folder == QFileInfo(two.absolutePath()).canonicalFilePath();
    };
    for (const ZarvoViewExport* other : exporters()) {
        if (other == this || other->recordingPath().isEmpty() || !same(path, other->recordingPath())) continue;
        const QString window =
            other->document_ ? other->document_->displayName() : QString(other->window_.windowTitle()).remove("[*]");
        return tr("The %1 cannot be saved as \"%2\": the window \"%3\" is recording a movie into that file, which "
                  "its movie would replace. Choose another name, or wait until that recording ends.")
            .arg(what, QFileInfo(path).fileName(), window);
    }
    return QString();
}

// --- Read-back --------------------------------------------------------------------------------

std::unique_ptr<VemoCanvas> ZarvoViewExport::glToCanvas(bool alphaFirst) {
    ZarvoRenderThread* thread = view_.renderThread();
    if (!view_.initialized() || view_.released() || !thread) return nullptr;
    const int32_t w = view_.viewWidth(), h = view_.viewHeight();
    if (w <= 0 || h <= 0) return nullptr;
    std::unique_ptr<VemoCanvas> canvas;
    if (!thread->renderFrame(false, [&] { canvas = ZarvoFrameReadBack::read(w, h, alphaFirst); })) return nullptr;
    return canvas;
}

// --- Image and tile -----------------------------------------------------------------------------

void ZarvoViewExport::openSaveDialog(const QString& acceptLabel, const QString& suffix, const QString& filter,
                                     const QString& nameAddition, const QString& what,
                                     std::function<void(const QString&)> chosen) {
    if (fileDialog_) fileDialog_->close();
    auto* dialog = new ZarvoCheckedSaveDialog(&window_);
    dialog->refuse = [this, dialog, suffix, what](const QString& path) {
        QString why = ZarvoCheckedSaveDialog::namelessFileProblem(path, suffix, what);
        if (why.isEmpty()) why = recordedFileProblem(path, what);
        if (why.isEmpty()) return false;
        qWarning("Zarvo: %s", qPrintable(why));
        // On the dialog, which stays for another name.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Zarvo"), why, QMessageBox::Ok, dialog);
        box->setObjectName("zarvoMessage");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->show();
        emit messageShown(why);
        return true;
    };
    dialog->setObjectName("exportSaveDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix);
    dialog->setNameFilter(filter);
    dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    dialog->setWindowTitle(acceptLabel);
    dialog->setWindowModality(Qt::WindowModal);
    const QString file = document_ ? document_->filePath() : QString();
    dialog->setDirectory(ZarvoDialogFolder::startFolder(file));
    dialog->selectFile(ZarvoDialogFolder::proposedName(file, document_ ? document_->displayName() : tr("Untitled"),
                                                       suffix, nameAddition));
    connect(dialog, &QFileDialog::fileSelected, this, [chosen = std::move(chosen)](const QString& path) {
        if (path.isEmpty()) return;
        ZarvoDialogFolder::used(path);
        chosen(path);
    });
    fileDialog_ = dialog;
    dialog->open();
}

void ZarvoViewExport::exportImage() {
    if (recording_) return;
    openSaveDialog(tr("Export Image"), "png", tr("PNG image (*.png)"), QString(), tr("image"),
                   [this](const QString& p) { writeImage(p); });
}

void ZarvoViewExport::exportTile() {
    if (recording_) return;
    openSaveDialog(tr("Export Tile"), "png", tr("PNG image (*.png)"), tr(" Tile"), tr("tile"),
                   [this](const QString& p) { writeTile(p); });
}

bool ZarvoViewExport::writePng(VemoCanvas& canvas, const QString& path, const QString& what) {
    QByteArray bytes;
    try {
        VemoMemStream stream;
        canvas.png_export(stream);
        bytes.resize(qsizetype(stream.memory.getsize()));
        if (!bytes.isEmpty()) {
            VemoMoveableMemLock locked(stream.memory);
            std::memcpy(bytes.data(), locked.data(), size_t(bytes.size()));
        }
    } catch (const VemoError& e) {
        showMessage(tr("The %1 could not be saved as \"%2\": %3").arg(what, path, errorText(e)));
        return false;
    }
    const std::string name = QFile::encodeName(path).toStdString();
    if (const int failure = ZarvoFileAccess::replace(name, bytes.constData(), size_t(bytes.size()))) {
        showMessage(tr("The %1 could not be saved as \"%2\": %3").arg(what, path, saveProblem(path, failure)));
        return false;
    }
    return true;
}

bool ZarvoViewExport::writeImage(const QString& path) {
    std::unique_ptr<VemoCanvas> canvas = glToCanvas(false);
    if (!canvas) return false;
    return writePng(*canvas, path, tr("image"));
}

bool ZarvoViewExport::writeTile(const QString& path) {
    ZarvoViewScene* scene = view_.scene();
    if (!view_.initialized() || view_.released() || !scene || !scene->renderTarget()) return false;
    VemoCanvas copy;
    {
        // The render thread paints the tile under the lock; the copy is ours alone after it.
        ZarvoRenderLockGuard guard(renderLock());
        VemoCanvas* tile = scene->canvas();
        copy.create(tile->width, tile->height, nullptr);
        tile->lock(1);
        copy.lock(3);
        std::memcpy(copy.pixels, tile->pixels, size_t(tile->width) * size_t(tile->height) * 4);
        copy.unlock();
        tile->unlock();
    }
    copy.lock(3);
    ZarvoFrameReadBack::applyLayout(reinterpret_cast<uint8_t*>(copy.pixels), size_t(copy.width) * size_t(copy.height),
                                    false);
    copy.unlock();
    return writePng(copy, path, tr("tile"));
}

void ZarvoViewExport::showMessage(const QString& text) {
    qWarning("Zarvo: %s", qPrintable(text));
    if (messageWaits_) {
        // The window goes once this is answered: the message is on it until then.
        QMessageBox box(QMessageBox::Warning, tr("Zarvo"), text, QMessageBox::Ok, &window_);
        box.setObjectName("zarvoMessage");
        box.setWindowModality(Qt::WindowModal);
        emit messageShown(text);
        box.exec();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Zarvo"), text, QMessageBox::Ok, &window_);
    box->setObjectName("zarvoMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    emit messageShown(text);
}

// --- Movie ------------------------------------------------------------------------------------------

void ZarvoViewExport::exportMovie() {
    if (recording_) return;
    movieDialog_->open();
}

void ZarvoViewExport::cancelExportMovie() { movieDialog_->hide(); }

void ZarvoViewExport::doExportMovie() {
    // A duration that gives no frame is said here, before a file is asked for; the dialog stays
    // for another.
    const float fps = fps20_->isChecked() ? 20.0f : 40.0f;
    const QString typed = duration_->text().trimmed();
    if (ZarvoMovieCompress::frameCount(fps, float(zarvoReadNumber(duration_->text().toStdString()))) <= 0) {
        const QString shortest = fps == 20.0f ? QStringLiteral("0.05") : QStringLiteral("0.025");
        const QString text =
            tr("A movie of \"%1\" seconds would have no frame. Type a duration in seconds of at least %2 (one frame "
               "at %3 frames per second), such as 10.")
                .arg(typed, shortest)
                .arg(int(fps));
        qWarning("Zarvo: %s", qPrintable(text));
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Export Movie"), text, QMessageBox::Ok, movieDialog_);
        box->setObjectName("exportMovieMessage");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QDialog::finished, duration_, [this] {
            duration_->setFocus();
            duration_->selectAll();
        });
        box->open();
        emit messageShown(text);
        return;
    }
    movieDialog_->hide();
    openSaveDialog(tr("Export Movie"), "mov", tr("QuickTime movie (*.mov)"), QString(), tr("movie"),
                   [this](const QString& p) { enterRecordMode(p); });
}

void ZarvoViewExport::enterRecordMode(const QString& path) {
    if (recording_) return;
    // Two recordings finished into one file: the later would replace the earlier unseen.
    if (const QString why = recordedFileProblem(path, tr("movie")); !why.isEmpty()) {
        showMessage(why);
        return;
    }
    recording_ = true;
    view_.setRecordMode(true);
    if (infoStack_) infoStack_->setCurrentIndex(1);
    progress_->setValue(0);
    window_.setFixedSize(window_.size());
    emit recordingChanged(true);

    fps_ = fps20_->isChecked() ? 20.0 : 40.0;
    const float seconds = float(zarvoReadNumber(duration_->text().toStdString()));
    framesTotal_ = framesLeft_ = ZarvoMovieCompress::frameCount(float(fps_), seconds);
    ZarvoRenderThread* thread = view_.renderThread();
    if (framesTotal_ <= 0 || !thread || !view_.initialized() || view_.released()) {
        exitRecordMode();
        return;
    }
    thread->setWantedRate(1.0 / fps_);
    moviePath_ = path;
    try {
        movie_ = std::make_unique<ZarvoMovieCompress>(path.toStdString(), view_.viewWidth(), view_.viewHeight(),
                                                      float(fps_), movieFaults);
    } catch (const VemoError& e) {
        // A file that cannot be made is told as a refused save is.
        failRecording(e.error_id == vrx_Err_CantOpen && e.result_code > 0 ? saveProblem(path, e.result_code)
                                                                          : errorText(e));
        return;
    }
    timer_->start();
}

void ZarvoViewExport::recordNewFrame() {
    if (!recording_) return;
    if (framesLeft_ < 1 || !movie_) {
        exitRecordMode();
        return;
    }
    progress_->setValue(
        vrf_saturate_cast<int>(double(framesTotal_ - framesLeft_) / double(framesTotal_) * progressRange));
    ZarvoRenderThread* thread = view_.renderThread();
    if (!thread) return;
    const int32_t w = movie_->width(), h = movie_->height();
    std::unique_ptr<VemoCanvas> canvas;
    // A thread that takes no job now records nothing: the frame is tried again next tick.
    if (!thread->renderFrame(true, [&] { canvas = ZarvoFrameReadBack::read(w, h, true); })) return;
    --framesLeft_;
    if (!canvas) return;
    try {
        movie_->addFrame(*canvas);
    } catch (const VemoError& e) {
        failRecording(errorText(e));
    }
}

void ZarvoViewExport::abortExportMovie() {
    if (recording_) exitRecordMode();
}

void ZarvoViewExport::failRecording(const QString& reason) {
    movie_.reset();  // removes what was written
    exitRecordMode();
    showMessage(tr("The movie \"%1\" could not be written: %2").arg(moviePath_, reason));
}

void ZarvoViewExport::exitRecordMode() {
    timer_->stop();
    QString failure;
    if (movie_) {
        try {
            movie_->finish();
        } catch (const VemoError& e) {
            failure = errorText(e);
        }
        movie_.reset();
    }
    const bool was = recording_;
    recording_ = false;
    framesLeft_ = 0;
    view_.setRecordMode(false);
    if (ZarvoRenderThread* thread = view_.renderThread()) thread->setWantedRate(ZarvoOpenGLView::defaultWantedRate);
    if (infoStack_) infoStack_->setCurrentIndex(0);
    window_.setMinimumSize(minimumWidth, minimumHeight);
    window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (was) emit recordingChanged(false);
    if (!failure.isEmpty()) {
        finishFailed_ = true;
        showMessage(tr("The movie \"%1\" could not be written: %2").arg(moviePath_, failure));
    }
}

bool ZarvoViewExport::finishBeforeClosing() {
    if (!recording_) return true;
    messageWaits_ = true;
    finishFailed_ = false;
    exitRecordMode();
    messageWaits_ = false;
    return !finishFailed_;
}
