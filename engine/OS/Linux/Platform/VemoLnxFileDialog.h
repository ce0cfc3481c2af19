// The engine shows no dialogs of its own: the host program installs a callback that asks
// the user for a file (Zarvo installs Qt's dialogs). Without one, every dialog is cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VemoFileDialogRequest {
    bool save = false;                  // a save dialog, else an open dialog for one file
    std::string title;                  // the dialog window's title
    std::string default_name;           // the name a save dialog proposes
    std::vector<uint32_t> types;        // open: only files of these four-character types; empty: any
    uint32_t creator = 0;               // save: the codes of the file to be written
    uint32_t type = 0;
};

// Answers true and the chosen file's path, or false when the user cancelled.
using vrx_FileDialogCallback = std::function<bool(const VemoFileDialogRequest&, std::string& chosen_path)>;

// Installs the host's dialog; an empty callback removes it.
void vrf_linux_set_file_dialog(vrx_FileDialogCallback callback);

// Runs the installed dialog; false ("cancelled") when none is installed or no file was chosen.
bool vrf_linux_run_file_dialog(const VemoFileDialogRequest& request, std::string& chosen_path);
