// An Xvfb of the test's own, with the screens it asks for, started before SDL and ended when it
// goes: for checks that need a desktop unlike the test run's shared one (another depth, several
// X screens). Xvfb chooses a free display number itself and says it once clients can connect.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

class OwnXServer {
public:
    // screens: Xvfb's "WxHxD" of each screen, in order.
    explicit OwnXServer(const std::vector<std::string>& screens) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-nolisten", "tcp",
                                      "-noreset"};
        for (size_t i = 0; i < screens.size(); ++i) {
            args.push_back("-screen");
            args.push_back(std::to_string(i));
            args.push_back(screens[i]);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::fcntl(pipe_fds[1], F_SETFD, 0);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execvp("Xvfb", argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        std::string number;
        char c;
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        ::close(pipe_fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~OwnXServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
