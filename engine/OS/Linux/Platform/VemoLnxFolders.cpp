#include "OS/Linux/Platform/VemoLnxFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ProgramLocation {
    int error = 0;
    std::string folder;
    std::string file_name;
};

// The program does not move while it runs: read the link once.
const ProgramLocation& program_location() {
    static const ProgramLocation location = [] {
        ProgramLocation loc;
        std::vector<char> buf(PATH_MAX + 1);
        for (;;) {
            const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
            if (n < 0) {
                loc.error = errno ? errno : ENOENT;
                return loc;
            }
            if (size_t(n) < buf.size()) {
                const std::string path(buf.data(), size_t(n));
                const size_t slash = path.rfind('/');
                if (slash == std::string::npos) {
                    loc.error = ENOENT;
                    return loc;
                }
                loc.folder = slash == 0 ? std::string("/") : path.substr(0, slash);
                loc.file_name = path.substr(slash + 1);
                return loc;
            }
            buf.resize(buf.size() * 2);  // the link was cut: try again with more room
        }
    }();
    return location;
}

std::mutex& program_name_mutex() {
    static std::mutex m;
    return m;
}

std::string& program_name_override() {
    static std::string name;
    return name;
}

const char* nonempty_env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

bool is_folder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string without_trailing_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// mkdir -p for the preferences folder; folders we make are private to the user.
int make_folders(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const int e = make_folders(path.substr(0, slash));
        if (e) return e;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

}  // namespace

int vrf_linux_application_folder(std::string& folder) {
    if (const char* v = nonempty_env(vrc_ApplicationFolderVariable)) {
        folder = without_trailing_slashes(v);
        return 0;
    }
    const ProgramLocation& loc = program_location();
    if (loc.error) return loc.error;
    folder = loc.folder;
    return 0;
}

int vrf_linux_resources_folder(std::string& folder) {
    if (const char* v = nonempty_env(vrc_ResourcesFolderVariable)) {
        folder = without_trailing_slashes(v);
        return 0;
    }
    std::string app;
    const int e = vrf_linux_application_folder(app);
    if (e) return e;
    const std::string beside = (app == "/" ? std::string() : app) + "/" + vrc_ResourcesFolderName;
    folder = beside;
    if (is_folder(beside)) return 0;
    // Installed: the program in <prefix>/bin, its resources in <prefix>/share/<program name>.
    const ProgramLocation& loc = program_location();
    const size_t slash = app.rfind('/');
    if (loc.error || slash == std::string::npos || slash == 0) return 0;
    const std::string installed = app.substr(0, slash) + "/share/" + loc.file_name;
    if (is_folder(installed)) folder = installed;
    return 0;
}

int vrf_linux_current_folder(std::string& folder) {
    std::vector<char> buf(PATH_MAX + 1);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            folder = buf.data();
            return 0;
        }
        if (errno != ERANGE) return errno;
        buf.resize(buf.size() * 2);
    }
}

int vrf_linux_preferences_folder(std::string& folder) {
    std::string base;
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
    const char* xdg = nonempty_env("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = without_trailing_slashes(xdg);
    } else {
        const char* home = nonempty_env("HOME");
        std::string home_folder;
        if (home) {
            home_folder = home;
        } else {
            const passwd* pw = ::getpwuid(::getuid());
            if (!pw || !pw->pw_dir || !*pw->pw_dir) return ENOENT;
            home_folder = pw->pw_dir;
        }
        base = without_trailing_slashes(home_folder) + "/.config";
    }
    const std::string name = vrf_linux_program_folder_name();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return EINVAL;
    const std::string path = (base == "/" ? std::string() : base) + "/" + name;
    const int e = make_folders(path);
    if (e) return e;
    folder = path;
    return 0;
}

std::string vrf_linux_program_file_name() {
    const ProgramLocation& loc = program_location();
    return loc.error ? std::string() : loc.file_name;
}

void vrf_linux_set_program_folder_name(const std::string& name) {
    std::lock_guard<std::mutex> lock(program_name_mutex());
    program_name_override() = name;
}

std::string vrf_linux_program_folder_name() {
    {
        std::lock_guard<std::mutex> lock(program_name_mutex());
        if (!program_name_override().empty()) return program_name_override();
    }
    const ProgramLocation& loc = program_location();
    return loc.error ? std::string("Vemorix") : loc.file_name;
}
