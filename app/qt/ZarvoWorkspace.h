// ZarvoWorkspace: how Zarvo asks the desktop to open a web page or a document in the user's
// own program. The application talks to this interface only, so tests can see what would open.
#pragma once

#include <QUrl>

class ZarvoWorkspace {
public:
    virtual ~ZarvoWorkspace() = default;
    // False when the desktop could not open it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The desktop's browser and document viewers (QDesktopServices).
class ZarvoDesktopWorkspace : public ZarvoWorkspace {
public:
    bool openUrl(const QUrl& url) override;
};
