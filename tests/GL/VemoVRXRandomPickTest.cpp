// What is picked is what is drawn: random worlds drawn by the OpenGL renderer on Mesa's llvmpipe
// and by the software renderer, each element in a flat colour of its own, then picked at random
// pixels through the same renderer. Away from the band of one pixel along the picture's edges,
// the element a pick names (per element, per polygon, and by surface point as clicks pick) must
// be the one whose colour is drawn there, and nothing where nothing is drawn.
//
// The worlds hold elements of several polygons listed far first, some two-sided and depth-
// interleaved with other elements; instances of a model; a layer that presorts its elements,
// with translucent polygons in its second pass; a second layer in its own rectangle of the view
// with its own camera, which may stretch one axis under a narrow field of view; a morph-animated
// element whose frame lies far from its rest shape; and an element pitched exactly or nearly
// straight up or down under a pitched parent. The last two are also checked against a double-
// precision model of where they must be drawn. Now and then a world holds a canvas element, a
// particle system of squares or points, and a line of text nearer than the rest of its layer.
// Each world also draws a lit element under a directional light near the camera and at up to
// 1e8 units, which must shade alike.
//
// What decides the picture a click lands on is drawn from lists: the element kinds that draw
// (shape, primitive, canvas, text, particles, instance, morph), the fill modes of materials and
// primitives (filled, outline, points), what orders a layer's drawing (the depth test, none, a later layer that
// clears depth, a translucent second pass without the depth test, presorting), the layer's
// clipping rectangle, polygon sizes (3 to 512 corners) and scales down to nothing on one axis.
// Each seed takes one entry of each list; the run counts the entries its worlds reached and the
// picks that landed where each kind of element is drawn.
// Pixels on an edge (a neighbour of another colour) are picked too: there the pick may name any
// element whose colour lies within two pixels, since its half-pixel square reaches past the
// pixel's centre into slivers that hold no pixel centre, or nothing near the clear colour (where
// what the pick did not meet hides such an element at the pixel centres around, they are read in
// the picture drawn without it); and an element drawn as lines or points (particles too) may be
// named or not, since a line or a point lands in the pixel its rasterisation chooses, up to a
// pixel from where it lies, and may be hidden there by what covers that pixel's centre. A line
// of text is picked over its whole quad, the clear cells around its glyphs too, as a canvas
// without the pick's alpha test is; its glyphs' edges follow the filtering of its texels, not
// the pixel centres, so within two pixels of the quad a pick may name the text or what shows
// through; inside a glyph it must name the text. Particles have no surface point, so a pick for
// surface hits only passes them.
// OpenGL fills a pixel whose centre a polygon covers, and is picked there. The software renderer
// maps the view to 0.2 pixels less than its size and truncates span ends and rows, so it fills
// a pixel whose bottom right corner is covered: its pixels are picked at that point. Its edges
// are stepped in fixed point from truncated rows, so that a slanted edge or a corner's tip lands
// up to a pixel beyond that point: its edge band is two pixels wide. An element seen edge-on may
// be a sliver that holds no sample point, and is named where the pick's square reaches it (the
// double-precision model tells where it lies). Along the border of a layer's own rectangle, where the
// layer's picture is cut and no neighbour across shows its elements' edges, a pixel is an edge.
//
// The test command runs the seeds 1 to 30 (the lights 1 to 12); VEMO_RANDOM_PICK_SEEDS=n runs
// seeds 1 to n (VEMO_RANDOM_PICK_FROM=k: n seeds from k on), and VEMO_RANDOM_PICK_GO_ON=1 goes on
// past a failing world.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoListener.h"
#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "GL/GLTestTools.h"
#include "GL/VRXImageCompare.h"
#include "GL/VRXReferenceFixture.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoFont.h"
#include "Graphics/Core/VemoARGBColor.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"
#include "Graphics/Renderers/VemoVRXRenderTarget.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoLayer.h"
#include "World/VemoLight.h"
#include "World/VemoCaption.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoMetaElement.h"
#include "World/VemoParticleEmitter.h"
#include "World/VemoPickRequest.h"
#include "World/VemoPrimitiveElement.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "fakes/VemoFakePixelVideoEngine.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

constexpr int view_w = 160, view_h = 120;

// The lists a world's census entries come from.
enum Fill { fill_filled, fill_outline, fill_points, fill_count };
enum Order { order_depth, order_none, order_clearing_layer, order_translucent_on_top, order_presort, order_count };
enum Kind { kind_shape, kind_primitive, kind_canvas, kind_text, kind_particles, kind_instance, kind_morph, kind_count };
const char* const kind_names[kind_count] = {"shape", "primitive", "canvas", "text", "particles", "instance", "morph"};
const char* const fill_names[fill_count] = {"filled", "outline", "points"};
const char* const order_names[order_count] = {"depth test", "no depth test", "later layer clearing depth",
                                              "translucent pass without depth test", "presorted"};
const char* const clip_names[] = {"no clipping rectangle", "clipping rectangle"};
const char* const corner_names[] = {"3 to 9 corners", "10 to 512 corners"};
const char* const scale_names[] = {"scaled", "scaled to nothing on one axis"};

// One world's entries of each list.
struct Census {
    explicit Census(uint64_t seed)
        : fill(Fill(seed % fill_count)),
          order(Order(seed % order_count)),
          clip(seed % 2 == 0),
          large(seed / 2 % 2 == 1),
          flattened(seed / 4 % 2 == 1),
          primitive(seed % 7 < 4) {}
    Fill fill;
    Order order;
    bool clip, large, flattened, primitive;
};
constexpr double k_pi = 3.14159265358979323846;

struct Point3;
bool project(const VemoMatrix_4x4& p, const Point3& q, double& sx, double& sy);

// The flat colours elements are drawn in: levels 0.05, 0.35, 0.65 and 0.95 per channel, at least
// 76 steps apart in some channel, none near the magenta the view is cleared to.
std::vector<std::array<float, 3>> palette() {
    std::vector<std::array<float, 3>> out;
    const float levels[4] = {0.05f, 0.35f, 0.65f, 0.95f};
    for (float r : levels)
        for (float g : levels)
            for (float b : levels)
                if (!(r > 0.6f && g < 0.4f && b > 0.6f)) out.push_back({r, g, b});
    return out;
}

// White opaque pixels everywhere, or in the ink of the glyphs: tinted by an element's colour,
// a canvas or a line of text shows that colour alone.
VemoARGBColor white() {
    VemoARGBColor c;
    c.red = c.green = c.blue = c.alpha = 0xFFFF;
    return c;
}

// A font of block glyphs 6 by 9 pixels: the ink, white and opaque, fills columns 0 to 4 and rows
// 0 to 6 of each cell but the space's; the rest of the cell stays clear.
class BlockFont final : public VemoFont {
public:
    void draw_string(std::string text, VemoDrawInterface* dest, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                     vrx_BlendFunc dst_factor) override {
        if (dest == nullptr) return;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ') continue;
            VemoRect ink{x + VemoLong(i) * 6, y, x + VemoLong(i) * 6 + 5, y + 7};
            dest->fill(white(), &ink, src_factor, dst_factor, 0xFFFFFFFF);
        }
    }
    VemoLong get_text_length(std::string text) override { return VemoLong(text.size()) * 6; }
    void get_font_info(VemoLong& width, VemoLong& height, VemoLong& step) override {
        width = 6;
        height = 9;
        step = 9;
    }
};

