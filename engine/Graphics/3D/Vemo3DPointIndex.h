// Vemo3DPointIndex: a table of the points of a list by their exact position, which answers as
// Vemo3DShape::add_vertex does (the first point whose x, y and z equal a given point's, w not
// compared; -0 equal to 0; a point with a NaN equal to none) without its walk through every
// point. Points appended to the list without the table are taken in, in order, at the next
// look-up; a list that became shorter than the table knows is taken in afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/VemoTypes.h"

class Vemo3DPointIndex {
public:
    // The index of the first point of points equal to p, or p's index after it was appended.
    // 1 ("Out of memory") when the list holds as many points as an index can name.
    VemoULong find_or_add(std::vector<Vemo3DPoint>& points, const Vemo3DPoint& p);
    // Forgets every point.
    void clear();

private:
    // Whether the table holds a point equal to p (then its index is in found), entering p with
    // new_index when not (a point with a NaN is never entered).
    bool find_or_enter(const std::vector<Vemo3DPoint>& points, const Vemo3DPoint& p, VemoULong new_index,
                       VemoULong& found);
    void grow();

    // Each slot holds a point's index plus one in its low half (0: free) and the low half of its
    // position's hash in its high half, so that a probe reads a point only when the hashes agree
    // and growing reads no point.
    std::vector<uint64_t> slots_;
    size_t used_ = 0;
    size_t synced_ = 0;  // the points of the list already taken in
};
