// The platform video engine over fake displays and a fake OpenGL probe: several monitors,
// mode lists, renderer definitions and the caches shared between engines.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "ErrorIdOf.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "OS/Linux/Core/VemoLnxHideMBar.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderer.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "fakes/MessageRecorder.h"
#include "fakes/VemoFakeDisplays.h"
#include "fakes/VemoFakeGLProbe.h"
#include "fakes/VemoFakeOffscreenBuffer.h"

namespace {

using Fake = VemoFakeDisplays;
using Messages = std::vector<VemoLong>;

class FakeVideoEngineTest : public ::testing::Test {
protected:
    // Each test starts with empty static caches, a zero hide count, and the fixture's fake
    // displays and probe installed.
    void SetUp() override {
        VemoLnxVideoEngine::renderer_map.clear();
        VemoLnxVideoEngine::accel_cache.clear();
        VemoLnxHideMBar::count = 0;
        VemoLnxDisplays::install(&displays);
        VemoLnxGLProbe::install(&probe);
    }
    // TearDown uninstalls the fakes before the members holding them are destroyed. It also empties
    // the caches again so that no entry built over these fakes reaches a later test.
    void TearDown() override {
        VemoLnxDisplays::install(nullptr);
        VemoLnxGLProbe::install(nullptr);
        VemoLnxVideoEngine::renderer_map.clear();
        VemoLnxVideoEngine::accel_cache.clear();
    }

    // The link state that linking will set: tests set it by hand until windows exist.
    static void link_by_hand(VemoLnxVideoEngine& engine, VemoVideoCard& card) {
        engine.flags = vrc_VideoEngineLinked;
        engine.linked_card = &card;
        engine.current_mode = engine.initial_mode = engine.find_current_vmode(&card);
        engine.update_renderer_defs();
    }

    static std::vector<std::string> def_names(const VemoVideoEngine& engine) {
        std::vector<std::string> names;
        for (const VemoRendererDef& def : engine.renderer_defs) names.push_back(def.name);
        return names;
    }

    // As members, the fakes outlive every engine a test makes locally.
    VemoFakeDisplays displays;
    VemoFakeGLProbe probe;
};

// Cards follow the service's display order and are named "Monitor" with a 1-based number. Each
// sits at its display's origin and carries that display's index and name. Only the main display's
// card has flag 4.
TEST_F(FakeVideoEngineTest, CardsAreNumberedMonitorsAtTheirOriginsAndOnlyTheMainOneHasFlag4) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    displays.add(1024, 0, false, {Fake::mode(800, 600, 4)});
    // SDL may already run from an earlier test in this process. So the check that the engine
    // started no SDL applies only when SDL was not running before.
    const bool sdl_ran_before = VemoLnxSDL::video_started();
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    // Only the display service starts SDL, and the fake one needs none.
    if (!sdl_ran_before) {
        EXPECT_FALSE(VemoLnxSDL::video_started());
    }
    // The engine starts the display service exactly once.
    EXPECT_EQ(displays.starts, 1);

    struct Expected {
        const char* name;
        uint16_t flags;
        VemoLong left, top;
    };
    const Expected expected[] = {{"Monitor 1", 4, 0, 0}, {"Monitor 2", 0, 1024, 0}};
    ASSERT_EQ(engine.video_cards.size(), 2u);
    auto card = engine.video_cards.begin();
    for (size_t i = 0; i < std::size(expected); ++i, ++card) {
        SCOPED_TRACE(i);
        EXPECT_EQ(card->name, expected[i].name);
        EXPECT_EQ(card->flags, expected[i].flags);
        EXPECT_EQ(card->left, expected[i].left);
        EXPECT_EQ(card->top, expected[i].top);
        EXPECT_EQ(card->device.index, int32_t(i));
        EXPECT_EQ(card->device.name, displays.displays[i].info.name);
    }
    // A newly constructed engine is unlinked: flags are 0, and it has no definitions and no
    // renderer.
    EXPECT_EQ(engine.flags, 0);
    EXPECT_TRUE(engine.renderer_defs.empty());
    EXPECT_EQ(engine.current_renderer, nullptr);
}

