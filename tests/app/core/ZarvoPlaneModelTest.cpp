// The painting plane against a model of it: one 512 x 512 tile repeated without end (a torus),
// seen by a camera that looks straight down at it from z (the tiles lie at z 310) with a vertical
// field of view of 60 degrees, turned by anglez; dabs stamped on the torus in stroke order, the
// shadow 4 pixels down and right of the brush, the brush tinted by the colour. The model knows
// nothing of tiles, grids or realignment: it says what the user should see and get.
//
// Random rounds with a fixed seed; ZARVO_PLANE_ROUNDS sets the number of rounds of each test for
// a longer hunt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "World/VemoPickRequest.h"
#include "World/VemoWorld.h"
#include "core/ZarvoDocumentValues.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewScene.h"
#include "fakes/GeometricViewportPick.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kTile = 512.0;
constexpr double kTilesZ = 310.0;
constexpr double kHalfFov = 1.0471977 / 2.0;
constexpr double kZFar = -2200.0;
constexpr double kZNear = 288.0;
constexpr double kTurn = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr float kDt = 25.0f;

int roundsOr(int fallback) {
    if (const char* s = std::getenv("ZARVO_PLANE_ROUNDS")) {
        const int n = std::atoi(s);
        if (n > 0) return n;
    }
    return fallback;
}

// --- The model's view --------------------------------------------------------------------------

struct ModelView {
    double x = 0, y = 0, z = 0, anglez = 0;
    double w = 512, h = 512;
};

ModelView viewOf(const ZarvoViewMotion& m) {
    return ModelView{m.camera.x, m.camera.y, m.camera.z, m.camera.anglez, m.viewWidth, m.viewHeight};
}

// World units that one view pixel spans on the plane.
double worldPerPixel(const ModelView& v) { return 2.0 * (kTilesZ - v.z) * std::tan(kHalfFov) / v.h; }

struct PlanePoint {
    double x, y;
};

// The plane point under a view-local point (x to the right, y down). The view's offset from its
// centre is turned by the camera's angle, as a drag that keeps the plane under the mouse says.
PlanePoint under(const ModelView& v, double px, double py) {
    const double f = worldPerPixel(v);
    const double ox = (px - v.w / 2.0) * f;
    const double oy = (v.h / 2.0 - py) * f;
    const double c = std::cos(v.anglez), s = std::sin(v.anglez);
    return {v.x + ox * c + oy * s, v.y + oy * c - ox * s};
}

// The tile of the plane a point lies on (tiles centred on multiples of 512) and the point's
// place on it, u to the right and v downward, 0 to 1.
ZarvoTilePick tileOf(const PlanePoint& p) {
    const double column = std::floor((p.x + kTile / 2) / kTile);
    const double row = std::floor((p.y + kTile / 2) / kTile);
    ZarvoTilePick t;
    t.column = int32_t(column);
    t.row = int32_t(row);
    t.u = float((p.x - (column * kTile - kTile / 2)) / kTile);
    t.v = float((row * kTile + kTile / 2 - p.y) / kTile);
    return t;
}

PlanePoint pointOf(const ZarvoTilePick& t) {
    return {t.column * kTile - kTile / 2 + double(t.u) * kTile, t.row * kTile + kTile / 2 - double(t.v) * kTile};
}

// Distance on the torus (the plane repeats every tile).
double torusDistance(const PlanePoint& a, const PlanePoint& b) {
    const auto d = [](double p, double q) {
        const double r = std::remainder(p - q, kTile);
        return std::fabs(r);
    };
    return std::hypot(d(a.x, b.x), d(a.y, b.y));
}

