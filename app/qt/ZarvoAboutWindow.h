// ZarvoAboutWindow: the about panel. It floats borderless and see-through above every other
// window of Zarvo, never takes the keyboard (a click in it leaves the active window active) and,
// with hideWithClick set, goes away when clicked. "About Zarvo" shows it again.
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QWidget>

class ZarvoAboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit ZarvoAboutWindow(QWidget* parent = nullptr);

    // Brings it to the front without making it active.
    void showPanel();
    // Shows a window that stands on its own (a message of Zarvo's, not attached to a document)
    // at the panel's level: the panel floats above every normal window, and the message, shown
    // after it, must open in front of it rather than unseen beneath it, and take the keyboard.
    static void showInFront(QWidget* window);
    void setHideWithClick(bool hide) { hideWithClick_ = hide; }
    bool hideWithClick() const { return hideWithClick_; }
    // The X selection a compositing manager owns on the screen Zarvo opened (_NET_WM_CM_S and the
    // screen's number); empty off X11.
    static QByteArray compositorSelection();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The rounded card the panel draws, inside its see-through margin.
    QRectF card() const;
    // Without a compositing manager the see-through corners would show what the X server leaves
    // there (black): the window then takes the card's shape.
    void shapeForScreen();

    bool hideWithClick_ = false;
};
