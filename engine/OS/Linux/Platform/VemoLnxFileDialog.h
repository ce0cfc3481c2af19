// The engine's file dialogs: the host program may install a callback that asks the user for a
// file (Zarvo installs Qt's dialogs). Without one, the desktop's own chooser is asked: the XDG
// desktop portal over the session D-Bus where one answers, else zenity or kdialog where
// installed. With none of them, or without a display, every dialog is cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VemoFileDialogRequest {
    bool save = false;                    // a save dialog, else an open dialog for one file
    std::string title;                    // the dialog window's title
    std::string default_name;             // the name a save dialog proposes
    std::string folder;                   // where the dialog starts; empty for its own choice
    std::vector<uint32_t> types;          // open: only files of these four-character types; empty: any
    std::vector<std::string> type_names;  // what to call each of types (empty: the code itself)
    uint32_t creator = 0;                 // save: the codes of the file to be written
    uint32_t type = 0;
};

// What a desktop chooser answered: a file, cancelled, or that it cannot be shown here.
enum class VemoFileDialogAnswer { chosen, cancelled, unavailable };

// One filter of a desktop chooser: a name and the file-name patterns it lets through.
struct VemoFileDialogFilter {
    std::string name;
    std::vector<std::string> patterns;  // "*.png"
};

// Answers true and the chosen file's path, or false when the user cancelled.
using vrx_FileDialogCallback = std::function<bool(const VemoFileDialogRequest&, std::string& chosen_path)>;

// Installs the host's dialog; an empty callback removes it (the desktop's chooser is asked).
void vrf_linux_set_file_dialog(vrx_FileDialogCallback callback);

// Runs the installed dialog, else the desktop's chooser; false ("cancelled") when no file was
// chosen or no chooser could be shown.
bool vrf_linux_run_file_dialog(const VemoFileDialogRequest& request, std::string& chosen_path);

// The filters of an open dialog's types: file types are not stored on this platform, so each
// type stands for the name patterns of its usual extensions ("*" for a type without one).
std::vector<VemoFileDialogFilter> vrf_linux_dialog_filters(const VemoFileDialogRequest& request);
