#include "OS/Linux/Platform/VemoLnxFileDialog.h"

namespace {

vrx_FileDialogCallback& installed_dialog() {
    static vrx_FileDialogCallback callback;
    return callback;
}

}  // namespace

void vrf_linux_set_file_dialog(vrx_FileDialogCallback callback) {
    installed_dialog() = std::move(callback);
}

bool vrf_linux_run_file_dialog(const VemoFileDialogRequest& request, std::string& chosen_path) {
    // A copy, so that a callback that installs another dialog does not destroy itself.
    const vrx_FileDialogCallback callback = installed_dialog();
    if (!callback) return false;
    std::string chosen;
    if (!callback(request, chosen) || chosen.empty()) return false;
    chosen_path = std::move(chosen);
    return true;
}
