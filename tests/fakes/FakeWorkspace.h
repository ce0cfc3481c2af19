// A desktop that remembers what it was asked to open instead of opening it.
#pragma once

#include <QList>
#include <QUrl>

#include "qt/ZarvoWorkspace.h"

struct FakeWorkspace : ZarvoWorkspace {
    QList<QUrl> opened;
    bool succeed = true;
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return succeed;
    }
};
