// VemoLnxResourceFile: a resource file in the classic flat layout (big-endian header, data and
// map), held in memory and written back whole through a temporary file on every change, made to
// the file as it is on disk under its lock. The
// open files form one process-wide chain; lookups start at the current file and go down the
// chain to the files opened before it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/VemoTypes.h"

class VemoLnxResourceFile {
public:
    // Result codes of error 15, as the classic resource store gives them.
    static constexpr int32_t res_not_found = -192;       // no such resource
    static constexpr int32_t res_file_not_found = -193;  // no resource file open
    static constexpr int32_t add_failed = -194;          // the map has no room for another resource
    static constexpr int32_t map_read_error = -199;      // the file is not a consistent resource file
    static constexpr int32_t mem_full = -108;            // the data would pass its limit

    static constexpr size_t header_size = 256;  // the header and its reserved bytes
    static constexpr size_t map_header_size = 28;
    static constexpr size_t max_data_size = 0xFFFFFF;  // every data offset fits 3 bytes
    static constexpr size_t max_map_size = 0xFFFF;     // every map offset fits 2 bytes
    static constexpr size_t max_name_length = 255;

    struct Resource {
        VemoULong type = 0;
        int16_t id = 0;
        bool has_name = false;
        std::string name;
        uint8_t attributes = 0;
        std::vector<uint8_t> data;
    };

    // Opens the file at path (made empty first when it does not exist and create is set), adds
    // it to the chain and makes it current. A file already open is made current again.
    // Errors: 15 with errno when it cannot be read or made; 15 with -199 when it is damaged.
    static VemoLnxResourceFile* open(const std::filesystem::path& path, bool create);
    // Takes the file out of the chain; the file before it becomes current when it was. 45 while
    // a stream has one of its resources open.
    static void close(VemoLnxResourceFile* file);
    static void close_all();
    // Makes an open file the current one.
    static void use(VemoLnxResourceFile* file);
    static VemoLnxResourceFile* current();
    // The current file; when none is open, opens the program's own resource file first
    // ("<program>.rsrc" in the resources folder, else beside the program) and makes it current.
    // Without one, 15 with -193 and a message that names the paths looked at.
    static VemoLnxResourceFile* current_or_program_file();
    // Where the program's own resource file is looked for, in order.
    static std::vector<std::filesystem::path> program_file_places();

    // The resource of that type and id, searched from the current file down the chain, with the
    // file that holds it; null when there is none.
    static Resource* find(VemoULong type, int16_t id, VemoLnxResourceFile** owner);

    // The resources of an image in map order; 15 with -199 on any inconsistency. Nothing is
    // allocated beyond the image's size.
    static std::vector<Resource> parse(const uint8_t* image, size_t size);
    // The image of a set of resources; raises instead of writing a file that cannot be read
    // back (data: 15 with -108, map: 15 with -194, names and two resources of one type and
    // id: 45).
    static std::vector<uint8_t> build(const std::vector<Resource>& resources,
                                      const uint8_t* reserved = nullptr);

    // Each change is made to the file as it is on disk (another process may have changed it since
    // it was read), under the file's lock, and the file is written; the resources in memory are
    // then the file's.
    // Adds a resource to this file and writes the file; 45 when the file has one of that type
    // and id already, and then nothing changes.
    void add(Resource resource);
    // Replaces a resource's bytes and writes the file.
    void replace_data(VemoULong type, int16_t id, std::vector<uint8_t> data);
    // Removes a resource and writes the file.
    void remove(VemoULong type, int16_t id);

    Resource* get(VemoULong type, int16_t id);
    const std::vector<Resource>& resources() const { return resources_; }
    const std::filesystem::path& path() const { return path_; }

    int open_streams = 0;  // streams that have one of its resources open

private:
    VemoLnxResourceFile(std::filesystem::path path, std::vector<Resource> resources, const uint8_t* reserved);
    // Writes the whole file through a temporary beside it, synced, then renamed over it.
    // On failure the file on disk and the resources in memory are as before.
    void write_file(const std::vector<Resource>& resources);
    // Reads the file under its lock, edits its resources and writes it back.
    void change(const std::function<void(std::vector<Resource>&)>& edit);

    std::filesystem::path path_;
    std::vector<Resource> resources_;
    uint8_t reserved_[header_size - 16] = {};
};