TEST_F(FakeVideoEngineTest, ModesKeepTheServiceOrderWithTheirDepthMasksAndIds) {
    // One size listed at 16 and 32 bits, then a size the driver lists at 32 bits only.
    displays.add(0, 0, true, {Fake::mode(1024, 768, 2, 75), Fake::mode(1024, 768, 4, 75), Fake::mode(640, 480, 4, 60)}, 1);
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    VemoVideoCard& card = engine.video_cards.front();

    struct Expected {
        int16_t width, height, depth;
        VemoULong red, green, blue;
        VemoLong refresh;
        VemoULong id;
    };
    // 16-bit modes take the masks 0x7C00/0x03E0/0x001F and 32-bit ones take
    // 0xFF0000/0x00FF00/0x0000FF. Ids are the service's indices 0, 1 and 2.
    const Expected expected[] = {
        {1024, 768, 16, 0x7C00, 0x03E0, 0x001F, 75, 0},
        {1024, 768, 32, 0xFF0000, 0x00FF00, 0x0000FF, 75, 1},
        {640, 480, 32, 0xFF0000, 0x00FF00, 0x0000FF, 60, 2},
    };
    ASSERT_EQ(card.modes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const VemoVideoMode& m = card.modes[i];
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(m.width, expected[i].width);
        EXPECT_EQ(m.height, expected[i].height);
        EXPECT_EQ(m.depth, expected[i].depth);
        EXPECT_EQ(m.red_mask, expected[i].red);
        EXPECT_EQ(m.green_mask, expected[i].green);
        EXPECT_EQ(m.blue_mask, expected[i].blue);
        EXPECT_EQ(m.refresh_rate, expected[i].refresh);
        EXPECT_EQ(m.card, &card);
        EXPECT_EQ(m.display_mode_id, expected[i].id);
        // depth_mode keeps the service's own pixel format for later mode switches and lookups.
        EXPECT_EQ(m.depth_mode, displays.displays[0].modes[i].pixel_format);
    }
    // The mode in force is the 32-bit one, refresh rate included.
    EXPECT_EQ(engine.find_current_vmode(&card), &card.modes[1]);
}

// Modes with a zero size or an unknown format are dropped, but survivors keep the service's index
// as id, so the 800 by 600 mode at index 2 has id 2. A current mode missing from the list is
// appended with id 0xFFFFFFFF and found as the mode in force.
TEST_F(FakeVideoEngineTest, EmptyAndUnknownModesAreSkippedAndAnUnlistedCurrentModeIsAppended) {
    auto& d = displays.add(0, 0, true, {Fake::mode(0, 768, 4), Fake::mode(800, 600, 0), Fake::mode(800, 600, 4)});
    d.current = Fake::mode(1280, 1024, 4, 0);  // in force, but missing from the driver's list
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    VemoVideoCard& card = engine.video_cards.front();

    ASSERT_EQ(card.modes.size(), 2u);
    EXPECT_EQ(card.modes[0].width, 800);
    EXPECT_EQ(card.modes[0].display_mode_id, 2u);
    EXPECT_EQ(card.modes[1].width, 1280);
    EXPECT_EQ(card.modes[1].height, 1024);
    EXPECT_EQ(card.modes[1].depth, 32);
    EXPECT_EQ(card.modes[1].display_mode_id, 0xFFFFFFFFu);  // the desktop's mode, not an index
    EXPECT_EQ(engine.find_current_vmode(&card), &card.modes[1]);
}

