// Shared helpers of the canvas tests: a slave kind that counts what the canvas tells it, byte
// access to a canvas's pixels, and error ids.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "Engines/VemoEngine.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoCanvasSlave.h"

// The id of the VemoError that f raises, or -1 when it raises none.
template <class F>
int canvas_error_id(F&& f) {
    try {
        f();
    } catch (VemoError& e) {
        return int(e.error_id);
    }
    return -1;
}

// A texel-copy slave in the manner of the software renderer's: it copies the pixels under a
// read lock when built and whenever it is used out of date.
class CopySlave : public VemoCanvasSlave {
public:
    static constexpr uint32_t kind = 0x434F5059;  // "COPY"

    CopySlave(VemoEngine* engine, VemoCanvas* canvas, int* deaths = nullptr)
        : VemoCanvasSlave(engine, canvas), deaths_(deaths) {
        slave_type = kind;
        refresh();
    }
    ~CopySlave() override {
        if (deaths_) ++*deaths_;
    }

    void master_modified() override {
        ++notified;
        out_of_date = true;
    }
    VemoLong get_approximate_size() override { return VemoLong(copy.size()); }

    // Rebuilds the copy when the canvas changed since the last one.
    void use() {
        if (out_of_date) refresh();
    }
    void refresh() {
        VemoCanvas* c = get_canvas();
        c->lock(1);
        const size_t n = size_t(std::max(c->width, 0)) * size_t(std::max(c->height, 0)) * 4;
        copy.assign(n, 0);
        if (n && c->pixels) std::memcpy(copy.data(), c->pixels, n);
        ++rebuilds;
        c->unlock();
        out_of_date = false;  // after the unlock, which marks this slave too
    }

    // The slave an engine keeps for a canvas, made on first use.
    static CopySlave* find_or_make(VemoEngine* engine, VemoCanvas* canvas) {
        if (auto* s = canvas->find_implementation(engine, kind, nullptr, false)) return static_cast<CopySlave*>(s);
        return new CopySlave(engine, canvas);
    }

    std::vector<uint8_t> copy;
    int notified = 0;
    int rebuilds = 0;
    bool out_of_date = true;

private:
    int* deaths_;
};

// The bytes of a canvas's width x height pixels, read under a read lock.
inline std::vector<uint8_t> canvas_bytes(VemoCanvas& c) {
    c.lock(1);
    const size_t n = size_t(std::max(c.width, 0)) * size_t(std::max(c.height, 0)) * 4;
    std::vector<uint8_t> out(n);
    if (n) std::memcpy(out.data(), c.pixels, n);
    c.unlock();
    return out;
}

// Sets the bytes of a canvas's pixels under a write lock.
inline void set_canvas_bytes(VemoCanvas& c, const std::vector<uint8_t>& bytes) {
    c.lock(2);
    if (!bytes.empty()) std::memcpy(c.pixels, bytes.data(), bytes.size());
    c.unlock();
}

inline const uint8_t* pixel_at(const std::vector<uint8_t>& bytes, VemoLong width, VemoLong x, VemoLong y) {
    return bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
}

// Reproducible pixel bytes.
inline std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> v(count);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 7);
    }
    return v;
}