int32_t uniformInt(std::mt19937& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// A view of any aspect from 1:3 to 3:1, the ends and the usual screens among them.
void randomViewSize(std::mt19937& rng, ZarvoViewMotion& m) {
    const double aspects[] = {1.0 / 3.0, 3.0, 16.0 / 9.0, 9.0 / 16.0, 2.0, 1.0};
    const double aspect = uniformInt(rng, 0, 3) == 0 ? aspects[uniformInt(rng, 0, 5)]
                                                     : std::exp(uniform(rng, std::log(1.0 / 3.0), std::log(3.0)));
    const int32_t h = uniformInt(rng, 90, 1200);
    int32_t w = int32_t(std::lround(h * aspect));
    w = std::clamp(w, (h + 2) / 3, 3 * h);
    m.viewWidth = float(w);
    m.viewHeight = float(h);
}

// A zoom anywhere in the range, often at its ends.
float randomZ(std::mt19937& rng) {
    switch (uniformInt(rng, 0, 7)) {
    case 0: return float(kZFar);
    case 1: return float(kZNear);
    case 2: return float(uniform(rng, kZFar, kZFar + 300.0));
    default: return float(uniform(rng, kZFar, kZNear));
    }
}

// --- Views -------------------------------------------------------------------------------------

// Camera states as documents bring them (any finite position, zoom, angle and tilt a file holds)
// and as the program then moves them (turn, scroll and zoom at random speeds): the camera stays
// in the zoom range, turns at its speed whatever its angle, and the plane covers every pixel of
// the view, each showing the point the model puts there.
TEST(ZarvoPlaneModel, EveryPixelOfEveryViewShowsThePlane) {
    const int rounds = roundsOr(150);
    std::mt19937 rng(8501);
    ZarvoViewScene scene;
    scene.setViewSize(512, 512);
    scene.world()->update_logic();  // the tiles centre themselves
    int badZoom = 0, badTurn = 0, uncovered = 0, misplaced = 0;
    std::string first;
    const auto note = [&first](int& count, const std::string& what) {
        if (count++ == 0 && first.size() < 2000) first += what + "\n";
    };
    for (int round = 0; round < rounds; ++round) {
        ZarvoDocumentValues d;
        const bool far = uniformInt(rng, 0, 1) == 0;
        d.camera.x = float(far ? uniform(rng, -1e6, 1e6) : uniform(rng, -3000.0, 9000.0));
        d.camera.y = float(far ? uniform(rng, -1e6, 1e6) : uniform(rng, -3000.0, 9000.0));
        switch (uniformInt(rng, 0, 9)) {
        case 0: d.camera.z = float(uniform(rng, kZNear, 5000.0)); break;  // at or past the tiles
        case 1: d.camera.z = float(uniform(rng, -1e5, kZFar)); break;     // farther than the range
        default: d.camera.z = randomZ(rng); break;
        }
        switch (uniformInt(rng, 0, 3)) {
        case 0: d.camera.anglez = float(uniform(rng, -1e7, 1e7)); break;
        case 1: d.camera.anglez = float(uniform(rng, -1e3, 1e3)); break;
        default: d.camera.anglez = float(uniform(rng, -kPi, kPi)); break;
        }
        // The tilts a file holds beside anglez: Zarvo writes 0, another writer anything.
        switch (uniformInt(rng, 0, 3)) {
        case 0: d.camera.anglex = float(uniform(rng, -kPi, kPi)); break;
        case 1: d.camera.angley = float(uniform(rng, -0.3, 0.3)); break;
        default: break;
        }
        d.rotationSpeed = uniformInt(rng, 0, 3) == 0 ? 0.0f : float(uniform(rng, -0.003, 0.003));
        d.scrollSpeed = float(uniform(rng, -4.0, 4.0));
        d.scaleSpeed = uniformInt(rng, 0, 1) ? 0.0f : float(uniform(rng, -3.0, 3.0));
        d.scaleStart = float(uniform(rng, 0.0, 1.0));
        d.scaleEnd = float(uniform(rng, 0.0, 1.0));
        d.scalePingpong = uniformInt(rng, 0, 1) == 1;

        ZarvoViewFrame frame(nullptr, nullptr);
        ZarvoViewMotion& m = frame.motion;
        randomViewSize(rng, m);
        d.adoptInto(m);
        scene.setViewSize(int32_t(m.viewWidth), int32_t(m.viewHeight));
        const std::string where = "round " + std::to_string(round) + ": view " + std::to_string(int(m.viewWidth)) +
                                  " x " + std::to_string(int(m.viewHeight)) + ", document z " +
                                  std::to_string(d.camera.z) + ", anglez " + std::to_string(d.camera.anglez) +
                                  ", tilts " + std::to_string(d.camera.anglex) + " " + std::to_string(d.camera.angley);
        for (int step = 0; step < 3; ++step) {
            if (step > 0) {
                const double before = m.camera.anglez;
                frame.periodical(kDt, nullptr, 0);
                const double turned = std::remainder(before - double(m.camera.anglez), kTurn);
                const double want = std::remainder(double(m.rotationSpeed) * double(kDt), kTurn);
                if (std::fabs(turned - want) > 1e-5)
                    note(badTurn, where + ": turned " + std::to_string(turned) + " in a frame, not " + std::to_string(want));
            }
            if (!(m.camera.z >= kZFar && m.camera.z <= kZNear))
                note(badZoom, where + ": camera z " + std::to_string(m.camera.z) + " outside the zoom range");
            if (step < 2) continue;  // the view as the frames moved it on
            scene.placeCamera(m.camera);
            const ModelView v = viewOf(m);
            const double w = v.w, h = v.h;
            // The corner pixels, and one point anywhere: the plane, being one square, covers the
            // view when it covers its corners.
            const double points[][2] = {{0.5, 0.5}, {w - 0.5, 0.5}, {0.5, h - 0.5}, {w - 0.5, h - 0.5},
                                        {uniform(rng, 0, w), uniform(rng, 0, h)}};
            for (const auto& p : points) {
                VemoPickRequest r;
                ZarvoViewScene::fillPickRequest(r, float(p[0]), float(p[1]));
                geometric_pick_viewport(scene.viewport(), &r);
                const std::optional<ZarvoTilePick> hit = scene.tilePickOf(r);
                const std::string at = where + ", frame " + std::to_string(step) + ", pixel (" + std::to_string(p[0]) +
                                       ", " + std::to_string(p[1]) + ")";
                if (!hit) {
                    note(uncovered, at + ": no tile");
                    continue;
                }
                const double off = torusDistance(pointOf(*hit), under(v, p[0], p[1]));
                if (off > 0.6 * worldPerPixel(v) + 1e-3)
                    note(misplaced, at + ": the tile shows a point " + std::to_string(off / worldPerPixel(v)) +
                                        " pixels from the model's");
            }
        }
    }
    EXPECT_EQ(badZoom, 0) << first;
    EXPECT_EQ(badTurn, 0) << first;
    EXPECT_EQ(uncovered, 0) << first;
    EXPECT_EQ(misplaced, 0) << first;
}

// --- Strokes -----------------------------------------------------------------------------------

struct ModelEvent {
    ZarvoMouseEvent::Kind kind;
    float x, y;
};

// The model's tile: dabs stamped on the torus, each where it falls and across the edges.
class ModelTile {
public:
    ModelTile(const ZarvoRGBAImage& image, const VemoFARGBColor& color, bool shadow) : shadow_(shadow) {
        canvas_.create(int32_t(kTile), int32_t(kTile), nullptr);
        VemoARGBColor black{};
        black.alpha = 65535;
        canvas_.fill(black, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        // The tint: each channel times its colour channel in 256ths (truncated), the shadow black
        // with half the tinted alpha.
        const auto k = [](float c) { return c >= 1.0f ? 256u : uint32_t(c * 256.0f); };
        const uint32_t kr = k(color.red), kg = k(color.green), kb = k(color.blue), ka = k(color.alpha);
        brush_.create(image.width, image.height, nullptr);
        shade_.create(image.width, image.height, nullptr);
        VemoDrawLock lb(brush_, 3), ls(shade_, 3);
        auto* b = reinterpret_cast<uint8_t*>(brush_.pixels);
        auto* s = reinterpret_cast<uint8_t*>(shade_.pixels);
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            const uint32_t a = image.pixels[i + 3] * ka;
            b[i] = uint8_t((image.pixels[i] * kr) >> 8);
            b[i + 1] = uint8_t((image.pixels[i + 1] * kg) >> 8);
            b[i + 2] = uint8_t((image.pixels[i + 2] * kb) >> 8);
            b[i + 3] = uint8_t(a >> 8);
            s[i] = s[i + 1] = s[i + 2] = 0;
            s[i + 3] = uint8_t(a >> 9);
        }
        lb.release();
        ls.release();
    }

    // A dab with its top-left corner at (x, y) of the torus (x right, y down, in tile pixels).
    void dab(int64_t x, int64_t y) {
        const auto mod = [](int64_t v) {
            const int64_t r = v % int64_t(kTile);
            return r < 0 ? r + int64_t(kTile) : r;
        };
        const int64_t tx = mod(x), ty = mod(y);
        if (shadow_) stamp(shade_, tx + 4, ty + 4);
        stamp(brush_, tx, ty);
        ++dabs;
    }

    Bytes bytes() {
        Bytes out(size_t(kTile) * size_t(kTile) * 4);
        VemoDrawLock lock(canvas_, 1);
        std::memcpy(out.data(), canvas_.pixels, out.size());
        lock.release();
        return out;
    }

    int dabs = 0;

private:
    // An image at (x, y), 0 <= x, y < 516, and its parts past the right and bottom edges
    // brought round to the left and top, once or, for an image as wide or tall as the tile, twice.
    void stamp(VemoCanvas& image, int64_t x, int64_t y) {
        const int64_t t = int64_t(kTile);
        for (const int64_t oy : {int64_t(0), -t, -2 * t})
            for (const int64_t ox : {int64_t(0), -t, -2 * t}) {
                const int64_t px = x + ox, py = y + oy;
                if (px < t && py < t && px + image.width > 0 && py + image.height > 0)
                    canvas_.draw_full(&image, VemoLong(px), VemoLong(py), vrx_BlendFunc_Src_Alpha,
                                      vrx_BlendFunc_Inv_Src_Alpha, 0xFFFFFFFF);
            }
    }

    bool shadow_;
    VemoCanvas canvas_, brush_, shade_;
};

// The strokes of one round in the model: where each frame paints and how the dabs join.
class ModelStrokes {
public:
    ModelStrokes(ModelTile& tile, int32_t tool, int32_t bw, int32_t bh, ModelView view)
        : tile_(tile), tool_(tool), bw_(bw), bh_(bh), view_(view) {}

    // One frame: the events in their order, then the frame's own step while the button is down.
    void frame(const std::vector<ModelEvent>& events) {
        for (const ModelEvent& e : events) {
            // A stroke's first dab goes where the button went down, before the mouse moves on.
            if (down_ && pressPending_ && e.kind != ZarvoMouseEvent::press &&
                (e.x != mx_ || e.y != my_ || e.kind == ZarvoMouseEvent::release)) {
                step();
                pressPending_ = false;
            }
            mx_ = e.x;
            my_ = e.y;
            if (e.kind == ZarvoMouseEvent::press && !down_) {
                down_ = true;
                pressPending_ = true;
                first_ = true;
            } else if (e.kind == ZarvoMouseEvent::release && down_) {
                // The stroke reaches the place of the release.
                if (pressPending_ || mx_ != sx_ || my_ != sy_) step();
                down_ = pressPending_ = false;
            }
        }
        if (down_) {
            step();
            pressPending_ = false;
        }
    }

private:
    void step() {
        sx_ = mx_;
        sy_ = my_;
        const ZarvoTilePick t = tileOf(under(view_, mx_, my_));
        // The brush's top-left corner, half a brush up and left of the point, in single precision
        // and truncated; on the torus, rows growing downward as the world's y falls.
        const int32_t x = int32_t(t.u * float(kTile) - float(bw_) * 0.5f);
        const int32_t y = int32_t(t.v * float(kTile) - float(bh_) * 0.5f);
        const int64_t cx = int64_t(t.column) * int64_t(kTile) + x;
        const int64_t cy = -int64_t(t.row) * int64_t(kTile) + y;
        if (first_) {
            tile_.dab(cx, cy);
            first_ = false;
            joinNext_ = true;
        } else {
            const bool moved = cx != lx_ || cy != ly_;
            // The connected tool joins every move; the draw tool its stroke's first move only,
            // with a dab every quarter brush.
            const bool joins = tool_ == zarvoToolConnectedDraw || joinNext_;
            if (moved && joins)
                line(lx_, ly_, cx, cy, tool_ == zarvoToolDraw ? std::max(1, std::min(bw_, bh_) / 4) : 1);
            else
                tile_.dab(cx, cy);
            joinNext_ = joinNext_ && !moved;
        }
        lx_ = cx;
        ly_ = cy;
    }

    // Integer line: a step along the longer axis at a time, the shorter one following by
    // half-way error terms; the first point left out, a dab every `spacing` steps, and the end.
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t spacing) {
        const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
        const int64_t n = std::max(dx, dy);
        int64_t ex = n / 2, ey = n / 2, x = x0, y = y0;
        for (int64_t i = 0; i < n; ++i) {
            if (i != 0 && i % spacing == 0) tile_.dab(x, y);
            if ((ex += dx) > n) {
                ex -= n;
                x += x1 > x0 ? 1 : -1;
            }
            if ((ey += dy) > n) {
                ey -= n;
                y += y1 > y0 ? 1 : -1;
            }
        }
        tile_.dab(x1, y1);
    }

    ModelTile& tile_;
    int32_t tool_, bw_, bh_;
    ModelView view_;
    bool down_ = false, pressPending_ = false, first_ = false, joinNext_ = false;
    float mx_ = 0, my_ = 0, sx_ = 0, sy_ = 0;
    int64_t lx_ = 0, ly_ = 0;
};