// find_current_vmode reads the display's mode anew at each call and must match a listed mode on
// width, height, depth and refresh rate. Any mismatch, or a format of unknown depth, raises
// vrx_Err_CantFindCurrentVideoMode.
TEST_F(FakeVideoEngineTest, ACurrentModeTheCardDoesNotListRaises47) {
    auto& d = displays.add(0, 0, true, {Fake::mode(1024, 768, 4, 60), Fake::mode(800, 600, 4, 60)});
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    VemoVideoCard& card = engine.video_cards.front();
    ASSERT_EQ(card.modes.size(), 2u);

    struct Case {
        const char* what;
        VemoLnxDisplayMode current;
    };
    const Case cases[] = {
        {"size not listed", Fake::mode(1280, 1024, 4, 60)},
        {"depth not listed", Fake::mode(1024, 768, 2, 60)},
        {"refresh rate not listed", Fake::mode(1024, 768, 4, 75)},
        {"unknown format", Fake::mode(1024, 768, 0, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.current = c.current;  // the display changed mode after the engine scanned it
        EXPECT_EQ(error_id_of([&] { engine.find_current_vmode(&card); }), vrx_Err_CantFindCurrentVideoMode);
    }
    d.current = Fake::mode(800, 600, 4, 60);
    // Once the display is back in a listed mode, the lookup finds it again: the 800 by 600 mode at
    // position 1.
    EXPECT_EQ(engine.find_current_vmode(&card), &card.modes[1]);
}

// Another program takes a mode away from the display, adds one and puts the display in it after
// the engine listed the card: a link lists the modes as the display offers them then, each
// pointing to its card, and finds the new mode in force.
TEST_F(FakeVideoEngineTest, ALinkListsTheModesTheDisplayOffersThen) {
    auto& d = displays.add(0, 0, true,
                           {Fake::mode(1024, 768, 4, 60), Fake::mode(800, 600, 4, 60), Fake::mode(640, 480, 4, 60)});
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    VemoVideoCard& card = engine.video_cards.front();
    ASSERT_EQ(card.modes.size(), 3u);

    d.modes = {Fake::mode(1024, 768, 4, 60), Fake::mode(720, 540, 4, 60), Fake::mode(640, 480, 4, 60)};
    // Replacing the fake's list leaves the indices to be set here, so the new modes carry 0, 1 and
    // 2 as the service would number them.
    for (size_t i = 0; i < d.modes.size(); ++i) d.modes[i].index = int32_t(i);
    d.current = d.modes[1];
    // The current mode comes without a list index, so link must match it by its fields. It lands
    // on the 720 by 540 mode at position 1, which becomes both the current and the initial mode.
    d.current.index = -1;
    engine.link(&card);

    const std::pair<int, int> sizes[] = {{1024, 768}, {720, 540}, {640, 480}};
    ASSERT_EQ(card.modes.size(), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::make_pair(int(card.modes[i].width), int(card.modes[i].height)), sizes[i]);
        EXPECT_EQ(card.modes[i].card, &card);
        EXPECT_EQ(card.modes[i].display_mode_id, VemoULong(i));
    }
    EXPECT_EQ(engine.get_current_video_mode(), &card.modes[1]);
    EXPECT_EQ(engine.initial_mode, &card.modes[1]);
    engine.unlink();

    // Taken away again: the next link no longer lists it.
    d.modes.erase(d.modes.begin() + 1);
    d.current = d.modes[0];
    engine.link(&card);
    ASSERT_EQ(card.modes.size(), 2u);
    EXPECT_EQ(card.modes[1].width, 640);
    EXPECT_EQ(engine.get_current_video_mode(), &card.modes[0]);
}

// Modes taken from a card stay valid across links while the display offers the same modes.
TEST_F(FakeVideoEngineTest, AnUnchangedModeListStaysInPlaceAcrossLinks) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4, 60), Fake::mode(800, 600, 4, 60)}, 1);
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    VemoVideoCard& card = engine.video_cards.front();
    // The vector's storage is kept to check that relinking over the same offered modes does not
    // reallocate it, so pointers into it stay valid.
    const VemoVideoMode* const first = card.modes.data();
    for (int round = 0; round < 2; ++round) {
        engine.link(&card);
        EXPECT_EQ(card.modes.data(), first);
        EXPECT_EQ(engine.get_current_video_mode(), &card.modes[1]);
        engine.unlink();
    }
}

