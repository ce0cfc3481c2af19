// The particle emitter: the pool of records in blocks of 128, reuse and live order, culling by
// its bounding sphere, its drawing state and its one pick name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "ElementRecordBytes.h"
#include "ErrorIdOf.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/VemoParticleEmitter.h"
#include "World/VemoPickRequest.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

constexpr size_t base_size = sizeof(VemoAbstractParticle);

// A derived emitter with its own record size that draws one point per live particle.
struct SizedEmitter : VemoParticleEmitter {
    explicit SizedEmitter(VemoULong size) : size(size) {}
    VemoULong get_sizeof_particle() override { return size; }
    void render_particles(VemoRendererInterface* ri) override {
        std::vector<VemoRenderVertex> points(live_particles.size());
        ri->draw(points, vrx_RenderDraw_Points);
    }
    VemoULong size;
};

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
uintptr_t block_start(const VemoParticleEmitter& e, size_t i) { return address(e.blocks.at(i).get()); }

std::vector<VemoAbstractParticle*> live(const VemoParticleEmitter& e) {
    return {e.live_particles.begin(), e.live_particles.end()};
}

void draw_once(VemoElement& e, VemoRendererInterface* ri, const M4& proj = M4::identity()) {
    VemoRenderHTransform h;
    e.compute_hxform(h, h);
    e.render(ri, h, M4::identity(), proj, VemoLightList{}, nullptr, 0);
}

const RecordedCall* first_call(const RecordingRenderer& rec, const std::string& op) {
    for (const auto& c : rec.log)
        if (c.op == op) return &c;
    return nullptr;
}

// Divides by the camera-space depth: points at negative depth lie behind the eye.
M4 perspective() {
    M4 p{};
    p.m[0][0] = p.m[1][1] = p.m[2][2] = 1.0f;
    p.m[2][3] = 1.0f;
    p.hint = vrx_Matrix_Projection;
    return p;
}
}  // namespace

// ---- the pool ----

TEST(ParticleEmitter, TheFirstRecordIsTheLastOfAFreshBlock) {
    VemoParticleEmitter e;
    EXPECT_EQ(e.get_sizeof_particle(), base_size);
    EXPECT_EQ(e.particle_size, 0u);
    EXPECT_EQ(e.bounding_radius, 10000.0f);
    VemoAbstractParticle* first = e.allocate_particle();
    ASSERT_EQ(e.blocks.size(), 1u);
    EXPECT_EQ(e.particle_size, base_size);
    EXPECT_EQ(address(first), block_start(e, 0) + 127 * base_size);
    VemoAbstractParticle* second = e.allocate_particle();
    EXPECT_EQ(address(second), block_start(e, 0) + 126 * base_size);
    EXPECT_EQ(e.free_particles.size(), 126u);
    EXPECT_EQ(live(e), (std::vector<VemoAbstractParticle*>{first, second}));
}

// Record sizes of derived emitters: raised to the base record and rounded to its alignment.
TEST(ParticleEmitter, DerivedRecordSizesAreRaisedAndAligned) {
    constexpr size_t a = alignof(VemoAbstractParticle);
    const struct {
        VemoULong asked;
        size_t used;
    } cases[] = {
        {0, base_size},
        {1, base_size},
        {base_size - 1, base_size},
        {base_size, base_size},
        {base_size + 1, base_size + a},
        {base_size + a, base_size + a},
        {100, (100 + a - 1) / a * a},
    };
    for (const auto& k : cases) {
        SizedEmitter e(k.asked);
        VemoAbstractParticle* p1 = e.allocate_particle();
        VemoAbstractParticle* p2 = e.allocate_particle();
        EXPECT_EQ(e.particle_size, k.used) << k.asked;
        EXPECT_EQ(address(p1) - address(p2), k.used) << k.asked;
        EXPECT_EQ(address(p1), block_start(e, 0) + 127 * k.used) << k.asked;
        EXPECT_EQ(address(p1) % a, 0u) << k.asked;
        // The records are usable to their full size without touching each other.
        std::memset(static_cast<void*>(p2), 0xAB, k.used);
        EXPECT_EQ(e.live_particles.size(), 2u);
    }
}

