// VemoFilePath: how the engine names a file, existing or not. A relative name is looked for
// beside the program, with the copy in the resources folder remembered as a fallback for
// reading; absolute names are taken as they are. Creator and type codes are accepted for the
// files created through the path; this host does not store them.
#pragma once

#include <cstdint>
#include <string>

#include "Core/VemoTypes.h"
#include "Stream/VemoAskUserFilters.h"

class VemoLnxRtgFilePath;
class VemoWindow;

inline constexpr uint32_t vrc_NullFileCode = vrf_fourcc("null");

class VemoFilePath {
public:
    VemoFilePath();
    VemoFilePath(const std::string& name, uint32_t creator, uint32_t type);
    VemoFilePath(const std::string& name, const VemoFilePath* folder_path, uint32_t creator, uint32_t type);
    VemoFilePath(const VemoFilePath& other);
    VemoFilePath& operator=(const VemoFilePath& other);
    virtual ~VemoFilePath();

    virtual void setpath(const std::string& name, uint32_t creator, uint32_t type);
    // The file of that name in the folder of the other path's file; only the name's last
    // component counts, so a name read from data cannot leave that folder.
    virtual void setpath(const std::string& name, const VemoFilePath* folder_path, uint32_t creator, uint32_t type);
    virtual void setpath(const VemoFilePath* other);
    // The file of that name in the user's preferences folder, which is created when missing.
    virtual void set_default_preference_path(const std::string& name, uint32_t creator, uint32_t type);
    // Asks the host's file dialog; false when cancelled or when the host installed none.
    virtual bool ask_user(VemoWindow* window, VemoAskUserFilters& filters, bool save, const std::string& title,
                          const std::string& second_text, const std::string& default_name);
    virtual void get_filename(std::string& name) const;

    // The designated file as a host path (empty when the path names no file).
    std::string host_path() const;

    VemoLnxRtgFilePath* retarget = nullptr;
    uint32_t creator = vrc_NullFileCode;
    uint32_t type = vrc_NullFileCode;

private:
    void init_retarget();
};
