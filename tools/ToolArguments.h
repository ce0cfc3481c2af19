// What the tools that take only files or folders share: their arguments split into the names
// they take and the options -h, --help and "--".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Every argument that is not an option goes to `operands` in order; "-" and an empty one count
// as names, and after "--" every argument does. Answers -1 to go on, or the exit status: 0 after
// printing the usage to stdout for --help or -h, 2 after refusing an option it does not know by
// name, with the usage on stderr. `usage(FILE*)` prints the usage to the stream it is given.
template <class Usage>
int tool_operands(int argc, char** argv, const char* program, const Usage& usage,
                  std::vector<std::string>& operands) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options_ended || a == "-" || a.empty() || a[0] != '-') {
            operands.push_back(a);
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "%s: unknown option \"%s\"\n", program, a.c_str());
            usage(stderr);
            return 2;
        }
    }
    return -1;
}

// The one argument of a tool that draws into a folder: sets folder (default ".") and answers -1
// to go on, or the exit status as tool_operands does, and 2 after refusing a second folder.
// After "--" a folder whose name starts with "-" is taken.
inline int tool_folder_argument(int argc, char** argv, const char* program, const char* what,
                                std::string& folder) {
    const auto usage = [&](FILE* to) {
        std::fprintf(to, "usage: %s [--] [FOLDER]\nDraws %s into FOLDER (the current folder by default).\n",
                     program, what);
    };
    std::vector<std::string> folders;
    if (const int status = tool_operands(argc, argv, program, usage, folders); status >= 0) return status;
    if (folders.size() > 1) {
        usage(stderr);
        return 2;
    }
    if (!folders.empty() && folders[0].empty()) {
        // An empty name designates no folder (joined to the file names, it would make them the
        // root folder's).
        std::fprintf(stderr, "%s: an empty name designates no folder\n", program);
        return 2;
    }
    folder = folders.empty() ? std::string(".") : folders[0];
    return -1;
}
