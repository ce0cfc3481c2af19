#include "OS/Linux/Engines/VemoEngineFactory.h"

#include "Core/VemoError.h"
#include "OS/Linux/Engines/VemoLnxInputEngine.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/Linux/Sound/VemoLnxSoundEngine.h"

namespace {

bool makes_platform_engines(vrx_EngineID id) {
    return id == vrx_Engine_Platform || id == vrx_Engine_PlatformAlias;
}

void check_id(bool accepted) {
    if (!accepted) VEMO_RAISE(vrx_Err_InvalidParameter);
}

}  // namespace

VemoEngineFactoryAutoDtor VemoEngineFactoryAutoDtor::destroy;

VemoEngineFactoryAutoDtor::~VemoEngineFactoryAutoDtor() {
    delete VemoEngineFactory::factory;
    VemoEngineFactory::factory = nullptr;
}

VemoEngineFactory* VemoEngineFactory::get_factory() {
    if (factory == nullptr) factory = new VemoEngineFactory;
    return factory;
}

VemoEngineFactory::VemoEngineFactory()
    : video_engine_ids{vrx_Engine_Platform},
      sound_engine_ids{vrx_Engine_Platform},
      input_engine_ids{vrx_Engine_Platform} {}

VemoEngineFactory::~VemoEngineFactory() = default;

VemoULong VemoEngineFactory::get_video_engine_attr(vrx_EngineID id) {
    // 4 names the same engines for this query only.
    check_id(makes_platform_engines(id) || id == vrx_EngineID(4));
    // Modes can be listed and switched wherever the display service runs.
    return VemoLnxSDL::try_start_video() ? (vrc_VideoEngineAttrPresent | vrc_VideoEngineAttrModeSwitch)
                                         : vrc_VideoEngineAttrPresent;
}

VemoULong VemoEngineFactory::get_sound_engine_attr(vrx_EngineID id) {
    check_id(makes_platform_engines(id));
    return vrc_SoundEngineAttrs;
}

VemoULong VemoEngineFactory::get_input_engine_attr(vrx_EngineID id) {
    check_id(makes_platform_engines(id));
    return vrc_InputEngineAttrs;
}

VemoVideoEngine* VemoEngineFactory::create_video_engine(vrx_EngineID id, VemoWindow* window) {
    check_id(makes_platform_engines(id));
    return new VemoLnxVideoEngine(window, vrx_Engine_Platform);
}

VemoSoundEngine* VemoEngineFactory::create_sound_engine(vrx_EngineID id, VemoWindow* window) {
    check_id(makes_platform_engines(id));
    return new VemoLnxSoundEngine(window);
}

VemoInputEngine* VemoEngineFactory::create_input_engine(vrx_EngineID id, VemoWindow* window) {
    check_id(makes_platform_engines(id));
    return new VemoLnxInputEngine(window, false, vrx_Engine_Platform);
}