// A particle system whose particles stay where they were put, each drawn as a square of its own
// size facing the emitter's z axis, or as a point, in the emitter's colour.
class SquareEmitter final : public VemoParticleEmitter {
public:
    struct Particle {
        VemoAbstractParticle base;
        float x, y, z, half;
    };
    VemoULong get_sizeof_particle() override { return sizeof(Particle); }
    void add(float x, float y, float z, float half) {
        auto* p = reinterpret_cast<Particle*>(allocate_particle());
        p->x = x, p->y = y, p->z = z, p->half = half;
    }
    void render_particles(VemoRendererInterface* ri) override {
        std::vector<VemoRenderVertex> vertices;
        const auto put = [&](float x, float y, float z) {
            VemoRenderVertex v;
            v.position = Vemo3DPoint(x, y, z);
            v.color = tint;
            vertices.push_back(v);
        };
        for (VemoAbstractParticle* a : live_particles) {
            const auto* p = reinterpret_cast<const Particle*>(a);
            if (points) {
                put(p->x, p->y, p->z);
                continue;
            }
            const float l = p->x - p->half, r = p->x + p->half, b = p->y - p->half, t = p->y + p->half;
            for (const auto& [x, y] : {std::pair{l, b}, {r, b}, {r, t}, {l, b}, {r, t}, {l, t}}) put(x, y, p->z);
        }
        ri->draw(vertices, points ? vrx_RenderDraw_Points : vrx_RenderDraw_Triangles);
    }
    VemoFARGBColor tint;
    bool points = false;
};

// Row-vector turns of a frame about its own axes, as the element hierarchy turns its frames, in
// double: the reference the drawing is checked against.
struct Frame {
    double a[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    void turn(int axis, double angle) {
        if (angle == 0.0) return;
        const double s = std::sin(angle), c = std::cos(angle);
        const int p = axis == 0 ? 1 : axis == 1 ? 2 : 0;  // p' = p c + q s, q' = q c - p s
        const int q = axis == 0 ? 2 : axis == 1 ? 0 : 1;
        for (int k = 0; k < 3; ++k) {
            const double pk = a[p][k] * c + a[q][k] * s, qk = a[q][k] * c - a[p][k] * s;
            a[p][k] = pk;
            a[q][k] = qk;
        }
    }
    // An element's own turns after its parent's: about y, x and z by the negated angles.
    void element(double ax, double ay, double az) {
        turn(1, -ay);
        turn(0, -ax);
        turn(2, -az);
    }
};

struct Point3 {
    double x, y, z;
};

// An element whose drawing is checked against the reference: its polygons in world space.
struct ReferenceElement {
    const VemoElement* element;
    int colour;
    std::vector<std::vector<Point3>> polygons;
};

class PickWorld {
public:
    explicit PickWorld(uint64_t seed) : r(seed), census(seed) {
        colours = palette();
        // Each element its own colour, in a random order.
        for (size_t i = 0; i < colours.size(); ++i) std::swap(colours[i], colours[i + size_t(r.below(int(colours.size() - i)))]);
        world = make_reference_world(viewport, layer);
        VemoRect view{0, 0, view_w, view_h};
        viewport->setbounds(&view);
        switch (census.order) {
            case order_none:
                layer->layer_flags &= ~(vrx_Layer_ZTest | vrx_Layer_ZWrite);
                break;
            case order_translucent_on_top:
                layer->pass2_flags = vrx_Layer_Pass2Enabled | (r.chance(0.5f) ? vrx_Layer_PresortReversed : 0);
                break;
            case order_presort:
                layer->layer_flags |= r.chance(0.5f) ? vrx_Layer_Presort : vrx_Layer_PresortReversed;
                break;
            default:
                break;
        }
        if (census.clip) {
            const int w = 40 + r.below(90), h = 30 + r.below(70);
            const int left = r.below(view_w - w + 1), top = r.below(view_h - h + 1);
            layer->clip_enabled = true;
            layer->clip_rect = VemoRect{left, top, left + w, top + h};
            describe("clipping rectangle " + std::to_string(left) + ", " + std::to_string(top) + " " +
                     std::to_string(w) + " x " + std::to_string(h));
        }
        describe("layer flags " + std::to_string(layer->layer_flags) + " second pass " + std::to_string(layer->pass2_flags) +
                 ", " + fill_names[census.fill] + (census.large ? ", large polygons" : ""));

        const int plain = 2 + r.below(3);
        const int flattened = census.flattened ? r.below(plain) : -1;
        for (int i = 0; i < plain; ++i) add_folded(nullptr, (i == 0 && r.chance(0.5f)) || (census.order == order_translucent_on_top && i == 1), i == flattened);
        if (r.chance(0.6f)) add_instances();
        if (census.primitive) add_primitive();
        if (seed % 2 == 0)
            add_morph();
        else
            add_pitched();
        if (census.order == order_clearing_layer || r.chance(0.6f)) add_own_layer();
        // The flat kinds of the first layer, each in about every other world.
        if (r.chance(0.5f)) add_canvas();
        if (r.chance(0.5f)) add_particles();
        if (r.chance(0.5f)) add_text();
    }

    // Whether the picture of a renderer shows the layer's clipping rectangle: the software
    // renderer draws no clipping rectangle, so there the pick is checked inside it only.
    bool clipped_out(int x, int y) const {
        if (!layer->clip_enabled) return false;
        const VemoRect& c = layer->clip_rect;
        return !(x >= c.left && x < c.right && y >= c.top && y < c.bottom);
    }

