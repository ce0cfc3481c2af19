// A desktop that remembers what it was asked to open instead of opening it.
#pragma once

#include <QList>
#include <QUrl>
#include <functional>

#include "qt/ZarvoWorkspace.h"

struct FakeWorkspace : ZarvoWorkspace {
    QList<QUrl> opened;
    // Whether the opener starts; whether it then reports that it managed.
    bool succeed = true;
    bool opensLater = true;
    bool openUrl(const QUrl& url, std::function<void(bool)> done) override {
        opened.append(url);
        if (succeed && done) done(opensLater);
        return succeed;
    }
};
