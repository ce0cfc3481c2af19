// A new folder of the test's own, made as mkdtemp makes one (mode 0700, a unique name).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Makes `parent`/`prefix`-XXXXXX; the path, or an empty one when it could not be made.
inline std::filesystem::path make_temp_folder(const std::string& prefix,
                                              const std::filesystem::path& parent =
                                                  std::filesystem::temp_directory_path()) {
    std::string templ = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) return {};
    return templ;
}
