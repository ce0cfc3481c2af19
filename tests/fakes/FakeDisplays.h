// Screens that a test adds and removes; each tells the application at once, as Qt does from its
// event loop.
#pragma once

#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>

#include "qt/ZarvoDisplays.h"

struct FakeDisplays : ZarvoDisplays {
    QList<ZarvoDisplay> list;
    quintptr nextId = 0;

    QList<ZarvoDisplay> displays() const override { return list; }

    // A screen covering `geometry` of the real `screen` (the primary one when null).
    void add(const QRect& geometry, QScreen* screen = nullptr) {
        ZarvoDisplay d;
        d.id = ++nextId;
        d.screen = screen ? screen : QGuiApplication::primaryScreen();
        d.geometry = geometry;
        d.devicePixelRatio = d.screen ? d.screen->devicePixelRatio() : 1.0;
        list.append(d);
        emit displaysChanged();
    }
    void removeAt(int index) {
        list.removeAt(index);
        emit displaysChanged();
    }
};
