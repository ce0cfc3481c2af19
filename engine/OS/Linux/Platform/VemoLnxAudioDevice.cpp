/*
 * Keeps the one process-wide OpenAL device and context in a shared state, counting the users of
 * each. acquire hands out the current context, retiring a lost device into a list and opening a
 * new one (or taking the installed pair); release counts down the matching current or lost entry
 * and closes it at zero. source_limit wraps its query in its own acquire and release, and install
 * is refused while any entry has users.
 */
#include "OS/Linux/Platform/VemoLnxAudioDevice.h"

#include <AL/alext.h>

#include <algorithm>
#include <vector>

#include "Core/VemoError.h"

namespace {

// One opened (or installed) device with its context and the users of that context.
struct Opened {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Marks a device and context the caller installed: close_opened makes such a context not
    // current but never destroys or closes them.
    bool installed = false;
    int users = 0;
};

// Held in a function-local static, so every call in the process shares it; the installed pair
// outlives each current device.
struct DeviceState {
    Opened current;
    // Lost devices whose channels still live: closed when their last channel goes.
    std::vector<Opened> lost;
    ALCdevice* installed_device = nullptr;
    ALCcontext* installed_context = nullptr;
};

DeviceState& state() {
    static DeviceState s;
    return s;
}

// False only when the device says it was lost; a device without the extension never is.
bool connected(ALCdevice* device) {
    if (device == nullptr || alcIsExtensionPresent(device, "ALC_EXT_disconnect") != ALC_TRUE) return true;
    ALCint yes = ALC_TRUE;
    alcGetIntegerv(device, ALC_CONNECTED, 1, &yes);
    return yes != ALC_FALSE;
}

void close_opened(const Opened& o) {
    // Done for installed contexts too, before anything is destroyed, so no destroyed context stays
    // current.
    if (alcGetCurrentContext() == o.context) alcMakeContextCurrent(nullptr);
    if (o.installed) return;
    if (o.context != nullptr) alcDestroyContext(o.context);
    if (o.device != nullptr) alcCloseDevice(o.device);
}

}  // namespace

ALCcontext* VemoLnxAudioDevice::acquire() {
    DeviceState& s = state();
    // A current entry with no users is empty, since release clears it when its count reaches zero.
    if (s.current.users > 0) {
        if (connected(s.current.device)) {
            ++s.current.users;
            return s.current.context;
        }
        // Its channels keep it until they go; the new channel gets a device that plays.
        s.lost.push_back(s.current);
        s.current = Opened{};
        alcMakeContextCurrent(nullptr);
    }
    if (s.installed_context != nullptr) {
        if (alcMakeContextCurrent(s.installed_context) != ALC_TRUE) VEMO_RAISE_CODE(vrx_Err_CantOpen, 0);
        // The installed pair becomes current with one user; its last release only makes it not
        // current.
        s.current = Opened{s.installed_device, s.installed_context, true, 1};
        return s.current.context;
    }
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) VEMO_RAISE_CODE(vrx_Err_CantOpen, 0);
    ALCcontext* context = alcCreateContext(device, nullptr);
    // Both are undone before raising, so a failed acquire counts no user and leaves current empty.
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
        if (context != nullptr) alcDestroyContext(context);
        alcCloseDevice(device);
        VEMO_RAISE_CODE(vrx_Err_CantOpen, 0);
    }
    s.current = Opened{device, context, false, 1};
    return context;
}

void VemoLnxAudioDevice::release(ALCcontext* context) {
    DeviceState& s = state();
    if (context != nullptr && context == s.current.context) {
        // The zero check keeps the count from going negative; with two users the first release
        // leaves 1 and returns, the second closes.
        if (s.current.users == 0 || --s.current.users > 0) return;
        close_opened(s.current);
        s.current = Opened{};
        return;
    }
    // A context found neither current nor lost, null included, is ignored.
    const auto lost = std::find_if(s.lost.begin(), s.lost.end(), [&](const Opened& o) { return o.context == context; });
    if (lost == s.lost.end() || --lost->users > 0) return;
    close_opened(*lost);
    s.lost.erase(lost);
}

int VemoLnxAudioDevice::user_count() {
    const DeviceState& s = state();
    int users = s.current.users;
    for (const Opened& o : s.lost) users += o.users;
    return users;
}

int VemoLnxAudioDevice::current_user_count() { return state().current.users; }

bool VemoLnxAudioDevice::is_current(ALCcontext* context) {
    return context != nullptr && context == state().current.context;
}

bool VemoLnxAudioDevice::playable(ALCcontext* context) {
    return context != nullptr && context == alcGetCurrentContext() && connected(alcGetContextsDevice(context));
}

int32_t VemoLnxAudioDevice::source_limit() {
    ALCcontext* const context = acquire();
    ALCdevice* const device = alcGetContextsDevice(context);
    ALCint mono = 0, stereo = 0;
    // Clears any earlier error so that the check below sees only these two queries.
    alcGetError(device);
    alcGetIntegerv(device, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(device, ALC_STEREO_SOURCES, 1, &stereo);
    // Mono 255 and stereo 1 give 256; both 0, a negative count or an error give -1.
    const bool known = alcGetError(device) == ALC_NO_ERROR && mono >= 0 && stereo >= 0 && mono + stereo > 0;
    release(context);
    return known ? int32_t(mono) + int32_t(stereo) : -1;
}

void VemoLnxAudioDevice::install(ALCdevice* device, ALCcontext* context) {
    DeviceState& s = state();
    // The count includes lost devices, so their remaining channels also block an install.
    if (user_count() > 0) VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "The audio device is in use");
    s.installed_device = device;
    s.installed_context = context;
}

void VemoLnxAudioDevice::uninstall() { install(nullptr, nullptr); }
