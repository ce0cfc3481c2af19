#include "qt/ZarvoDisplays.h"

#include <QGuiApplication>
#include <QScreen>

ZarvoQtDisplays::ZarvoQtDisplays(QObject* parent) : ZarvoDisplays(parent) {
    // Queued: Qt tells of a screen while it is still taking it in or down.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &ZarvoDisplays::displaysChanged, Qt::QueuedConnection);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ZarvoDisplays::displaysChanged, Qt::QueuedConnection);
}

QList<ZarvoDisplay> ZarvoQtDisplays::displays() const {
    QList<ZarvoDisplay> out;
    for (QScreen* s : QGuiApplication::screens()) {
        ZarvoDisplay d;
        d.id = reinterpret_cast<quintptr>(s);
        d.screen = s;
        d.geometry = s->geometry();
        d.devicePixelRatio = s->devicePixelRatio();
        out.append(d);
    }
    return out;
}
