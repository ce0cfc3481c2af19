// Vemo3DShape: mesh editing: merging and removing points and normals, unsharing, flipping,
// joining triangles into quads and the moves onto the coordinate planes.
//
// The merges give what comparing every pair of points would give (each vertex moves to the
// lowest-indexed point that matches its own), but find candidates through a hash of exact values
// or a grid of cells twice the tolerance wide, so that the meshes of model files merge in close
// to linear time.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DShape.h"

namespace {

bool takes_part(const Vemo3DPolygon& p, bool selected_only) {
    return !selected_only || (p.flags & Vemo3DPolygon::selected);
}

constexpr uint32_t none = UINT32_MAX;

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb93fe51a863dULL;
    h ^= h >> 33;
    return h;
}

// Two words hashed by one wide multiply, its halves folded: a short chain of steps for the
// walks that hash every element of a large list.
uint64_t pair_hash(uint64_t a, uint64_t b) {
    const unsigned __int128 product = (unsigned __int128)(a ^ 0xa0761d6478bd642fULL) * (b ^ 0xe7037ed1a0b428dbULL);
    return uint64_t(product) ^ uint64_t(product >> 64);
}

// Bits of a float that equal floats share: 0 and -0 are one value. Without a branch: a list's
// coordinates are zero or not in no pattern the processor could guess.
uint32_t value_bits(float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    return (bits << 1) == 0 ? 0u : bits;
}

// An open-addressing table of element indices; the caller hashes and compares. Each slot keeps
// the upper half of its index's hash beside the index, which places it: growing needs no hash
// computed again, and a probe compares elements only when those bits agree. The table starts
// small and doubles as it fills, so that a list with many repeats keeps a table that stays in
// the cache.
class IndexTable {
public:
    explicit IndexTable(size_t count) {
        size_t capacity = 16;
        while (capacity < count * 2 && capacity < initial_capacity) capacity *= 2;
        slots_.assign(capacity, empty);
        mask_ = capacity - 1;
    }
    // The stored index whose element is the same, or none (then the caller stores it with add).
    template <class Same>
    uint32_t find(uint64_t hash, Same same) const {
        const uint32_t tag = uint32_t(hash >> 32);
        for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
            const uint64_t slot = slots_[i];
            if (slot == empty) return none;
            if (uint32_t(slot >> 32) == tag && same(uint32_t(slot))) return uint32_t(slot);
        }
    }
    // Stores an index that find did not find. The table grows, when it must, to hold about
    // expected indices (at least twice its present room).
    void add(uint64_t hash, uint32_t index, size_t expected = 0) {
        if (2 * (size_ + 1) > slots_.size()) grow(expected);
        place(hash >> 32 << 32 | index);
        ++size_;
    }
    size_t size() const { return size_; }
    // Asks for the slot where a search for hash starts to be brought into the cache.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[uint32_t(hash >> 32) & mask_]); }

private:
    static constexpr uint64_t empty = UINT64_MAX;
    static constexpr size_t initial_capacity = 1024;

    void place(uint64_t slot) {
        size_t i = uint32_t(slot >> 32) & mask_;
        while (slots_[i] != empty) i = (i + 1) & mask_;
        slots_[i] = slot;
    }
    void grow(size_t expected) {
        size_t capacity = slots_.size() * 2;
        while (capacity < 2 * (expected + 1)) capacity *= 2;
        std::vector<uint64_t> old(capacity, empty);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (uint64_t slot : old)
            if (slot != empty) place(slot);
    }

    std::vector<uint64_t> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
};

// Hashes of the elements a few places ahead, whose slots are asked for early, so that the table
// is read from the cache when the walk reaches them.
template <class Hash>
class HashesAhead {
public:
    HashesAhead(size_t count, const IndexTable& table, Hash hash) : count_(count), table_(table), hash_(hash) {
        for (size_t j = 0; j < ahead && j < count; ++j) fetch(j);
    }
    // The hash of element j; j goes up by one from 0.
    uint64_t next(size_t j) {
        const uint64_t h = ring_[j % ahead];
        if (j + ahead < count_) fetch(j + ahead);
        return h;
    }

private:
    static constexpr size_t ahead = 8;
    void fetch(size_t j) {
        ring_[j % ahead] = hash_(uint32_t(j));
        table_.prefetch(ring_[j % ahead]);
    }
    size_t count_;
    const IndexTable& table_;
    Hash hash_;
    uint64_t ring_[ahead] = {};
};

