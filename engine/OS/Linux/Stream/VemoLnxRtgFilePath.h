// VemoLnxRtgFilePath: the platform half of a file path. It designates a file, existing or
// not, as a folder and a name, and remembers the copy of the file in the resources folder.
#pragma once

#include <cstdint>
#include <string>

#include "Core/VemoRetarget.h"

// A folder and a name inside it. The name is one path component of at most NAME_MAX bytes;
// "", "." and ".." designate no file that can be opened or created.
struct VemoLnxFileSpec {
    std::string folder;  // absolute, without a trailing slash ("/" for the root)
    std::string name;

    bool names_file() const { return !name.empty() && name != "." && name != ".."; }
    std::string full_path() const;

    // Splits a path at its last slash; the folder is made absolute against the current folder.
    static VemoLnxFileSpec from_path(const std::string& path, const std::string& current_folder);
    // The last component of a name that comes from data, cut to NAME_MAX bytes, so it cannot
    // leave the folder it is looked for in.
    static std::string confined_name(const std::string& name);
    // Cuts a name to NAME_MAX bytes.
    static std::string cut_name(const std::string& name);
};

class VemoLnxRtgFilePath : public VemoRetarget {
public:
    // Designates the current folder.
    VemoLnxRtgFilePath();

    // Copies designation, script code, file reference and fallback.
    void copy_from(const VemoLnxRtgFilePath& other);

    bool file_exists() const;           // the designated file exists (folders do not count)
    bool resource_exists() const;       // the fallback is recorded and its file exists

    VemoLnxFileSpec spec;
    int16_t script_code = -1;
    int file_ref = -1;                  // the open file's descriptor while a file stream has it
    bool has_resource_spec = false;
    VemoLnxFileSpec resource_spec;
};

// True when the path names an existing file that is not a folder.
bool vrf_mac_is_file(const std::string& path);
