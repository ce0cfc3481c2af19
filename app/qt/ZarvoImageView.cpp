#include "qt/ZarvoImageView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "Core/VemoError.h"
#include "core/ZarvoRGBAImage.h"
#include "qt/ZarvoSlotImage.h"

ZarvoImageView::ZarvoImageView(QWidget* parent) : QFrame(parent) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setMinimumSize(96, 96);
    setToolTip(tr("Drop an image or an image file here, or paste one (Ctrl+V); Delete empties the slot"));
}

void ZarvoImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

bool ZarvoImageView::mayHoldImage(const QMimeData* data) {
    if (!data) return false;
    if (data->hasImage()) return true;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

namespace {

// PNG data is read by the engine's PNG reader, transparency included, not by Qt's, whose result
// depends on the system's Qt (6.4 shows a 16-bit RGB image with a transparent colour as
// stripes). Null when the reader refuses the data.
QImage pngImage(const QByteArray& bytes) {
    try {
        return zarvoQImageFrom(zarvoReadPNG(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    } catch (const VemoError&) {
        return QImage();
    }
}

bool isPng(const QByteArray& head) { return head.startsWith("\x89PNG"); }

// The bytes of a PNG's signature and header chunk up to its height.
constexpr qint64 pngSizeBytes = 24;

// A hostile PNG must not make Zarvo allocate without bound: the image its header promises (4
// bytes a pixel, the reader's canvas) is held to the limit Qt's readers keep for the images they
// make (256 MB by default, 0 for none), before anything is decoded. A header that cannot be read
// is left to the reader to refuse.
bool withinAllocationLimit(const QByteArray& head) {
    const qint64 limitMB = QImageReader::allocationLimit();
    if (limitMB <= 0 || head.size() < pngSizeBytes || head.mid(12, 4) != "IHDR") return true;
    const auto be32 = [&](int at) {
        return quint32(uchar(head[at])) << 24 | quint32(uchar(head[at + 1])) << 16 | quint32(uchar(head[at + 2])) << 8 |
               quint32(uchar(head[at + 3]));
    };
    // Width and height are below 2^32, so their product fits in 64 bits, and four times it might
    // not: the limit, a whole number of megabytes, is divided by 4 instead.
    const quint64 pixels = quint64(be32(16)) * quint64(be32(20));
    const quint64 limitBytes = quint64(limitMB) << 20;
    return pixels <= limitBytes / 4;
}

}  // namespace

QImage ZarvoImageView::imageFromMimeData(const QMimeData* data) {
    if (!data) return QImage();
    // A picture copied in another program usually comes as PNG bytes, which Qt would decode itself.
    if (data->hasFormat(QStringLiteral("image/png"))) {
        const QByteArray png = data->data(QStringLiteral("image/png"));
        if (isPng(png)) return withinAllocationLimit(png) ? pngImage(png) : QImage();
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) return image;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) continue;
        if (const QByteArray head = file.peek(pngSizeBytes); isPng(head)) {
            // Under a limit, the file is not read whole beyond it either.
            const qint64 limitMB = QImageReader::allocationLimit();
            if (!withinAllocationLimit(head) || (limitMB > 0 && file.size() > (limitMB << 20))) continue;
            const QImage image = pngImage(file.readAll());
            if (!image.isNull()) return image;
            continue;
        }
        QImageReader reader(&file);
        // Qt's own limit stays in force for the other formats, and a read failure only skips
        // the file.
        const QImage image = reader.read();
        if (!image.isNull()) return image;
    }
    return QImage();
}

bool ZarvoImageView::takeMimeData(const QMimeData* data) {
    const QImage image = imageFromMimeData(data);
    if (image.isNull()) return false;
    emit imageDropped(image);
    return true;
}

bool ZarvoImageView::paste() {
    if (takeMimeData(QApplication::clipboard()->mimeData())) return true;
    emit imageRefused(tr("The clipboard holds no image that Zarvo can read."));
    return false;
}

QString ZarvoImageView::refusal(const QMimeData* data) {
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                return tr("\"%1\" is not an image that Zarvo can read. A slot takes a picture file (PNG, JPEG, "
                          "GIF, BMP and the like) or a picture copied from another program.")
                    .arg(QFileInfo(url.toLocalFile()).fileName());
    return tr("What was dropped holds no image that Zarvo can read.");
}

void ZarvoImageView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect area = contentsRect().adjusted(2, 2, -2, -2);
    if (image_.isNull()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, tr("Drop or paste\nan image"));
        return;
    }
    QSize size = image_.size();
    if (size.width() > area.width() || size.height() > area.height()) size.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                       size.width(), size.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
}

void ZarvoImageView::dragEnterEvent(QDragEnterEvent* event) {
    if (mayHoldImage(event->mimeData())) event->acceptProposedAction();
}

void ZarvoImageView::dragMoveEvent(QDragMoveEvent* event) {
    if (mayHoldImage(event->mimeData())) event->acceptProposedAction();
}

void ZarvoImageView::dropEvent(QDropEvent* event) {
    if (takeMimeData(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
    emit imageRefused(refusal(event->mimeData()));
}

void ZarvoImageView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        if (!image_.isNull()) emit imageCleared();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ZarvoImageView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

void ZarvoImageView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* pasteAction = menu.addAction(tr("Paste Image"));
    pasteAction->setEnabled(mayHoldImage(QApplication::clipboard()->mimeData()));
    QAction* clearAction = menu.addAction(tr("Clear Image"));
    clearAction->setEnabled(!image_.isNull());
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == pasteAction) paste();
    if (chosen == clearAction) emit imageCleared();
}
