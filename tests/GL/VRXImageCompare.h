// Comparing a frame of the software renderer with the OpenGL renderer's frame of the same world:
// coverage (pixels that differ from the clear colour) may differ only in a one-pixel band along
// the OpenGL image's edges; outside that band the colours are compared channel by channel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"

// An image of red, green, blue, alpha bytes, rows top-down.
struct VRXImage {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;

    static VRXImage of_canvas(VemoCanvas& canvas) {
        VRXImage out;
        out.width = canvas.width;
        out.height = canvas.height;
        canvas.lowLevelLockMemory();
        out.bytes.assign(
            reinterpret_cast<const uint8_t*>(canvas.pixels),
            reinterpret_cast<const uint8_t*>(canvas.pixels) + size_t(out.width) * size_t(out.height) * 4);
        canvas.lowLevelUnLockMemory();
        return out;
    }
    const uint8_t* at(int x, int y) const {
        return bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

struct VRXComparison {
    int covered = 0;                 // pixels covered in the OpenGL image
    int coverage_outside = 0;        // pixels whose coverage differs outside the edge band
    int compared = 0;                // covered in both and outside the band
    int within = 0;                  // of those, within the tolerance in every channel
    int worst = 0;                   // the largest channel difference among the compared pixels
    int first_x = -1, first_y = -1;  // the first pixel whose coverage differs outside the band

    double within_share() const { return compared == 0 ? 0.0 : double(within) / double(compared); }
    std::string describe() const {
        std::ostringstream s;
        s << "covered " << covered << ", coverage differing outside the band " << coverage_outside
          << " (first at " << first_x << ", " << first_y << "), compared " << compared << ", within "
          << within << " (" << within_share() * 100.0 << "%), worst " << worst;
        return s.str();
    }
};

// How a channel of each image is reduced before it is compared: 8 bits as they are, or the
// 5-bit field of a 1-5-5-5 pixel (the software image's expanded field taken back exactly, the
// OpenGL image's channel truncated as a 16-bit buffer would store it).
enum class VRXChannels { Eight, FiveFromSoftware16 };

// What the comparison made of a pixel.
enum class VRXVerdict : uint8_t { Same, Band, CoverageDiffers, ColourDiffers };

// Compares the software image with the OpenGL reference. `clear` is the clear colour as the
// reference holds it (red, green, blue). `verdicts`, when given, receives each pixel's verdict,
// row by row.
inline VRXComparison compare_with_reference(const VRXImage& software, const VRXImage& reference,
                                            const uint8_t clear[3], int tolerance,
                                            VRXChannels channels = VRXChannels::Eight, int edge_step = 24,
                                            std::vector<VRXVerdict>* verdicts = nullptr) {
    VRXComparison out;
    const int w = reference.width, h = reference.height;
    if (software.width != w || software.height != h) {
        out.coverage_outside = w * h;
        return out;
    }
    auto reduce_software = [&](uint8_t c) {
        return channels == VRXChannels::Eight ? int(c) : (int(c) * 31 + 127) / 255;
    };
    auto reduce_reference = [&](uint8_t c) { return channels == VRXChannels::Eight ? int(c) : int(c) >> 3; };
    auto is_clear = [&](const uint8_t* p, bool soft) {
        for (int k = 0; k < 3; ++k) {
            const int v = soft ? reduce_software(p[k]) : reduce_reference(p[k]);
            if (v != reduce_reference(clear[k])) return false;
        }
        return true;
    };
    std::vector<uint8_t> ref_cover(size_t(w) * size_t(h)), soft_cover(ref_cover.size());
    if (verdicts != nullptr) verdicts->assign(ref_cover.size(), VRXVerdict::Same);
    const auto judge = [&](size_t i, VRXVerdict v) {
        if (verdicts != nullptr) (*verdicts)[i] = v;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ref_cover[size_t(y) * size_t(w) + size_t(x)] = !is_clear(reference.at(x, y), false);
            soft_cover[size_t(y) * size_t(w) + size_t(x)] = !is_clear(software.at(x, y), true);
        }
    // The band along the reference's edges: pixels with a neighbour (of the eight) whose coverage
    // differs, or whose colour jumps by more than `edge_step` in a channel (where one polygon
    // meets another: the textures compared change by a few steps a texel, never that much); and
    // the outermost rows and columns, where polygons are clipped to the view (the software
    // renderer maps -1 ... 1 to 0 ... size - 0.2, so its spans stop short of the last column).
    auto in_band = [&](int x, int y) {
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return true;
        const uint8_t c = ref_cover[size_t(y) * size_t(w) + size_t(x)];
        const uint8_t* p = reference.at(x, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (ref_cover[size_t(ny) * size_t(w) + size_t(nx)] != c) return true;
                const uint8_t* q = reference.at(nx, ny);
                for (int k = 0; k < 3; ++k)
                    if (std::abs(int(p[k]) - int(q[k])) > edge_step) return true;
            }
        return false;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            out.covered += ref_cover[i];
            const bool band = in_band(x, y);
            if (band) judge(i, VRXVerdict::Band);
            if (ref_cover[i] != soft_cover[i]) {
                if (!band) {
                    judge(i, VRXVerdict::CoverageDiffers);
                    if (out.coverage_outside++ == 0) out.first_x = x, out.first_y = y;
                }
                continue;
            }
            if (!ref_cover[i] || band) continue;
            ++out.compared;
            int diff = 0;
            for (int k = 0; k < 3; ++k)
                diff = std::max(diff, std::abs(reduce_software(software.at(x, y)[k]) -
                                               reduce_reference(reference.at(x, y)[k])));
            out.worst = std::max(out.worst, diff);
            if (diff <= tolerance)
                ++out.within;
            else
                judge(i, VRXVerdict::ColourDiffers);
        }
    return out;
}
