// VemoAppleEvent: the handlers of the four core requests (open application, open documents,
// quit, print documents), turned into messages to the main supervisor. One object is installed
// at a time; programs derive from it to handle the requests their own way.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"
#include "OS/Linux/Application/VemoAEDesc.h"

class VemoAppleEvent {
public:
    using Handler = VemoLong (*)(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);
    struct HandlerEntry {
        uint32_t event_class;
        uint32_t event_id;
        Handler handler;
    };
    static const HandlerEntry handlers_to_install[4];

    // Takes the place of the installed object (deleting it) and lets dropped files arrive.
    VemoAppleEvent();
    virtual ~VemoAppleEvent();
    VemoAppleEvent(const VemoAppleEvent&) = delete;
    VemoAppleEvent& operator=(const VemoAppleEvent&) = delete;

    // Each answers the system's result code; the base's answer 0.
    virtual VemoLong ae_openapplication(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);
    // Sends vrsg_OpenFiles with the files, which exist only during the call.
    virtual VemoLong ae_opendocument(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);
    virtual VemoLong ae_print(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);
    // Sends vrsg_Quit when there is a main supervisor.
    virtual VemoLong ae_quit(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);

    // Each calls the installed object's handler and answers 0 whatever it answered.
    static VemoLong AEOpenHandler(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);
    static VemoLong AEOpenDocHandler(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);
    static VemoLong AEQuitHandler(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);
    static VemoLong AEPrintHandler(const VemoAEDesc* event, VemoAEDesc* reply, VemoLong refcon);

    // Hands a request to the handler installed for its class and id; false when none is.
    static bool process(const VemoAEDesc& event);

    static inline VemoAppleEvent* globalptr = nullptr;
};
