// The engine factory: which ids each operation takes, what it answers and makes, and the
// process's one factory.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "Application/VemoSingleWindow.h"
#include "Core/VemoError.h"
#include "Engines/VemoHumanInterfaceDevice.h"
#include "Engines/VemoInputEngine.h"
#include "Engines/VemoSoundEngine.h"
#include "Engines/VemoVideoEngine.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"
#include "OS/Linux/Engines/VemoLnxHID_Keyboard.h"
#include "OS/Linux/Engines/VemoLnxInputEngine.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxDisplays.h"
#include "OS/Linux/Platform/VemoLnxGLProbe.h"
#include "OS/Linux/Platform/VemoLnxHostEventSource.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/Linux/Sound/VemoLnxSoundEngine.h"
#include "OS/SDLVideoDriverTest.h"
#include "fakes/VemoFakeDisplays.h"
#include "fakes/VemoFakeEventSource.h"
#include "fakes/VemoFakeGLProbe.h"

namespace {

// Each test starts with the dummy video driver, two fake displays and a fake OpenGL probe. The
// video engine's static renderer_map and accel_cache are emptied here and again in TearDown, so
// nothing an engine cached in another test is seen here or later.
class EngineFactoryTest : public DummyVideoTest {
protected:
    void SetUp() override {
        DummyVideoTest::SetUp();
        if (IsSkipped()) return;
        VemoLnxVideoEngine::renderer_map.clear();
        VemoLnxVideoEngine::accel_cache.clear();
        // The fakes are fixture members, so their installed addresses stay valid for the whole
        // test. TearDown installs nullptr before the fixture and its fakes are destroyed.
        VemoLnxDisplays::install(&displays);
        VemoLnxGLProbe::install(&probe);
        // Two displays, the second starting at x 1024, the first's width, each with one mode. A
        // video engine made in this suite is expected to report two video cards.
        displays.add(0, 0, true, {VemoFakeDisplays::mode(1024, 768, 4)});
        displays.add(1024, 0, false, {VemoFakeDisplays::mode(800, 600, 4)});
    }
    void TearDown() override {
        while (!VemoWindow::window_list.empty()) delete VemoWindow::window_list.front();
        // main_supervisor is process-wide, so it is cleared to keep a pointer from this test out
        // of later ones.
        VemoSupervisor::main_supervisor = nullptr;
        VemoLnxDisplays::install(nullptr);
        VemoLnxGLProbe::install(nullptr);
        VemoLnxVideoEngine::renderer_map.clear();
        VemoLnxVideoEngine::accel_cache.clear();
    }

    VemoFakeDisplays displays;
    VemoFakeGLProbe probe;
};

// Runs an operation with an id and answers the error id it raised (0 for none), with its
// result code.
struct Outcome {
    // The caught VemoError's error_id, or 0 when the operation returned normally.
    int error = 0;
    // The caught VemoError's result_code, or 0 when nothing was thrown.
    int32_t code = 0;
};

// Calls the operation once. A thrown VemoError becomes its error_id and result_code, other
// exceptions reach gtest, and a normal return gives the default {0, 0}.
Outcome run(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const VemoError& e) {
        return Outcome{e.error_id, e.result_code};
    }
    return Outcome{};
}

// get_factory hands out one process-wide object, and each of its three id lists holds
// vrx_Engine_Platform alone.
TEST_F(EngineFactoryTest, TwoCallsGiveTheSameFactoryWithId1InEachList) {
    VemoEngineFactory* factory = VemoEngineFactory::get_factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(VemoEngineFactory::get_factory(), factory);
    EXPECT_EQ(factory->video_engine_ids, std::vector<vrx_EngineID>{vrx_Engine_Platform});
    EXPECT_EQ(factory->sound_engine_ids, std::vector<vrx_EngineID>{vrx_Engine_Platform});
    EXPECT_EQ(factory->input_engine_ids, std::vector<vrx_EngineID>{vrx_Engine_Platform});
}

// The clean-up object's destruction leaves factory null, and get_factory then builds a fresh
// factory. Running the clean-up twice more shows that with no factory it changes nothing and does
// not fail.
TEST_F(EngineFactoryTest, TheExitCleanUpDeletesTheFactoryAndTheNextCallMakesANewOne) {
    VemoEngineFactory::get_factory();
    { VemoEngineFactoryAutoDtor clean_up; }
    EXPECT_EQ(VemoEngineFactory::factory, nullptr);
    EXPECT_NE(VemoEngineFactory::get_factory(), nullptr);
    // A second clean-up finds nothing to do.
    { VemoEngineFactoryAutoDtor clean_up; }
    { VemoEngineFactoryAutoDtor clean_up; }
    EXPECT_EQ(VemoEngineFactory::factory, nullptr);
}

