// Reads arbitrary bytes as what zenity or kdialog wrote on its standard output when it exited
// with success. A path the reader takes must be the whole output less its final newline and one
// absolute path of a file; a refusal must say why and leave the path alone.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OS/Linux/Platform/VemoLnxChooserProgram.h"
#include "OS/Linux/Stream/VemoLnxRtgFilePath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program's reader keeps no more than this.
    if (size > 65536) return 0;
    const std::string output(reinterpret_cast<const char*>(data), size);

    std::string path = "unchanged";
    const char* refusal = nullptr;
    const bool taken = VemoLnxChooserProgram::path_of_output(output, path, refusal);
    if (taken != (refusal == nullptr)) std::abort();
    if (!taken) {
        if (path != "unchanged") std::abort();
        return 0;
    }
    if (path + "\n" != output) std::abort();
    if (path.empty() || path[0] != '/' || path.back() == '/' || path.size() >= PATH_MAX ||
        path.find('\0') != std::string::npos)
        std::abort();
    // The path the engine keeps designates exactly that file: nothing cut, nothing dropped.
    const VemoLnxFileSpec spec = VemoLnxFileSpec::from_path(path, "/");
    // ("a//b" and "a/b" are the same file to the system.)
    const auto single_slashes = [](std::string p) {
        for (size_t at; (at = p.find("//")) != std::string::npos;) p.erase(at, 1);
        return p;
    };
    if (!spec.names_file() || single_slashes(spec.full_path()) != single_slashes(path)) std::abort();
    return 0;
}
