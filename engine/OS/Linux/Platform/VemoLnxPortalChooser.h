// VemoLnxPortalChooser: the desktop's file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser) on the session D-Bus named by DBUS_SESSION_BUS_ADDRESS.
#pragma once

#include <string>
#include <vector>

#include "OS/Linux/Platform/VemoLnxFileDialog.h"

class VemoLnxPortalChooser {
public:
    // Asks the portal and waits for the user's answer; unavailable when there is no session
    // bus or no portal answers the call.
    static VemoFileDialogAnswer run(const VemoFileDialogRequest& request, std::string& chosen_path);
    // The chosen file of a Response's "uris": the path of its one URI. False, with what the answer
    // is instead, when the list does not hold exactly one URI or that URI is not the absolute path
    // of a local file (vrf_linux_dialog_path_refusal). The path is the URI's bytes: a host path,
    // which need not be UTF-8.
    static bool path_of_uris(const std::vector<std::string>& uris, std::string& path, const char*& refusal);
    // The local path of a "file://" URI, percent escapes decoded; empty for any other URI and for
    // one whose escapes would put a "/" or a zero byte inside a name.
    static std::string path_of_uri(const std::string& uri);
};