    // The world's elements of each colour, for the picks: the element a pick names.
    const VemoElement* owner(int colour) const {
        return colour >= 0 && size_t(colour) < owners.size() ? owners[size_t(colour)] : nullptr;
    }
    // The colour index drawn at a pixel: -1 for the clear colour, -2 for none near enough.
    int colour_at(const VRXImage& image, int x, int y) const {
        const uint8_t* p = image.at(x, y);
        if (p[0] == 255 && p[1] == 0 && p[2] == 255) return -1;
        for (size_t i = 0; i < used; ++i) {
            int worst = 0;
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(p[k]) - int(std::lround(colours[i][size_t(k)] * 255))));
            if (worst <= 24) return int(i);
        }
        return -2;
    }
    bool in_own_rect(int x, int y) const {
        return own_layer && x >= own_layer->viewport_rect.left - 1 && x <= own_layer->viewport_rect.right &&
               y >= own_layer->viewport_rect.top - 1 && y <= own_layer->viewport_rect.bottom;
    }

    // The boxes on the screen of the lines of text, through the projection of a frame drawn.
    void locate_text() {
        for (auto& [e, box] : text_boxes) {
            float w = 0, h = 0;
            e->get_canv_wordsize(w, h);
            box = {1e9, 1e9, -1e9, -1e9};
            for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}, {w, h}}) {
                double sx = 0, sy = 0;
                if (!project(layer->projection_matrix, {e->x + e->offset_x + dx, e->y + e->offset_y + dy, e->z}, sx, sy)) continue;
                box = {std::min(box[0], sx), std::min(box[1], sy), std::max(box[2], sx), std::max(box[3], sy)};
            }
        }
    }
    // Whether a point of the view lies within `reach` pixels of the projected polygons of an
    // element checked against the reference (the first layer's projection of a frame drawn).
    bool reference_within(const VemoElement* e, double px, double py, double reach) const {
        for (const ReferenceElement& ref : references) {
            if (ref.element != e) continue;
            for (const auto& polygon : ref.polygons) {
                std::vector<std::array<double, 2>> s;
                for (const Point3& q : polygon) {
                    double x = 0, y = 0;
                    if (!project(layer->projection_matrix, q, x, y)) return true;  // reaching behind the eye
                    s.push_back({x, y});
                }
                int sides = 0;
                for (size_t i = 0; i < s.size(); ++i) {
                    const auto& a = s[i];
                    const auto& b = s[(i + 1) % s.size()];
                    const double ex = b[0] - a[0], ey = b[1] - a[1], len2 = ex * ex + ey * ey;
                    const double t = len2 > 0 ? std::clamp(((px - a[0]) * ex + (py - a[1]) * ey) / len2, 0.0, 1.0) : 0.0;
                    if (std::hypot(a[0] + t * ex - px, a[1] + t * ey - py) <= reach) return true;
                    sides += ex * (py - a[1]) - ey * (px - a[0]) > 0 ? 1 : -1;
                }
                if (std::abs(sides) == int(s.size())) return true;  // inside
            }
        }
        return false;
    }
    // Whether the pixel lies within a pixel of the border of the second layer's rectangle.
    bool on_own_border(int x, int y) const {
        if (!own_layer) return false;
        const VemoRect& o = own_layer->viewport_rect;
        const auto inside = [&o](int px, int py) { return px >= o.left && px < o.right && py >= o.top && py < o.bottom; };
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (inside(x + dx, y + dy) != inside(x, y)) return true;
        return false;
    }
    // The point of the view that the software renderer's pixel (x, y) shows, for an element of
    // colour c: its port maps the view's -1 ... 1 to 0 ... size - 0.2 pixels (a layer's own
    // rectangle to 0.05 inside its top left and 0.25 inside its bottom right) and truncates span
    // ends and rows, so that a pixel is filled where its bottom right corner is covered, not its
    // centre. Picked there, a pick names what that pixel shows, as OpenGL's does at the centre.
    std::pair<double, double> software_sample(int x, int y, int c) const {
        if (c >= 0 && in_own_layer[size_t(c)]) {
            const VemoRect& o = own_layer->viewport_rect;
            const double ow = o.right - o.left, oh = o.bottom - o.top;
            return {o.left + (x + 1 - o.left - 0.05) * ow / (ow - 0.3), o.top + (y + 1 - o.top - 0.05) * oh / (oh - 0.3)};
        }
        return {(x + 1) * double(view_w) / (view_w - 0.2), (y + 1) * double(view_h) / (view_h - 0.2)};
    }
    // The element of a line of text whose quad lies within two pixels of a pixel, else none.
    const VemoElement* text_over(int x, int y) const {
        for (const auto& [e, box] : text_boxes)
            if (x + 0.5 >= box[0] - 2.0 && x + 0.5 <= box[2] + 2.0 && y + 0.5 >= box[1] - 2.0 && y + 0.5 <= box[3] + 2.0) return e;
        return nullptr;
    }

    void draw(VemoRendererInterface& ri) { viewport->render_viewport(&ri); }

    // The picture drawn without what a pick's square did not reach: the elements of the colours
    // no result names (but the one drawn at the picked pixel, whose centre is the square's), and
    // the first layer's translucent pass when none of its results came from it (told apart when
    // the first pass tests depth and the second does not). Taking them away changes nothing in
    // the square, and uncovers what they hide at the pixel centres around it.
    VRXImage without_unmet(const VemoPickRequest& request, int kept, const std::function<VRXImage()>& frame) {
        std::vector<bool> met(used, false);
        const bool told_apart =
            (layer->layer_flags & vrx_Layer_ZTest) != 0 && (layer->pass2_flags & vrx_Layer_ZTest) == 0;
        bool second_pass_met = !told_apart;
        for (const VemoPickResult& result : request.results) {
            for (size_t i = 0; i < used; ++i)
                if (owners[i] == result.element) met[i] = true;
            if (!result.depth_test) second_pass_met = true;
        }
        std::vector<VemoElement*> hidden;
        for (size_t i = 0; i < used; ++i) {
            if (met[i] || int(i) == kept) continue;
            for (VemoElement* e : drawers[i]) {
                e->hide(true);
                hidden.push_back(e);
            }
        }
        const VemoULong pass2 = layer->pass2_flags;
        if (!second_pass_met) layer->pass2_flags &= ~vrx_Layer_Pass2Enabled;
        VRXImage out = frame();
        layer->pass2_flags = pass2;
        for (VemoElement* e : hidden) e->hide(false);
        return out;
    }

    VRXRandom r;
    Census census;
    bool reached_kinds[kind_count] = {};
    std::vector<bool> thin;             // per colour, drawn as lines or points
    std::vector<bool> without_surface;  // per colour, picked without a surface point
    std::vector<Kind> kind_of;          // per colour, the element's kind
    std::vector<bool> in_own_layer;     // per colour, drawn in the second layer's rectangle
    std::vector<std::array<float, 3>> colours;
    size_t used = 0;                          // colours given out
    std::vector<const VemoElement*> owners;   // per colour, the element picks name
    std::vector<std::vector<VemoElement*>> drawers;  // per colour, the top-level elements that draw it
    std::vector<ReferenceElement> references;
    // The lines of text with the box on the screen (left, top, right, bottom) of their quads.
    std::vector<std::pair<VemoCaption*, std::array<double, 4>>> text_boxes;
    std::string description;

    // Outlive the world's elements.
    std::vector<std::unique_ptr<Vemo3DMaterial>> materials;
    std::vector<std::unique_ptr<Vemo3DShape>> shapes;
    std::vector<std::unique_ptr<Vemo3DShapeElement>> shown;  // models the instances show
    std::vector<std::unique_ptr<Vemo3DMorphAnimDef>> morph_defs;
    std::vector<std::unique_ptr<VemoCanvas>> canvases;
    BlockFont font;
    std::unique_ptr<VemoWorld> world;
    VemoViewPort* viewport = nullptr;  // owned by the world
    VemoLayer* layer = nullptr;
    VemoLayer* own_layer = nullptr;

