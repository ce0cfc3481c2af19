// VemoCollisionCache: keeps the world-space collision data of the elements a program tests, one
// block per element, most recently used first, so that repeated tests in one frame reuse it.
// The program owns the cache and flushes it when elements have moved; blocks of static elements
// (element flag 0x1000) survive that flush. The last triangles hit are kept here.
#pragma once

#include <list>

#include "Core/Vemo3DPoint.h"
#include "Core/VemoTypes.h"
#include "World/VemoCollCacheBlock.h"

class Vemo3DPolygon;
class VemoElement;

class VemoCollisionCache {
public:
    static constexpr VemoLong default_max_blocks = 20;
    // Two blocks at least: an element pair needs both of its blocks at once.
    static constexpr VemoLong min_max_blocks = 2;

    VemoCollisionCache() = default;
    // Deletes every block, static ones included, and tells their elements they have none.
    virtual ~VemoCollisionCache();
    VemoCollisionCache(const VemoCollisionCache&) = delete;
    VemoCollisionCache& operator=(const VemoCollisionCache&) = delete;

    // Deletes every block except those of elements with flag 0x1000.
    virtual void flush();
    // Deletes the element's block when this cache holds it.
    virtual void flush(VemoElement* e);
    // The element's block, made when needed (taking it out of another cache first) and moved to
    // the front unless it is already first or second. A new block beyond the budget evicts the
    // block at the back.
    virtual VemoCollCacheBlock* get_cache_block(VemoElement* e);

    VemoLong get_max_blocks() const { return max_blocks; }
    // Held at min_max_blocks or more; takes effect with the next new block.
    void set_max_blocks(VemoLong n) { max_blocks = n < min_max_blocks ? min_max_blocks : n; }

    std::list<VemoCollCacheBlock*> blocks;  // most recently used first; owned
    // World points and polygons of the last triangles hit: the first element's (or the ray's)
    // and the second element's. Meaningful only after a true result of a test that names them.
    Vemo3DPoint hit_triangle_1[3];
    Vemo3DPoint hit_triangle_2[3];
    Vemo3DPolygon* hit_polygon_1 = nullptr;
    Vemo3DPolygon* hit_polygon_2 = nullptr;

private:
    // Deletes the block at `it` and clears its element's link.
    std::list<VemoCollCacheBlock*>::iterator drop(std::list<VemoCollCacheBlock*>::iterator it);

    VemoLong max_blocks = default_max_blocks;
};
