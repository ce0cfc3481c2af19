// ZarvoDocumentWindow: the window of one document: the painting view, kept square in the middle
// of whatever room the window gives it, with the info line under it, and the shared menus.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

class QLabel;
class ZarvoApp;
class ZarvoDocument;
class ZarvoOpenGLView;
class ZarvoPalettePanel;
class ZarvoViewExport;

// Lays its one child out as the largest square that fits, centred; the rest stays empty (the
// window system cannot lock a window's aspect ratio).
class ZarvoSquareBox : public QWidget {
    Q_OBJECT
public:
    // side: the preferred side in device pixels.
    ZarvoSquareBox(int side, QWidget* parent = nullptr);
    void setChild(QWidget* child);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* child_ = nullptr;
    int side_;
};

class ZarvoDocumentWindow : public QMainWindow {
    Q_OBJECT
public:
    // A window for the document (taken over), its view not yet set up. The title is the
    // document's name with the changed mark.
    ZarvoDocumentWindow(ZarvoApp& app, ZarvoPalettePanel& panel, std::unique_ptr<ZarvoDocument> document,
                        QWidget* parent = nullptr);
    // Tears the view down before the surface goes.
    ~ZarvoDocumentWindow() override;

    ZarvoOpenGLView* view() const { return view_.get(); }
    ZarvoDocument* document() const { return document_.get(); }
    QLabel* infoLine() const { return info_; }
    // Shows the document's name (after Save As) and whether it changed since it was saved.
    void updateTitle();
    void setModified(bool modified);
    bool isModified() const { return isWindowModified(); }

    // Asked before the window closes (by the user or by close()); answering false keeps it open.
    std::function<bool()> canClose;
    // While set, every request to close the window is refused, the window manager's too: a
    // question of the window's own (or a dialog it opened) stands, and the window must outlive it.
    void setCloseRefused(bool refused);
    bool closeRefused() const { return closeRefused_; }
    // The view's image, tile and movie export.
    ZarvoViewExport* exporter() const { return export_; }

signals:
    // The window became the active one.
    void activated(ZarvoDocumentWindow* window);
    // The window closed; its view is torn down already.
    void closed(ZarvoDocumentWindow* window);
    void modifiedChanged(bool modified);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<ZarvoDocument> document_;
    std::unique_ptr<ZarvoOpenGLView> view_;
    ZarvoSquareBox* box_ = nullptr;
    QLabel* info_ = nullptr;
    ZarvoViewExport* export_ = nullptr;
    bool closeRefused_ = false;
};
