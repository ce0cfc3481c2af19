// What the file fuzz targets do alike: the input becomes the whole of a file of the process's
// own, which the target then opens through the engine's file stream as a program opens a
// document, so that the file stream's window, its end-of-file handling and its writes are in
// the path, not a memory stream's.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Stream/VemoFilePath.h"

// The file, in a folder made for this process and removed when it ends.
inline const std::string& fuzz_input_file() {
    static std::string folder;
    static const std::string file = [] {
        folder = (std::filesystem::temp_directory_path() / "vemo-fuzz-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return folder + "/input";
    }();
    return file;
}

// Makes the file hold exactly the bytes; its path, as the engine names files.
inline VemoFilePath put_fuzz_input(const uint8_t* data, size_t size) {
    const std::string& file = fuzz_input_file();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    if (std::fclose(out) != 0) std::abort();
    return VemoFilePath(file, vrc_NullFileCode, vrc_NullFileCode);
}