// Exact equality over n elements: target[j] becomes the first index whose element is the same as
// element j, for every usable j that is not itself the first of its value (the others are left).
template <class Hash, class Usable, class Same>
void first_of_each_value(size_t n, Hash hash, Usable usable, Same same, std::vector<uint32_t>& target) {
    IndexTable table(n);
    HashesAhead hashes(n, table, hash);
    for (size_t j = 0; j < n; ++j) {
        const uint64_t h = hashes.next(j);
        if (!usable(j)) continue;
        const uint32_t found = table.find(h, [&](uint32_t i) { return same(i, j); });
        // Growing, the table makes room at once for the values that the rest of the list holds
        // at the rate seen so far, instead of doubling step by step through a large list of
        // distinct values; a list of many repeats keeps a small table.
        if (found == none)
            table.add(h, uint32_t(j), table.size() * n / (j + 1));
        else
            target[j] = found;
    }
}

// For every point, the lowest index whose point matches it within tolerance (itself when none
// lower does); none for points that match nothing lower or can match nothing.
std::vector<uint32_t> lowest_matches(const std::vector<Vemo3DPoint>& points, float tolerance,
                                     const std::vector<uint8_t>& needed) {
    const size_t n = points.size();
    std::vector<uint32_t> target(n, none);
    if (!(tolerance >= 0.0f)) return target;  // below 0 or NaN: nothing is within it
    auto matches = [&](const Vemo3DPoint& a, const Vemo3DPoint& b) {
        return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
               std::fabs(a.z - b.z) <= tolerance;
    };
    auto usable = [&](const Vemo3DPoint& p) {
        // NaN never matches; an infinite coordinate matches only with an infinite tolerance
        // (inf - inf is NaN, inf - finite exceeds every finite tolerance).
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return false;
        return std::isinf(tolerance) || (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    };

    if (tolerance == 0.0f) {
        // Exact equality: the first point of each value.
        auto hash = [&](uint32_t i) {
            const Vemo3DPoint& p = points[i];
            return pair_hash(uint64_t(value_bits(p.x)) << 32 | value_bits(p.y), value_bits(p.z));
        };
        first_of_each_value(
            n, hash, [&](size_t j) { return usable(points[j]); },
            [&](uint32_t i, size_t j) {
                const Vemo3DPoint &p = points[j], &q = points[i];
                return q.x == p.x && q.y == p.y && q.z == p.z;
            },
            target);
        return target;
    }

    // Cells twice the tolerance wide: two points within it lie in neighbouring cells even after
    // the rounding of their difference. An infinite tolerance puts everything in one cell.
    const double cell = std::isinf(tolerance) ? 0.0 : 2.0 * double(tolerance);
    auto cell_of = [&](float v) { return cell == 0.0 ? 0.0 : std::floor(double(v) / cell); };
    struct Key {
        double c[3];
    };
    auto hash_key = [](const Key& k) {
        uint64_t h = 0;
        for (double c : k.c) h = mix(h ^ std::bit_cast<uint64_t>(c + 0.0));
        return h;
    };
    std::vector<Key> keys(n);
    // Cells hold their points in a chain of ascending indices.
    std::vector<uint32_t> next(n, none);
    std::vector<uint32_t> heads;
    std::vector<Key> head_keys;
    IndexTable cells(n);
    for (size_t jj = n; jj-- > 0;) {
        const Vemo3DPoint& p = points[jj];
        if (!usable(p)) continue;
        Key k{{cell_of(p.x), cell_of(p.y), cell_of(p.z)}};
        keys[jj] = k;
        const uint64_t h = hash_key(k);
        uint32_t slot = cells.find(h, [&](uint32_t c) {
            return head_keys[c].c[0] == k.c[0] && head_keys[c].c[1] == k.c[1] && head_keys[c].c[2] == k.c[2];
        });
        if (slot == none) {
            slot = uint32_t(heads.size());
            heads.push_back(none);
            head_keys.push_back(k);
            cells.add(h, slot);
        }
        next[jj] = heads[slot];
        heads[slot] = uint32_t(jj);
    }
    for (size_t j = 0; j < n; ++j) {
        const Vemo3DPoint& p = points[j];
        if (!needed[j] || !usable(p)) continue;
        uint32_t best = uint32_t(j);
        const Key& k = keys[j];
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    if (cell == 0.0 && (dx || dy || dz)) continue;
                    Key nk{{k.c[0] + dx, k.c[1] + dy, k.c[2] + dz}};
                    const uint32_t slot = cells.find(hash_key(nk), [&](uint32_t c) {
                        return head_keys[c].c[0] == nk.c[0] && head_keys[c].c[1] == nk.c[1] &&
                               head_keys[c].c[2] == nk.c[2];
                    });
                    if (slot == none) continue;
                    for (uint32_t i = heads[slot]; i != none && i < best; i = next[i])
                        if (matches(points[i], p)) {
                            best = i;
                            break;
                        }
                }
        if (best != j) target[j] = best;
    }
    return target;
}