// Each case makes one step of the display service fail: starting it, counting displays, the second
// display's mode list, or the first display's current mode. Every one surfaces from the
// constructor as vrx_Err_OSError with result code -1 and the fake's message.
TEST_F(FakeVideoEngineTest, DisplayServiceFailuresRaise15FromTheConstructor) {
    struct Case {
        const char* what;
        void (*arm)(VemoFakeDisplays&);
    };
    const Case cases[] = {
        {"no service", [](VemoFakeDisplays& f) { f.fail_start = true; }},
        {"no display count", [](VemoFakeDisplays& f) { f.fail_count = true; }},
        {"no mode list", [](VemoFakeDisplays& f) { f.fail_modes_of = 1; }},
        {"no current mode", [](VemoFakeDisplays& f) { f.fail_current_of = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake per case keeps one case's armed failure out of the next, and the fixture's
        // fake is reinstalled afterwards.
        VemoFakeDisplays failing;
        failing.add(0, 0, true, {Fake::mode(1024, 768, 4)});
        failing.add(1024, 0, false, {Fake::mode(1024, 768, 4)});
        c.arm(failing);
        VemoLnxDisplays::install(&failing);
        try {
            VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
            ADD_FAILURE() << "no error";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_OSError);
            EXPECT_EQ(e.result_code, -1);
            EXPECT_EQ(e.message, "fake display failure");
        }
        VemoLnxDisplays::install(&displays);
    }
}

// "Vemorix" comes first, then one definition per OpenGL implementation in the probe's order.
// Accelerated and software ones are numbered apart, the second and later of a kind getting " 2", "
// 3". So false, true, false gives Software, Accelerated, Software 2.
TEST_F(FakeVideoEngineTest, RendererDefinitionsCountEachKindOfOpenGLRendererApart) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    struct Case {
        const char* what;
        std::vector<bool> accelerated;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"no OpenGL", {}, {"Vemorix"}},
        {"one of each", {true, false}, {"Vemorix", "OpenGL Accelerated Renderer", "OpenGL Software Renderer"}},
        {"three accelerated and one software",
         {true, true, true, false},
         {"Vemorix", "OpenGL Accelerated Renderer", "OpenGL Accelerated Renderer 2", "OpenGL Accelerated Renderer 3",
          "OpenGL Software Renderer"}},
        {"software ones interleaved",
         {false, true, false},
         {"Vemorix", "OpenGL Software Renderer", "OpenGL Accelerated Renderer", "OpenGL Software Renderer 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe.list.clear();
        for (const bool a : c.accelerated) probe.list.push_back(VemoFakeGLProbe::gl(a));
        // renderer_map caches definitions per display, so it is emptied for each case; otherwise
        // the first case's list would come back.
        VemoLnxVideoEngine::renderer_map.clear();
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        link_by_hand(engine, engine.video_cards.front());
        EXPECT_EQ(def_names(engine), c.names);

        // The software definition is the same in every case: type 5, attributes 0x1CC, z-buffer
        // mask 2 and pixel formats 0x1D.
        const VemoRendererDef& software = engine.renderer_defs.front();
        EXPECT_EQ(software.type, 5u);
        EXPECT_EQ(software.attributes, 0x1CCu);
        EXPECT_EQ(software.zbuffer_depths, 2);
        EXPECT_EQ(software.pixel_formats, 0x1Du);
        for (size_t i = 1; i < engine.renderer_defs.size(); ++i) {
            const VemoRendererDef& def = engine.renderer_defs[i];
            // Definition i comes from implementation i-1. It has type 3, with attributes 0x3FD and
            // renderer id 1 when accelerated, and 0x3FC and 2 when not.
            const bool accelerated = c.accelerated[i - 1];
            EXPECT_EQ(def.type, 3u);
            EXPECT_EQ(def.attributes, accelerated ? 0x3FDu : 0x3FCu);
            EXPECT_EQ(def.renderer_id, accelerated ? 1u : 2u);
        }
    }
}

TEST_F(FakeVideoEngineTest, DepthSizesAndColourFormatsBecomeTheDefinitionBits) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    using F = vrx_GLColorFormat;
    struct Case {
        std::vector<int32_t> depths;
        std::vector<F> formats;
        uint16_t z;
        VemoULong pf;
    };
    // Each depth size sets one bit: 8 gives 1, 16 gives 2, 24 gives 4, 32 gives 8 and 64 gives 16,
    // so 16 with 32 gives 10. RGB555 gives 1, RGB888 8 and ARGB8888 16, so RGB555 with ARGB8888
    // gives 17. Sizes such as 12 or 48 add nothing.
    const Case cases[] = {
        {{16, 32}, {F::RGB555, F::ARGB8888}, 10, 17},
        {{8, 16, 24, 32, 64}, {F::RGB555, F::RGB565, F::ARGB1555, F::RGB888, F::ARGB8888}, 31, 31},
        {{12, 24, 48}, {F::RGB888}, 4, 8},  // sizes without a bit are dropped
        {{}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // The expected z mask tells the cases apart in the trace.
        SCOPED_TRACE(c.z);
        probe.list = {VemoFakeGLProbe::gl(true, c.depths, c.formats)};
        VemoLnxVideoEngine::renderer_map.clear();
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        link_by_hand(engine, engine.video_cards.front());
        ASSERT_EQ(engine.renderer_defs.size(), 2u);
        EXPECT_EQ(engine.renderer_defs[1].zbuffer_depths, c.z);
        EXPECT_EQ(engine.renderer_defs[1].pixel_formats, c.pf);
    }
}

TEST_F(FakeVideoEngineTest, EveryCardTakesTheAcceleratedFlagOfTheOneImplementation) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    displays.add(1024, 0, false, {Fake::mode(1024, 768, 4)});
    struct Case {
        const char* what;
        std::vector<bool> accelerated;
        uint16_t first, second;
        size_t cache_bits;
    };
    // Every card takes the accelerated bit, 1, whenever any implementation is accelerated, so the
    // main card goes from 4 to 5 and the other from 0 to 1. accel_cache holds one entry per card,
    // and none when the probe lists nothing.
    const Case cases[] = {
        {"accelerated", {true}, 5, 1, 2},
        {"software only", {false}, 4, 0, 2},
        {"one accelerated among others", {false, true}, 5, 1, 2},
        {"no OpenGL: no bits", {}, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe.list.clear();
        for (const bool a : c.accelerated) probe.list.push_back(VemoFakeGLProbe::gl(a));
        // accel_cache is static, so it is emptied per case to make each engine ask the probe
        // again.
        VemoLnxVideoEngine::accel_cache.clear();
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        EXPECT_EQ(engine.video_cards.front().flags, c.first);
        EXPECT_EQ(engine.video_cards.back().flags, c.second);
        EXPECT_EQ(VemoLnxVideoEngine::accel_cache.size(), c.cache_bits);
    }
}

TEST_F(FakeVideoEngineTest, ASecondEngineWithTheSameNumberOfCardsAsksTheProbeNothing) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    displays.add(1024, 0, false, {Fake::mode(1024, 768, 4)});
    probe.list = {VemoFakeGLProbe::gl(true)};
    auto first = std::make_unique<VemoLnxVideoEngine>(nullptr, vrx_Engine_Platform);
    // The probe is called once for each of the two cards.
    EXPECT_EQ(probe.calls, 2);  // once per card
    first.reset();

    probe.list = {VemoFakeGLProbe::gl(false)};  // would answer differently now
    // accel_cache is reused while the card count matches. The second engine therefore asks nothing
    // and keeps the accelerated flags, although the probe would now answer otherwise.
    VemoLnxVideoEngine second(nullptr, vrx_Engine_Platform);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(second.video_cards.front().flags, 5);
    EXPECT_EQ(second.video_cards.back().flags, 1);

    // A third display changes the count: the cache is rebuilt.
    displays.add(2048, 0, false, {Fake::mode(1024, 768, 4)});
    VemoLnxVideoEngine third(nullptr, vrx_Engine_Platform);
    // Three cards no longer match the two cached, so the probe runs for all three, 2 + 3 giving 5.
    // Its new software answer clears the accelerated bit on every card.
    EXPECT_EQ(probe.calls, 5);
    for (const VemoVideoCard& card : third.video_cards) EXPECT_EQ(card.flags & vrc_VideoCardAccelerated, 0);
}

