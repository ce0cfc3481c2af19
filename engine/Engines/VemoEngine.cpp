#include "Engines/VemoEngine.h"

#include <iterator>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoEngineImpSlave.h"

VemoEngine::WindowEngineListFn& VemoEngine::window_engine_list() {
    static WindowEngineListFn list_of = nullptr;
    return list_of;
}

VemoEngine::VemoEngine(vrx_EngineID id, VemoWindow* window) : engine_id(id), master_window(window) {
    if (window == nullptr) return;
    const WindowEngineListFn list_of = window_engine_list();
    if (list_of == nullptr) VEMO_RAISE_MSG(vrx_Err_NullPointer, "No window code to attach the engine to");
    EngineList& engines = list_of(window);
    engines.push_back(this);
    win_elist_iterator = std::prev(engines.end());
    window_listed_ = true;
}

VemoEngine::~VemoEngine() {
    // The window deletes the engines of its list: a listener that deletes the window must not
    // find this one there.
    leave_window();
    try {
        broadcast_deletion(vrsg_EngineDeleted, this);
    } catch (const VemoError&) {
        // A failing listener must not stop the engine from releasing its slaves.
    }
    delete_all_implementations();
}

void VemoEngine::leave_window() noexcept {
    on_its_way_out_ = true;
    if (!window_listed_) return;
    window_listed_ = false;
    window_engine_list()(master_window).erase(win_elist_iterator);
}

void VemoEngine::delete_all_implementations() {
    // Each slave leaves the list (and its master's) as it dies.
    while (!implementation_list.empty()) delete implementation_list.front();
}