TEST(ParticleEmitter, The129thAllocationMakesASecondBlockAndFreedRecordsComeBackLastFirst) {
    VemoParticleEmitter e;
    std::vector<VemoAbstractParticle*> got;
    for (int i = 0; i < 128; ++i) got.push_back(e.allocate_particle());
    EXPECT_EQ(e.blocks.size(), 1u);
    EXPECT_TRUE(e.free_particles.empty());
    EXPECT_EQ(address(got.back()), block_start(e, 0));  // handed out from the last down to the first
    VemoAbstractParticle* p129 = e.allocate_particle();
    ASSERT_EQ(e.blocks.size(), 2u);
    EXPECT_EQ(address(p129), block_start(e, 1) + 127 * base_size);

    // A freed record comes back without a new block.
    e.free_particle(got[5]);
    EXPECT_EQ(e.allocate_particle(), got[5]);
    // Several freed: the most recently freed first.
    e.free_particle(got[10]);
    e.free_particle(got[20]);
    e.free_particle(p129);
    EXPECT_EQ(e.allocate_particle(), p129);
    EXPECT_EQ(e.allocate_particle(), got[20]);
    EXPECT_EQ(e.allocate_particle(), got[10]);
    EXPECT_EQ(address(e.allocate_particle()), block_start(e, 1) + 126 * base_size);
    EXPECT_EQ(e.blocks.size(), 2u);
}

TEST(ParticleEmitter, LiveParticlesKeepTheirOrderWhenOneLeavesTheMiddle) {
    VemoParticleEmitter e;
    std::vector<VemoAbstractParticle*> p;
    for (int i = 0; i < 5; ++i) p.push_back(e.allocate_particle());
    e.free_particle(p[2]);
    EXPECT_EQ(live(e), (std::vector<VemoAbstractParticle*>{p[0], p[1], p[3], p[4]}));
    e.free_particle(p[0]);
    e.free_particle(p[4]);
    EXPECT_EQ(live(e), (std::vector<VemoAbstractParticle*>{p[1], p[3]}));
    VemoAbstractParticle* again = e.allocate_particle();  // the last freed, appended at the end
    EXPECT_EQ(again, p[4]);
    EXPECT_EQ(live(e), (std::vector<VemoAbstractParticle*>{p[1], p[3], p[4]}));
    // The derived kind's bytes are the emitter's to leave alone.
    std::memset(p[1]->user_data, 0xFF, sizeof p[1]->user_data);
    e.free_particle(p[1]);
    EXPECT_EQ(live(e), (std::vector<VemoAbstractParticle*>{p[3], p[4]}));
}

// Pointers that are no live particle of this emitter are ignored.
TEST(ParticleEmitter, FreeingWhatIsNotLiveHereDoesNothing) {
    VemoParticleEmitter e, other;
    VemoAbstractParticle* a = e.allocate_particle();
    VemoAbstractParticle* b = e.allocate_particle();
    VemoAbstractParticle* foreign = other.allocate_particle();
    VemoAbstractParticle on_stack{};
    const uintptr_t start = block_start(e, 0);
    auto* inside_a_record = reinterpret_cast<VemoAbstractParticle*>(start + 8);
    VemoAbstractParticle* never_handed_out = e.free_particles.front();
    e.free_particle(a);
    const size_t free_count = e.free_particles.size();
    for (VemoAbstractParticle* p : {a, foreign, &on_stack, inside_a_record, never_handed_out,
                                    static_cast<VemoAbstractParticle*>(nullptr)}) {
        e.free_particle(p);
        EXPECT_EQ(e.free_particles.size(), free_count);
        EXPECT_EQ(live(e), std::vector<VemoAbstractParticle*>{b});
    }
    EXPECT_EQ(other.live_particles.size(), 1u);
    EXPECT_EQ(e.allocate_particle(), a);
    EXPECT_EQ(e.allocate_particle(), b - 1);  // then on down the block
}

