// Reads arbitrary bytes as what the program's own save dialog answered (the callback installed
// with vrf_linux_set_file_dialog). An answer the engine takes must be the whole answer, a path
// that names a file; the file the engine then designates must be exactly that one: nothing cut,
// nothing dropped at a zero byte.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OS/Linux/Platform/VemoLnxFileDialog.h"
#include "OS/Linux/Stream/VemoLnxRtgFilePath.h"

namespace {

// Runs the dialog with standard error sent nowhere: a refused answer is told there.
bool run_quietly(const VemoFileDialogRequest& request, std::string& chosen) {
    const int kept = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    const bool taken = vrf_linux_run_file_dialog(request, chosen);
    if (kept >= 0) {
        ::dup2(kept, 2);
        ::close(kept);
    }
    if (null >= 0) ::close(null);
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string answer(reinterpret_cast<const char*>(data), size);
    vrf_linux_set_file_dialog([&](const VemoFileDialogRequest&, std::string& chosen) {
        chosen = answer;
        return true;
    });
    VemoFileDialogRequest request;
    request.save = true;
    request.default_name = "untitled";
    std::string path = "unchanged";
    const bool taken = run_quietly(request, path);
    vrf_linux_set_file_dialog(nullptr);
    if (!taken) {
        if (path != "unchanged") std::abort();
        return 0;
    }
    if (path != answer || path.empty() || path.back() == '/' || path.size() >= PATH_MAX ||
        path.find('\0') != std::string::npos)
        std::abort();
    // As the engine keeps a save dialog's answer, against a current folder.
    const std::string current = "/current";
    const VemoLnxFileSpec spec = VemoLnxFileSpec::from_path(path, current);
    const std::string expected = path[0] == '/' ? path : current + "/" + path;
    // ("a//b" and "a/b" are the same file to the system.)
    const auto single_slashes = [](std::string p) {
        for (size_t at; (at = p.find("//")) != std::string::npos;) p.erase(at, 1);
        return p;
    };
    if (!spec.names_file() || single_slashes(spec.full_path()) != single_slashes(expected)) std::abort();
    return 0;
}
