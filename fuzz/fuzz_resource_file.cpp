// Parses arbitrary bytes as a resource file, lists every resource and reads each through a
// resource stream. Reading writes nothing: the file's bytes stay as they were.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxResourceFile.h"
#include "OS/Linux/Stream/VemoLnxResStream.h"

namespace {
// The file the bytes are opened from; each run removes it again.
const std::filesystem::path& scratch_file() {
    static const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("vemo_fuzz_res_" + std::to_string(::getpid()) + ".rsrc");
    return p;
}

std::vector<uint8_t> load(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::vector<VemoLnxResourceFile::Resource> parsed;
    bool parses = true;
    try {
        parsed = VemoLnxResourceFile::parse(data, size);
    } catch (VemoError& e) {
        if (e.error_id != vrx_Err_OSError || e.result_code != VemoLnxResourceFile::map_read_error)
            std::abort();
        parses = false;
    }
    VemoLnxResourceFile* file = nullptr;
    try {
        file = VemoLnxResourceFile::open(scratch_file(), false);
    } catch (VemoError& e) {
        if (parses || e.result_code != VemoLnxResourceFile::map_read_error) std::abort();
    }
    if (file != nullptr) {
        if (!parses || file->resources().size() != parsed.size()) std::abort();
        size_t total = 0;
        {
            VemoLnxResStream s;
            for (const auto& r : parsed) {
                s.open(r.type, r.id);
                std::vector<uint8_t> bytes(s.getsize());
                if (!bytes.empty()) s.read(bytes.data(), VemoULong(bytes.size()));
                if (bytes != r.data) std::abort();
                total += bytes.size();
                s.close();
            }
        }
        if (total > size) std::abort();
        VemoLnxResourceFile::close(file);
    }
    if (load(scratch_file()) != input) std::abort();
    std::filesystem::remove(scratch_file());
    return 0;
}
