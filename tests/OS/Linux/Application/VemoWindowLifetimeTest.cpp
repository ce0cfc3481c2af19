// Windows and the event manager while program code deletes windows and engines: listeners of
// deletion messages that run a pass or delete the window, event filters that delete the event's
// window, menu-state answers that rebuild the menus, and bounds listeners reached from the walks
// of the window list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "OS/Linux/Application/VemoLnxMenuBar.h"
#include "OS/Linux/Application/WindowFixtures.h"
#include "fakes/ScriptedListener.h"
#include "fakes/VemoFakeEventSource.h"

namespace {

bool listed(const VemoWindow* window) {
    return std::find(VemoWindow::window_list.begin(), VemoWindow::window_list.end(), window) !=
           VemoWindow::window_list.end();
}

using WindowLifetimeTest = WindowTest;

// A closed window whose deletion message runs a pass of the periodicals (a modal loop in the
// listener): the auto-close task deletes it once, and no walk of the list meets it on its way out.
TEST_F(WindowLifetimeTest, AClosedWindowIsDeletedOnceWhenItsDeletionListenerRunsAPass) {
    auto* closing = new VemoWindow(nullptr);
    auto* staying = new VemoWindow(nullptr);
    ScriptedListener listener("listener");
    bool listed_while_ending = true;
    listener.on_message = [&](VemoLong message, void* data) {
        if (message != vrsg_WindowDeleted || data != closing) return;
        listed_while_ending = listed(closing);
        VemoAutoCloseWindows::auto_close().spend_time();
    };
    closing->addlistener(&listener);
    closing->close();
    VemoAutoCloseWindows::auto_close().spend_time();
    EXPECT_EQ(listener.heard, 1);
    EXPECT_FALSE(listed_while_ending);
    EXPECT_EQ(VemoWindow::window_list, (std::list<VemoWindow*>{staying}));
    delete staying;
}

// An engine or a render target attached to a window, whose deletion message makes a listener
// delete that window: the window does not delete the dying engine again.
TEST_F(WindowLifetimeTest, AWindowDeletedByItsEnginesDeletionListenerLeavesThatEngineAlone) {
    for (const bool target : {false, true}) {
        SCOPED_TRACE(target ? "render target" : "engine");
        auto* window = new VemoWindow(nullptr);
        VemoEngine* const engine = target ? new VemoRenderTarget(nullptr, vrx_Engine_SoftwareTarget, window)
                                          : new VemoEngine(vrx_Engine_Platform, window);
        auto* other = new VemoEngine(vrx_Engine_Platform, window);
        ASSERT_EQ(window->attached_engines.size(), 2u);
        bool other_died = false;
        ScriptedListener other_watch("other");
        other_watch.on_message = [&](VemoLong message, void* data) {
            if (message == vrsg_EngineDeleted && data == other) other_died = true;
        };
        other->addlistener(&other_watch);
        ScriptedListener listener("listener");
        int told = 0;
        listener.on_message = [&](VemoLong, void* data) {
            if (data != engine) return;
            if (++told == 1) delete std::exchange(window, nullptr);
        };
        engine->addlistener(&listener);
        delete engine;
        EXPECT_EQ(window, nullptr);
        EXPECT_TRUE(other_died) << "the window's other engines go with it";
        EXPECT_GE(told, 1);
    }
}

}  // namespace
