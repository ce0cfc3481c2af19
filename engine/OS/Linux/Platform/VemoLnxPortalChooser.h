// VemoLnxPortalChooser: the desktop's file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser) on the session D-Bus named by DBUS_SESSION_BUS_ADDRESS.
#pragma once

#include <string>

#include "OS/Linux/Platform/VemoLnxFileDialog.h"

class VemoLnxPortalChooser {
public:
    // Asks the portal and waits for the user's answer; unavailable when there is no session
    // bus or no portal answers the call.
    static VemoFileDialogAnswer run(const VemoFileDialogRequest& request, std::string& chosen_path);
    // The local path of a "file://" URI, percent escapes decoded; empty for any other URI.
    static std::string path_of_uri(const std::string& uri);
};
