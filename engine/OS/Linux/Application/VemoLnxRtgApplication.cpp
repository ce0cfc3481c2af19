/*
 * Sets up the process side of the application from the start-up hints: it empties the event queue
 * and shows the arrow cursor. For Apple-event hints it also queues an open request built from the
 * command line and turns SIGINT and SIGTERM into quit requests. The destructor puts the old
 * handlers back. launch_arguments reads the arguments and launch_request turns them into that
 * request.
 */
#include "OS/Linux/Application/VemoLnxRtgApplication.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "Core/VemoError.h"
#include "OS/Linux/Application/VemoAppleEvent.h"
#include "OS/Linux/Core/VemoMouseCursor.h"
#include "OS/Linux/Platform/VemoLnxEventSource.h"

namespace {

void quit_on_signal(int) { VemoLnxEventSource::request_quit_from_signal(); }

}  // namespace

VemoLnxRtgApplication::VemoLnxRtgApplication(VemoApplication*, vrx_InitAppHints hints)
    : VemoRetarget(vrx_Rtg_Application) {
    if (hints == vrx_InitNothing) return;
    VemoLnxEventSource& source = VemoLnxEventSource::installed();
    source.flush_events();
    VemoMouseCursor::set_shape(vrx_CursorArrow);
    VemoMouseCursor::force_show();
    if (hints != vrx_InitAppleEvents) return;
    // Allocated without throwing, so a failure raises the engine's out-of-memory error instead.
    apple_event = new (std::nothrow) VemoAppleEvent;
    if (apple_event == nullptr) VEMO_RAISE_CODE(vrx_Err_OutOfMemory, 0);
    try {
        source.post_request(launch_request(launch_arguments()));
        install_signal_handlers();
    } catch (...) {
        delete apple_event;
        throw;
    }
}

VemoLnxRtgApplication::~VemoLnxRtgApplication() {
    restore_signal_handlers();
    delete apple_event;
}

std::vector<std::string> VemoLnxRtgApplication::launch_arguments() {
    std::vector<std::string> arguments;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return arguments;
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        // The file holds NUL-terminated arguments, so "app\0a.txt\0" yields only "a.txt": the
        // first is the program name and the trailing NUL ends the loop.
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (!first) arguments.push_back(all.substr(start, end - start));
        first = false;
        start = end + 1;
    }
    return arguments;
}

VemoAEDesc VemoLnxRtgApplication::launch_request(const std::vector<std::string>& arguments) {
    VemoAEDesc request;
    request.event_class = vrc_AECoreSuite;
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] == '-') continue;
        std::error_code error;
        const std::filesystem::path path(argument);
        // The error_code overloads keep unreadable paths from throwing; such paths are skipped
        // like missing ones.
        if (!std::filesystem::exists(path, error) || std::filesystem::is_directory(path, error)) continue;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        // If absolute fails, the argument is kept as typed.
        request.paths.push_back(error ? argument : absolute.lexically_normal().string());
    }
    request.event_id = request.paths.empty() ? vrc_AEOpenApplication : vrc_AEOpenDocuments;
    return request;
}

void VemoLnxRtgApplication::install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = quit_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, &old_int_) != 0) VEMO_RAISE_CODE(vrx_Err_OSError, errno);
    // If SIGTERM fails, SIGINT's old handler goes back so neither stays half installed; errno is
    // saved first because that call may change it.
    if (sigaction(SIGTERM, &action, &old_term_) != 0) {
        const int error = errno;
        sigaction(SIGINT, &old_int_, nullptr);
        VEMO_RAISE_CODE(vrx_Err_OSError, error);
    }
    signals_installed_ = true;
}

void VemoLnxRtgApplication::restore_signal_handlers() {
    if (!signals_installed_) return;
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    signals_installed_ = false;
}
