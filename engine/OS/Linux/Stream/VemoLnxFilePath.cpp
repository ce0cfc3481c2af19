// The host half of VemoFilePath: how names become designations on this system.
#include <new>
#include <unistd.h>
#include <vector>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxFileDialog.h"
#include "OS/Linux/Platform/VemoLnxFolders.h"
#include "OS/Linux/Stream/VemoLnxRtgFilePath.h"
#include "Stream/VemoFilePath.h"

namespace {

std::string join(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// A name beginning with ":" is relative to the current folder, with ":" between folders and
// each further empty component stepping up one folder.
std::string classic_to_host(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 1;
    for (;;) {
        const size_t colon = name.find(':', start);
        parts.push_back(name.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    std::string host;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (parts[i].empty()) {
            if (last) break;
            host += host.empty() ? ".." : "/..";
        } else {
            host += host.empty() ? parts[i] : "/" + parts[i];
        }
    }
    return host;
}

}  // namespace

void VemoFilePath::init_retarget() {
    try {
        retarget = new VemoLnxRtgFilePath();
    } catch (const std::bad_alloc&) {
        VEMO_RAISE(vrx_Err_OutOfMemory);
    }
}

VemoFilePath::VemoFilePath() {
    init_retarget();
}

VemoFilePath::VemoFilePath(const std::string& name, uint32_t creator, uint32_t type) {
    init_retarget();
    try {
        setpath(name, creator, type);
    } catch (...) {
        delete retarget;
        throw;
    }
}

VemoFilePath::VemoFilePath(const std::string& name, const VemoFilePath* folder_path, uint32_t creator,
                           uint32_t type) {
    init_retarget();
    try {
        setpath(name, folder_path, creator, type);
    } catch (...) {
        delete retarget;
        throw;
    }
}

VemoFilePath::VemoFilePath(const VemoFilePath& other) {
    init_retarget();
    try {
        setpath(&other);
    } catch (...) {
        delete retarget;
        throw;
    }
}

VemoFilePath& VemoFilePath::operator=(const VemoFilePath& other) {
    setpath(&other);
    return *this;
}

VemoFilePath::~VemoFilePath() {
    delete retarget;
}

void VemoFilePath::setpath(const std::string& name, uint32_t new_creator, uint32_t new_type) {
    creator = new_creator;
    type = new_type;
    retarget->has_resource_spec = false;

    std::string current;
    const bool have_current = vrf_linux_current_folder(current) == 0;

    const bool relative = !name.empty() && name[0] != ':' && name[0] != '/';
    if (relative) {
        std::string resources;
        if (vrf_linux_resources_folder(resources) == 0) {
            const std::string copy = join(resources, name);
            if (vrf_mac_is_file(copy)) {
                retarget->resource_spec = VemoLnxFileSpec::from_path(copy, current);
                retarget->has_resource_spec = true;
            }
        }
        // Beside the program, whether the file exists there or is to be made there.
        std::string app;
        if (vrf_linux_application_folder(app) == 0) {
            retarget->spec = VemoLnxFileSpec::from_path(join(app, name), current);
            return;
        }
    }

    // Absolute names as they are; others from the current folder. Without a current folder the
    // designation stays as it was.
    if (!have_current && (name.empty() || name[0] != '/')) return;
    if (name.empty()) {
        retarget->spec = VemoLnxFileSpec{current, std::string()};
    } else if (name[0] == ':') {
        const std::string host = classic_to_host(name);
        retarget->spec = host.empty() ? VemoLnxFileSpec{current, std::string()}
                                      : VemoLnxFileSpec::from_path(host, current);
    } else {
        retarget->spec = VemoLnxFileSpec::from_path(name, current);
    }
}

void VemoFilePath::setpath(const std::string& name, const VemoFilePath* folder_path, uint32_t new_creator,
                           uint32_t new_type) {
    if (!folder_path) VEMO_RAISE(vrx_Err_NullPointer);
    creator = new_creator;
    type = new_type;
    VemoLnxFileSpec sibling = folder_path->retarget->spec;
    sibling.name = VemoLnxFileSpec::confined_name(name);
    retarget->spec = std::move(sibling);
    retarget->has_resource_spec = false;
    retarget->resource_spec = VemoLnxFileSpec();
}

void VemoFilePath::setpath(const VemoFilePath* other) {
    if (!other) VEMO_RAISE(vrx_Err_NullPointer);
    if (other == this) return;
    creator = other->creator;
    type = other->type;
    retarget->copy_from(*other->retarget);
}

void VemoFilePath::set_default_preference_path(const std::string& name, uint32_t new_creator, uint32_t new_type) {
    creator = new_creator;
    type = new_type;
    retarget->has_resource_spec = false;
    std::string folder;
    const int e = vrf_linux_preferences_folder(folder);
    if (e) VEMO_RAISE_CODE(vrx_Err_OSError, e);
    retarget->spec = VemoLnxFileSpec{folder, VemoLnxFileSpec::confined_name(name)};
}

bool VemoFilePath::ask_user(VemoWindow*, VemoAskUserFilters& filters, bool save, const std::string& title,
                            const std::string&, const std::string& default_name) {
    VemoFileDialogRequest request;
    request.save = save;
    request.title = title;
    request.folder = retarget->spec.folder;
    if (save) {
        request.default_name = default_name;
        request.creator = creator;
        request.type = type;
    } else {
        for (const VemoAskUserFilter& f : filters.entries) {
            request.types.push_back(f.type);
            request.type_names.push_back(f.description);
        }
    }
    std::string chosen;
    if (!vrf_linux_run_file_dialog(request, chosen)) return false;
    std::string current;
    if (chosen[0] != '/' && vrf_linux_current_folder(current) != 0) return false;
    retarget->spec = VemoLnxFileSpec::from_path(chosen, current);
    retarget->has_resource_spec = false;
    retarget->resource_spec = VemoLnxFileSpec();
    return true;
}

void VemoFilePath::get_filename(std::string& name) const {
    name = retarget->spec.name;
}

std::string VemoFilePath::host_path() const {
    return retarget->spec.names_file() ? retarget->spec.full_path() : std::string();
}