private:
    void describe(const std::string& s) { description += s + "\n"; }

    int new_colour(Kind kind) {
        const int c = int(used++);
        kind_of.push_back(kind);
        in_own_layer.push_back(false);
        reached_kinds[kind] = true;
        owners.push_back(nullptr);
        drawers.emplace_back();
        thin.push_back(false);
        without_surface.push_back(false);
        return c;
    }
    // The fill mode of the census for an element's colour now and then, else filled.
    VemoLong fill_for(int colour) {
        if (census.fill == fill_filled || r.chance(0.3f)) return 2;
        thin[size_t(colour)] = true;
        return census.fill == fill_outline ? 1 : 0;
    }
    Vemo3DMaterial* flat(int index, bool translucent, VemoLong fill = 2) {
        auto& m = materials.emplace_back(std::make_unique<Vemo3DMaterial>());
        m->light_mode = 0;
        m->shade_mode = 0;
        m->fill_mode = fill;
        const auto& c = colours[size_t(index)];
        m->diffuse = colour(c[0], c[1], c[2], translucent ? 0.96f : 1.0f);
        m->ambient = m->emission = m->specular = colour(0, 0, 0);
        if (translucent) {
            m->flags |= Vemo3DMaterial::second_pass;
            m->blend_src = vrx_BlendFunc_Src_Alpha;
            m->blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
        }
        return m.get();
    }
    // A convex outline of 3 to 9 corners spread around (cx, cy) in the plane z: never a sliver
    // thinner than a pixel, which a pick would meet between the pixel centres it covers.
    std::vector<Vemo3DPoint> outline(float radius, float cx, float cy, float z) {
        const int n = census.large && r.chance(0.5f) ? 10 + r.below(503) : 3 + r.below(7);
        if (n > 9) describe("a polygon of " + std::to_string(n) + " corners");
        std::vector<float> angles;
        const float start = r.uniform(0.0f, 6.2831853f), step = 6.2831853f / float(n);
        for (int k = 0; k < n; ++k) angles.push_back(start + step * (float(k) + r.uniform(-0.3f, 0.3f)));
        std::vector<Vemo3DPoint> corners;
        for (float a : angles) corners.emplace_back(cx + radius * std::cos(a), cy + radius * std::sin(a), z);
        if (r.chance(0.5f)) std::reverse(corners.begin(), corners.end());
        return corners;
    }
    static void add_polygon(Vemo3DShape& shape, const std::vector<Vemo3DPoint>& corners, Vemo3DMaterial* m,
                            bool two_sided) {
        Vemo3DPolygon p;
        p.set_material(m);
        if (two_sided) p.flags |= Vemo3DPolygon::two_sided;
        for (const Vemo3DPoint& c : corners) {
            Vemo3DPolygonVertex v;
            v.point = v.normal = v.color = VemoULong(shape.points.size());
            v.u = 0.5f, v.v = 0.5f;
            shape.points.push_back(c);
            p.vertices.push_back(v);
        }
        shape.polygons.push_back(std::move(p));
    }
    // A shape of 2 or 3 polygons one behind the other, the farthest listed first, overlapping on
    // screen: a pick through them meets a farther polygon of the element first.
    Vemo3DShape& folded_shape(int colour, bool translucent, float radius) {
        auto& shape = *shapes.emplace_back(std::make_unique<Vemo3DShape>());
        const int polygons = 2 + r.below(2);
        const float gap = r.uniform(8.0f, 20.0f);
        const VemoLong fill = translucent ? 2 : fill_for(colour);
        for (int k = 0; k < polygons; ++k) {
            const bool glass = translucent && k == polygons - 1;
            add_polygon(shape, outline(radius * r.uniform(0.5f, 1.0f), r.uniform(-0.3f, 0.3f) * radius,
                                       r.uniform(-0.3f, 0.3f) * radius, gap * float(polygons - 1 - k)),
                        flat(colour, glass, fill), r.chance(0.5f));
        }
        shape.compute_polygon_normals(false);
        shape.compute_normals(false);
        shape.prepare(Vemo3DShape::prepare_bsphere);
        return shape;
    }
    void place(VemoElement* e, float zlo, float zhi) {
        e->z = r.uniform(zlo, zhi);
        e->x = r.uniform(-0.45f, 0.45f) * e->z * 0.577f * float(view_w) / float(view_h);
        e->y = r.uniform(-0.45f, 0.45f) * e->z * 0.577f;
        e->anglex = r.uniform(-0.35f, 0.35f);
        e->angley = r.uniform(-0.35f, 0.35f);
        e->anglez = r.uniform(-3.1f, 3.1f);
    }
    // Elements in one depth range, so that their polygons interleave.
    // In a layer of its own drawn over the first, nearer; in the census's later layer that
    // clears depth, farther, so that only the drawing order puts it on top.
    void add_folded(VemoLayer* into, bool translucent, bool flattened = false) {
        const int colour = new_colour(kind_shape);
        Vemo3DShape& shape = folded_shape(colour, translucent, r.uniform(14.0f, 30.0f));
        auto* e = new Vemo3DShapeElement;
        e->link(world.get());
        if (into) e->link_layer(into);
        drawers[size_t(colour)].push_back(e);
        in_own_layer[size_t(colour)] = into != nullptr;
        e->set_shape(&shape);
        const bool behind = into && census.order == order_clearing_layer;
        if (behind)
            place(e, 150.0f, 175.0f);
        else if (into)
            place(e, 25.0f, 35.0f);
        else
            place(e, 125.0f, 145.0f);
        const float s = r.uniform(0.7f, 1.4f);
        e->scale_x = s * (r.chance(0.2f) ? -1.0f : 1.0f);
        e->scale_y = s;
        e->scale_z = s;
        if (into) e->scale_x = e->scale_y = e->scale_z = behind ? 2.5f : 0.5f;
        int axis = -1;
        if (flattened) {
            axis = r.below(3);
            (axis == 0 ? e->scale_x : axis == 1 ? e->scale_y : e->scale_z) = 0.0f;
        }
        e->update_logic(0.0f);
        owners[size_t(colour)] = e;
        describe("element " + std::to_string(colour) + (translucent ? " translucent" : "") + (into ? " own layer" : "") +
                 (flattened ? " scaled to nothing along axis " + std::to_string(axis) : "") + " at " +
                 std::to_string(e->x) + ", " + std::to_string(e->y) + ", " + std::to_string(e->z));
    }
    // A primitive of one polygon, an outline or points, in a flat colour of its own.
    void add_primitive() {
        const int index = new_colour(kind_primitive);
        auto* e = new VemoPrimitiveElement;
        e->link(world.get());
        drawers[size_t(index)].push_back(e);
        const VemoLong fill = fill_for(index);
        e->draw_mode = fill == 2 ? vrx_RenderDraw_Polygon : fill == 1 ? vrx_RenderDraw_LineLoop : vrx_RenderDraw_Points;
        const auto& c = colours[size_t(index)];
        for (const Vemo3DPoint& p : outline(r.uniform(10.0f, 24.0f), 0.0f, 0.0f, 0.0f)) {
            VemoRenderVertex v;
            v.position = p;
            v.color = colour(c[0], c[1], c[2]);
            e->vertices.push_back(v);
        }
        place(e, 110.0f, 150.0f);
        e->update_logic(0.0f);
        owners[size_t(index)] = e;
        describe("primitive " + std::to_string(index) + " mode " + std::to_string(e->draw_mode) + " at " +
                 std::to_string(e->x) + ", " + std::to_string(e->y) + ", " + std::to_string(e->z));
    }
    // One or two instances of one model, the model with translucent polygons now and then.
    void add_instances() {
        const int colour = new_colour(kind_instance);
        const bool glass = r.chance(0.5f);
        Vemo3DShape& shape = folded_shape(colour, glass, r.uniform(12.0f, 22.0f));
        auto& model = shown.emplace_back(std::make_unique<Vemo3DShapeElement>());
        model->set_shape(&shape);
        const int count = 1 + r.below(2);
        for (int i = 0; i < count; ++i) {
            auto* m = new VemoMetaElement;
            m->link(world.get());
            drawers[size_t(colour)].push_back(m);
            m->set_element(model.get());
            place(m, 120.0f, 160.0f);
            m->update_logic(0.0f);
            describe("instance of " + std::to_string(colour) + (glass ? " translucent" : "") + " at " +
                     std::to_string(m->x) + ", " + std::to_string(m->y) + ", " + std::to_string(m->z));
        }
        owners[size_t(colour)] = model.get();  // picks name the element shown
    }
    // A morph-animated quad whose frame is drawn on screen while its rest shape lies far to the
    // side, out of the view.
    void add_morph() {
        const int colour = new_colour(kind_morph);
        auto& shape = *shapes.emplace_back(std::make_unique<Vemo3DShape>());
        const float w = r.uniform(6.0f, 12.0f), h = r.uniform(6.0f, 12.0f), away = 400.0f;
        const std::vector<Vemo3DPoint> frame_points = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
        std::vector<Vemo3DPoint> rest = frame_points;
        for (Vemo3DPoint& p : rest) p.x += away;
        add_polygon(shape, rest, flat(colour, false), true);
        shape.compute_polygon_normals(false);
        shape.compute_normals(false);
        shape.prepare(Vemo3DShape::prepare_bsphere);
        auto& def = *morph_defs.emplace_back(std::make_unique<Vemo3DMorphAnimDef>());
        for (int k = 0; k < 2; ++k) static_cast<Vemo3DMorphAnimFrame*>(def.create_frame(0))->vertices = frame_points;
        auto* e = new Vemo3DMorphAnim;
        e->link(world.get());
        drawers[size_t(colour)].push_back(e);
        e->set_shape(&shape);
        e->set_anim_def(&def);
        e->z = r.uniform(72.0f, 85.0f);
        e->x = r.uniform(-0.4f, 0.4f) * e->z * 0.577f * float(view_w) / float(view_h);
        e->y = r.uniform(-0.4f, 0.4f) * e->z * 0.577f;
        e->update_logic(0.0f);
        owners[size_t(colour)] = e;
        ReferenceElement ref{e, colour, {{}}};
        for (const Vemo3DPoint& p : frame_points) ref.polygons[0].push_back({e->x + double(p.x), e->y + double(p.y), e->z + double(p.z)});
        references.push_back(ref);
        describe("morph " + std::to_string(colour) + " at " + std::to_string(e->x) + ", " + std::to_string(e->y) + ", " +
                 std::to_string(e->z));
    }
    // A two-sided quad in its own x-z plane, off centre along x so that its turn shows, on an
    // element pitched exactly or nearly straight up or down under a pitched parent.
    void add_pitched() {
        const int colour = new_colour(kind_shape);
        auto& shape = *shapes.emplace_back(std::make_unique<Vemo3DShape>());
        const float len = r.uniform(10.0f, 16.0f), half = r.uniform(5.0f, 9.0f);
        const std::vector<Vemo3DPoint> quad = {{0, 0, -half}, {len, 0, -half}, {len, 0, half}, {0, 0, half}};
        add_polygon(shape, quad, flat(colour, false), true);
        shape.compute_polygon_normals(false);
        shape.compute_normals(false);
        shape.prepare(Vemo3DShape::prepare_bsphere);
        auto* parent = new VemoElement;
        parent->link(world.get());
        drawers[size_t(colour)].push_back(parent);
        parent->z = r.uniform(72.0f, 85.0f);
        parent->x = r.uniform(-0.3f, 0.3f) * parent->z * 0.577f;
        parent->y = r.uniform(-0.3f, 0.3f) * parent->z * 0.577f;
        parent->anglex = r.uniform(-1.2f, 1.2f);
        parent->angley = r.uniform(-3.0f, 3.0f);
        auto* e = new Vemo3DShapeElement;
        e->link(parent);
        e->set_shape(&shape);
        const float vertical = (r.chance(0.5f) ? 1.0f : -1.0f) * float(k_pi / 2);
        const float off = r.chance(0.5f) ? 0.0f : r.uniform(-2e-4f, 2e-4f);
        e->anglex = vertical - parent->anglex + off;
        e->anglez = r.uniform(-3.1f, 3.1f);
        parent->update_logic(0.0f);
        owners[size_t(colour)] = e;
        Frame f;
        f.element(parent->anglex, parent->angley, parent->anglez);
        f.element(e->anglex, e->angley, e->anglez);
        ReferenceElement ref{e, colour, {{}}};
        for (const Vemo3DPoint& p : quad) {
            Point3 w{parent->x, parent->y, parent->z};
            const double local[3] = {p.x, p.y, p.z};
            w.x += local[0] * f.a[0][0] + local[1] * f.a[1][0] + local[2] * f.a[2][0];
            w.y += local[0] * f.a[0][1] + local[1] * f.a[1][1] + local[2] * f.a[2][1];
            w.z += local[0] * f.a[0][2] + local[1] * f.a[1][2] + local[2] * f.a[2][2];
            ref.polygons[0].push_back(w);
        }
        references.push_back(ref);
        describe("pitched " + std::to_string(colour) + ": parent pitch " + std::to_string(parent->anglex) + " turn " +
                 std::to_string(parent->angley) + ", own pitch " + std::to_string(e->anglex) + " turn " +
                 std::to_string(e->anglez));
    }
    // A canvas element: a white canvas tinted in the element's colour on a quad of its own size.
    void add_canvas() {
        const int colour = new_colour(kind_canvas);
        auto& canvas = *canvases.emplace_back(std::make_unique<VemoCanvas>());
        canvas.create(4 + r.below(13), 4 + r.below(13), nullptr);
        canvas.fill(white(), nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        auto* e = new VemoCanvasElement;
        e->link(world.get());
        drawers[size_t(colour)].push_back(e);
        e->link_layer(layer);  // not the second layer, linked last
        e->set_canvas(&canvas);
        e->canvas_flags |= vrx_CanvasElement_ExplicitSize;
        e->width = r.uniform(14.0f, 40.0f);
        e->height = r.uniform(14.0f, 40.0f);
        e->offset_x = -e->width / 2;
        e->offset_y = -e->height / 2;
        const auto& c = colours[size_t(colour)];
        e->color = colour_of(c);
        place(e, 110.0f, 150.0f);
        e->update_logic(0.0f);
        owners[size_t(colour)] = e;
        describe("canvas " + std::to_string(colour) + " at " + std::to_string(e->x) + ", " + std::to_string(e->y) + ", " +
                 std::to_string(e->z));
    }
    // A particle system of squares or, with the census's points, now and then of points.
    void add_particles() {
        const int colour = new_colour(kind_particles);
        auto* e = new SquareEmitter;
        e->link(world.get());
        drawers[size_t(colour)].push_back(e);
        e->link_layer(layer);  // not the second layer, linked last
        e->points = fill_for(colour) != 2;
        const auto& c = colours[size_t(colour)];
        e->tint = colour_of(c);
        const int count = 2 + r.below(10);
        for (int i = 0; i < count; ++i)
            e->add(r.uniform(-25.0f, 25.0f), r.uniform(-25.0f, 25.0f), r.uniform(-8.0f, 8.0f), r.uniform(3.0f, 8.0f));
        place(e, 110.0f, 150.0f);
        e->update_logic(0.0f);
        owners[size_t(colour)] = e;
        without_surface[size_t(colour)] = true;
        describe("particles " + std::to_string(colour) + (e->points ? " as points" : "") + " at " + std::to_string(e->x) +
                 ", " + std::to_string(e->y) + ", " + std::to_string(e->z));
    }
    // A caption in block glyphs, upright and facing the camera, nearer than the other elements
    // of its layer; the box its quad covers on the screen goes to the picks.
    void add_text() {
        const int colour = new_colour(kind_text);
        auto* e = new VemoCaption;
        e->link(world.get());
        drawers[size_t(colour)].push_back(e);
        e->link_layer(layer);  // not the second layer, linked last
        e->font = &font;
        const char* const texts[] = {"Ok", "Go on", "A B", "Vemo", "x"};
        e->text = texts[r.below(5)];
        e->rebuild_requested = true;
        e->color = colour_of(colours[size_t(colour)]);
        e->z = r.uniform(55.0f, 70.0f);
        e->x = r.uniform(-0.45f, 0.2f) * e->z * 0.577f * float(view_w) / float(view_h);
        e->y = r.uniform(-0.45f, 0.3f) * e->z * 0.577f;
        e->update_logic(0.0f);
        owners[size_t(colour)] = e;
        text_boxes.push_back({e, {}});
        describe("text " + std::to_string(colour) + " \"" + e->text + "\" at " + std::to_string(e->x) + ", " +
                 std::to_string(e->y) + ", " + std::to_string(e->z));
    }
    static VemoFARGBColor colour_of(const std::array<float, 3>& c) { return colour(c[0], c[1], c[2]); }
    // A second layer in a rectangle of the view, with its own camera (now and then stretching
    // y) and a narrow or wide field of view; its elements are nearer than the first layer's.
    void add_own_layer() {
        own_layer = new VemoLayer;
        own_layer->link(world.get());
        own_layer->layer_flags = vrx_Layer_Enabled | vrx_Layer_ClearZBuffer | vrx_Layer_ZTest | vrx_Layer_ZWrite |
                                 vrx_Layer_OwnViewportRect | vrx_Layer_OwnCamera;
        own_layer->projection_type = 3;
        own_layer->fov = r.uniform(0.3f, 1.1f);
        const int w = 60 + r.below(60), h = 50 + r.below(50);
        const int left = r.below(view_w - w + 1), top = r.below(view_h - h + 1);
        own_layer->viewport_rect = VemoRect{left, top, left + w, top + h};
        VemoMatrix_4x4 c = VemoMatrix_4x4::identity();
        if (r.chance(0.6f)) c.m[1][1] = r.uniform(1.5f, 3.0f);  // stretches y
        c.m[3][0] = r.uniform(-4.0f, 4.0f);
        c.m[3][1] = r.uniform(-4.0f, 4.0f);
        c.hint = vrx_Matrix_General;
        own_layer->camera_matrix = c;
        const int count = 1 + r.below(2);
        for (int i = 0; i < count; ++i) add_folded(own_layer, false);
        describe("own layer rect " + std::to_string(left) + ", " + std::to_string(top) + " " + std::to_string(w) + " x " +
                 std::to_string(h) + " fov " + std::to_string(own_layer->fov) + " stretch " + std::to_string(c.m[1][1]));
    }
};