std::string firstDifference(const Bytes& got, const Bytes& want) {
    for (size_t i = 0; i < got.size() && i < want.size(); i += 4)
        if (std::memcmp(&got[i], &want[i], 4) != 0) {
            const size_t p = i / 4;
            return "(" + std::to_string(p % 512) + ", " + std::to_string(p / 512) + ") is " + std::to_string(got[i]) +
                   " " + std::to_string(got[i + 1]) + " " + std::to_string(got[i + 2]) + " " +
                   std::to_string(got[i + 3]) + ", the model has " + std::to_string(want[i]) + " " +
                   std::to_string(want[i + 1]) + " " + std::to_string(want[i + 2]) + " " + std::to_string(want[i + 3]);
        }
    return got.size() == want.size() ? "" : "sizes differ";
}

// The image of a random brush: w x h pixels of any colour, transparent, opaque or between.
ZarvoRGBAImage randomImage(std::mt19937& rng, int32_t w, int32_t h) {
    ZarvoRGBAImage image;
    image.width = w;
    image.height = h;
    image.pixels.reserve(size_t(w) * size_t(h) * 4);
    for (int32_t i = 0; i < w * h; ++i) {
        const int kind = uniformInt(rng, 0, 3);
        image.pixels.push_back(uint8_t(uniformInt(rng, 0, 255)));
        image.pixels.push_back(uint8_t(uniformInt(rng, 0, 255)));
        image.pixels.push_back(uint8_t(uniformInt(rng, 0, 255)));
        image.pixels.push_back(uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : uniformInt(rng, 1, 254)));
    }
    return image;
}