// Engines over the same displays share the static renderer_map, keyed by display. The first link
// of a display probes once, and the other engine's link of that display reuses the cached list. A
// second display costs one more probe and adds a second entry.
TEST_F(FakeVideoEngineTest, DefinitionsAreCachedPerDisplayForEveryEngine) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    displays.add(1024, 0, false, {Fake::mode(1024, 768, 4)});
    probe.list = {VemoFakeGLProbe::gl(true)};
    VemoLnxVideoEngine a(nullptr, vrx_Engine_Platform);
    VemoLnxVideoEngine b(nullptr, vrx_Engine_Platform);
    const int after_scans = probe.calls;

    link_by_hand(a, a.video_cards.front());
    EXPECT_EQ(probe.calls, after_scans + 1);
    link_by_hand(b, b.video_cards.front());  // the same display: from the cache
    EXPECT_EQ(probe.calls, after_scans + 1);
    EXPECT_EQ(b.renderer_defs, a.renderer_defs);
    link_by_hand(b, b.video_cards.back());  // another display: listed afresh
    EXPECT_EQ(probe.calls, after_scans + 2);
    EXPECT_EQ(VemoLnxVideoEngine::renderer_map.size(), 2u);
}

TEST_F(FakeVideoEngineTest, AnUnlinkedEngineHasNoModeAndNoDefinitions) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    // Without a link, get_current_video_mode raises vrx_Err_NoVideoCardLinked and
    // update_renderer_defs leaves the list empty.
    EXPECT_EQ(error_id_of([&] { engine.get_current_video_mode(); }), vrx_Err_NoVideoCardLinked);
    engine.update_renderer_defs();
    EXPECT_TRUE(engine.renderer_defs.empty());
    link_by_hand(engine, engine.video_cards.front());
    // With a single mode listed, the link's mode in force is that mode.
    EXPECT_EQ(engine.get_current_video_mode(), &engine.video_cards.front().modes[0]);
    EXPECT_FALSE(engine.renderer_defs.empty());
    EXPECT_FALSE(engine.use_quicktime());
    EXPECT_TRUE(engine.use_dm);
}