// Freeing finds the particle's block at once, wherever it lies in a large pool: freeing the
// 10,000 newest of 400,000 particles costs about what freeing the 10,000 oldest costs. Each cost
// is the least of several rounds, the freed particles handed out again between rounds.
TEST(ParticleEmitter, FreeingTheNewestCostsWhatFreeingTheOldestCosts) {
    constexpr size_t pool = 400000, share = 10000;
    VemoParticleEmitter e;
    std::vector<VemoAbstractParticle*> p(pool);
    for (VemoAbstractParticle*& q : p) q = e.allocate_particle();
    const auto least_cost = [&](size_t from) {
        double least = 1e30;
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = from; i < from + share; ++i) e.free_particle(p[i]);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            least = std::min(least, took.count());
            EXPECT_EQ(e.live_particles.size(), pool - share);
            for (size_t i = from + share; i-- > from;) EXPECT_EQ(e.allocate_particle(), p[i]);
        }
        return least;
    };
    const double oldest = least_cost(0);
    const double newest = least_cost(pool - share);
    EXPECT_LT(newest, 4.0 * oldest) << "newest " << newest << " s, oldest " << oldest << " s";
    EXPECT_EQ(e.blocks.size(), pool / 128 + (pool % 128 != 0));
}

TEST(ParticleEmitter, ResetForgetsEveryParticleButNotTheElement) {
    SizedEmitter e(40);
    for (int i = 0; i < 130; ++i) e.allocate_particle();
    e.bounding_radius = 5;
    e.x = 3;
    e.its_id = 8;
    e.reset();
    EXPECT_TRUE(e.blocks.empty());
    EXPECT_TRUE(e.live_particles.empty());
    EXPECT_TRUE(e.free_particles.empty());
    EXPECT_EQ(e.particle_size, 0u);
    EXPECT_EQ(e.bounding_radius, 10000.0f);
    EXPECT_EQ(e.x, 3.0f);
    EXPECT_EQ(e.its_id, 8);
    e.size = 48;  // asked again at the next allocation
    e.allocate_particle();
    EXPECT_EQ(e.particle_size, 48u);
    EXPECT_EQ(e.blocks.size(), 1u);
}

// Reading a record into an emitter that has sub-elements replaces them with the stored ones,
// as a record read into any element does.
TEST(ParticleEmitter, ARecordReplacesTheSubElements) {
    VemoDataBase::register_object(VemoElement::chunk_type_id, &VemoElement::db_builder, 0);
    RecordBytes b;
    b.econ(1).type("Elem").econ(0).elem_fields(0, 0, 0, 0, 0, 0, 0, 7, 0, "stored", -1);
    b.elem_fields(1, 2, 3, 0, 0, 0, 0, 5, 0, "emitter", -1);
    SizedEmitter e(40);
    for (VemoLong id : {1, 2}) {
        auto* old = new VemoElement;
        old->its_id = id;
        old->link(&e);
    }
    e.allocate_particle();
    auto s = stream_of(b.bytes);
    e.read_class(*s);
    ASSERT_EQ(e.elements.size(), 1u);
    EXPECT_EQ(e.elements.front()->its_id, 7);
    EXPECT_EQ(e.its_id, 5);
    EXPECT_EQ(e.x, 1.0f);
    EXPECT_TRUE(e.live_particles.empty());
    VemoMemStream out;
    e.write_class(out);
    EXPECT_EQ(stream_bytes(out), b.bytes);
}

// A record size no block can hold fails like an allocation and leaves the pool as it was.
TEST(ParticleEmitter, AnImpossibleRecordSizeRaisesOutOfMemory) {
    SizedEmitter e(0xFFFFFFFFu);
    EXPECT_EQ(error_id_of([&] { e.allocate_particle(); }), vrx_Err_OutOfMemory);
    EXPECT_EQ(e.particle_size, 0u);
    EXPECT_TRUE(e.blocks.empty());
    EXPECT_TRUE(e.live_particles.empty());
    e.size = 32;
    EXPECT_NE(e.allocate_particle(), nullptr);
}

// ---- drawing and picking ----

TEST(ParticleEmitter, DrawsFlatUnlitUntexturedThroughItsHook) {
    SizedEmitter e(0);
    e.x = 4;
    for (int i = 0; i < 3; ++i) e.allocate_particle();
    RecordingRenderer rec;
    draw_once(e, &rec);
    EXPECT_EQ(rec.ops(),
              (std::vector<std::string>{"get_pick_mode", "get_pick_mode", "set_model_view",
                                        "disable_faceculling", "disable_lighting", "set_blend",
                                        "set_shade_mode", "set_fill_mode", "set_texture", "draw"}));
    EXPECT_EQ(rec.model_views().at(0).m[3][0], 4.0f);
    EXPECT_EQ(first_call(rec, "set_blend")->numbers, std::vector<double>{0});
    EXPECT_EQ(first_call(rec, "set_shade_mode")->numbers, std::vector<double>{0});
    EXPECT_EQ(first_call(rec, "set_fill_mode")->numbers, std::vector<double>{2});
    EXPECT_EQ(first_call(rec, "set_texture")->objects, std::vector<const void*>{nullptr});
    EXPECT_EQ(first_call(rec, "draw")->vertices.size(), 3u);

    // The base emitter draws nothing of its own.
    VemoParticleEmitter base;
    base.allocate_particle();
    RecordingRenderer rec2;
    draw_once(base, &rec2);
    EXPECT_EQ(first_call(rec2, "draw"), nullptr);
    EXPECT_NE(first_call(rec2, "set_texture"), nullptr);
}

