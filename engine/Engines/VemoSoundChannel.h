// VemoSoundChannel: one channel of a sound engine. It plays one sound at a time, may loop it,
// keeps a queue of sounds to play next and times the playing sound. As a periodical it gets the
// main loop's time slices, in which a platform channel starts the next queued sound. The
// portable channel plays nothing.
#pragma once

#include <list>

#include "Core/VemoPeriodical.h"
#include "Core/VemoTimeCounter.h"
#include "Core/VemoTypes.h"
#include "Engines/VemoQueuedSound.h"

class VemoSound;
class VemoSoundEngine;

class VemoSoundChannel : public VemoPeriodical {
public:
    VemoSoundChannel();
    ~VemoSoundChannel() override;

    void spend_time() override;

    // Starts the sound, or queues it (queue true) when the channel is busy; false when it did
    // neither. The portable channel plays nothing and answers false.
    virtual bool play(VemoSound* sound, bool queue, bool loop);
    virtual void stop();
    // Stops the channel, then removes the sound's entries from the queue (all entries for null).
    virtual void flush(VemoSound* sound);
    // Position and length in milliseconds of the playing sound; both 0 once it has ended.
    virtual void get_playing_sound_info(VemoULong& position, VemoULong& length);
    // The playing sound until its duration has passed by the channel's clock, else null.
    virtual VemoSound* get_playing_sound();
    virtual void set_volume(int16_t volume);
    virtual void set_frequency(VemoULong frequency);
    // The sound is going away: its queue entries go, and the channel stops if it plays it.
    // Unlike flush, a channel busy with another sound plays on.
    virtual void forget_sound(VemoSound* sound);

    std::list<VemoQueuedSound> queue;    // first to play first
    VemoSound* playing_sound = nullptr;  // started last; not owned
    VemoULong playing_length = 0;        // milliseconds; 0 when nothing is known to play
    VemoTimeCounter clock;               // runs from the start of the playing sound
    bool looping = false;
    VemoULong frequency = 0;            // hertz replacing the sounds' own rates; 0 keeps them
    int16_t volume = 255;               // 0 silent to 255 full
    VemoSoundEngine* engine = nullptr;  // the engine the channel belongs to, if any

protected:
    // A platform channel calls this before it starts or queues a sound, so that the engine
    // learns to take the sound out of its channels when the sound dies.
    void hold_sound(VemoSound* sound);
};