// A lit element under a directional light, the light near the camera or far away.
struct LightWorld {
    explicit LightWorld(uint64_t seed) {
        VRXRandom r(seed * 7919u + 1);
        world = make_reference_world(viewport, layer);
        VemoRect view{0, 0, view_w, view_h};
        viewport->setbounds(&view);
        light = new VemoLight;
        light->link(world.get());
        light->anglex = r.uniform(-0.7f, 0.7f);
        light->angley = r.uniform(-0.7f, 0.7f);
        material.light_mode = 2;
        material.shade_mode = 0;
        material.fill_mode = 2;
        material.diffuse = colour(0.9f, 0.8f, 0.7f);
        material.ambient = material.emission = material.specular = colour(0, 0, 0);
        for (int k = 0; k < 3; ++k) {
            // Three tilted squares side by side.
            Vemo3DPolygon p;
            p.set_material(&material);
            const float cx = -30.0f + 30.0f * float(k), tilt = r.uniform(-12.0f, 12.0f);
            const Vemo3DPoint corners[4] = {{cx - 12, -12, -tilt}, {cx + 12, -12, tilt}, {cx + 12, 12, tilt}, {cx - 12, 12, -tilt}};
            for (const Vemo3DPoint& c : corners) {
                Vemo3DPolygonVertex v;
                v.point = v.normal = v.color = VemoULong(shape.points.size());
                shape.points.push_back(c);
                p.vertices.push_back(v);
            }
            p.flags |= Vemo3DPolygon::two_sided;
            shape.polygons.push_back(std::move(p));
        }
        shape.compute_polygon_normals(false);
        shape.compute_normals(false);
        shape.prepare(Vemo3DShape::prepare_bsphere);
        auto* e = new Vemo3DShapeElement;
        e->link(world.get());
        e->set_shape(&shape);
        e->z = 120;
        e->update_logic(0.0f);
    }
    void put_light(float distance) {
        light->x = distance;
        light->y = -distance;
        light->z = distance;
        light->update_logic(0.0f);
    }
    void draw(VemoRendererInterface& ri) { viewport->render_viewport(&ri); }