// Culling by the sphere of bounding_radius around the element's origin, in front of and behind
// a perspective eye.
TEST(ParticleEmitter, CulledByItsBoundingSphereAndByHiding) {
    struct Case {
        const char* name;
        float z, radius;
        bool hidden;
        bool drawn;
    };
    const Case cases[] = {
        {"in front", 20000, 10000, false, true},
        {"around the eye", -5000, 10000, false, true},
        {"wholly behind the eye", -20000, 10000, false, false},
        {"behind, but reaching past the eye", -20000, 30000, false, true},
        {"just behind", -15000, 10000, false, false},
        {"hidden", 20000, 10000, true, false},
    };
    for (const Case& k : cases) {
        SizedEmitter e(0);
        e.allocate_particle();
        e.z = k.z;
        e.bounding_radius = k.radius;
        if (k.hidden) e.hide(true), e.element_flags |= vrx_Element_RenderHiddenSubElements;
        RecordingRenderer rec;
        draw_once(e, &rec, perspective());
        EXPECT_EQ(first_call(rec, "draw") != nullptr, k.drawn) << k.name;
        EXPECT_EQ(first_call(rec, "set_model_view") != nullptr, k.drawn) << k.name;
    }
}

TEST(ParticleEmitter, PicksUnderOneNameWithIdZeroAndYieldsOneResult) {
    for (bool pickable : {true, false}) {
        SizedEmitter e(0);
        e.allocate_particle();
        if (!pickable) e.element_flags = vrx_Element_NotPickable;
        VemoPickRequest request;
        RecordingRenderer rec;
        rec.pick_mode = &request;
        rec.pick_hits = {{0, 0.25f, 0.5f}, {0, -0.5f, 0.75f}};
        draw_once(e, &rec);
        if (!pickable) {
            EXPECT_EQ(first_call(rec, "start_picking"), nullptr);
            EXPECT_TRUE(request.results.empty());
            continue;
        }
        EXPECT_EQ(rec.ops(), (std::vector<std::string>{
                                 "get_pick_mode", "get_pick_mode", "start_picking", "set_picking_id",
                                 "set_model_view", "disable_faceculling", "disable_lighting", "set_blend",
                                 "set_shade_mode", "set_fill_mode", "set_texture", "draw", "end_picking"}));
        EXPECT_EQ(first_call(rec, "start_picking")->numbers, std::vector<double>{1});
        EXPECT_EQ(first_call(rec, "set_picking_id")->numbers, std::vector<double>{0});
        ASSERT_EQ(request.results.size(), 1u);
        const VemoPickResult& r = request.results[0];
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.element, &e);
        EXPECT_EQ(r.shape, nullptr);
        EXPECT_EQ(r.canvas, nullptr);
        ASSERT_EQ(r.sub_results.size(), 1u);
        EXPECT_EQ(r.sub_results[0].zmin, 0.25f);
        EXPECT_EQ(r.sub_results[0].zmax, 0.5f);
        EXPECT_EQ(r.sub_results[0].polygon_index, -1);
        EXPECT_FALSE(r.sub_results[0].surface_hit);
    }
    // Without hits nothing is recorded; a redirect names the other element.
    VemoParticleEmitter e, owner;
    VemoPickRequest request;
    RecordingRenderer rec;
    rec.pick_mode = &request;
    draw_once(e, &rec);
    EXPECT_TRUE(request.results.empty());
    e.redirect_picking = &owner;
    rec.pick_hits = {{0, 0.1f, 0.2f}};
    draw_once(e, &rec);
    ASSERT_EQ(request.results.size(), 1u);
    EXPECT_EQ(request.results[0].element, &owner);
}
