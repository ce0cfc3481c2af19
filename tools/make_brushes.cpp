// make_brushes: draws Zarvo's 25 built-in brushes and writes them as brusha1.png .. brushe5.png
// into the folder given (default "."), through the engine's canvas and PNG export. The output is
// the same byte for byte on every run: shapes use only arithmetic and square roots, edges are
// 4 x 4 supersampled, and randomness comes from a fixed-seed generator of our own.
//
// Alpha is shape and opacity; red, green and blue are 255 (so the palette's tint shows the
// chosen colour exactly) except in the grey-textured stamp.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "ToolArguments.h"
#include "ToolPNGFile.h"

namespace {

struct Brush {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgba;

    Brush(int width, int height) : w(width), h(height), rgba(size_t(width) * size_t(height) * 4, 255) {
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
    }
    uint8_t* at(int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

// Alpha = the share of 4 x 4 sample points inside the shape, times an opacity.
void coverage(Brush& b, const std::function<bool(double, double)>& inside, double opacity = 1.0) {
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) n += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
            b.at(x, y)[3] = tool_byte_of(opacity * n / 16.0);
        }
}

// Alpha from a function of the pixel centre.
void shade(Brush& b, const std::function<double(double, double)>& alpha) {
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) b.at(x, y)[3] = tool_byte_of(alpha(x + 0.5, y + 0.5));
}

// Distance of a point from the brush's centre, scaled so the largest inscribed circle is 1.
double radial(const Brush& b, double x, double y) {
    const double dx = (x - b.w / 2.0) / (b.w / 2.0), dy = (y - b.h / 2.0) / (b.h / 2.0);
    return std::sqrt(dx * dx + dy * dy);
}

// A fixed-seed generator (64-bit LCG, the high bits used), the same on every host.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33);
    }
    double unit() { return next() / 2147483648.0; }  // [0, 1)
};

Brush hardDisc(int n) {
    Brush b(n, n);
    coverage(b, [&](double x, double y) { return radial(b, x, y) <= 1.0; });
    return b;
}

Brush softDisc(int n, double opacity = 1.0) {
    Brush b(n, n);
    shade(b, [&](double x, double y) {
        const double d = radial(b, x, y);
        if (d >= 1) return 0.0;
        const double t = 1 - d * d;
        return opacity * t * t;
    });
    return b;
}

Brush square(int n, bool soft) {
    Brush b(n, n);
    shade(b, [&](double x, double y) {
        // Distance from the nearest edge in pixels; soft squares fade over a quarter of the side.
        const double e = std::fmin(std::fmin(x, n - x), std::fmin(y, n - y));
        if (!soft) return 1.0;
        const double t = e / (n / 4.0);
        return t >= 1 ? 1.0 : t * t * (3 - 2 * t);
    });
    return b;
}

Brush ring(int n, double inner, double opacity) {
    Brush b(n, n);
    coverage(b, [&](double x, double y) {
        const double d = radial(b, x, y);
        return d <= 1.0 && d >= inner;
    }, opacity);
    return b;
}

// Inside a polygon (even-odd rule).
bool inPolygon(const std::vector<std::array<double, 2>>& p, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const double xi = p[i][0], yi = p[i][1], xj = p[j][0], yj = p[j][1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// The five directions of a star's points, starting straight up: cos and sin of -90, -18, 54,
// 126 and 198 degrees, and of the inner corners between them.
constexpr double c18 = 0.95105651629515357, s18 = 0.30901699437494742;
constexpr double c54 = 0.58778525229247314, s54 = 0.80901699437494742;
const std::array<std::array<double, 2>, 5> outerDirs{{{0, -1}, {c18, -s18}, {c54, s54}, {-c54, s54}, {-c18, -s18}}};
const std::array<std::array<double, 2>, 5> innerDirs{{{c54, -s54}, {c18, s18}, {0, 1}, {-c18, s18}, {-c54, -s54}}};

Brush star(int n) {
    Brush b(n, n);
    const double c = n / 2.0, r = n / 2.0, ri = r * 0.381966;
    std::vector<std::array<double, 2>> p;
    for (int k = 0; k < 5; ++k) {
        p.push_back({c + outerDirs[size_t(k)][0] * r, c + outerDirs[size_t(k)][1] * r});
        p.push_back({c + innerDirs[size_t(k)][0] * ri, c + innerDirs[size_t(k)][1] * ri});
    }
    coverage(b, [&](double x, double y) { return inPolygon(p, x, y); });
    return b;
}

Brush hatch(int n) {
    Brush b(n, n);
    coverage(b, [&](double x, double y) {
        const double u = std::fmod(x + y, 6.0);
        return radial(b, x, y) <= 1.0 && u < 2.0;
    });
    return b;
}

Brush flower(int n) {
    Brush b(n, n);
    const double c = n / 2.0, r = n / 2.0;
    coverage(b, [&](double x, double y) {
        const double dx = x - c, dy = y - c;
        if (dx * dx + dy * dy <= (0.36 * r) * (0.36 * r)) return true;
        for (const auto& d : outerDirs) {
            const double px = dx - d[0] * 0.6 * r, py = dy - d[1] * 0.6 * r;
            if (px * px + py * py <= (0.36 * r) * (0.36 * r)) return true;
        }
        return false;
    });
    return b;
}

// A leaf: the lens where two discs overlap, pointed at top and bottom, with a lighter midrib.
Brush leaf(int w, int h) {
    Brush b(w, h);
    const double c = w / 2.0, half = h / 2.0;
    // Each disc passes through both tips and reaches the opposite side's edge.
    const double off = (half * half - c * c) / (2 * c), rad = off + c;
    coverage(b, [&](double x, double y) {
        const double dy = y - half;
        const double l = x - (c + off), r = x - (c - off);
        return l * l + dy * dy <= rad * rad && r * r + dy * dy <= rad * rad;
    });
    for (int y = 0; y < h; ++y) {
        uint8_t* a = b.at(w / 2, y) + 3;
        *a = uint8_t(*a / 2);
    }
    return b;
}

// Small dots scattered over a disc, denser towards the centre.
Brush spray(int n, int dots, uint64_t seed) {
    Brush b(n, n);
    Random rnd(seed);
    std::vector<double> alpha(size_t(n) * size_t(n), 0.0);
    const double c = n / 2.0;
    for (int i = 0; i < dots; ++i) {
        const double u = rnd.unit() * 2 - 1, v = rnd.unit() * 2 - 1;
        if (u * u + v * v > 1) continue;
        const double len = std::sqrt(u * u + v * v);
        const double px = c + u * len * (c - 1.5), py = c + v * len * (c - 1.5);
        const double rad = 0.6 + rnd.unit() * 1.2, op = 0.4 + rnd.unit() * 0.6;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = x + 0.5 - px, dy = y + 0.5 - py;
                const double d = std::sqrt(dx * dx + dy * dy);
                const double a = op * std::fmin(1.0, std::fmax(0.0, rad + 0.5 - d));
                double& cur = alpha[size_t(y) * size_t(n) + size_t(x)];
                cur = cur + a - cur * a;
            }
    }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) b.at(x, y)[3] = tool_byte_of(alpha[size_t(y) * size_t(n) + size_t(x)]);
    return b;
}

