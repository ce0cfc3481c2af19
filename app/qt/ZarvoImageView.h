// ZarvoImageView: shows the current user slot's picture and takes a new one dropped onto it
// (an image or an image file) or pasted into it (Ctrl+V, or Paste in its context menu); Delete
// or Backspace (or Clear Image in its context menu) empties the slot.
#pragma once

#include <QFrame>
#include <QImage>

class QMimeData;

class ZarvoImageView : public QFrame {
    Q_OBJECT
public:
    explicit ZarvoImageView(QWidget* parent = nullptr);

    QImage image() const { return image_; }
    // Shows the picture (a null image shows nothing); no signal.
    void setImage(const QImage& image);
    // Takes the image the data holds, or the first image file it names; false when there is none.
    bool takeMimeData(const QMimeData* data);
    // Takes the clipboard's image; false when it holds none.
    bool paste();
    // The image in the data, or null: PNG bytes (read by the engine's PNG reader, transparency
    // included), else an image, else the first local file that is a PNG (read the same way) or of
    // a format Qt reads. A PNG whose image is larger than QImageReader::allocationLimit() is
    // refused, as Qt refuses its own formats.
    static QImage imageFromMimeData(const QMimeData* data);

signals:
    // The user gave the view a new picture, as it came; the owner decides what to show.
    void imageDropped(const QImage& image);
    // The user asked for the picture to go: the slot is to be emptied.
    void imageCleared();
    // What the user dropped or pasted holds no image that can be read; `why` says so, naming
    // the file dropped.
    void imageRefused(const QString& why);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    static bool mayHoldImage(const QMimeData* data);
    // Why the data gave no image: the file it names is none, or it holds none.
    static QString refusal(const QMimeData* data);

    QImage image_;
};
