#include "OS/Linux/Sound/VemoLnxSoundChannel.h"

#include <AL/alc.h>

#include <algorithm>
#include <cmath>

#include "Core/VemoError.h"
#include "Engines/VemoSound.h"
#include "OS/Linux/Platform/VemoLnxAudioDevice.h"
#include "OS/Linux/Sound/VemoLnxRtgSound.h"

namespace {
// Raises 15 with OpenAL's error when the calls since the last check failed.
void check_al() {
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) VEMO_RAISE_CODE(vrx_Err_OSError, error);
}

// The buffer format of a sound's samples; 15 when OpenAL has none for its channel count.
ALenum buffer_format(const VemoLnxRtgSound& half) {
    const bool wide = half.bits_per_sample == 16;
    switch (half.channel_count) {
        case 1:
            return wide ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8;
        case 2:
            return wide ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8;
        default:
            break;
    }
    const char* name = nullptr;
    switch (half.channel_count) {
        case 4:
            name = wide ? "AL_FORMAT_QUAD16" : "AL_FORMAT_QUAD8";
            break;
        case 6:
            name = wide ? "AL_FORMAT_51CHN16" : "AL_FORMAT_51CHN8";
            break;
        case 7:
            name = wide ? "AL_FORMAT_61CHN16" : "AL_FORMAT_61CHN8";
            break;
        case 8:
            name = wide ? "AL_FORMAT_71CHN16" : "AL_FORMAT_71CHN8";
            break;
        default:
            break;
    }
    const ALenum format =
        (name != nullptr && alIsExtensionPresent("AL_EXT_MCFORMATS")) ? alGetEnumValue(name) : 0;
    if (format == 0 || format == -1) VEMO_RAISE_CODE(vrx_Err_OSError, AL_INVALID_ENUM);
    return format;
}
}  // namespace

VemoLnxSoundChannel::VemoLnxSoundChannel() {
    context = VemoLnxAudioDevice::acquire();
    try {
        // A device out of sources (or of memory for them) has no channel to give.
        alGetError();
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) {
            source = 0;
            VEMO_RAISE_CODE(vrx_Err_CantOpen, 0);
        }
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            buffer = 0;
            VEMO_RAISE_CODE(vrx_Err_CantOpen, 0);
        }
        // The channel's sound is not placed in space: it plays as recorded.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        check_al();
    } catch (...) {
        if (source != 0) alDeleteSources(1, &source);
        if (buffer != 0) alDeleteBuffers(1, &buffer);
        alGetError();
        VemoLnxAudioDevice::release(context);
        throw;
    }
}

VemoLnxSoundChannel::~VemoLnxSoundChannel() {
    try {
        stop();
    } catch (const VemoError&) {
    }
    // The names belong to the channel's context; another one current now may use them too. A
    // lost device's context takes its sources with it when it closes.
    if (alcGetCurrentContext() == context) {
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
        alGetError();
    }
    VemoLnxAudioDevice::release(context);
}

bool VemoLnxSoundChannel::in_own_context() const {
    return alcGetCurrentContext() == context;
}

bool VemoLnxSoundChannel::is_busy() {
    // A lost device plays nothing; its stopped sources say so too, while it is current.
    if (!in_own_context()) return false;
    alGetError();
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    check_al();
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool VemoLnxSoundChannel::play(VemoSound* sound, bool queue, bool loop) {
    if (sound == nullptr || !sound->has_samples()) return false;
    // A sound OpenAL cannot play is refused here, not queued to fail in every later pass.
    buffer_format(*static_cast<VemoLnxRtgSound*>(sound->retarget));
    // Nor is a sound reported started, or queued to be used up unheard, on a lost device.
    if (!VemoLnxAudioDevice::playable(context)) VEMO_RAISE_CODE(vrx_Err_OSError, ALC_INVALID_DEVICE);
    if (is_busy()) {
        if (!queue) return false;
        hold_sound(sound);
        this->queue.push_back({sound, loop});
        return true;
    }
    hold_sound(sound);
    start(sound, loop);
    return true;
}

void VemoLnxSoundChannel::start(VemoSound* sound, bool loop) {
    auto& half = *static_cast<VemoLnxRtgSound*>(sound->retarget);
    const ALenum format = buffer_format(half);
    set_volume(volume);
    const VemoULong start_rate = frequency != 0 ? frequency : half.native_rate_hz;
    half.rate_field = uint64_t(start_rate) << 16;
    playing_sound = sound;

    // OpenAL takes whole frames only.
    const VemoULong frame_bytes = half.channel_count * (half.bits_per_sample / 8);
    const VemoULong size = half.data_size - half.data_size % frame_bytes;
    alGetError();
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alBufferData(buffer, format, half.samples.get(), ALsizei(size), ALsizei(half.native_rate_hz));
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcef(source, AL_PITCH, float(double(start_rate) / double(half.native_rate_hz)));
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(source);
    check_al();

    base_rate = float(start_rate);
    rate_multiplier = 0x10000;
    playing_native_rate = half.native_rate_hz;
    looping = loop;
    playing_length = vrf_saturate_cast<VemoULong>(sound->duration * 1000.0f + 0.5f);
    clock.stop();
    clock.restart();
}

void VemoLnxSoundChannel::spend_time() {
    if (looping || queue.empty() || is_busy()) return;
    // The queue waits, unheard sounds are not used up, on a device that cannot play.
    if (!VemoLnxAudioDevice::playable(context)) return;
    const VemoQueuedSound next = queue.front();
    if (next.sound == nullptr || !next.sound->has_samples()) {
        // Purged while it waited: there is nothing to play.
        queue.pop_front();
        return;
    }
    start(next.sound, next.loop);
    queue.pop_front();
}

void VemoLnxSoundChannel::stop() {
    looping = false;
    playing_length = 0;
    if (!in_own_context()) return;
    alGetError();
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourceStop(source);
    check_al();
}

void VemoLnxSoundChannel::set_volume(int16_t v) {
    // A negative volume would turn into a huge unsigned level.
    volume = std::clamp<int16_t>(v, 0, 255);
    const VemoULong level = VemoULong(volume) * 256 / 255;
    if (!in_own_context()) return;
    alGetError();
    alSourcef(source, AL_GAIN, float(level) / 256.0f);
    check_al();
}

void VemoLnxSoundChannel::set_frequency(VemoULong f) {
    frequency = f;
    if (f == 0 || base_rate == 0.0f || playing_native_rate == 0) return;
    rate_multiplier = vrf_saturate_cast<VemoULong>(std::trunc(float(f) / base_rate * 65536.0f));
    const double pitch = double(base_rate) * rate_multiplier / 65536.0 / playing_native_rate;
    if (!in_own_context()) return;
    alGetError();
    alSourcef(source, AL_PITCH, float(pitch));
    check_al();
}
