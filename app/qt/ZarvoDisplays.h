// ZarvoDisplays: the screens of the desktop, in the window system's order, as the mirror sees
// them. Zarvo asks this interface only, so that tests can add and remove screens.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QtGlobal>

class QScreen;

struct ZarvoDisplay {
    // Stays the same while the screen exists; no two screens listed at once share it.
    quintptr id = 0;
    // The screen a window goes on to cover it.
    QScreen* screen = nullptr;
    // Its whole area in the desktop's coordinates, and device pixels per unit of them.
    QRect geometry;
    qreal devicePixelRatio = 1.0;
};

class ZarvoDisplays : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<ZarvoDisplay> displays() const = 0;

signals:
    // A screen came or went (sent from the event loop, never from inside a command).
    void displaysChanged();
};

// The screens Qt knows (QGuiApplication::screens()).
class ZarvoQtDisplays final : public ZarvoDisplays {
    Q_OBJECT
public:
    explicit ZarvoQtDisplays(QObject* parent = nullptr);
    QList<ZarvoDisplay> displays() const override;
};