// Moves each index (a point's or a normal's, as index picks) of the vertices that take part to
// its target, then drops the elements of list that no vertex names and renumbers every vertex:
// what the move followed by delete_unused_vertices (or _normals) gives, in two walks over the
// polygons instead of three. Indices beyond the list are left as they are.
template <class T, class Index>
void retarget_and_compact_in_two_walks(std::vector<Vemo3DPolygon>& polygons, std::vector<T>& list,
                                       const std::vector<uint32_t>& target, bool selected_only, Index index) {
    const size_t n = list.size();
    auto moved = [&](VemoULong i, bool part) { return part && i < n && target[i] != none ? target[i] : i; };
    std::vector<uint32_t> renumber(n, none);
    for (Vemo3DPolygon& polygon : polygons) {
        const bool part = takes_part(polygon, selected_only);
        for (Vemo3DPolygonVertex& v : polygon.vertices) {
            const VemoULong i = moved(index(v), part);
            if (i < n) renumber[i] = 0;
        }
    }
    uint32_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (renumber[i] == none) continue;
        renumber[i] = kept;
        if (kept != i) list[kept] = list[i];
        ++kept;
    }
    list.resize(kept);
    for (Vemo3DPolygon& polygon : polygons) {
        const bool part = takes_part(polygon, selected_only);
        for (Vemo3DPolygonVertex& v : polygon.vertices) {
            VemoULong& at = index(v);
            const VemoULong i = moved(at, part);
            if (i < n) at = renumber[i];
        }
    }
}