// A colour whose channels lie half-way between two 256ths, so that the palette's mix of two
// colours at the start of the way gives the same multipliers as the colour itself.
VemoFARGBColor randomColor(std::mt19937& rng) {
    const auto channel = [&rng](int lo) { return (float(uniformInt(rng, lo, 255)) + 0.5f) / 256.0f; };
    return VemoFARGBColor{{channel(40), channel(40), channel(40)}, channel(90)};
}

// What one round paints with: the palette's brush (its pixels as the palette holds them, after
// any scaling), the colour the model tints it with, and the strokes.
struct StrokeRound {
    ZarvoRGBAImage brush;
    VemoFARGBColor color;
    bool shadow = false;
    int32_t tool = zarvoToolDraw;
    // Every stroke a click: the button goes down in a frame of its own or with the moves before
    // it, and comes up in a later frame where it went down, so that each stroke is one dab.
    bool clicks = false;
};

// Random strokes (press and release in one frame, many moves in a frame, slow and fast, across
// seams and corners) under a random view of the whole zoom range, aspect and angle, painted with
// the palette as it is set: the description of the first pixel where the tile differs from the
// model's, or nothing.
std::string paintRound(std::mt19937& rng, ZarvoPalette& palette, const StrokeRound& r) {
    VemoCanvas canvas;
    canvas.create(512, 512, nullptr);
    VemoARGBColor black{};
    black.alpha = 65535;
    canvas.fill(black, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);

    ZarvoViewFrame frame(&palette, &canvas);
    ZarvoViewMotion& m = frame.motion;
    randomViewSize(rng, m);
    m.camera.x = float(uniform(rng, -5e4, 5e4));
    m.camera.y = float(uniform(rng, -5e4, 5e4));
    m.camera.z = uniformInt(rng, 0, 2) == 0 ? float(kZFar) : randomZ(rng);
    m.camera.anglez = float(uniform(rng, -kPi, kPi));
    m.realignViewPort();
    // The pick of the view: the model's plane under the mouse, on whatever tile it lies.
    frame.painting.setPickFunction([&m](float x, float y) -> std::optional<ZarvoTilePick> {
        return tileOf(under(viewOf(m), x, y));
    });

    ModelTile model(r.brush, r.color, r.shadow);
    ModelStrokes strokes(model, r.tool, r.brush.width, r.brush.height, viewOf(m));
    const float w = m.viewWidth, h = m.viewHeight;
    float mx = float(uniformInt(rng, 0, int32_t(w) - 1)), my = float(uniformInt(rng, 0, int32_t(h) - 1));
    // A move of the mouse: a pixel or two, a stretch, or anywhere in the view.
    const auto moveOn = [&] {
        switch (uniformInt(rng, 0, 2)) {
        case 0:
            mx += float(uniformInt(rng, -3, 3));
            my += float(uniformInt(rng, -3, 3));
            break;
        case 1:
            mx += float(uniformInt(rng, -60, 60));
            my += float(uniformInt(rng, -60, 60));
            break;
        default:
            mx = float(uniformInt(rng, 0, int32_t(w) - 1));
            my = float(uniformInt(rng, 0, int32_t(h) - 1));
            break;
        }
        mx = std::clamp(mx, 0.0f, w - 1.0f);
        my = std::clamp(my, 0.0f, h - 1.0f);
    };
    const auto event = [&](ZarvoMouseEvent::Kind kind) {
        ZarvoMouseEvent e;
        e.kind = kind;
        e.localX = mx;
        e.localY = my;
        e.globalX = mx + 100.0f;
        e.globalY = my + 100.0f;
        e.tool = r.tool;
        return e;
    };
    const auto run = [&](const std::vector<ZarvoMouseEvent>& events) {
        frame.periodical(kDt, events.data(), events.size());
        std::vector<ModelEvent> modelEvents;
        for (const ZarvoMouseEvent& e : events) modelEvents.push_back({e.kind, e.localX, e.localY});
        strokes.frame(modelEvents);
    };
    const int strokeCount = uniformInt(rng, 1, 3);
    for (int k = 0; k < strokeCount; ++k) {
        if (r.clicks) {
            std::vector<ZarvoMouseEvent> events;
            if (uniformInt(rng, 0, 1)) {
                moveOn();
                events.push_back(event(ZarvoMouseEvent::move));
            }
            events.push_back(event(ZarvoMouseEvent::press));
            // The release in the press's frame, or in the next.
            if (uniformInt(rng, 0, 2) == 0) {
                events.push_back(event(ZarvoMouseEvent::release));
                run(events);
            } else {
                run(events);
                run({event(ZarvoMouseEvent::release)});
            }
            run({});
            continue;
        }
        const int frames = uniformInt(rng, 1, 6);
        for (int f = 0; f < frames; ++f) {
            std::vector<ZarvoMouseEvent> events;
            if (f == 0) {
                if (uniformInt(rng, 0, 1)) {
                    moveOn();
                    events.push_back(event(ZarvoMouseEvent::move));
                }
                events.push_back(event(ZarvoMouseEvent::press));
            }
            const int moves = uniformInt(rng, 0, 4);
            for (int i = 0; i < moves; ++i) {
                moveOn();
                events.push_back(event(ZarvoMouseEvent::move));
            }
            if (f == frames - 1) {
                if (uniformInt(rng, 0, 1)) moveOn();
                events.push_back(event(ZarvoMouseEvent::release));
            }
            run(events);
        }
        run({});
    }
    Bytes got(size_t(512) * 512 * 4);
    {
        VemoDrawLock lock(canvas, 1);
        std::memcpy(got.data(), canvas.pixels, got.size());
        lock.release();
    }
    const std::string diff = firstDifference(got, model.bytes());
    if (diff.empty()) return diff;
    return std::string(r.tool == zarvoToolDraw ? "draw" : "connected") + " tool, brush " +
           std::to_string(r.brush.width) + " x " + std::to_string(r.brush.height) + (r.shadow ? ", shadow" : "") +
           ", view " + std::to_string(int(w)) + " x " + std::to_string(int(h)) + ", z " + std::to_string(m.camera.z) +
           ", " + std::to_string(model.dabs) + " dabs: " + diff;
}

