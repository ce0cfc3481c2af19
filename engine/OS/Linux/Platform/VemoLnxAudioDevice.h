// VemoLnxAudioDevice: the process's one OpenAL device and context, opened when the first sound
// channel asks for it and closed when the last one lets go. A device that OpenAL reports lost
// (ALC_EXT_disconnect: unplugged, its server gone) stays with the channels made on it, which
// can play no more, and the next channel opens the default device anew. Tests install a
// loopback device in its place and render exact sample counts from it.
#pragma once

#include <AL/alc.h>

#include <cstdint>

class VemoLnxAudioDevice {
public:
    // One more user of the device; the first opens the default device and makes a context
    // current on it, and so does the first after the device was lost. The context the user's
    // sources live in. No device: error 2 with result code 0.
    static ALCcontext* acquire();
    // One user fewer of the context acquire gave; the last closes what acquire opened (never an
    // installed device).
    static void release(ALCcontext* context);
    // The users of every context, the current one and those of lost devices.
    static int user_count();
    // The users of the current context, the one new channels are made in (none of a lost device).
    static int current_user_count();
    // Whether the context is the current one.
    static bool is_current(ALCcontext* context);
    // Whether sources of the context can play: it is the current context and its device has not
    // been lost.
    static bool playable(ALCcontext* context);
    // How many sources a context on the current device may have at once (the device opened for
    // the question when no channel holds it); -1 when it cannot tell.
    static int32_t source_limit();

    // Plays through the given device and context instead of the default device, from the next
    // acquire on; the caller keeps them and destroys them after uninstall(). Both raise 45 while
    // a user holds the device.
    static void install(ALCdevice* device, ALCcontext* context);
    static void uninstall();
};