// Renderer selection, followed on the engine's own broadcasts.
class RendererSelectionTest : public FakeVideoEngineTest {
protected:
    void SetUp() override {
        FakeVideoEngineTest::SetUp();
        // The engine is built after the base SetUp so that the fakes are installed. One software
        // OpenGL implementation gives a linked engine two definitions.
        displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
        probe.list = {VemoFakeGLProbe::gl(false)};
        engine = std::make_unique<VemoLnxVideoEngine>(nullptr, vrx_Engine_Platform);
        engine->addlistener(&recorder);
    }
    void TearDown() override {
        // The engine is destroyed before the base TearDown uninstalls the fakes and empties the
        // caches.
        engine.reset();
        FakeVideoEngineTest::TearDown();
    }

    // Only the type and renderer id are set; the other fields keep their defaults.
    static VemoRendererDef def_of_type(VemoULong type) {
        VemoRendererDef def;
        def.type = type;
        def.renderer_id = 2;
        return def;
    }

    Messages log;
    MessageRecorder recorder{&log};
    std::unique_ptr<VemoLnxVideoEngine> engine;
};

TEST_F(RendererSelectionTest, Type5OnAnUnlinkedEngineMakesASoftwareRenderer) {
    VemoRendererDef def = def_of_type(5);
    // select_renderer first deselects, broadcasting one vrsg_RendererSelected, then sends a second
    // one with the engine as data. A type 5 definition makes a software renderer that wants a
    // z-buffer for the request 2 and none for 0.
    engine->select_renderer(&def, 2);
    auto* renderer = dynamic_cast<VemoVRXRenderer*>(engine->current_renderer);
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->zbuffer_wanted);
    EXPECT_EQ(renderer->video_engine, engine.get());
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected, vrsg_RendererSelected}));
    EXPECT_EQ(recorder.last_data, engine.get());

    engine->select_renderer(&def, 0);
    renderer = dynamic_cast<VemoVRXRenderer*>(engine->current_renderer);
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(renderer->zbuffer_wanted);
}