// The palette's snapshot with the round's tool, shadow, colours and colour drift.
void publish(ZarvoPalette& palette, std::mt19937& rng, const StrokeRound& r, const VemoFARGBColor& end, bool standard,
             int32_t slot) {
    ZarvoPaletteSnapshot s = palette.snapshot();
    s.brushIndex = 0;
    s.standardTab = standard;
    s.imageSlot = slot;
    s.startColor = r.color;
    s.endColor = end;
    s.drawShadow = r.shadow;
    // The colour speed slider's range.
    s.colorSpeed = float(uniform(rng, 0.0, 2.0));
    s.colorCircular = uniformInt(rng, 0, 1) == 1;
    s.tool = r.tool;
    palette.publishSnapshot(s);
}

// Plays `rounds` rounds, each set up and painted by `play`, which gives what the round's tile
// differs in from the model's (empty where it does not), and expects no round to differ, naming
// the first few that do.
void expectEveryRoundMatches(int rounds, const std::function<std::string()>& play) {
    int mismatched = 0;
    std::string first;
    for (int round = 0; round < rounds; ++round) {
        const std::string diff = play();
        if (!diff.empty() && mismatched++ < 5) first += "round " + std::to_string(round) + " (" + diff + ")\n";
    }
    EXPECT_EQ(mismatched, 0) << first;
}

