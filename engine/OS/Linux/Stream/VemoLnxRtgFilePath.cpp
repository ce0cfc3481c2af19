#include "OS/Linux/Stream/VemoLnxRtgFilePath.h"

#include <climits>
#include <sys/stat.h>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxFolders.h"

std::string VemoLnxFileSpec::full_path() const {
    if (folder == "/") return "/" + name;
    return folder + "/" + name;
}

std::string VemoLnxFileSpec::cut_name(const std::string& name) {
    return name.size() > NAME_MAX ? name.substr(0, NAME_MAX) : name;
}

std::string VemoLnxFileSpec::confined_name(const std::string& name) {
    const size_t slash = name.rfind('/');
    return cut_name(slash == std::string::npos ? name : name.substr(slash + 1));
}

VemoLnxFileSpec VemoLnxFileSpec::from_path(const std::string& path, const std::string& current_folder) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || p[0] != '/') p = (current_folder == "/" ? std::string() : current_folder) + "/" + p;
    VemoLnxFileSpec spec;
    if (p == "/") {
        spec.folder.assign(1, '/');  // not = "/": g++ 12 warns falsely of an overlap
        return spec;
    }
    const size_t slash = p.rfind('/');
    spec.folder = slash == 0 ? std::string("/") : p.substr(0, slash);
    spec.name = cut_name(p.substr(slash + 1));
    return spec;
}

bool vrf_mac_is_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

VemoLnxRtgFilePath::VemoLnxRtgFilePath() : VemoRetarget(vrx_Rtg_FilePath) {
    const int e = vrf_linux_current_folder(spec.folder);
    if (e) VEMO_RAISE_CODE(vrx_Err_OSError, e);
}

void VemoLnxRtgFilePath::copy_from(const VemoLnxRtgFilePath& other) {
    spec = other.spec;
    script_code = other.script_code;
    file_ref = other.file_ref;
    has_resource_spec = other.has_resource_spec;
    resource_spec = other.resource_spec;
}

bool VemoLnxRtgFilePath::file_exists() const {
    return spec.names_file() && vrf_mac_is_file(spec.full_path());
}

bool VemoLnxRtgFilePath::resource_exists() const {
    return has_resource_spec && resource_spec.names_file() && vrf_mac_is_file(resource_spec.full_path());
}
