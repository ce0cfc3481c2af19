// An Xvfb of the test's own, with the screens it asks for, started before SDL and ended when it
// goes: for checks that need a desktop unlike the test run's shared one (another depth, several
// X screens). Xvfb chooses a free display number itself and says it once clients can connect.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

class OwnXServer {
public:
    // screens: Xvfb's "WxHxD" of each screen, in order.
    explicit OwnXServer(const std::vector<std::string>& screens) {
        std::vector<std::string> args;
        for (size_t i = 0; i < screens.size(); ++i) {
            args.push_back("-screen");
            args.push_back(std::to_string(i));
            args.push_back(screens[i]);
        }
        start("Xvfb", args);
    }
    // Another X server program that takes -displayfd (Xorg), with its own arguments.
    OwnXServer(const char* program, const std::vector<std::string>& arguments) { start(program, arguments); }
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
    void start(const char* program, const std::vector<std::string>& more) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{program, "-displayfd", "3", "-nolisten", "tcp",
                                      "-noreset"};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The server holds no descriptor of the test's (a death test's parent waits for its
            // pipe to close), and ends with the process that started it, however that ends.
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::dup2(pipe_fds[1], 3);
            ::close_range(4, ~0U, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execvp(program, argv.data());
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

    pid_t pid_ = -1;
    std::string display_;
};
