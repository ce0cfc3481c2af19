#include "OS/Linux/Platform/VemoLnxAudioDevice.h"

#include "Core/VemoError.h"

namespace {
struct DeviceState {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALCdevice* installed_device = nullptr;
    ALCcontext* installed_context = nullptr;
    int users = 0;
};

DeviceState& state() {
    static DeviceState s;
    return s;
}
}  // namespace

void VemoLnxAudioDevice::acquire() {
    DeviceState& s = state();
    if (s.users > 0) {
        ++s.users;
        return;
    }
    if (s.installed_context != nullptr) {
        if (alcMakeContextCurrent(s.installed_context) != ALC_TRUE) VEMO_RAISE_CODE(vrx_Err_CantOpen, 0);
        s.users = 1;
        return;
    }
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) VEMO_RAISE_CODE(vrx_Err_CantOpen, 0);
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
        if (context != nullptr) alcDestroyContext(context);
        alcCloseDevice(device);
        VEMO_RAISE_CODE(vrx_Err_CantOpen, 0);
    }
    s.device = device;
    s.context = context;
    s.users = 1;
}

void VemoLnxAudioDevice::release() {
    DeviceState& s = state();
    if (s.users == 0 || --s.users > 0) return;
    alcMakeContextCurrent(nullptr);
    if (s.context != nullptr) alcDestroyContext(s.context);
    if (s.device != nullptr) alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
}

int VemoLnxAudioDevice::user_count() { return state().users; }

void VemoLnxAudioDevice::install(ALCdevice* device, ALCcontext* context) {
    DeviceState& s = state();
    if (s.users > 0) VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "The audio device is in use");
    s.installed_device = device;
    s.installed_context = context;
}

void VemoLnxAudioDevice::uninstall() { install(nullptr, nullptr); }