// Every operation is tried with ids from -1 to 7 and the largest int. An id in the case's accepted
// list must succeed, and any other must raise vrx_Err_InvalidParameter.
TEST_F(EngineFactoryTest, EachOperationTakesItsIdsAndRaises45WithCode0ForAnyOther) {
    VemoEngineFactory& f = *VemoEngineFactory::get_factory();
    using Op = std::function<void(vrx_EngineID)>;
    struct Case {
        const char* operation;
        Op op;
        std::vector<int> accepted;
    };
    // The attribute operations return one fixed value for every id they accept: 3 for video, 7 for
    // sound, 0 for input.
    const Case cases[] = {
        {"video attr", [&](vrx_EngineID id) { EXPECT_EQ(f.get_video_engine_attr(id), 3u); }, {1, 4, 6}},
        {"sound attr", [&](vrx_EngineID id) { EXPECT_EQ(f.get_sound_engine_attr(id), 7u); }, {1, 6}},
        {"input attr", [&](vrx_EngineID id) { EXPECT_EQ(f.get_input_engine_attr(id), 0u); }, {1, 6}},
        {"create video",
         [&](vrx_EngineID id) {
             // The engine is made for no window, so the unique_ptr is its only owner and deletes
             // it.
             std::unique_ptr<VemoVideoEngine> e(f.create_video_engine(id, nullptr));
             EXPECT_NE(dynamic_cast<VemoLnxVideoEngine*>(e.get()), nullptr);
             // Whichever accepted id made the engine, it reports vrx_Engine_Platform as its
             // engine_id.
             EXPECT_EQ(e->engine_id, vrx_Engine_Platform);
             // One video card for each fake display added in SetUp.
             EXPECT_EQ(e->video_cards.size(), 2u);
         },
         {1, 6}},
        {"create sound",
         [&](vrx_EngineID id) {
             std::unique_ptr<VemoSoundEngine> e(f.create_sound_engine(id, nullptr));
             EXPECT_NE(dynamic_cast<VemoLnxSoundEngine*>(e.get()), nullptr);
             EXPECT_EQ(e->engine_id, vrx_Engine_Platform);
             EXPECT_EQ(e->master_window, nullptr);
         },
         {1, 6}},
        {"create input",
         [&](vrx_EngineID id) {
             std::unique_ptr<VemoInputEngine> e(f.create_input_engine(id, nullptr));
             EXPECT_NE(dynamic_cast<VemoLnxInputEngine*>(e.get()), nullptr);
             EXPECT_EQ(e->engine_id, vrx_Engine_Platform);
         },
         {1, 6}},
    };
    for (const Case& c : cases) {
        // The edges around the accepted ids, plus negative, zero and the largest int, to show that
        // ids are matched exactly and not by range.
        for (const int id : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 0x7FFFFFFF}) {
            SCOPED_TRACE(std::string(c.operation) + " id " + std::to_string(id));
            // accepted is true only when the id appears in this case's list.
            const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), id) != c.accepted.end();
            const Outcome outcome = run([&] { c.op(vrx_EngineID(id)); });
            EXPECT_EQ(outcome.error, accepted ? 0 : vrx_Err_InvalidParameter);
            // A result code of 0 is expected both ways. On success it is 0 only because run
            // returned a default Outcome.
            EXPECT_EQ(outcome.code, 0);
        }
    }
}

// Each engine made for a window gets it as master_window and is appended to attached_engines in
// creation order. Deleting one engine removes only that engine, so a caller may delete engines on
// its own.
TEST_F(EngineFactoryTest, EnginesForAWindowJoinItAndAreTheCallersToDelete) {
    auto* window = new VemoSingleWindow(nullptr, false, false);
    VemoEngineFactory& f = *VemoEngineFactory::get_factory();
    // The alias id is used for video to show that it attaches to the window just as the platform
    // id does.
    VemoVideoEngine* video = f.create_video_engine(vrx_Engine_PlatformAlias, window);
    VemoSoundEngine* sound = f.create_sound_engine(vrx_Engine_Platform, window);
    VemoInputEngine* input = f.create_input_engine(vrx_Engine_Platform, window);
    EXPECT_EQ(video->master_window, window);
    EXPECT_EQ(sound->master_window, window);
    EXPECT_EQ(input->master_window, window);
    EXPECT_EQ(window->attached_engines, (VemoEngine::EngineList{video, sound, input}));
    delete sound;
    EXPECT_EQ(window->attached_engines, (VemoEngine::EngineList{video, input}));
    // What the caller leaves goes with the window.
    delete window;
}

