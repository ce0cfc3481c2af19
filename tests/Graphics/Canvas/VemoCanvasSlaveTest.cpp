/*
 * Tests the links between an engine and a canvas through slave objects. Each CopySlave joins both
 * the canvas's slaves list and the engine's implementation_list, hears notifications when the
 * canvas is unlocked, and is deleted by purge, create, a format change, or the deletion of its
 * canvas or engine. Counters such as notified, rebuilds, out_of_date and an external deaths count
 * let each test see which notifications and deletions happened. ActingSlave runs an action inside
 * a notification, to check that the other slaves still get every notification when the slave, its
 * engine or the canvas is deleted during an unlock.
 */
#include "Graphics/Canvas/VemoCanvasSlave.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "Graphics/Canvas/CanvasTestTools.h"

namespace {

class CanvasSlaves : public ::testing::Test {
protected:
    void SetUp() override { canvas.create(4, 4, nullptr); }
    // engine is declared before canvas, so it is destroyed after it; by then the canvas's
    // destructor has already deleted its slaves.
    VemoEngine engine{vrx_Engine_SoftwareTarget, nullptr};
    VemoCanvas canvas;
};

VemoARGBColor grey(uint16_t v) {
    VemoARGBColor c{};
    // The test expects grey(0x4000) to fill the 8-bit copy with bytes of 0x40.
    c.red = c.green = c.blue = c.alpha = v;
    return c;
}

}  // namespace

TEST_F(CanvasSlaves, SlaveJoinsCanvasAndEngineAndPurgeDeletesIt) {
    int deaths = 0;
    auto* a = new CopySlave(&engine, &canvas, &deaths);
    auto* b = new CopySlave(&engine, &canvas, &deaths);
    // Both lists hold the slaves in the order they were created.
    EXPECT_EQ(canvas.slaves, (std::list<VemoEngineImpSlave*>{a, b}));
    EXPECT_EQ(engine.implementation_list, (std::list<VemoEngineImpSlave*>{a, b}));
    EXPECT_EQ(a->get_canvas(), &canvas);
    EXPECT_EQ(a->master, static_cast<VemoEngineImpMaster*>(&canvas));
    canvas.purge();
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(canvas.slaves.empty());
    EXPECT_TRUE(engine.implementation_list.empty());
}

TEST_F(CanvasSlaves, NotificationCountsPerLockKind) {
    auto* s = new CopySlave(&engine, &canvas);
    struct Case {
        const char* name;
        std::vector<uint16_t> locks;  // nested locks, then as many unlocks
        std::vector<int> after_each_unlock;
    };
    // The cases expect one notification for each unlock, and two for the outermost unlock when any
    // lock in the nest carried flag 2. For example, {2, 1} gives 1, then 2, and {1, 1} gives 1,
    // then 1.
    for (const Case& k : {Case{"read", {1}, {1}}, Case{"write", {2}, {2}}, Case{"both", {3}, {2}},
                          Case{"write then read", {2, 1}, {1, 2}}, Case{"read then write", {1, 2}, {1, 2}},
                          Case{"read read", {1, 1}, {1, 1}}}) {
        for (uint16_t f : k.locks) canvas.lock(f);
        for (size_t i = 0; i < k.locks.size(); ++i) {
            const int before = s->notified;
            canvas.unlock();
            EXPECT_EQ(s->notified - before, k.after_each_unlock[i]) << k.name << " unlock " << i;
        }
    }
}

TEST_F(CanvasSlaves, ReadLockOfOneSlaveMarksEveryOther) {
    auto* a = new CopySlave(&engine, &canvas);
    auto* b = new CopySlave(&engine, &canvas);
    auto* c = new CopySlave(&engine, &canvas);
    EXPECT_TRUE(a->out_of_date) << "the later slaves' reads marked the earlier ones";
    EXPECT_TRUE(b->out_of_date);
    EXPECT_FALSE(c->out_of_date) << "a slave clears its mark after its own read";
    a->use();
    EXPECT_FALSE(a->out_of_date);
    EXPECT_TRUE(b->out_of_date);
    // Only a's own mark is cleared; every other slave, including c, is marked.
    EXPECT_TRUE(c->out_of_date) << "a's read-only use marked c";
}

