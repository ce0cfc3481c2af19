// VemoLnxDisplayKey: names one display of the desktop, by SDL's index and the display's name.
#pragma once

#include <cstdint>
#include <string>

struct VemoLnxDisplayKey {
    int32_t index = -1;
    std::string name;

    friend bool operator==(const VemoLnxDisplayKey&, const VemoLnxDisplayKey&) = default;
};