    Vemo3DMaterial material;
    Vemo3DShape shape;
    std::unique_ptr<VemoWorld> world;
    VemoViewPort* viewport = nullptr;
    VemoLayer* layer = nullptr;
    VemoLight* light = nullptr;
};

// Draws a function's frames in a software port of a 32-bit mode of the fake engine.
class SoftwareView : public VemoListener {
public:
    SoftwareView() : engine(32), window(nullptr) {
        window.left = window.top = 0;
        window.width = int16_t(view_w);
        window.height = int16_t(view_h);
        renderer = std::make_unique<VemoVRXRenderer>(&engine, nullptr, 2);
        auto* target = static_cast<VemoVRXRenderTarget*>(renderer->new_target());
        target->window = &window;
        port = static_cast<VemoVRXRenderPort*>(target->new_port());
        VemoRect bounds{0, 0, view_w, view_h};
        port->set_bounds(bounds);
        port->addlistener(this);
    }
    ~SoftwareView() override {
        port->removelistener(this);
        renderer.reset();
        VemoSupervisor::main_supervisor = nullptr;
    }
    void listen_to_message(VemoLong message, void* data) override {
        if (message == vrsg_RenderPortDraw && draw) draw(*static_cast<VemoRendererInterface*>(data));
    }
    VRXImage frame() {
        port->render();
        VemoCanvas canvas;
        port->capture_frame(canvas);
        return VRXImage::of_canvas(canvas);
    }
    void pick_frame(VemoPickRequest& request) {
        renderer->pick_request = &request;
        port->render();
        renderer->pick_request = nullptr;
    }

    std::function<void(VemoRendererInterface&)> draw;

private:
    VemoFakePixelVideoEngine engine;
    VemoWindow window;
    std::unique_ptr<VemoVRXRenderer> renderer;
    VemoVRXRenderPort* port = nullptr;
};

std::vector<uint64_t> seeds(long count) {
    if (const char* n = std::getenv("VEMO_RANDOM_PICK_SEEDS")) count = std::max(1L, std::strtol(n, nullptr, 10));
    long first = 1;
    if (const char* f = std::getenv("VEMO_RANDOM_PICK_FROM")) first = std::max(1L, std::strtol(f, nullptr, 10));
    std::vector<uint64_t> out;
    for (long s = first; s < first + count; ++s) out.push_back(uint64_t(s));
    return out;
}

class VemoVRXRandomPickTest : public VRXReferenceFixture {
protected:
    VemoVRXRandomPickTest() : VRXReferenceFixture(view_w, view_h) {}

    void SetUp() override {
        VRXReferenceFixture::SetUp();
        if (HasFatalFailure()) return;
        // The OpenGL target learns of a pick through a renderer, as the frame clock's would tell it.
        pick_owner = std::make_unique<VemoRenderer>(nullptr, nullptr, 0);
        gl_target->renderer = pick_owner.get();
    }
    void TearDown() override {
        if (gl_target) gl_target->renderer = nullptr;
        pick_owner.reset();
        VRXReferenceFixture::TearDown();
    }

    void gl_pick_frame(VemoPickRequest& request, const std::function<void(VemoRendererInterface&)>& draw) {
        make_current();
        pick_owner->pick_request = &request;
        if (gl_port->begin_render()) {
            draw(*gl_port);
            gl_port->end_render();
        }
        pick_owner->pick_request = nullptr;
    }

    std::unique_ptr<VemoRenderer> pick_owner;
};

// The pixel of a point in world space, through the layer's projection and a camera at the
// origin (the viewport's pose): false behind the near plane.
bool project(const VemoMatrix_4x4& p, const Point3& q, double& sx, double& sy) {
    const double v[4] = {q.x, q.y, q.z, 1.0};
    double c[4];
    for (int j = 0; j < 4; ++j) c[j] = v[0] * p.m[0][j] + v[1] * p.m[1][j] + v[2] * p.m[2][j] + v[3] * p.m[3][j];
    if (!(c[3] > 1.0)) return false;
    sx = (c[0] / c[3] + 1.0) * 0.5 * view_w;
    sy = (1.0 - c[1] / c[3]) * 0.5 * view_h;
    return true;
}

// Where an element checked against the reference must show its colour: pixels whose centres lie
// at least 2 pixels inside its projected polygons. Counts the pixels checked.
int check_reference(const PickWorld& w, const VRXImage& image, const char* renderer, uint64_t seed) {
    int checked = 0;
    // A translucent polygon drawn over everything may lie over the element: in the second pass
    // without the depth test, or after a first pass that wrote no depth.
    if (w.census.order == order_translucent_on_top || w.census.order == order_none) return checked;
    for (const ReferenceElement& ref : w.references) {
        for (const auto& polygon : ref.polygons) {
            std::vector<std::array<double, 2>> s;
            bool visible = true;
            for (const Point3& q : polygon) {
                double x = 0, y = 0;
                if (!project(w.layer->projection_matrix, q, x, y)) visible = false;
                s.push_back({x, y});
            }
            if (!visible || s.size() < 3) continue;
            // Signed area gives the winding, so that "inside" is on the same side of every edge.
            double area = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                const auto& a = s[i];
                const auto& b = s[(i + 1) % s.size()];
                area += a[0] * b[1] - b[0] * a[1];
            }
            if (std::fabs(area) < 1.0) continue;
            const double sign = area > 0 ? 1.0 : -1.0;
            for (int y = 0; y < view_h; ++y)
                for (int x = 0; x < view_w; ++x) {
                    // A line of text lies nearer than the elements checked, and may hide them.
                    if (w.in_own_rect(x, y) || w.clipped_out(x, y) || w.text_over(x, y)) continue;
                    const double px = x + 0.5, py = y + 0.5;
                    bool inside = true;
                    for (size_t i = 0; i < s.size() && inside; ++i) {
                        const auto& a = s[i];
                        const auto& b = s[(i + 1) % s.size()];
                        const double ex = b[0] - a[0], ey = b[1] - a[1], len = std::hypot(ex, ey);
                        if (len < 1e-9) continue;
                        const double d = sign * (ex * (py - a[1]) - ey * (px - a[0])) / len;
                        inside = d >= 2.0;
                    }
                    if (!inside) continue;
                    ++checked;
                    const int got = w.colour_at(image, x, y);
                    if (got != ref.colour) {
                        ADD_FAILURE() << renderer << " seed " << seed << ": pixel (" << x << ", " << y
                                      << ") shows colour " << got << " where the reference draws element " << ref.colour
                                      << "\n"
                                      << w.description;
                        return checked;
                    }
                }
        }
    }
    return checked;
}

