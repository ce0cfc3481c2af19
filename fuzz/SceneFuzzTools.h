// What the scene fuzz targets share: the input read byte by byte, the lists of what is alive,
// and the pick answer of their pickable elements. Each target is a program of its own, so the
// one input lives here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "World/VemoElement.h"
#include "World/VemoPickRequest.h"

namespace scene_fuzz {

// The fuzzer's bytes; past the end every byte reads 0.
struct Input {
    const uint8_t* p = nullptr;
    size_t n = 0;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    size_t pick(size_t count) { return count == 0 ? 0 : byte() % count; }
};
inline Input in;

template <class T>
void forget(std::vector<T*>& v, const void* p) {
    v.erase(std::remove_if(v.begin(), v.end(), [p](T* x) { return static_cast<const void*>(x) == p; }), v.end());
}
template <class T>
bool listed(const std::vector<T*>& v, const void* p) {
    return std::find_if(v.begin(), v.end(), [p](T* x) { return static_cast<const void*>(x) == p; }) != v.end();
}
// One entry the input chooses, null from an empty list.
template <class T>
T* any_of(std::vector<T*>& v) {
    return v.empty() ? nullptr : v[in.pick(v.size())];
}

// A pickable element's answer to a pick frame: one surface hit at its depth.
inline void answer_pick(VemoPickRequest& request, VemoElement* element, float depth) {
    VemoPickResult result;
    result.kind = 1;
    result.element = element;
    VemoPickSubResult sub;
    sub.zmin = depth;
    sub.zmax = depth + 0.01f;
    sub.surface_hit = true;
    sub.u = sub.v = 0.5f;
    result.sub_results.push_back(sub);
    request.results.push_back(result);
}

}  // namespace scene_fuzz