TEST_F(RendererSelectionTest, Type3OnAnUnlinkedEngineRaises46AndLeavesNone) {
    VemoRendererDef software = def_of_type(5);
    engine->select_renderer(&software, 2);
    log.clear();
    VemoRendererDef def = def_of_type(3);
    // A type 3 definition needs a linked card. The previous renderer is still deselected with its
    // one message, and the error then leaves no renderer at all.
    EXPECT_EQ(error_id_of([&] { engine->select_renderer(&def, 2); }), vrx_Err_NoVideoCardLinked);
    EXPECT_EQ(engine->current_renderer, nullptr);
    // The old renderer went with the one selection message of the deselection.
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected}));
}

TEST_F(RendererSelectionTest, AnUnknownTypeLeavesNoRenderer) {
    for (const VemoULong type : {0u, 1u, 4u, 6u}) {
        SCOPED_TRACE(type);
        log.clear();
        VemoRendererDef def = def_of_type(type);
        // Unknown types and a null definition build nothing, yet both selection messages still go
        // out.
        engine->select_renderer(&def, 2);
        EXPECT_EQ(engine->current_renderer, nullptr);
        EXPECT_EQ(log, (Messages{vrsg_RendererSelected, vrsg_RendererSelected}));
    }
    log.clear();
    engine->select_renderer(nullptr, 2);
    EXPECT_EQ(engine->current_renderer, nullptr);
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected, vrsg_RendererSelected}));
}

TEST_F(RendererSelectionTest, Type3OnALinkedEngineKeepsTheIdTheDisplayAndTheDepthRequest) {
    link_by_hand(*engine, engine->video_cards.front());
    ASSERT_EQ(engine->renderer_defs.size(), 2u);
    // On a linked engine the OpenGL renderer's retarget takes the definition's renderer id and the
    // card's display. The z-buffer request 10 is kept unchanged as zbuffer_flags.
    engine->select_renderer(&engine->renderer_defs[1], 10);
    auto* renderer = dynamic_cast<VemoGLRenderer*>(engine->current_renderer);
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(renderer->retarget, nullptr);
    EXPECT_EQ(renderer->retarget->retarget_id, vrx_Rtg_GLRenderer);
    EXPECT_EQ(renderer->retarget->renderer_id, 2u);
    EXPECT_EQ(renderer->retarget->display, engine->video_cards.front().device);
    EXPECT_EQ(renderer->zbuffer_flags, 10);
}

TEST_F(RendererSelectionTest, ARendererDeletedFromOutsideIsForgotten) {
    VemoRendererDef def = def_of_type(5);
    engine->select_renderer(&def, 2);
    VemoRenderer* renderer = engine->current_renderer;
    Messages renderer_log;
    MessageRecorder renderer_recorder(&renderer_log);
    renderer->addlistener(&renderer_recorder);

    // Deleting the current renderer directly makes it broadcast vrsg_RendererDeleted and makes the
    // engine drop its pointer. A later deselection then has nothing to delete and sends only its
    // own message.
    delete renderer;
    EXPECT_EQ(engine->current_renderer, nullptr);
    EXPECT_EQ(renderer_log, (Messages{vrsg_RendererDeleted}));

    log.clear();
    engine->deselect_renderer();  // nothing left to delete
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected}));
}

TEST_F(RendererSelectionTest, AnotherRendererOfTheEngineDyingKeepsTheCurrentOne) {
    VemoRendererDef def = def_of_type(5);
    engine->select_renderer(&def, 2);
    VemoRenderer* const current = engine->current_renderer;
    delete new VemoVRXRenderer(engine.get(), &def, 0);  // links the engine as well
    // Only the engine's current renderer is forgotten on deletion; another renderer of the same
    // engine dying leaves current_renderer as it was.
    EXPECT_EQ(engine->current_renderer, current);
}

TEST_F(RendererSelectionTest, DeselectionDeletesTheRendererAndItsTargets) {
    VemoRendererDef def = def_of_type(5);
    engine->select_renderer(&def, 2);
    VemoRenderTarget* target = engine->current_renderer->new_target();
    Messages target_log;
    MessageRecorder target_recorder(&target_log);
    target->addlistener(&target_recorder);
    log.clear();
    // Deselection deletes the renderer together with the targets it made. Each target broadcasts
    // vrsg_RenderTargetDeleted then vrsg_EngineDeleted, and the engine sends one
    // vrsg_RendererSelected.
    engine->deselect_renderer();
    EXPECT_EQ(engine->current_renderer, nullptr);
    EXPECT_EQ(target_log, (Messages{vrsg_RenderTargetDeleted, vrsg_EngineDeleted}));
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected}));
}