struct PickCounts {
    int probes = 0, element = 0, nothing = 0, edge = 0;
    int on_kind[kind_count] = {};  // picks where an element of each kind is drawn
};

// What lies around a pixel of a picture: the elements whose colours lie near it, whether it is on
// an edge (a neighbour within the band shows another colour) and whether nothing, or a line or
// a point, lies near.
struct Surroundings {
    std::vector<const VemoElement*> near;
    bool edge = false, nothing_near = false;
};

Surroundings surroundings(const PickWorld& w, const VRXImage& picture, int x, int y, int c, int band) {
    Surroundings s;
    for (int dy = -band - 1; dy <= band + 1; ++dy)
        for (int dx = -band - 1; dx <= band + 1; ++dx) {
            if (x + dx < 0 || x + dx >= view_w || y + dy < 0 || y + dy >= view_h) continue;
            const int n = w.colour_at(picture, x + dx, y + dy);
            if (n == c) continue;
            if (std::abs(dx) <= band && std::abs(dy) <= band) s.edge = true;
            if (n < 0) s.nothing_near = true;
            if (n >= 0) {
                s.near.push_back(w.owner(n));
                if (w.thin[size_t(n)]) s.nothing_near = true;
            }
        }
    if (c >= 0 && w.thin[size_t(c)]) s.nothing_near = true;
    // Along the border of the second layer's rectangle the layer's picture is cut: an element
    // of it that reaches the border has an edge there that no neighbour across shows, and a
    // polygon cut there ends in a tip that truncation may draw a pixel short.
    if (w.on_own_border(x, y)) {
        s.edge = s.nothing_near = true;
        for (size_t i = 0; i < w.owners.size(); ++i)
            if (w.in_own_layer[i]) s.near.push_back(w.owners[i]);
    }
    return s;
}

// Picks at random pixels of one renderer's picture, compared with the colour drawn there: the
// element whose colour fills the pixel and its neighbours, or on an edge one whose colour lies
// near the pixel (or nothing, near the clear colour or a line or point). `picture` draws the
// renderer's picture again.
void check_picks(PickWorld& w, const VRXImage& image, const char* renderer, uint64_t seed,
                 const std::function<void(VemoPickRequest&)>& pick_frame,
                 const std::function<VRXImage()>& picture, PickCounts& counts) {
    const bool software = renderer[0] == 's';
    VRXRandom r(seed * 104729u + (software ? 2 : 1));
    int done = 0;
    for (int attempt = 0; attempt < 600 && done < 48; ++attempt) {
        const int x = 1 + r.below(view_w - 2), y = 1 + r.below(view_h - 2);
        if (software && w.clipped_out(x, y)) continue;
        const int c = w.colour_at(image, x, y);
        if (c == -2) continue;
        const auto [sample_x, sample_y] = software ? w.software_sample(x, y, c) : std::pair{x + 0.5, y + 0.5};
        // The software renderer draws no clipping rectangle, and a pick outside it names nothing.
        if (software && w.clipped_out(int(std::floor(sample_x)), int(std::floor(sample_y)))) continue;
        if (c == -1 && !r.chance(0.1f)) continue;  // most probes where something is drawn
        // The software renderer steps its edges in fixed point from truncated rows: a slanted edge
        // or the tip of a corner lands up to a pixel beyond where its pixel's sample point puts
        // it, so there the edge band is two pixels wide.
        const int band = software ? 2 : 1;
        const Surroundings around = surroundings(w, image, x, y, c, band);
        ++done;
        const int32_t modes[4] = {vrx_Pick_PerElement, vrx_Pick_PerPolygon, vrx_Pick_PerElement, vrx_Pick_Surface};
        int32_t mode = modes[done % 4];
        // Particles have no surface point: a pick for surface hits only passes through them by
        // design, so over them the surface pick becomes one per polygon.
        if (mode == vrx_Pick_Surface && c >= 0 && w.without_surface[size_t(c)]) mode = vrx_Pick_PerPolygon;
        VemoPickRequest request;
        request.mode = mode;
        if (mode == vrx_Pick_Surface) request.flags = vrx_Pick_SurfaceHitsOnly;
        request.x = float(sample_x);
        request.y = float(sample_y);
        request.w = request.h = 0.5f;
        w.viewport->pick_request = &request;
        try {
            pick_frame(request);
        } catch (const VemoError& e) {
            w.viewport->pick_request = nullptr;
            ADD_FAILURE() << renderer << " seed " << seed << ": a pick at (" << x << ", " << y << ") raises error "
                          << int(e.error_id) << "\n"
                          << w.description;
            return;
        }
        w.viewport->pick_request = nullptr;
        w.viewport->analyze_picking_result(request);
        const VemoElement* named = request.nearest.kind != 0 ? request.nearest.element : nullptr;
        const VemoElement* drawn = c >= 0 ? w.owner(c) : nullptr;
        ++counts.probes;
        (drawn ? counts.element : counts.nothing)++;
        if (c >= 0) ++counts.on_kind[w.kind_of[size_t(c)]];
        if (around.edge) ++counts.edge;
        int named_colour = -1;
        for (size_t i = 0; i < w.owners.size(); ++i)
            if (w.owners[i] == named) named_colour = int(i);
        const bool named_thin = named_colour >= 0 && w.thin[size_t(named_colour)];
        const auto fits = [&](const Surroundings& s) {
            const bool seen = std::find(s.near.begin(), s.near.end(), named) != s.near.end();
            return s.edge &&
                   ((named == nullptr && s.nothing_near) || named_thin || (named != nullptr && seen));
        };
        bool next_to = fits(around);
        // A line of text is picked over its whole quad, the clear space around its glyphs too, as
        // a canvas is without the pick's alpha test; the glyphs' edges follow the filtering of
        // their texels, which no pixel centre tells.
        const bool over_text = named != nullptr && w.text_over(x, y) == named;
        // An element checked against the reference may be seen edge-on, a sliver thinner than a
        // pixel that holds no sample point, yet the pick's half-pixel square meets it.
        const bool over_sliver = named != nullptr && w.reference_within(named, sample_x, sample_y, 0.75);
        // The element named may be on top in a sliver of the pick's square that holds no pixel
        // centre, and lie under the pixel centres around as well, yet not show there: something
        // that does not reach the square is drawn over it there, an element nearer or of a later
        // layer that ends short of the square, or a translucent polygon that ends there (the 4 %
        // that shows through it reads as the translucent polygon's colour). With what the pick did
        // not meet taken away, the square's picture is the same and the pixel shows what it
        // showed, and that element shows next to it.
        if (named != drawn && !next_to && !over_text && !over_sliver) {
            const VRXImage uncovered = w.without_unmet(request, c, picture);
            next_to = w.colour_at(uncovered, x, y) == c && fits(surroundings(w, uncovered, x, y, c, band));
        }
        if (named != drawn && !next_to && !over_text && !over_sliver) {
            ADD_FAILURE() << renderer << " seed " << seed << ": a pick in mode " << mode << " at (" << x << ", " << y
                          << ")" << (around.edge ? " on an edge" : "") << " names element " << named_colour
                          << " where " << c << " is drawn\n"
                          << w.description;
            return;
        }
    }
}

