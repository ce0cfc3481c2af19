/*
 * Reads, holds and saves the contents of one document. read and readFile decode bytes into
 * pending_ under the render lock. handOver, called with that lock already held, moves them into
 * the view's tile and motion. write takes over any contents still pending, copies the values and
 * tile under the lock and encodes them after releasing it. saveTo turns encoding and file-system
 * failures into a message. The file path stays empty while the document is untitled, and
 * displayName then falls back to the untitled name.
 */
#include "qt/ZarvoDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "core/ZarvoFileAccess.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderThread.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewScene.h"
#include "qt/ZarvoErrorWords.h"
#include "qt/ZarvoOpenGLView.h"

QString ZarvoDocument::extension() { return QString::fromLatin1(ZarvoDocumentFile::extension); }
QString ZarvoDocument::typeName() { return QString::fromLatin1(ZarvoDocumentFile::typeName); }

QString ZarvoDocument::fileFilter() {
    // With the type name and extension the header gives, this yields "Zarvo document (*.zvsk);;All
    // files (*)". The document type comes first, so the dialogs select it by default.
    return QStringLiteral("%1 (*.%2);;%3 (*)").arg(typeName(), extension(), QObject::tr("All files"));
}

ZarvoDocument::ZarvoDocument(const QString& untitledName) : untitledName_(untitledName) {}

ZarvoDocument::~ZarvoDocument() = default;

void ZarvoDocument::setFilePath(const QString& path) {
    // An empty path returns the document to untitled. Any other path is made absolute against the
    // current directory and cleaned, without resolving links. This is the same form cleanAbsolute
    // produces in the controller, so plain string comparison of paths works.
    filePath_ = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString ZarvoDocument::displayName() const {
    return filePath_.isEmpty() ? untitledName_ : QFileInfo(filePath_).fileName();
}

bool ZarvoDocument::read(const QByteArray& bytes, int* error) {
    // Decoding goes into a local value outside the lock. A failed read therefore leaves pending_
    // as it was, and the lock is held only for the move.
    std::optional<ZarvoDocumentContents> contents;
    try {
        contents.emplace(ZarvoDocumentFile::read(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                 size_t(bytes.size())));
    } catch (const VemoError& e) {
        if (error) *error = int(e.error_id);
        return false;
    }
    // A document being opened has no view and no render thread yet; a revert hands over at the
    // view's next frame, which takes the same lock.
    ZarvoRenderLockGuard guard(renderLock());
    // Replaces contents read earlier that no frame has taken yet, so only the latest read is
    // shown.
    pending_ = std::move(contents);
    return true;
}

bool ZarvoDocument::readFile(const QString& path, int* error, QString* problem) {
    const std::string name = QFile::encodeName(path).toStdString();
    std::vector<uint8_t> bytes;
    if (const int failure = ZarvoFileAccess::read(name, bytes)) {
        // Error 0 separates a file-system failure from an engine error id; openDocument chooses
        // its message by that value.
        if (error) *error = 0;
        if (problem) *problem = QFile::decodeName(ZarvoFileAccess::readProblem(name, failure).c_str());
        return false;
    }
    // fromRawData does not copy; `bytes` stays alive for the whole synchronous read, which decodes
    // into its own contents.
    return read(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), error);
}

bool ZarvoDocument::hasPendingContents() const {
    ZarvoRenderLockGuard guard(renderLock());
    return pending_.has_value();
}

std::optional<double> ZarvoDocument::handOver(VemoCanvas& viewTile, ZarvoViewMotion& motion) {
    // No guard here: the caller holds renderLock, as the frame step and write do.
    if (!pending_) return std::nullopt;
    ZarvoDocumentContents contents = std::move(*pending_);
    // The optional still holds a moved-from value after the move, so it is reset to keep a later
    // frame from applying the contents a second time.
    pending_.reset();
    return ZarvoDocumentFile::handOver(std::move(contents), viewTile, motion);
}

std::vector<uint8_t> ZarvoDocument::write() {
    // An empty result is what saveTo reports as "no picture to save".
    if (!view_ || !view_->scene() || !view_->frame() || !view_->renderThread()) return {};
    std::unique_ptr<VemoCanvas> tile;
    ZarvoDocumentValues values;
    {
        ZarvoRenderLockGuard guard(renderLock());
        VemoCanvas* canvas = view_->scene()->canvas();
        if (!canvas) return {};
        ZarvoViewMotion& motion = view_->frame()->motion;
        // A file read but not yet shown: what the user opened is what is saved.
        if (const std::optional<double> factor = handOver(*canvas, motion)) {
            // The factor handOver answers goes to the render thread here, because no frame step
            // consumed it.
            view_->renderThread()->setFpsFactor(*factor);
            view_->setKeyWindowChanged();
        }
        // fpsFactor is read after the possible update above, so a file just taken over is saved
        // with its own factor.
        values = ZarvoDocumentValues::fromView(motion, view_->renderThread()->fpsFactor());
        tile = ZarvoDocumentFile::copyTile(*canvas);
    }
    // Encoding runs after the guard is released, on the copied tile, so the render thread is not
    // held up by it.
    return ZarvoDocumentFile::write(values, *tile);
}

bool ZarvoDocument::saveTo(const QString& path, QString* message) {
    std::vector<uint8_t> bytes;
    try {
        bytes = write();
    } catch (const VemoError& e) {
        // write can raise the engine's error while encoding, or while copying or taking over under
        // the lock; every such error is reported as an encoding failure.
        if (message) *message = QObject::tr("The document could not be encoded. %1").arg(zarvoErrorWords(e));
        return false;
    }
    if (bytes.empty()) {
        if (message) *message = QObject::tr("The document has no picture to save.");
        return false;
    }
    const std::string name = QFile::encodeName(path).toStdString();
    // A non-zero failure code comes from the atomic replace; saveProblem turns it into words for
    // this file name.
    if (const int failure = ZarvoFileAccess::replace(name, bytes.data(), bytes.size())) {
        if (message) *message = QFile::decodeName(ZarvoFileAccess::saveProblem(name, failure).c_str());
        return false;
    }
    return true;
}
