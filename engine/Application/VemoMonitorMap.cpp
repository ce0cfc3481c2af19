/*
 * Asks the engine factory for one fresh engine per card and links the i-th engine to the i-th card
 * of its own card list.
 */
#include "Application/VemoMonitorMap.h"

#include <iterator>
#include <memory>

#include "Core/VemoError.h"
#include "Engines/VemoVideoEngine.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"

VemoMonitorMap::VemoMonitorMap(vrx_EngineID id, VemoWindow* window) {
    VemoEngineFactory* const factory = VemoEngineFactory::get_factory();
    size_t count = 0;
    {
        std::unique_ptr<VemoVideoEngine> counter(factory->create_video_engine(id, window));
        count = counter->video_cards.size();
    }
    for (size_t i = 0; i < count; ++i) {
        VemoVideoEngine* const engine = factory->create_video_engine(id, window);
        engines.push_back(engine);
        // Each engine lists the cards anew; one that sees fewer than the first count raises.
        if (engine->video_cards.size() <= i) VEMO_RAISE(vrx_Err_NoVideoCardLinked);
        engine->link(&*std::next(engine->video_cards.begin(), std::ptrdiff_t(i)));
    }
}