// Random strokes with random standard brushes, colours and shadows: the tile after the strokes is
// the model's, byte for byte.
TEST(ZarvoPlaneModel, StrokesLeaveTheTileTheModelPaints) {
    const int rounds = roundsOr(120);
    std::mt19937 rng(8502);
    expectEveryRoundMatches(rounds, [&] {
        StrokeRound r;
        const int32_t bw = uniformInt(rng, 1, 48), bh = uniformInt(rng, 1, 48);
        r.brush = randomImage(rng, bw, bh);
        r.color = randomColor(rng);
        r.shadow = uniformInt(rng, 0, 2) != 0;
        r.tool = uniformInt(rng, 0, 1) ? zarvoToolConnectedDraw : zarvoToolDraw;
        ZarvoPalette palette;
        palette.setBrush(0, r.brush);
        // One colour from start to end: the drift changes nothing the model would have to know.
        publish(palette, rng, r, r.color, true, 0);
        return paintRound(rng, palette, r);
    });
}

// The brushes of the image slots: pictures of any size dropped into a slot, scaled down to fit the
// tile, the sides at and around the tile's among them, where a dab meets its own copies across
// the edges. The brush lies over its shadow everywhere, as the model stamps it.
TEST(ZarvoPlaneModel, SlotBrushesUpToTheTileLeaveTheTileTheModelPaints) {
    const int rounds = roundsOr(16);
    std::mt19937 rng(8503);
    // Sides around the limits the palette names: the connected tool's largest brush and the
    // largest slot image.
    const int32_t sides[] = {1,
                             ZarvoPalette::maxConnectedBrushSide,
                             ZarvoPalette::maxConnectedBrushSide + 1,
                             ZarvoPalette::maxSlotSide - 4,
                             ZarvoPalette::maxSlotSide - 3,
                             ZarvoPalette::maxSlotSide - 1,
                             ZarvoPalette::maxSlotSide,
                             ZarvoPalette::maxSlotSide + 1,
                             2 * ZarvoPalette::maxSlotSide};
    expectEveryRoundMatches(rounds, [&] {
        const auto side = [&] {
            return uniformInt(rng, 0, 2) == 0 ? uniformInt(rng, 1, 2 * ZarvoPalette::maxSlotSide)
                                              : sides[uniformInt(rng, 0, int32_t(std::size(sides)) - 1)];
        };
        const int32_t slot = uniformInt(rng, 0, ZarvoPalette::slotCount - 1);
        ZarvoPalette palette;
        const int32_t iw = side(), ih = side();
        palette.imageChanged(slot, randomImage(rng, iw, ih));
        StrokeRound r;
        r.brush = palette.slotImage(slot);
        r.color = randomColor(rng);
        r.shadow = uniformInt(rng, 0, 3) != 0;
        const bool small = r.brush.width <= ZarvoPalette::maxConnectedBrushSide &&
                           r.brush.height <= ZarvoPalette::maxConnectedBrushSide;
        r.tool = small && uniformInt(rng, 0, 1) ? zarvoToolConnectedDraw : zarvoToolDraw;
        publish(palette, rng, r, r.color, false, slot);
        return paintRound(rng, palette, r);
    });
}

// Clicks with the start and end colours apart and the colour drifting at any speed of its slider:
// every stroke's first dab is in the start colour, whether the button came up in the frame it
// went down or later.
TEST(ZarvoPlaneModel, EveryStrokeStartsFromTheStartColour) {
    const int rounds = roundsOr(60);
    std::mt19937 rng(8504);
    expectEveryRoundMatches(rounds, [&] {
        StrokeRound r;
        const int32_t bw = uniformInt(rng, 1, 48), bh = uniformInt(rng, 1, 48);
        r.brush = randomImage(rng, bw, bh);
        r.color = randomColor(rng);
        r.shadow = uniformInt(rng, 0, 1) != 0;
        r.tool = uniformInt(rng, 0, 1) ? zarvoToolConnectedDraw : zarvoToolDraw;
        r.clicks = true;
        ZarvoPalette palette;
        palette.setBrush(0, r.brush);
        publish(palette, rng, r, randomColor(rng), true, 0);
        return paintRound(rng, palette, r);
    });
}

}  // namespace