// The same as retarget_and_compact_in_two_walks, mostly in one walk over the polygons (a large
// mesh's polygons are far more memory than its lists). It guesses that the elements kept are
// exactly those that no vertex moves away from (the ones without a target), which holds whenever
// each of them is still named afterwards, as in a mesh whose every point is used: the vertices are
// then moved and renumbered in the same walk, and the guess is checked afterwards. Elements without
// a target that no vertex names cost a second walk that renumbers again; a vertex that names an
// element with a target after its move (a polygon that takes no part, or a chain of matches within
// a tolerance) puts back what the walk changed so far and leaves the work to the two walks.
template <class T, class Index>
void retarget_and_compact(std::vector<Vemo3DPolygon>& polygons, std::vector<T>& list,
                          const std::vector<uint32_t>& target, bool selected_only, Index index) {
    const size_t n = list.size();
    auto moved = [&](VemoULong i, bool part) { return part && i < n && target[i] != none ? target[i] : i; };
    // Guessed numbers: ranks among the elements without a target. They are below n, and so below
    // every index the walk leaves alone (those at or beyond n).
    std::vector<uint32_t> guess(n, none);
    uint32_t guessed = 0;
    for (size_t i = 0; i < n; ++i)
        if (target[i] == none) guess[i] = guessed++;
    std::vector<uint8_t> named(n, 0);
    auto element_of = [&](std::vector<uint32_t>& inverse) {
        inverse.assign(guessed, none);
        for (size_t i = 0; i < n; ++i)
            if (guess[i] != none) inverse[guess[i]] = uint32_t(i);
    };
    for (size_t k = 0; k < polygons.size(); ++k) {
        Vemo3DPolygon& polygon = polygons[k];
        const bool part = takes_part(polygon, selected_only);
        for (size_t corner = 0; corner < polygon.vertices.size(); ++corner) {
            VemoULong& at = index(polygon.vertices[corner]);
            const VemoULong i = moved(at, part);
            if (i >= n) continue;
            const uint32_t number = guess[i];
            if (number == none) {
                // The guess fails: every vertex walked so far gets the element it was moved to.
                std::vector<uint32_t> inverse;
                element_of(inverse);
                for (size_t back = 0; back <= k; ++back) {
                    Vemo3DPolygon& done = polygons[back];
                    const size_t corners = back == k ? corner : done.vertices.size();
                    for (size_t c = 0; c < corners; ++c) {
                        VemoULong& v = index(done.vertices[c]);
                        if (v < guessed) v = inverse[v];
                    }
                }
                retarget_and_compact_in_two_walks(polygons, list, target, selected_only, index);
                return;
            }
            at = number;
            named[i] = 1;
        }
    }
    bool all_named = true;
    for (size_t i = 0; i < n && all_named; ++i) all_named = guess[i] == none || named[i];
    if (!all_named) {
        // Some elements without a target are named by no vertex: the kept ones are numbered again.
        std::vector<uint32_t> inverse;
        element_of(inverse);
        std::vector<uint32_t> renumber(guessed, none);
        uint32_t kept = 0;
        for (uint32_t g = 0; g < guessed; ++g)
            if (named[inverse[g]]) renumber[g] = kept++;
        for (Vemo3DPolygon& polygon : polygons)
            for (Vemo3DPolygonVertex& v : polygon.vertices) {
                VemoULong& at = index(v);
                if (at < guessed) at = renumber[at];
            }
    }
    uint32_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (guess[i] == none || !named[i]) continue;
        if (kept != i) list[kept] = list[i];
        ++kept;
    }
    list.resize(kept);
}

}  // namespace

void Vemo3DShape::merge_points(float tolerance, bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    if (points.size() < 2) {
        guard.release();
        return;
    }
    // Only the search within a tolerance skips the points no vertex takes there.
    std::vector<uint8_t> needed;
    if (tolerance > 0.0f) {
        needed.assign(points.size(), 0);
        for (const Vemo3DPolygon& polygon : polygons)
            if (takes_part(polygon, selected_only))
                for (const Vemo3DPolygonVertex& v : polygon.vertices) needed[v.point] = 1;
    }
    const std::vector<uint32_t> target = lowest_matches(points, tolerance, needed);
    if (typeid(*this) == typeid(Vemo3DShape)) {
        // delete_unused_vertices is not overridden: both steps in two walks over the polygons.
        retarget_and_compact(polygons, points, target, selected_only, [](Vemo3DPolygonVertex& v) -> VemoULong& {
            return v.point;
        });
    } else {
        for (Vemo3DPolygon& polygon : polygons) {
            if (!takes_part(polygon, selected_only)) continue;
            for (Vemo3DPolygonVertex& v : polygon.vertices)
                if (target[v.point] != none) v.point = target[v.point];
        }
        delete_unused_vertices();
    }
    guard.release();
}

void Vemo3DShape::merge_normals(bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    const size_t n = normals.size();
    if (n < 2) {
        guard.release();
        return;
    }
    // Exact equality of all four values: the first normal of each value.
    std::vector<uint32_t> target(n, none);
    auto hash = [&](uint32_t i) {
        const Vemo3DVector& a = normals[i];
        return pair_hash(uint64_t(value_bits(a.x)) << 32 | value_bits(a.y),
                         uint64_t(value_bits(a.z)) << 32 | value_bits(a.w));
    };
    first_of_each_value(
        n, hash,
        [&](size_t j) {
            const Vemo3DVector& a = normals[j];
            return !(std::isnan(a.x) || std::isnan(a.y) || std::isnan(a.z) || std::isnan(a.w));
        },
        [&](uint32_t i, size_t j) {
            const Vemo3DVector &a = normals[j], &b = normals[i];
            return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
        },
        target);
    if (typeid(*this) == typeid(Vemo3DShape)) {
        // delete_unused_normals is not overridden: both steps in two walks over the polygons.
        retarget_and_compact(polygons, normals, target, selected_only, [](Vemo3DPolygonVertex& v) -> VemoULong& {
            return v.normal;
        });
    } else {
        for (Vemo3DPolygon& polygon : polygons) {
            if (!takes_part(polygon, selected_only)) continue;
            for (Vemo3DPolygonVertex& v : polygon.vertices)
                if (v.normal < n && target[v.normal] != none) v.normal = target[v.normal];
        }
        delete_unused_normals();
    }
    guard.release();
}

