// ZarvoFileAccess: how Zarvo writes a whole file (a document, an exported image) and reads a
// document back, and how it tells the user why either failed: in the system's own words (no
// space left on device, disk quota exceeded, file too large, read-only file system,
// input/output error), naming the folder where the folder is the cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZarvoFileAccess {
public:
    // Replaces the file at `path` (a path in the system's bytes) with `size` bytes at once: a
    // crash leaves the old contents or the new ones. 0, or the errno value of the step that
    // failed, the file then as it was and nothing left beside it.
    static int replace(const std::string& path, const void* data, size_t size);
    // Reads the whole file into `bytes`. 0, or the errno value of the step that failed.
    static int read(const std::string& path, std::vector<uint8_t>& bytes);

    // Why a save to `path` failed with `error`, as one sentence ending with a full stop.
    static std::string saveProblem(const std::string& path, int error);
    // Why the file at `path` could not be read, failing with `error`, as one sentence ending
    // with a full stop.
    static std::string readProblem(const std::string& path, int error);
};