TEST_F(VemoVRXRandomPickTest, PicksNameTheElementDrawnUnderThePoint) {
    PickCounts counts;
    int references = 0;
    const std::vector<uint64_t> run = seeds(30);
    // VEMO_RANDOM_PICK_GO_ON=1 reports every failing world, not only the first.
    const bool go_on = std::getenv("VEMO_RANDOM_PICK_GO_ON") != nullptr;
    // Worlds that reached each entry of the census's lists.
    std::vector<std::pair<std::string, int>> reached;
    const auto reach = [&reached](const std::string& entry, bool on) {
        auto at = std::find_if(reached.begin(), reached.end(), [&](const auto& e) { return e.first == entry; });
        if (at == reached.end()) at = reached.insert(reached.end(), {entry, 0});
        at->second += on ? 1 : 0;
    };
    for (uint64_t seed : run) {
        PickWorld world(seed);
        for (size_t k = 0; k < kind_count; ++k) reach(std::string("kind ") + kind_names[k], world.reached_kinds[k]);
        for (int f = 0; f < fill_count; ++f) reach(std::string("fill ") + fill_names[f], world.census.fill == f);
        for (int o = 0; o < order_count; ++o) reach(std::string("order ") + order_names[o], world.census.order == o);
        for (int k = 0; k < 2; ++k) {
            reach(clip_names[k], world.census.clip == (k == 1));
            reach(corner_names[k], world.census.large == (k == 1));
            reach(scale_names[k], world.census.flattened == (k == 1));
        }
        const auto draw = [&world](VemoRendererInterface& ri) { world.draw(ri); };
        const VRXImage gl = render_gl(draw);
        world.locate_text();
        references += check_reference(world, gl, "OpenGL", seed);
        check_picks(world, gl, "OpenGL", seed, [&](VemoPickRequest& r) { gl_pick_frame(r, draw); },
                    [&] { return render_gl(draw); }, counts);

        SoftwareView software;
        software.draw = draw;
        VRXImage soft;
        try {
            soft = software.frame();
        } catch (const VemoError& e) {
            ADD_FAILURE() << "software seed " << seed << ": the frame raises error " << int(e.error_id) << "\n"
                          << world.description;
            if (!go_on) break;
            continue;
        }
        references += check_reference(world, soft, "software", seed);
        check_picks(world, soft, "software", seed, [&](VemoPickRequest& r) { software.pick_frame(r); },
                    [&] { return software.frame(); }, counts);
        if (HasFailure() && !go_on) break;  // one world's report is enough to read
    }
    std::printf("%d picks (%d on elements, %d on nothing, %d on edges) and %d reference pixels over %zu worlds\n",
                counts.probes, counts.element, counts.nothing, counts.edge, references, run.size());
    for (const auto& [entry, worlds] : reached) std::printf("  %s: %d worlds\n", entry.c_str(), worlds);
    for (int k = 0; k < kind_count; ++k) std::printf("  picks on %s: %d\n", kind_names[k], counts.on_kind[k]);
    if (run.size() >= 30 && !HasFailure()) {
        for (const auto& [entry, worlds] : reached) EXPECT_GT(worlds, 0) << entry << " was never reached";
        for (int k = 0; k < kind_count; ++k) EXPECT_GT(counts.on_kind[k], 0) << "no pick landed on " << kind_names[k];
    }
    EXPECT_GT(counts.element, int(run.size()) * 24);
    EXPECT_GT(references, int(run.size()) * 20);
}

// An element scaled to nothing along one axis draws nothing: a pick on the line it collapses
// to names nothing, in both renderers, while the same element unflattened is named there.
TEST_F(VemoVRXRandomPickTest, AnElementScaledToNothingIsNotPickedAlongItsLine) {
    Vemo3DMaterial material;  // outlives the world's elements
    material.light_mode = 0;
    material.fill_mode = 2;
    material.diffuse = colour(0.35f, 0.65f, 0.05f);
    Vemo3DShape shape;
    Vemo3DPolygon quad;
    quad.set_material(&material);
    quad.flags |= Vemo3DPolygon::two_sided;
    for (const Vemo3DPoint& p : {Vemo3DPoint{-20, -20, 0}, Vemo3DPoint{20, -20, 0}, Vemo3DPoint{20, 20, 0}, Vemo3DPoint{-20, 20, 0}}) {
        Vemo3DPolygonVertex v;
        v.point = v.normal = v.color = VemoULong(shape.points.size());
        shape.points.push_back(p);
        quad.vertices.push_back(v);
    }
    shape.polygons.push_back(quad);
    shape.compute_polygon_normals(false);
    shape.compute_normals(false);
    shape.prepare(Vemo3DShape::prepare_bsphere);
    VemoViewPort* viewport = nullptr;
    VemoLayer* layer = nullptr;
    auto world = make_reference_world(viewport, layer);
    VemoRect view{0, 0, view_w, view_h};
    viewport->setbounds(&view);
    auto* e = new Vemo3DShapeElement;
    e->link(world.get());
    e->set_shape(&shape);
    e->z = 100.0f;
    const auto draw = [&](VemoRendererInterface& ri) { viewport->render_viewport(&ri); };
    SoftwareView software;
    software.draw = draw;
    for (const float scale_y : {1.0f, 0.0f}) {
        e->scale_y = scale_y;
        e->update_logic(0.0f);
        const std::function<void(VemoPickRequest&)> frames[2] = {
            [&](VemoPickRequest& r) { gl_pick_frame(r, draw); }, [&](VemoPickRequest& r) { software.pick_frame(r); }};
        for (int k = 0; k < 2; ++k) {
            // The line the element collapses to runs through the view's centre.
            VemoPickRequest request;
            request.x = float(view_w) / 2.0f + 3.25f;
            request.y = float(view_h) / 2.0f;
            request.w = request.h = 0.5f;
            viewport->pick_request = &request;
            frames[k](request);
            viewport->pick_request = nullptr;
            viewport->analyze_picking_result(request);
            EXPECT_EQ(request.nearest.element, scale_y == 0.0f ? nullptr : e)
                << (k == 0 ? "OpenGL" : "software") << " scale " << scale_y;
        }
    }
}

// A directional light shades alike wherever it is: near the camera or up to 1e8 units away.
TEST_F(VemoVRXRandomPickTest, FarDirectionalLightsShadeAsNearOnes) {
    for (uint64_t seed : seeds(12)) {
        LightWorld world(seed);
        const auto draw = [&world](VemoRendererInterface& ri) { world.draw(ri); };
        SoftwareView software;
        software.draw = draw;
        world.put_light(0.0f);
        const VRXImage gl_near = render_gl(draw);
        const VRXImage soft_near = software.frame();
        for (const float far : {1e5f, 1e7f, 1e8f}) {
            world.put_light(far);
            const VRXImage gl_far = render_gl(draw);
            const VRXImage soft_far = software.frame();
            const VRXImage* pairs[2][2] = {{&gl_near, &gl_far}, {&soft_near, &soft_far}};
            for (int k = 0; k < 2; ++k) {
                int worst = 0, lit = 0;
                for (int y = 0; y < view_h; ++y)
                    for (int x = 0; x < view_w; ++x) {
                        const uint8_t* a = pairs[k][0]->at(x, y);
                        const uint8_t* b = pairs[k][1]->at(x, y);
                        if (!(a[0] == 255 && a[1] == 0 && a[2] == 255)) ++lit;
                        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
                    }
                EXPECT_GT(lit, 1000) << "seed " << seed;
                EXPECT_LE(worst, 2) << (k == 0 ? "OpenGL" : "software") << " seed " << seed << ": the light at " << far;
            }
        }
        if (HasFailure()) break;
    }
}

}  // namespace