void Vemo3DShape::delete_unused_vertices() {
    VemoImpLock guard(*this, lock_read | lock_write);
    std::vector<uint32_t> renumber(points.size(), none);
    for (const Vemo3DPolygon& polygon : polygons)
        for (const Vemo3DPolygonVertex& v : polygon.vertices) renumber[v.point] = 0;
    uint32_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (renumber[i] == none) continue;
        renumber[i] = kept;
        points[kept++] = points[i];
    }
    if (kept != points.size()) {
        points.resize(kept);
        for (Vemo3DPolygon& polygon : polygons)
            for (Vemo3DPolygonVertex& v : polygon.vertices) v.point = renumber[v.point];
    }
    guard.release();
}

void Vemo3DShape::delete_unused_normals() {
    VemoImpLock guard(*this, lock_read | lock_write);
    const size_t n = normals.size();
    std::vector<uint32_t> renumber(n, none);
    for (const Vemo3DPolygon& polygon : polygons)
        for (const Vemo3DPolygonVertex& v : polygon.vertices)
            if (v.normal < n) renumber[v.normal] = 0;
    uint32_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (renumber[i] == none) continue;
        renumber[i] = kept;
        normals[kept++] = normals[i];
    }
    if (kept != n) {
        normals.resize(kept);
        // An index beyond the old list names no normal and is left as it is.
        for (Vemo3DPolygon& polygon : polygons)
            for (Vemo3DPolygonVertex& v : polygon.vertices)
                if (v.normal < n) v.normal = renumber[v.normal];
    }
    guard.release();
}

void Vemo3DShape::unshare_selected_vertices() {
    VemoImpLock guard(*this, lock_read | lock_write);
    const size_t n = points.size();
    std::vector<uint8_t> use(n, 0);  // 1 used by selected polygons, 2 by the others
    for (const Vemo3DPolygon& polygon : polygons) {
        const uint8_t bit = (polygon.flags & Vemo3DPolygon::selected) ? 1 : 2;
        for (const Vemo3DPolygonVertex& v : polygon.vertices) use[v.point] |= bit;
    }
    std::vector<uint32_t> copy(n, none);
    size_t added = 0;
    for (size_t i = 0; i < n; ++i)
        if (use[i] == 3) copy[i] = uint32_t(n + added++);
    if (added != 0) {
        points.reserve(n + added);
        for (size_t i = 0; i < n; ++i)
            if (copy[i] != none) points.push_back(points[i]);
        for (Vemo3DPolygon& polygon : polygons) {
            if (!(polygon.flags & Vemo3DPolygon::selected)) continue;
            for (Vemo3DPolygonVertex& v : polygon.vertices)
                if (copy[v.point] != none) v.point = copy[v.point];
        }
    }
    guard.release();
}

void Vemo3DShape::flip_polygons(bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    for (Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only)) continue;
        Vemo3DVertexList& vs = polygon.vertices;
        // Indices turn round; texture coordinates stay in their vertex places.
        for (size_t i = 0, j = vs.size(); i + 1 < j; ++i) {
            --j;
            std::swap(vs[i].point, vs[j].point);
            std::swap(vs[i].normal, vs[j].normal);
            std::swap(vs[i].color, vs[j].color);
        }
    }
    compute_polygon_normals(selected_only);
    guard.release();
}

