#include "OS/Linux/Platform/VemoLnxFileDialog.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Core/VemoStringTools.h"
#include "OS/Linux/Platform/VemoLnxChooserProgram.h"
#include "OS/Linux/Platform/VemoLnxPortalChooser.h"

namespace {

vrx_FileDialogCallback& installed_dialog() {
    static vrx_FileDialogCallback callback;
    return callback;
}

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != 0) return true;
    }
    return false;
}

// Tells once per process why no dialog appears, so a user of a program without one knows.
void say_once(const char* why) {
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr, "Vemorix: no file dialog can be shown (%s); the dialog counts as cancelled.\n", why);
}

std::string code_text(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

}  // namespace

void vrf_linux_set_file_dialog(vrx_FileDialogCallback callback) { installed_dialog() = std::move(callback); }

bool vrf_linux_run_file_dialog(const VemoFileDialogRequest& request, std::string& chosen_path) {
    // A copy, so that a callback that installs another dialog does not destroy itself.
    const vrx_FileDialogCallback callback = installed_dialog();
    std::string chosen;
    if (callback) {
        if (!callback(request, chosen) || chosen.empty()) return false;
        // The host's dialog may answer a path relative to the current folder; the rest is
        // checked as a chooser's answer is, so that no answer designates another file.
        if (const char* refusal = vrf_linux_dialog_name_refusal(chosen)) {
            vrf_linux_dialog_say_refused("the program's own dialog", refusal);
            return false;
        }
    } else {
        if (!has_display()) {
            say_once("no display");
            return false;
        }
        using Answer = VemoFileDialogAnswer;
        Answer answer = VemoLnxPortalChooser::run(request, chosen);
        if (answer == Answer::unavailable) answer = VemoLnxChooserProgram::run(request, chosen);
        if (answer == Answer::unavailable) {
            say_once(
                "no desktop portal answers on the session bus, and neither zenity nor kdialog is installed");
            return false;
        }
        if (answer != Answer::chosen || chosen.empty()) return false;
    }
    chosen_path = std::move(chosen);
    return true;
}

std::vector<VemoFileDialogFilter> vrf_linux_dialog_filters(const VemoFileDialogRequest& request) {
    struct Known {
        const char* code;
        const char* name;
        std::vector<std::string> patterns;
    };
    static const Known known[] = {
        {"TEXT", "Text", {"*.txt"}},
        {"PNGf", "PNG image", {"*.png"}},
        {"GIFf", "GIF image", {"*.gif"}},
        {"JPEG", "JPEG image", {"*.jpg", "*.jpeg"}},
        {"BMPf", "BMP image", {"*.bmp"}},
        {"TIFF", "TIFF image", {"*.tif", "*.tiff"}},
        {"PICT", "PICT image", {"*.pict", "*.pct"}},
        {"MooV", "QuickTime movie", {"*.mov"}},
        {"WAVE", "Wave sound", {"*.wav"}},
        {"AIFF", "AIFF sound", {"*.aif", "*.aiff"}},
    };
    std::vector<VemoFileDialogFilter> filters;
    for (size_t i = 0; i < request.types.size(); ++i) {
        const uint32_t type = request.types[i];
        const std::string code = code_text(type);
        VemoFileDialogFilter filter;
        filter.name =
            i < request.type_names.size() && !request.type_names[i].empty() ? request.type_names[i] : code;
        for (const Known& k : known) {
            if (code == k.code) {
                if (i >= request.type_names.size() || request.type_names[i].empty()) filter.name = k.name;
                filter.patterns = k.patterns;
            }
        }
        if (filter.patterns.empty()) filter.patterns.push_back("*");
        filters.push_back(std::move(filter));
    }
    return filters;
}

std::string vrf_linux_dialog_text(const std::string& latin1) {
    // The bus and the chooser programs take C strings: the text ends at a zero byte.
    return VemoStringTools::latin1_to_utf8(std::string_view(latin1).substr(0, latin1.find('\0')));
}

bool vrf_linux_dialog_has_folder(const VemoFileDialogRequest& request) {
    return !request.folder.empty() && request.folder.find('\0') == std::string::npos;
}

const char* vrf_linux_dialog_path_refusal(const std::string& path) {
    if (path.empty()) return "an empty answer";
    if (path[0] != '/') return "a relative path";
    return vrf_linux_dialog_name_refusal(path);
}

const char* vrf_linux_dialog_name_refusal(const std::string& path) {
    if (path.empty()) return "an empty answer";
    if (path.find('\0') != std::string::npos) return "a path with a zero byte";
    if (path.size() >= PATH_MAX) return "a path longer than PATH_MAX";
    if (path.back() == '/') return "a folder's path, not a file's";
    // A longer name would be cut to one that designates another file, which a save replaces.
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    if (name == "." || name == "..") return "a folder's path, not a file's";
    if (name.size() > NAME_MAX) return "a file name longer than NAME_MAX";
    return nullptr;
}

void vrf_linux_dialog_say_refused(const std::string& chooser, const char* refusal) {
    std::fprintf(stderr, "Vemorix: %s answered %s; the dialog counts as cancelled.\n", chooser.c_str(), refusal);
}
