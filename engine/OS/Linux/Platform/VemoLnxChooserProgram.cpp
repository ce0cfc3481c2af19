#include "OS/Linux/Platform/VemoLnxChooserProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

// Where a dialog starts: the folder with a trailing slash, and the proposed name for a save. The
// folder is a host path and goes as its bytes; the name is engine text, which both programs read
// as UTF-8.
std::string start_place(const VemoFileDialogRequest& request) {
    std::string place = vrf_linux_dialog_has_folder(request) ? request.folder : std::string();
    if (!place.empty() && place.back() != '/') place += '/';
    if (request.save) place += vrf_linux_dialog_text(request.default_name);
    return place;
}

std::string joined(const std::vector<std::string>& patterns) {
    std::string text;
    for (const std::string& p : patterns) text += (text.empty() ? "" : " ") + p;
    return text;
}

}  // namespace

std::vector<std::string> VemoLnxChooserProgram::zenity_arguments(const VemoFileDialogRequest& request) {
    std::vector<std::string> args{"zenity", "--file-selection",
                                  "--title=" + vrf_linux_dialog_text(request.title)};
    if (request.save) {
        args.push_back("--save");
        // zenity takes an existing file's name without a question unless told to ask; kdialog's
        // save dialog and the portal's ask by themselves.
        args.push_back("--confirm-overwrite");
    }
    const std::string place = start_place(request);
    if (!place.empty()) args.push_back("--filename=" + place);
    if (!request.save)
        for (const VemoFileDialogFilter& f : vrf_linux_dialog_filters(request))
            args.push_back("--file-filter=" + vrf_linux_dialog_text(f.name) + " | " + joined(f.patterns));
    return args;
}

std::vector<std::string> VemoLnxChooserProgram::kdialog_arguments(const VemoFileDialogRequest& request) {
    std::vector<std::string> args{"kdialog", "--title", vrf_linux_dialog_text(request.title)};
    args.push_back(request.save ? "--getsavefilename" : "--getopenfilename");
    const std::string place = start_place(request);
    args.push_back(place.empty() ? std::string(".") : place);
    if (!request.save) {
        std::string filter;
        for (const VemoFileDialogFilter& f : vrf_linux_dialog_filters(request)) {
            if (!filter.empty()) filter += '\n';
            filter += joined(f.patterns);
            filter += '|';
            filter += vrf_linux_dialog_text(f.name);
        }
        if (!filter.empty()) args.push_back(filter);
    }
    return args;
}

std::string VemoLnxChooserProgram::find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::string();
    const std::string folders(path);
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // An empty entry would mean the current folder; a chooser is never taken from there.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

bool VemoLnxChooserProgram::run_program(const std::string& path, const std::vector<std::string>& arguments,
                                        std::string& output, bool& cut) {
    cut = false;
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (started != 0) {
        ::close(pipe_ends[0]);
        return false;
    }
    output.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A path is short; a program that talks on and on is not a chooser's answer.
        if (output.size() + size_t(n) > 65536) {
            cut = true;
            break;
        }
        output.append(buffer, size_t(n));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

VemoFileDialogAnswer VemoLnxChooserProgram::run(const VemoFileDialogRequest& request,
                                                std::string& chosen_path) {
    std::string program = find_program("zenity");
    std::vector<std::string> args;
    if (!program.empty()) {
        args = zenity_arguments(request);
    } else {
        program = find_program("kdialog");
        if (program.empty()) return VemoFileDialogAnswer::unavailable;
        args = kdialog_arguments(request);
    }
    std::string output;
    bool cut = false;
    const bool ran = run_program(program, args, output, cut);
    // A program cut off dies of its closed pipe; what it answered is still no path.
    if (cut) {
        vrf_linux_dialog_say_refused("the file chooser " + args[0], "more than a path can hold");
        return VemoFileDialogAnswer::cancelled;
    }
    if (!ran) return VemoFileDialogAnswer::cancelled;
    const char* refusal = nullptr;
    if (!path_of_output(output, chosen_path, refusal)) {
        vrf_linux_dialog_say_refused("the file chooser " + args[0], refusal);
        return VemoFileDialogAnswer::cancelled;
    }
    return VemoFileDialogAnswer::chosen;
}

bool VemoLnxChooserProgram::path_of_output(const std::string& output, std::string& path,
                                           const char*& refusal) {
    // Both programs end their answer with a newline; without it the output stopped short.
    if (output.empty() || output.back() != '\n') {
        refusal = output.empty() ? "nothing" : "an answer cut short";
        return false;
    }
    std::string answer(output, 0, output.size() - 1);
    if (const char* why = vrf_linux_dialog_path_refusal(answer)) {
        refusal = why;
        return false;
    }
    path = std::move(answer);
    return true;
}
