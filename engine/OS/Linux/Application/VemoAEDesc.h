// VemoAEDesc: one high-level request as it reaches the Apple-event handlers: its event class,
// its event id and, for open and print requests, the files it names (host paths as bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/VemoTypes.h"

inline constexpr uint32_t vrc_AECoreSuite = vrf_fourcc("aevt");
inline constexpr uint32_t vrc_AEOpenApplication = vrf_fourcc("oapp");
inline constexpr uint32_t vrc_AEOpenDocuments = vrf_fourcc("odoc");
inline constexpr uint32_t vrc_AEQuitApplication = vrf_fourcc("quit");
inline constexpr uint32_t vrc_AEPrintDocuments = vrf_fourcc("pdoc");

struct VemoAEDesc {
    uint32_t event_class = 0;
    uint32_t event_id = 0;
    std::vector<std::string> paths;  // in the request's order
};