TEST(VemoLnxVideoEngineDeath, ANeverLinkedEngineWithTwoBuffersDiesInOrder) {
    // The fakes are installed by hand here, outside the fixture. All recorders share one log, so
    // it shows the order across the engine and both buffers.
    VemoFakeDisplays displays;
    VemoFakeGLProbe probe;
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    VemoLnxDisplays::install(&displays);
    VemoLnxGLProbe::install(&probe);
    Messages log;
    MessageRecorder on_engine(&log), on_first(&log), on_second(&log);
    {
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        engine.addlistener(&on_engine);
        auto* first = new VemoFakeOffscreenBuffer(&engine);
        auto* second = new VemoFakeOffscreenBuffer(&engine);
        first->addlistener(&on_first);
        second->addlistener(&on_second);
        // Buffers register with the engine in creation order, and the engine deletes them when it
        // is destroyed.
        EXPECT_EQ(engine.offscreen_buffers, (std::list<VemoOffscreenBuffer*>{first, second}));
    }
    // The never-linked engine's destruction logs vrsg_VideoEngineUnlinked, then both buffers'
    // deletions, then vrsg_VideoEngineDeleted and vrsg_EngineDeleted.
    EXPECT_EQ(log, (Messages{vrsg_VideoEngineUnlinked, vrsg_OffscreenBufferDeleted, vrsg_OffscreenBufferDeleted,
                             vrsg_VideoEngineDeleted, vrsg_EngineDeleted}));
    VemoLnxDisplays::install(nullptr);
    VemoLnxGLProbe::install(nullptr);
}

TEST_F(FakeVideoEngineTest, ALinkedEngineUnlinksBeforeThePortableTeardown) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    Messages log;
    MessageRecorder on_engine(&log), on_buffer(&log), on_renderer(&log);
    {
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        link_by_hand(engine, engine.video_cards.front());
        engine.in_full_screen = true;  // as a full-screen window's link leaves it
        // The hide raises VemoLnxHideMBar::count, and destroying the linked engine must bring it
        // back to 0.
        VemoLnxHideMBar::hide();
        engine.select_renderer(&engine.renderer_defs.front(), 2);
        // Listeners are added only after selection, so the log holds nothing but the destruction's
        // messages.
        engine.current_renderer->addlistener(&on_renderer);
        (new VemoFakeOffscreenBuffer(&engine))->addlistener(&on_buffer);
        engine.addlistener(&on_engine);
    }
    // unlink: the unlink message, the buffer, the deselection; then the portable teardown.
    EXPECT_EQ(log, (Messages{vrsg_VideoEngineUnlinked, vrsg_OffscreenBufferDeleted, vrsg_RendererDeleted,
                             vrsg_RendererSelected, vrsg_VideoEngineUnlinked, vrsg_VideoEngineDeleted,
                             vrsg_EngineDeleted}));
    EXPECT_EQ(VemoLnxHideMBar::count, 0);
}

TEST_F(FakeVideoEngineTest, UnlinkClearsTheLinkAndTheDefinitions) {
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4)});
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    Messages log;
    MessageRecorder recorder(&log);
    engine.addlistener(&recorder);
    engine.unlink();  // not linked: nothing
    EXPECT_TRUE(log.empty());

    link_by_hand(engine, engine.video_cards.front());
    // Unlinking a linked engine clears the flags, the card, both modes and the definitions. It
    // broadcasts the unlink and then the deselection's vrsg_RendererSelected, even with no
    // renderer selected.
    engine.unlink();
    EXPECT_EQ(engine.flags, 0);
    EXPECT_EQ(engine.linked_card, nullptr);
    EXPECT_EQ(engine.current_mode, nullptr);
    EXPECT_EQ(engine.initial_mode, nullptr);
    EXPECT_TRUE(engine.renderer_defs.empty());
    EXPECT_EQ(log, (Messages{vrsg_VideoEngineUnlinked, vrsg_RendererSelected}));
}

}  // namespace