void Vemo3DShape::triangles_to_quads(float tolerance, bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    const size_t count = polygons.size();
    if (count < 2) {
        guard.release();
        return;
    }
    std::vector<uint8_t> eligible(count, 0);
    for (size_t k = 0; k < count; ++k)
        eligible[k] = polygons[k].vertices.size() == 3 && takes_part(polygons[k], selected_only);
    // The eligible triangles at each point, in list order: only those can share an edge with A.
    const size_t point_count = points.size();
    std::vector<uint32_t> start(point_count + 1, 0);
    for (size_t k = 0; k < count; ++k)
        if (eligible[k])
            for (const Vemo3DPolygonVertex& v : polygons[k].vertices) ++start[v.point + 1];
    for (size_t i = 0; i < point_count; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> users(start[point_count]);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t k = 0; k < count; ++k)
            if (eligible[k])
                for (const Vemo3DPolygonVertex& v : polygons[k].vertices) {
                    uint32_t& f = fill[v.point];
                    // A triangle using a point twice is listed there once.
                    if (f == start[v.point] || users[f - 1] != k) users[f++] = uint32_t(k);
                }
        // Close the gaps left by such triangles.
        for (size_t p = 0; p < point_count; ++p)
            for (uint32_t i = fill[p]; i < start[p + 1]; ++i) users[i] = none;
    }

    std::vector<uint8_t> consumed(count, 0);
    std::vector<uint32_t> candidates;
    for (size_t a = 0; a + 1 < count; ++a) {
        if (!eligible[a] || consumed[a]) continue;
        Vemo3DPolygon& pa = polygons[a];
        candidates.clear();
        for (const Vemo3DPolygonVertex& v : pa.vertices)
            for (uint32_t i = start[v.point]; i < start[v.point + 1]; ++i)
                if (users[i] != none && users[i] > a) candidates.push_back(users[i]);
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (uint32_t b : candidates) {
            if (consumed[b]) continue;
            Vemo3DPolygon& pb = polygons[b];
            const float d = pa.normal.x * pb.normal.x + pa.normal.y * pb.normal.y + pa.normal.z * pb.normal.z;
            if (!(std::fabs(1.0f - d) <= tolerance && d > 0.0f)) continue;
            int place_in_a[3] = {-1, -1, -1};
            int pairs = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (pa.vertices[size_t(i)].point == pb.vertices[size_t(j)].point) {
                        place_in_a[j] = i;
                        ++pairs;
                    }
            if (pairs != 2) continue;
            int j0 = 0;
            while (j0 < 3 && place_in_a[j0] != -1) ++j0;
            // A degenerate A can pair one vertex of B twice; then there is no place to insert.
            if (j0 == 3 || place_in_a[(j0 + 1) % 3] == -1) continue;
            const int q = place_in_a[(j0 + 1) % 3];
            pa.set_quad();
            for (int i = 2; i >= q; --i) {
                Vemo3DPolygonVertex& from = pa.vertices[size_t(i)];
                Vemo3DPolygonVertex& to = pa.vertices[size_t(i + 1)];
                to.point = from.point;
                to.normal = from.normal;
                to.u = from.u;
                to.v = from.v;
            }
            const Vemo3DPolygonVertex& joined = pb.vertices[size_t(j0)];
            Vemo3DPolygonVertex& into = pa.vertices[size_t(q)];
            into.point = joined.point;
            into.normal = joined.normal;
            into.u = joined.u;
            into.v = joined.v;
            consumed[b] = 1;
            break;
        }
    }
    size_t kept = 0;
    for (size_t k = 0; k < count; ++k) {
        if (consumed[k]) continue;
        if (kept != k) polygons[kept] = std::move(polygons[k]);
        ++kept;
    }
    polygons.resize(kept);
    guard.release();
}

// ---- moves onto the coordinate planes ----

void Vemo3DShape::translate_side(int axis, int side) {
    VemoImpLock guard(*this, lock_read | lock_write);
    if (!points.empty()) {
        float centre[3] = {};
        find_center_offset(centre[0], centre[1], centre[2]);
        float lo[3] = {}, hi[3] = {};
        find_cube(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
        const float half = (hi[axis] - lo[axis]) * 0.5f;
        const float move = side > 0 ? -(half + centre[axis]) : half - centre[axis];
        float delta[3] = {};
        delta[axis] = move;
        translate(delta[0], delta[1], delta[2]);
    }
    guard.release();
}

void Vemo3DShape::translate_top() { translate_side(1, +1); }
void Vemo3DShape::translate_bottom() { translate_side(1, -1); }
void Vemo3DShape::translate_left() { translate_side(0, -1); }
void Vemo3DShape::translate_right() { translate_side(0, +1); }
void Vemo3DShape::translate_near() { translate_side(2, -1); }
void Vemo3DShape::translate_far() { translate_side(2, +1); }
