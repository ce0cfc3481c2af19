// VemoLnxRtgApplication: the platform half of the application. It does the desktop start-up the
// hints ask for: with 1 or 2 it empties the event queue and shows the arrow cursor; with 2 it
// also installs the Apple-event handlers, queues the launch's open request and turns SIGINT and
// SIGTERM into quit requests until it dies.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "Application/VemoApplication.h"
#include "Core/VemoRetarget.h"
#include "OS/Linux/Application/VemoAEDesc.h"

class VemoAppleEvent;

class VemoLnxRtgApplication : public VemoRetarget {
public:
    VemoLnxRtgApplication(VemoApplication* owner, vrx_InitAppHints hints);
    // Deletes the Apple-event object and puts the previous signal handlers back.
    ~VemoLnxRtgApplication() override;

    // The program's arguments after its name, from /proc/self/cmdline.
    static std::vector<std::string> launch_arguments();
    // The launch request for those arguments: open documents for the ones that name existing
    // files (options skipped, paths made absolute), else open application.
    static VemoAEDesc launch_request(const std::vector<std::string>& arguments);

    VemoAppleEvent* apple_event = nullptr;  // owned; null unless the hints are 2

private:
    void install_signal_handlers();
    void restore_signal_handlers();

    bool signals_installed_ = false;
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};
