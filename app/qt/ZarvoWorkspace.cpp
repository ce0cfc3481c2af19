#include "qt/ZarvoWorkspace.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstring>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool ZarvoDesktopWorkspace::openUrl(const QUrl& url, std::function<void(bool opened)> done) {
    QByteArray target = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    QByteArray program(opener);
    char* argv[] = {program.data(), target.data(), nullptr};
    // Zarvo's environment, with DISPLAY naming the display Zarvo uses.
    std::vector<char*> environment;
    QByteArray display = "DISPLAY=" + xDisplay_;
    if (!xDisplay_.isEmpty()) {
        for (char** variable = environ; *variable; ++variable)
            if (std::strncmp(*variable, "DISPLAY=", 8) != 0) environment.push_back(*variable);
        environment.push_back(display.data());
        environment.push_back(nullptr);
    }
    pid_t pid = 0;
    if (::posix_spawnp(&pid, opener, nullptr, nullptr, argv, xDisplay_.isEmpty() ? environ : environment.data()) != 0)
        return false;
    // The opener is looked at from the main thread's loop until it ends, without a thread that
    // waits for it; a browser it runs in the foreground simply keeps it going. Zarvo quitting
    // first leaves it running on its own.
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, pid, done = std::move(done)] {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) return;
        poll->stop();
        poll->deleteLater();
        if (done) done(ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });
    poll->start();
    return true;
}