TEST_F(CanvasSlaves, SlaveCopyFollowsCanvasChanges) {
    auto* s = CopySlave::find_or_make(&engine, &canvas);
    EXPECT_EQ(CopySlave::find_or_make(&engine, &canvas), s);
    // A 4 by 4 canvas has 4 * 4 * 4 = 64 bytes, all zero at the start.
    EXPECT_EQ(s->copy, std::vector<uint8_t>(64, 0));
    canvas.fill(grey(0x4000), nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    EXPECT_TRUE(s->out_of_date);
    s->use();
    // use rebuilds the out-of-date copy from the filled pixels.
    EXPECT_EQ(s->copy, std::vector<uint8_t>(64, 0x40));
    const int rebuilds = s->rebuilds;
    s->use();
    EXPECT_EQ(s->rebuilds, rebuilds) << "an up-to-date slave does not rebuild";
}

TEST_F(CanvasSlaves, CreateAndFormatChangeDeleteSlavesAndEnginesMakeNewOnes) {
    int deaths = 0;
    new CopySlave(&engine, &canvas, &deaths);
    // Creating again deletes the existing slave and removes it from the engine.
    canvas.create(2, 2, nullptr);
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(engine.implementation_list.empty());

    auto* s = new CopySlave(&engine, &canvas, &deaths);
    canvas.set_internal_pixel_format(0xFFFFFFFF);  // the current value
    EXPECT_EQ(canvas.slaves.front(), s);
    canvas.set_internal_pixel_format(0x20);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(canvas.internal_pixel_format, 0x20u);
    EXPECT_TRUE(canvas.slaves.empty());

    // The next use by the engine builds a new slave in the new format.
    CopySlave* again = CopySlave::find_or_make(&engine, &canvas);
    EXPECT_EQ(canvas.slaves.front(), again);
    // The new slave copies the 2 by 2 canvas: 16 bytes.
    EXPECT_EQ(again->copy.size(), 16u);
}

TEST(CanvasSlaveLifetime, CanvasDeletionDeletesSlaves) {
    VemoEngine engine(vrx_Engine_OpenGLTarget, nullptr);
    int deaths = 0;
    {
        VemoCanvas c;
        c.create(1, 1, nullptr);
        // The test never deletes these slaves; the canvas's destructor must do it.
        new CopySlave(&engine, &c, &deaths);
        new CopySlave(&engine, &c, &deaths);
    }
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(engine.implementation_list.empty());
}

TEST(CanvasSlaveLifetime, EngineDeletionDeletesItsSlavesOnly) {
    VemoCanvas c;
    c.create(1, 1, nullptr);
    auto gl = std::make_unique<VemoEngine>(vrx_Engine_OpenGLTarget, nullptr);
    VemoEngine soft(vrx_Engine_SoftwareTarget, nullptr);
    int gl_deaths = 0;
    new CopySlave(gl.get(), &c, &gl_deaths);
    auto* kept = new CopySlave(&soft, &c);
    // Deleting the OpenGL engine deletes only its own slave.
    gl.reset();
    EXPECT_EQ(gl_deaths, 1);
    EXPECT_EQ(c.slaves, (std::list<VemoEngineImpSlave*>{kept}));
    // The canvas still tells the remaining slave.
    const int before = kept->notified;
    c.lock(2);
    c.unlock();
    EXPECT_EQ(kept->notified - before, 2);
}

TEST(CanvasSlaveLifetime, NullCanvasOrEngineRaises7) {
    VemoEngine engine(vrx_Engine_OpenGLTarget, nullptr);
    VemoCanvas c;
    EXPECT_EQ(canvas_error_id([&] { VemoCanvasSlave s(&engine, nullptr); }), vrx_Err_NullPointer);
    EXPECT_EQ(canvas_error_id([&] { VemoCanvasSlave s(nullptr, &c); }), vrx_Err_NullPointer);
    // Neither failed construction leaves a registration behind.
    EXPECT_TRUE(engine.implementation_list.empty());
    EXPECT_TRUE(c.slaves.empty());
}

// A slave that hands the canvas memory to its engine pins it and drops the canvas's own copy
// when it no longer needs it.
TEST_F(CanvasSlaves, SlaveMayPinAndReleaseMasterMemory) {
    auto* s = new CopySlave(&engine, &canvas);
    // Pins the pixel memory; while it is pinned, lock and unlock leave the pixels pointer
    // unchanged.
    canvas.lowLevelLockMemory();
    const int before = s->notified;
    VemoULong* held = canvas.pixels;
    ASSERT_NE(held, nullptr);
    canvas.lock(1);
    EXPECT_EQ(canvas.pixels, held);
    canvas.unlock();
    EXPECT_EQ(canvas.pixels, held);
    canvas.lowLevelUnLockMemory();
    EXPECT_EQ(s->notified - before, 1) << "the low-level pair tells nobody";
    // The canvas's own copy is dropped, but the slave stays attached.
    canvas.free_master_memory();
    EXPECT_TRUE(canvas.memory_released);
    EXPECT_EQ(canvas.slaves.size(), 1u);
    s->refresh();
    // The slave still builds a full 64-byte copy after the master memory is released.
    EXPECT_EQ(s->copy.size(), 64u);
}

namespace {

// A slave whose notification runs an action once: what a back end might do when it hears of a
// change (drop itself, drop its engine, or have the canvas's owner delete the canvas).
class ActingSlave : public VemoCanvasSlave {
public:
    ActingSlave(VemoEngine* engine, VemoCanvas* canvas) : VemoCanvasSlave(engine, canvas) {}
    // The act_at-th notification from now runs the action.
    void arm(int act_at, std::function<void()> action) {
        // Resets the count, so act_at is counted from the arming call.
        heard_ = 0;
        act_at_ = act_at;
        action_ = std::move(action);
    }
    void master_modified() override {
        // std::exchange moves the action out and clears the member before the call, so the action
        // runs only once and its callable stays alive even if it deletes this slave.
        if (++heard_ == act_at_ && action_) std::exchange(action_, nullptr)();
    }

private:
    int heard_ = 0;
    int act_at_ = 0;
    std::function<void()> action_;
};

}  // namespace

// Whatever a notification deletes, the unlock that delivered it stops touching it.
TEST(CanvasSlaveLifetime, DeletionsDuringNotificationAreSafe) {
    struct Case {
        const char* name;
        uint16_t lock_flags;
        int act_at;  // which notification of the unlock acts
        enum { self, engine, canvas } victim;
    };
    for (const Case k : {Case{"slave, first of a write unlock", 2, 1, Case::self},
                         Case{"slave, second of a write unlock", 2, 2, Case::self},
                         Case{"engine, first of a write unlock", 2, 1, Case::engine},
                         Case{"engine, read unlock", 1, 1, Case::engine},
                         Case{"canvas, first of a write unlock", 2, 1, Case::canvas},
                         Case{"canvas, second of a write unlock", 2, 2, Case::canvas},
                         Case{"canvas, read unlock", 1, 1, Case::canvas}}) {
        SCOPED_TRACE(k.name);
        auto* engine = new VemoEngine(vrx_Engine_SoftwareTarget, nullptr);
        VemoEngine other(vrx_Engine_OpenGLTarget, nullptr);
        auto* canvas = new VemoCanvas;
        canvas->create(2, 2, nullptr);
        int deaths = 0;
        // before and after are created around actor, on another engine, so actor sits between them
        // in the canvas's list and a deletion happens in the middle of the notification loop.
        auto* before = new CopySlave(&other, canvas, &deaths);
        auto* actor = new ActingSlave(engine, canvas);
        auto* after = new CopySlave(&other, canvas, &deaths);
        bool canvas_gone = false, engine_gone = false;
        actor->arm(k.act_at, [&] {
            if (k.victim == Case::self) delete actor;
            if (k.victim == Case::engine) delete engine, engine_gone = true;
            if (k.victim == Case::canvas) delete canvas, canvas_gone = true;
        });
        const int heard_before = before->notified, heard_after = after->notified;
        canvas->lock(k.lock_flags);
        canvas->unlock();
        // The canvas took both copy slaves and actor with it, so both engine lists are empty;
        // continue skips the cleanup below, so engine is deleted here.
        if (canvas_gone) {
            EXPECT_EQ(deaths, 2);
            EXPECT_TRUE(other.implementation_list.empty());
            EXPECT_TRUE(engine->implementation_list.empty());
            delete engine;
            continue;
        }
        EXPECT_EQ(canvas->lock_count, 0);
        // After the unlock, pixels is null and no lock remains, on the canvas or on its memory.
        EXPECT_EQ(canvas->pixels, nullptr);
        EXPECT_EQ(canvas->pixel_memory.lock_count, 0);
        EXPECT_EQ(canvas->slaves, (std::list<VemoEngineImpSlave*>{before, after}));
        // The other slaves still hear every notification of the unlock.
        const int expected = k.lock_flags == 2 ? 2 : 1;
        EXPECT_EQ(before->notified - heard_before, expected);
        EXPECT_EQ(after->notified - heard_after, expected);
        if (!engine_gone) {
            // actor deleted itself, so the surviving engine has no slaves left.
            EXPECT_TRUE(engine->implementation_list.empty());
            delete engine;
        }
        delete canvas;
        // Deleting the canvas at the end takes both copy slaves.
        EXPECT_EQ(deaths, 2);
    }
}
