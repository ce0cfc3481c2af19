// Reads arbitrary bytes as the "uris" of a desktop portal's Response to a file chooser: the input
// split at its zero bytes (text on the bus holds none) is the list, and an empty input an empty
// list. A path the reader takes must be one absolute path of a file, and its own file URI must
// give it back; a refusal must say why and leave the path alone.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "OS/Linux/Platform/VemoLnxPortalChooser.h"
#include "OS/Linux/Stream/VemoLnxRtgFilePath.h"

namespace {

// The file URI of a path, every byte but the unreserved ones and "/" escaped.
std::string uri_of(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           u == '-' || u == '.' || u == '_' || u == '~' || u == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += digits[u >> 4];
            uri += digits[u & 15];
        }
    }
    return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    std::vector<std::string> uris;
    if (size > 0) uris.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            uris.emplace_back();
        else
            uris.back() += char(data[i]);
    }

    std::string path = "unchanged";
    const char* refusal = nullptr;
    const bool taken = VemoLnxPortalChooser::path_of_uris(uris, path, refusal);
    if (taken != (refusal == nullptr)) std::abort();
    if (!taken) {
        if (path != "unchanged") std::abort();
        return 0;
    }
    if (uris.size() != 1 || path.empty() || path[0] != '/' || path.back() == '/' || path.size() >= PATH_MAX ||
        path.find('\0') != std::string::npos)
        std::abort();
    if (VemoLnxPortalChooser::path_of_uri(uris[0]) != path) std::abort();
    if (VemoLnxPortalChooser::path_of_uri(uri_of(path)) != path) std::abort();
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