// fail_count makes the fake displays fail while the video engine is built. The OS error comes out
// of create_video_engine, and the window's attached_engines stays empty.
TEST_F(EngineFactoryTest, AnErrorWhileTheEngineIsMadePassesAndLeavesNothing) {
    displays.fail_count = true;
    auto* window = new VemoSingleWindow(nullptr, false, false);
    const Outcome outcome =
        run([&] { VemoEngineFactory::get_factory()->create_video_engine(vrx_Engine_Platform, window); });
    EXPECT_EQ(outcome.error, vrx_Err_OSError);
    EXPECT_TRUE(window->attached_engines.empty());
    delete window;
}

// A plain test with no SDL fixture: only a fake event source is installed, for this scope. An
// input engine made through the alias still reports the platform id and has one keyboard device.
TEST(EngineFactoryInputTest, AnInputEngineForNoWindowHasEngineId1AndOneKeyboard) {
    VemoFakeEventSource source;
    ScopedEventSource installed(&source);
    std::unique_ptr<VemoInputEngine> engine(
        VemoEngineFactory::get_factory()->create_input_engine(vrx_Engine_PlatformAlias, nullptr));
    EXPECT_EQ(engine->engine_id, vrx_Engine_Platform);
    EXPECT_EQ(engine->master_window, nullptr);
    ASSERT_EQ(engine->devices.size(), 1u);
    EXPECT_NE(dynamic_cast<VemoLnxHID_Keyboard*>(engine->devices.front()), nullptr);
    EXPECT_EQ(engine->devices.front()->device_type, vrx_HIDKeyboard);
}

// The painting application's way: its host source installed first, the engine made through
// the factory in a process where nothing has started SDL (a suite of its own, so run alone).
TEST(EngineFactoryHostInputTest, UnderAHostSourceTheFactorysInputEngineStartsNoSDL) {
    // SDL_WasInit(0) reports any started subsystem. If SDL already runs, the final check could not
    // tell whether this engine started it, so the test is skipped.
    if (SDL_WasInit(0) != 0) GTEST_SKIP() << "SDL already runs in this process";
    VemoLnxHostEventSource host;
    ScopedEventSource installed(&host);
    VemoEngineFactory& f = *VemoEngineFactory::get_factory();
    // Under the host source the input attribute is 0, the same value as under the fake source in
    // the operations test.
    EXPECT_EQ(f.get_input_engine_attr(vrx_Engine_Platform), 0u);
    std::unique_ptr<VemoInputEngine> engine(f.create_input_engine(vrx_Engine_Platform, nullptr));
    // The engine reports the first two values as the system mouse position; the last two are not
    // read back here.
    host.set_mouse(640, 480, 12, 34);
    host.set_button(true);
    // Shift alone reads back as command-key status 1, the value the Shift element carries in the
    // keyboard tests.
    host.set_modifiers(vrc_LnxShiftKey);
    int16_t h = 0;
    int16_t v = 0;
    engine->get_sysmouse_position(h, v);
    EXPECT_EQ(h, 640);
    EXPECT_EQ(v, 480);
    EXPECT_TRUE(engine->mouse_down());
    EXPECT_EQ(engine->get_command_keys_status(), 1);
    // The keyboard device reads the fed key map too.
    VemoHumanInterfaceDevice::ElementList* elements = engine->devices.front()->lock();
    ASSERT_NE(elements, nullptr);
    EXPECT_FALSE(elements->empty());
    engine->devices.front()->unlock();
    // The engine is destroyed before the last check, so its destruction must not start SDL either.
    engine.reset();
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

// A video driver that does not exist: the display service cannot start.
class NoDisplayServiceTest : public SDLVideoDriverTest {
protected:
    // DummyVideoTest is not used. choose_driver selects a driver name that SDL cannot start.
    void SetUp() override { choose_driver("no-such-video-driver"); }
};

TEST_F(NoDisplayServiceTest, TheVideoAttributeIs1WithoutADisplayService) {
    // try_start_video returns true when video starts. The test is about its absence, so it is
    // skipped then.
    if (VemoLnxSDL::try_start_video()) GTEST_SKIP() << "SDL video started with another driver";
    EXPECT_EQ(VemoEngineFactory::get_factory()->get_video_engine_attr(vrx_Engine_Platform), 1u);
    EXPECT_EQ(VemoEngineFactory::get_factory()->get_video_engine_attr(vrx_EngineID(4)), 1u);
    // Without a display service the ids are still checked: id 2 is rejected, while ids 1 and 4
    // give 1.
    EXPECT_EQ(run([] { VemoEngineFactory::get_factory()->get_video_engine_attr(vrx_EngineID(2)); }).error,
              vrx_Err_InvalidParameter);
}

}  // namespace
