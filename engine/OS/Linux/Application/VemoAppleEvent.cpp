/*
 * Routes each core request to the one installed object. process finds the table entry matching the
 * request's class and id and calls its static handler, which forwards to the virtual method of the
 * object in globalptr. The constructor replaces the installed object, and the destructor
 * uninstalls only the object that is still installed. Opening documents turns the request's paths
 * into file path objects and sends them to the main supervisor as one vrsg_OpenFiles message.
 */
#include "OS/Linux/Application/VemoAppleEvent.h"

#include <memory>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "OS/Linux/Platform/VemoLnxEventSource.h"
#include "Stream/VemoFilePath.h"

const VemoAppleEvent::HandlerEntry VemoAppleEvent::handlers_to_install[4] = {
    {vrc_AECoreSuite, vrc_AEOpenApplication, &VemoAppleEvent::AEOpenHandler},
    {vrc_AECoreSuite, vrc_AEOpenDocuments, &VemoAppleEvent::AEOpenDocHandler},
    {vrc_AECoreSuite, vrc_AEQuitApplication, &VemoAppleEvent::AEQuitHandler},
    {vrc_AECoreSuite, vrc_AEPrintDocuments, &VemoAppleEvent::AEPrintHandler},
};

VemoAppleEvent::VemoAppleEvent() {
    if (globalptr == this) return;
    // The previous object's destructor removes its handlers and clears globalptr.
    delete globalptr;
    globalptr = nullptr;
    // The deleted object's destructor turned drops off, so they are turned back on before this
    // object is installed.
    VemoLnxEventSource::installed().enable_drops(true);
    globalptr = this;
}

VemoAppleEvent::~VemoAppleEvent() {
    // An object that is no longer installed leaves the pointer and the drop setting of the
    // installed one alone.
    if (globalptr != this) return;
    globalptr = nullptr;
    VemoLnxEventSource::installed().enable_drops(false);
}

VemoLong VemoAppleEvent::ae_openapplication(const VemoAEDesc*, VemoAEDesc*, VemoLong) { return 0; }

VemoLong VemoAppleEvent::ae_opendocument(const VemoAEDesc* event, VemoAEDesc*, VemoLong) {
    if (event == nullptr) return 0;
    // The unique pointers free every file path on return or when something throws. Example: paths
    // a, b, c where b cannot be named: only a is sent.
    std::vector<std::unique_ptr<VemoFilePath>> owned;
    owned.reserve(event->paths.size());
    for (const std::string& path : event->paths) {
        try {
            owned.push_back(std::make_unique<VemoFilePath>(path, vrc_NullFileCode, vrc_NullFileCode));
        } catch (const VemoError&) {
            break;  // the files before the one that cannot be named still open
        }
    }
    // With no nameable file or no supervisor, nothing is sent and the answer is still 0.
    if (owned.empty() || VemoSupervisor::main_supervisor == nullptr) return 0;
    // The message carries raw pointers into `owned`, so receivers must not keep them past the
    // call.
    std::vector<VemoFilePath*> paths;
    paths.reserve(owned.size());
    for (const auto& path : owned) paths.push_back(path.get());
    // The paths go when `owned` does, also when a receiver raises.
    VemoSupervisor::main_supervisor->listen_to_message(vrsg_OpenFiles, &paths);
    return 0;
}

VemoLong VemoAppleEvent::ae_print(const VemoAEDesc*, VemoAEDesc*, VemoLong) { return 0; }

VemoLong VemoAppleEvent::ae_quit(const VemoAEDesc*, VemoAEDesc*, VemoLong) {
    if (VemoSupervisor::main_supervisor != nullptr)
        VemoSupervisor::main_supervisor->listen_to_message(vrsg_Quit, nullptr);
    return 0;
}

VemoLong VemoAppleEvent::AEOpenHandler(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon) {
    // The method's answer is dropped, and a request arriving with no installed object does
    // nothing.
    if (globalptr != nullptr) globalptr->ae_openapplication(event, reply, refcon);
    return 0;
}

VemoLong VemoAppleEvent::AEOpenDocHandler(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon) {
    if (globalptr != nullptr) globalptr->ae_opendocument(event, reply, refcon);
    return 0;
}

VemoLong VemoAppleEvent::AEQuitHandler(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon) {
    if (globalptr != nullptr) globalptr->ae_quit(event, reply, refcon);
    return 0;
}

VemoLong VemoAppleEvent::AEPrintHandler(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon) {
    if (globalptr != nullptr) globalptr->ae_print(event, reply, refcon);
    return 0;
}

// The first table entry matching both class and id wins. The reply is a local that is thrown away,
// and refcon is always 0. The answer is true once a handler ran, whatever it did.
bool VemoAppleEvent::process(const VemoAEDesc& event) {
    if (globalptr == nullptr) return false;
    for (const HandlerEntry& entry : handlers_to_install) {
        if (entry.event_class != event.event_class || entry.event_id != event.event_id) continue;
        VemoAEDesc reply;
        entry.handler(&event, &reply, 0);
        return true;
    }
    return false;
}
