// make_icons: draws Zarvo's program icon at the sizes a desktop's hicolor theme uses and writes
// them as <folder>/hicolor/<n>x<n>/apps/zarvo.png (folder default "."), through the engine's
// canvas and PNG export. The icon is the program in small: a dark rounded square holding a plane
// of tiles seen at a slant, with a stroke of dabs whose colour drifts from orange to violet. The
// output is the same byte for byte on every run: only arithmetic and square roots, 4 x 4
// supersampling.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "ToolArguments.h"
#include "ToolPNGFile.h"

namespace {

constexpr std::array<int, 7> sizes{16, 24, 32, 48, 64, 128, 256};

struct Colour {
    double r, g, b, a;  // 0 to 1, not premultiplied
};

// Source over destination.
Colour over(const Colour& s, const Colour& d) {
    const double a = s.a + d.a * (1 - s.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](double sc, double dc) { return (sc * s.a + dc * d.a * (1 - s.a)) / a; };
    return {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), a};
}

Colour lerp(const Colour& p, const Colour& q, double t) {
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

// Distance outside a rounded square of side 1 with corner radius r (negative inside).
double roundedSquare(double x, double y, double r) {
    const double qx = std::fabs(x - 0.5) - (0.5 - r), qy = std::fabs(y - 0.5) - (0.5 - r);
    const double ox = std::fmax(qx, 0.0), oy = std::fmax(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(qx, qy), 0.0) - r;
}

// The stroke: dabs along a gentle S over the plane, in unit coordinates of the icon.
constexpr int dabs = 9;
void dabAt(int i, double& x, double& y) {
    const double t = double(i) / (dabs - 1);
    x = 0.2 + 0.6 * t;
    y = 0.62 - 0.16 * std::sin(t * 6.283185307179586) * 0.5 - 0.12 * t;
}

// The colour of one point of the icon, in unit coordinates (0 to 1, y down).
Colour sample(double x, double y) {
    Colour c{0, 0, 0, 0};
    if (roundedSquare(x, y, 0.18) > 0) return c;
    // Background: night blue at the top to black at the bottom.
    c = lerp(Colour{0.10, 0.12, 0.22, 1}, Colour{0.02, 0.02, 0.04, 1}, y);
    // The plane: below the horizon at y = 0.3, tile lines converge on a point above the middle.
    const double horizon = 0.3;
    if (y > horizon) {
        const double depth = (y - horizon) / (1 - horizon);  // 0 at the horizon, 1 at the bottom
        const double u = (x - 0.5) / depth;                  // across the plane
        const double v = 1 / depth;                          // along it, 1 at the bottom
        const double fu = std::fabs(u * 3 - std::round(u * 3)), fv = std::fabs(v * 2 - std::round(v * 2));
        const double line = std::fmin(fu, fv);
        const double width = 0.06 + 0.02 / depth;
        if (line < width) c = over(Colour{0.45, 0.55, 0.75, 0.55 * depth}, c);
    }
    // The stroke, drawn dab by dab, later dabs over earlier ones.
    const Colour from{1.0, 0.55, 0.1, 1}, to{0.6, 0.25, 0.95, 1};
    for (int i = 0; i < dabs; ++i) {
        double dx = 0, dy = 0;
        dabAt(i, dx, dy);
        const double r = 0.11 - 0.004 * i;
        const double d2 = (x - dx) * (x - dx) + (y - dy) * (y - dy);
        if (d2 > r * r) continue;
        Colour dab = lerp(from, to, double(i) / (dabs - 1));
        const double t = 1 - d2 / (r * r);
        dab.a = 0.35 + 0.65 * t;
        c = over(dab, c);
    }
    return c;
}

// n x n RGBA pixels, each the average of 4 x 4 samples (colours weighted by their alpha).
std::vector<uint8_t> draw(int n) {
    std::vector<uint8_t> rgba(size_t(n) * size_t(n) * 4);
    for (int py = 0; py < n; ++py)
        for (int px = 0; px < n; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const Colour c = sample((px + (sx + 0.5) / 4) / n, (py + (sy + 0.5) / 4) / n);
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            uint8_t* p = &rgba[(size_t(py) * size_t(n) + size_t(px)) * 4];
            p[0] = a > 0 ? tool_byte_of(r / a) : 0;
            p[1] = a > 0 ? tool_byte_of(g / a) : 0;
            p[2] = a > 0 ? tool_byte_of(b / a) : 0;
            p[3] = tool_byte_of(a / 16);
        }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    std::string named;
    if (const int status = tool_folder_argument(argc, argv, "make_icons", "Zarvo's icon at every size", named);
        status >= 0)
        return status;
    const std::filesystem::path folder = named;
    try {
        for (int n : sizes) {
            const std::string size = std::to_string(n) + "x" + std::to_string(n);
            const std::filesystem::path dir = folder / "hicolor" / size / "apps";
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (ec) {
                std::fprintf(stderr, "%s: %s\n", dir.string().c_str(), ec.message().c_str());
                return 1;
            }
            const std::string name = (dir / "zarvo.png").string();
            const std::vector<uint8_t> bytes = tool_png_of(n, n, draw(n));
            if (!tool_write_file(name, bytes)) return 1;
        }
    } catch (const VemoError& e) {
        std::fprintf(stderr, "make_icons: engine error %d\n", int(e.error_id));
        return 1;
    }
    return 0;
}
