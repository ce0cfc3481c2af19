// VemoEngine: a back end bound to a window (input, sound and video engines, render targets). It
// owns the slaves it attaches to implementation masters and announces its deletion.
#pragma once

#include <cstdint>
#include <list>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoListener.h"

class VemoEngineImpSlave;
class VemoWindow;

enum vrx_EngineID : int32_t {
    vrx_Engine_Platform = 1,        // the platform's input, sound and video engines
    vrx_Engine_PlatformAlias = 6,   // accepted by the engine factory for the same engines
    vrx_Engine_OpenGLTarget = 3,    // OpenGL render targets
    vrx_Engine_SoftwareTarget = 5,  // software render targets
};

class VemoEngine : public VemoBroadcaster, public VemoListener {
public:
    using EngineList = std::list<VemoEngine*>;
    // Where a window keeps the engines built for it. The window code installs this when it
    // builds its first window, which keeps the framework free of the platform layer.
    using WindowEngineListFn = EngineList& (*)(VemoWindow*);
    static WindowEngineListFn& window_engine_list();

    // Joins the end of the window's attached engines when there is a window.
    VemoEngine(vrx_EngineID id, VemoWindow* window);
    // Leaves its window's engines, then broadcasts vrsg_EngineDeleted to every listener while
    // its slaves still exist, then deletes them.
    ~VemoEngine() override;

    virtual void delete_all_implementations();

    vrx_EngineID engine_id;
    std::list<VemoEngineImpSlave*> implementation_list;  // owned, in creation order
    VemoWindow* master_window;
    EngineList::iterator win_elist_iterator;  // valid while the engine is in its window's list

    // Whether the engine is being deleted: an owner that a listener of its deletion message
    // deletes (a world and its input engine) leaves it to the deletion already under way.
    bool on_its_way_out() const { return on_its_way_out_; }

protected:
    // Takes the engine out of its window's list, once, and marks it on its way out: the first
    // thing a kind that announces its own end does, so that a listener deleting the window or
    // another owner does not delete it again.
    void leave_window() noexcept;

private:
    bool window_listed_ = false;
    bool on_its_way_out_ = false;
};
