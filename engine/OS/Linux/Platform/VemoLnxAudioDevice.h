// VemoLnxAudioDevice: the process's one OpenAL device and context, opened when the first sound
// channel asks for it and closed when the last one lets go. Tests install a loopback device in
// its place and render exact sample counts from it.
#pragma once

#include <AL/alc.h>

class VemoLnxAudioDevice {
public:
    // One more user of the device; the first opens the default device and makes a context
    // current on it. No device: error 2 with result code 0.
    static void acquire();
    // One user fewer; the last closes what acquire opened (never an installed device).
    static void release();
    static int user_count();

    // Plays through the given device and context instead of the default device, from the next
    // acquire on; the caller keeps them and destroys them after uninstall(). Both raise 45 while
    // a user holds the device.
    static void install(ALCdevice* device, ALCcontext* context);
    static void uninstall();
};