// An opaque rounded square whose grey texture (value noise from the seeded generator) carries
// into the paint: the tint multiplies it.
Brush greyStamp(int n, uint64_t seed) {
    Brush b(n, n);
    Random rnd(seed);
    constexpr int cells = 8;
    std::array<double, (cells + 1) * (cells + 1)> grid{};
    for (double& g : grid) g = 0.35 + rnd.unit() * 0.65;
    const double corner = n / 6.0;
    shade(b, [&](double x, double y) {
        const double ex = std::fmax(0.0, std::fmax(corner - x, x - (n - corner)));
        const double ey = std::fmax(0.0, std::fmax(corner - y, y - (n - corner)));
        return corner + 0.5 - std::sqrt(ex * ex + ey * ey);
    });
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double gx = (x + 0.5) / n * cells, gy = (y + 0.5) / n * cells;
            const int ix = int(gx), iy = int(gy);
            const double fx = gx - ix, fy = gy - iy;
            auto g = [&](int i, int j) { return grid[size_t(j) * (cells + 1) + size_t(i)]; };
            const double top = g(ix, iy) * (1 - fx) + g(ix + 1, iy) * fx;
            const double bottom = g(ix, iy + 1) * (1 - fx) + g(ix + 1, iy + 1) * fx;
            const uint8_t v = tool_byte_of(top * (1 - fy) + bottom * fy);
            uint8_t* p = b.at(x, y);
            p[0] = p[1] = p[2] = v;
        }
    return b;
}

// A long horizontal stroke, soft across and fading in and out along its length.
Brush streak(int w, int h) {
    Brush b(w, h);
    shade(b, [&](double x, double y) {
        const double across = 1 - std::fabs(y - h / 2.0) / (h / 2.0);
        const double along = std::fmin(1.0, std::fmin(x, w - x) / (w / 5.0));
        return across * across * (3 - 2 * across) * along;
    });
    return b;
}

// In brush order: row a hard discs, row b soft discs, row c shapes, row d textures, row e large.
std::vector<Brush> makeAll() {
    std::vector<Brush> v;
    v.push_back(hardDisc(2));
    v.push_back(hardDisc(5));
    v.push_back(hardDisc(9));
    v.push_back(hardDisc(16));
    v.push_back(hardDisc(32));

    v.push_back(softDisc(8));
    v.push_back(softDisc(15));
    v.push_back(softDisc(24));
    v.push_back(softDisc(47, 0.6));
    v.push_back(softDisc(64));

    v.push_back(square(12, false));
    v.push_back(ring(31, 0.7, 1.0));
    v.push_back(star(40));
    v.push_back(hatch(33));
    v.push_back(flower(48));

    v.push_back(spray(32, 40, 0x5a5701));
    v.push_back(spray(63, 120, 0x5a5702));
    v.push_back(leaf(27, 51));
    v.push_back(greyStamp(64, 0x57a3b));
    v.push_back(square(77, true));

    v.push_back(hardDisc(96));
    v.push_back(ring(100, 0.8, 0.7));
    v.push_back(softDisc(128));
    v.push_back(streak(129, 40));
    v.push_back(softDisc(160));
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (const int status = tool_folder_argument(argc, argv, "make_brushes", "Zarvo's 25 brushes", folder); status >= 0)
        return status;
    try {
        const std::vector<Brush> all = makeAll();
        for (size_t i = 0; i < all.size(); ++i) {
            const std::string name = folder + "/brush" + char('a' + i / 5) + char('1' + i % 5) + ".png";
            const std::vector<uint8_t> bytes = tool_png_of(all[i].w, all[i].h, all[i].rgba);
            if (!tool_write_file(name, bytes)) return 1;
        }
    } catch (const VemoError& e) {
        std::fprintf(stderr, "make_brushes: engine error %d\n", int(e.error_id));
        return 1;
    }
    return 0;
}
