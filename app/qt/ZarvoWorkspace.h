// ZarvoWorkspace: how Zarvo asks the desktop to open a web page or a document in the user's
// own program. The application talks to this interface only, so tests can see what would open.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <utility>

class ZarvoWorkspace {
public:
    virtual ~ZarvoWorkspace() = default;
    // Asks the desktop to open it. False at once when no opener could be started; otherwise
    // `done`, when given, is called later on the main thread with whether the opener managed
    // (an opener that finds no program for the page reports it only when it ends).
    virtual bool openUrl(const QUrl& url, std::function<void(bool opened)> done = {}) = 0;
};

// The desktop's opener, xdg-open, started without a shell; its exit status tells whether a
// browser or viewer took the page.
class ZarvoDesktopWorkspace : public ZarvoWorkspace {
public:
    static constexpr const char* opener = "xdg-open";
    // The opener gets xDisplay in DISPLAY, the rest of Zarvo's environment as it is: the X
    // display Zarvo uses, which may be named with -display alone. Empty leaves DISPLAY as it is.
    explicit ZarvoDesktopWorkspace(QByteArray xDisplay = {}) : xDisplay_(std::move(xDisplay)) {}
    bool openUrl(const QUrl& url, std::function<void(bool opened)> done = {}) override;

private:
    QByteArray xDisplay_;
};
