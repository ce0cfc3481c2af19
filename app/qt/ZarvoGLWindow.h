// ZarvoGLWindow: the OpenGL surface of a painting view, a native window that the document
// window embeds. It draws nothing itself (the view's render thread does) and passes its mouse,
// key, expose, resize and blocked events to the view.
#pragma once

#include <QWindow>
#include <functional>

class QKeyEvent;
class QMouseEvent;

class ZarvoGLWindow : public QWindow {
    Q_OBJECT
public:
    explicit ZarvoGLWindow(QWindow* parent = nullptr);

    // What the view hears; each may be empty.
    std::function<void(QMouseEvent*)> mouseHandler;
    std::function<void(QKeyEvent*)> keyHandler;
    std::function<void(bool exposed)> exposeHandler;
    std::function<void()> resizeHandler;
    // A modal window now blocks this one: Qt hands it no more input, a button's release and a
    // key's going up among them.
    std::function<void()> blockedHandler;

    // The window's size in device pixels.
    QSize deviceSize() const;

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
