#include "core/ZarvoMouseQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
using K = ZarvoMouseKind;
}

TEST(ZarvoMouseQueue, KeepsOrderCoalescesMovesAndCarriesThePressTool) {
    struct Step {
        K kind;
        double x;
        int32_t tool;
    };
    struct Case {
        const char* name;
        std::vector<Step> pushed;
        std::vector<ZarvoMouseEvent> taken;
    } cases[] = {
        {"short click", {{K::press, 1, 3}, {K::release, 2, 0}},
         {{K::press, 1, 0, 0, 0, 3}, {K::release, 2, 0, 0, 0, 3}}},
        {"moves between press and release become the last one",
         {{K::press, 1, 0}, {K::move, 2, 4}, {K::move, 3, 4}, {K::move, 4, 4}, {K::release, 5, 4}},
         {{K::press, 1, 0, 0, 0, 0}, {K::move, 4, 0, 0, 0, 0}, {K::release, 5, 0, 0, 0, 0}}},
        {"two clicks in one frame stay two",
         {{K::press, 1, 2}, {K::release, 1, 0}, {K::press, 2, 4}, {K::move, 3, 0}, {K::release, 3, 0}},
         {{K::press, 1, 0, 0, 0, 2}, {K::release, 1, 0, 0, 0, 2}, {K::press, 2, 0, 0, 0, 4},
          {K::move, 3, 0, 0, 0, 4}, {K::release, 3, 0, 0, 0, 4}}},
        {"a release with no press before it has no tool", {{K::move, 1, 2}, {K::release, 1, 2}},
         {{K::move, 1, 0, 0, 0, -1}, {K::release, 1, 0, 0, 0, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZarvoMouseQueue queue;
        EXPECT_TRUE(queue.empty());
        for (const Step& s : c.pushed) queue.push(s.kind, s.x, 0, 0, 0, s.tool);
        EXPECT_EQ(queue.take(), c.taken);
        EXPECT_TRUE(queue.empty());
        EXPECT_TRUE(queue.take().empty());
    }
}

TEST(ZarvoMouseQueue, CarriesBothPositions) {
    ZarvoMouseQueue queue;
    queue.push(K::press, 1.5, 2.5, 301.5, 402.5, 2);
    EXPECT_EQ(queue.take(), (std::vector<ZarvoMouseEvent>{{K::press, 1.5, 2.5, 301.5, 402.5, 2}}));
}

TEST(ZarvoMouseQueue, FrameTakingWhileTheMainThreadPushesLosesNothing) {
    ZarvoMouseQueue queue;
    constexpr int clicks = 2000;
    std::vector<ZarvoMouseEvent> seen;
    std::thread frames([&] {
        while (seen.size() < 2 * clicks) {
            auto part = queue.take();
            seen.insert(seen.end(), part.begin(), part.end());
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < clicks; ++i) {
        queue.push(K::press, i, 0, 0, 0, i % 5);
        queue.push(K::release, i, 0, 0, 0);
    }
    frames.join();
    ASSERT_EQ(seen.size(), 2u * clicks);
    for (int i = 0; i < clicks; ++i) {
        EXPECT_EQ(seen[2 * i], (ZarvoMouseEvent{K::press, float(i), 0, 0, 0, i % 5}));
        EXPECT_EQ(seen[2 * i + 1], (ZarvoMouseEvent{K::release, float(i), 0, 0, 0, i % 5}));
    }
}
