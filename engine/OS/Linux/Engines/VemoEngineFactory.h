// VemoEngineFactory: where portable code gets the platform's video, sound and input engines
// for a window, and learns what each kind offers. One factory for the process, made on first
// use and deleted at exit.
#pragma once

#include <vector>

#include "Core/VemoTypes.h"
#include "Engines/VemoEngine.h"

class VemoInputEngine;
class VemoSoundEngine;
class VemoVideoEngine;
class VemoWindow;

enum : VemoULong {
    vrc_VideoEngineAttrPresent = 1,
    vrc_VideoEngineAttrModeSwitch = 2,  // the displays' modes can be listed and switched
    vrc_SoundEngineAttrs = 7,
    vrc_InputEngineAttrs = 0,
};

class VemoEngineFactory {
public:
    // The process's factory, made on the first call.
    static VemoEngineFactory* get_factory();

    VemoEngineFactory();
    virtual ~VemoEngineFactory();

    // Ids 1 and 6 (and 4 for the video query); any other raises 45 with code 0.
    // Video: 3 when the display service starts, else 1.
    virtual VemoULong get_video_engine_attr(vrx_EngineID id);
    virtual VemoULong get_sound_engine_attr(vrx_EngineID id);
    virtual VemoULong get_input_engine_attr(vrx_EngineID id);
    // A new engine of the platform, owned by the caller and attached to the window (which may
    // be null). Ids 1 and 6; any other raises 45. Errors of the engine's construction pass.
    virtual VemoVideoEngine* create_video_engine(vrx_EngineID id, VemoWindow* window);
    virtual VemoSoundEngine* create_sound_engine(vrx_EngineID id, VemoWindow* window);
    // With its keyboard device. It reads the installed event source, so a host program that
    // installed its own gets an engine that starts no SDL.
    virtual VemoInputEngine* create_input_engine(vrx_EngineID id, VemoWindow* window);

    // The engine kinds the platform offers, each the platform's id 1.
    std::vector<vrx_EngineID> video_engine_ids;
    std::vector<vrx_EngineID> sound_engine_ids;
    std::vector<vrx_EngineID> input_engine_ids;

    static inline VemoEngineFactory* factory = nullptr;
};

// Deletes the factory at exit.
class VemoEngineFactoryAutoDtor {
public:
    ~VemoEngineFactoryAutoDtor();
    static VemoEngineFactoryAutoDtor destroy;
};
