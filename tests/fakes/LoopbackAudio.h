// An OpenAL loopback device installed as the process's audio device: sound channels play into
// it, and the test renders exact numbers of output frames (stereo float at 44100 Hz). Sources
// change state only as frames are rendered, so timing checks are exact and take no wall time.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "OS/Linux/Platform/VemoLnxAudioDevice.h"

class LoopbackAudio {
public:
    static constexpr int rate = 44100;

    LoopbackAudio() {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            throw std::runtime_error("no ALC_SOFT_loopback");
        open_ = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_ =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        device_ = open_(nullptr);
        if (device_ == nullptr) throw std::runtime_error("no loopback device");
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,
                                     rate,
                                     0};
        context_ = alcCreateContext(device_, attributes);
        if (context_ == nullptr) throw std::runtime_error("no loopback context");
        VemoLnxAudioDevice::install(device_, context_);
    }
    ~LoopbackAudio() {
        try {
            VemoLnxAudioDevice::uninstall();
        } catch (...) {
            // A channel outlived the device: the test's own checks report it.
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }
    LoopbackAudio(const LoopbackAudio&) = delete;
    LoopbackAudio& operator=(const LoopbackAudio&) = delete;

    // The next frames of output, left and right interleaved.
    std::vector<float> render(int frames) {
        std::vector<float> out(size_t(frames) * 2);
        if (frames > 0) render_(device_, out.data(), frames);
        return out;
    }
    std::vector<float> render_seconds(double seconds) { return render(int(std::lround(seconds * rate))); }

    // Root mean square of the left channel of interleaved stereo output.
    static double rms(const std::vector<float>& stereo, size_t first_frame = 0) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = first_frame * 2; i < stereo.size(); i += 2, ++n) sum += double(stereo[i]) * stereo[i];
        return n == 0 ? 0.0 : std::sqrt(sum / double(n));
    }
    // Sign changes of the left channel.
    static int zero_crossings(const std::vector<float>& stereo) {
        int count = 0;
        for (size_t i = 2; i < stereo.size(); i += 2)
            if ((stereo[i - 2] < 0.0f) != (stereo[i] < 0.0f)) ++count;
        return count;
    }

private:
    LPALCLOOPBACKOPENDEVICESOFT open_ = nullptr;
    LPALCRENDERSAMPLESSOFT render_ = nullptr;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
};
