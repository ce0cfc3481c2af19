#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Graphics/3D/Vemo3DPointIndex.h"
#include "Graphics/3D/Vemo3DShape.h"

// Random points from a few coordinates (0 and -0, NaN, values whose hashes may meet), some
// appended to the list behind the table's back and the list now and then cut short: the table
// answers every look-up as add_vertex does on a shape holding the same list.
TEST(Vemo3DPointIndex, AnswersAsAddVertex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-45f, nan, 3e38f};
    std::mt19937 rng(8);
    auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Vemo3DPointIndex index;
        Vemo3DShape shape;
        std::vector<Vemo3DPoint> points;
        for (int step = 0; step < 2000; ++step) {
            const Vemo3DPoint p(values[pick(8)], values[pick(8)], values[pick(4)], float(step));
            const int what = pick(100);
            if (what < 5) {
                points.push_back(p);  // behind the table's back
                shape.points.push_back(p);
            } else if (what < 6) {
                const size_t keep = size_t(pick(int(points.size()) + 1));
                points.resize(keep);
                shape.points.resize(keep);
            } else {
                const VemoULong expected = shape.add_vertex(p);
                ASSERT_EQ(index.find_or_add(points, p), expected) << step;
                ASSERT_EQ(points.size(), shape.points.size()) << step;
                ASSERT_EQ(std::memcmp(&points.back(), &shape.points.back(), sizeof(Vemo3DPoint)), 0) << step;
            }
        }
        // A cleared table takes the whole list in again.
        index.clear();
        const Vemo3DPoint zero(-0.0f, 0.0f, 0.0f, 9.0f);
        EXPECT_EQ(index.find_or_add(points, zero), shape.add_vertex(zero));
    }
}
