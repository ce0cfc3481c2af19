#include "World/VemoCollisionCache.h"

#include <iterator>

#include "World/VemoElement.h"

VemoCollisionCache::~VemoCollisionCache() {
    // Static blocks go too: no element may keep pointing into a cache that no longer exists.
    for (auto it = blocks.begin(); it != blocks.end();) it = drop(it);
}

std::list<VemoCollCacheBlock*>::iterator VemoCollisionCache::drop(std::list<VemoCollCacheBlock*>::iterator it) {
    VemoCollCacheBlock* b = *it;
    if (VemoElement* e = b->element) {
        e->coll_cache_linked = false;
        e->coll_cache = nullptr;
        e->coll_cache_iterator = {};
    }
    delete b;
    return blocks.erase(it);
}

void VemoCollisionCache::flush() {
    for (auto it = blocks.begin(); it != blocks.end();) {
        const VemoElement* e = (*it)->element;
        if (e && (e->element_flags & vrx_Element_KeepCollisionBlock))
            ++it;
        else
            it = drop(it);
    }
}

void VemoCollisionCache::flush(VemoElement* e) {
    if (e && e->coll_cache_linked && e->coll_cache == this) drop(e->coll_cache_iterator);
}

VemoCollCacheBlock* VemoCollisionCache::get_cache_block(VemoElement* e) {
    // One iterator cannot serve two caches: the block moves here.
    if (e->coll_cache_linked && e->coll_cache != this) {
        if (e->coll_cache)
            e->coll_cache->flush(e);
        else
            e->coll_cache_linked = false;
    }
    if (!e->coll_cache_linked) {
        auto* b = new VemoCollCacheBlock;
        b->element = e;
        blocks.push_front(b);
        e->coll_cache_linked = true;
        e->coll_cache = this;
        e->coll_cache_iterator = blocks.begin();
        if (VemoLong(blocks.size()) > max_blocks) drop(std::prev(blocks.end()));
        return b;
    }
    auto it = e->coll_cache_iterator;
    if (it == blocks.begin() || it == std::next(blocks.begin())) return *it;
    blocks.splice(blocks.begin(), blocks, it);  // the iterator stays valid and now is the front
    e->coll_cache_iterator = blocks.begin();
    return *it;
}
