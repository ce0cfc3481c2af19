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
    std::string title;                    // the dialog window's title (engine text, ISO-8859-1)
    std::string default_name;             // the name a save dialog proposes (engine text, ISO-8859-1)
    std::string folder;                   // where the dialog starts, a host path; empty for its own choice
    std::vector<uint32_t> types;          // open: only files of these four-character types; empty: any
    std::vector<std::string> type_names;  // what to call each of types, engine text (empty: the code itself)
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
// chosen or no chooser could be shown. An answer that would designate another file than the one
// it names (vrf_linux_dialog_name_refusal, the chooser's vrf_linux_dialog_path_refusal) is told
// on standard error and counts as cancelled.
bool vrf_linux_run_file_dialog(const VemoFileDialogRequest& request, std::string& chosen_path);

// The filters of an open dialog's types: file types are not stored on this platform, so each
// type stands for the name patterns of its usual extensions ("*" for a type without one).
std::vector<VemoFileDialogFilter> vrf_linux_dialog_filters(const VemoFileDialogRequest& request);

// Engine text (ISO-8859-1) as the UTF-8 that the desktop's choosers take, up to its first zero
// byte: the session bus takes no other text (libdbus aborts the program on it), and zenity and
// kdialog read their arguments as UTF-8.
std::string vrf_linux_dialog_text(const std::string& latin1);

// Whether the request's folder can be shown: a host path, which holds no zero byte.
bool vrf_linux_dialog_has_folder(const VemoFileDialogRequest& request);

// Why a chooser's answer cannot be taken as the chosen file: nullptr when it is one absolute path
// that names a file (not empty, beginning with "/", without a zero byte, shorter than PATH_MAX,
// not ending in "/", "/." or "/..", its last name no longer than NAME_MAX), else what it is
// instead, for the message that tells the user.
const char* vrf_linux_dialog_path_refusal(const std::string& path);

// The same for a path that may be relative (the host's own dialog answers one against the
// current folder): every check but that of the leading "/".
const char* vrf_linux_dialog_name_refusal(const std::string& path);

// Tells on standard error that the chooser's answer was not taken and why: "<chooser> answered
// <refusal>"; the dialog then counts as cancelled.
void vrf_linux_dialog_say_refused(const std::string& chooser, const char* refusal);
