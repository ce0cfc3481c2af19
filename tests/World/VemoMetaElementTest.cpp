// The meta element: one shared element drawn under several instances, updates forwarded per
// instance, references that would steal or loop skipped, and the "Emet" record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/VemoTimeCounter.h"
#include "ElementRecordBytes.h"
#include "ErrorIdOf.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoMetaElement.h"
#include "WorldFixtures.h"
#include "fakes/FailingMemStream.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

// An element that draws: it logs the model-view translation of every render_geometry, counts
// its updates and can fail while drawing.
struct DrawnElement : VemoElement {
    std::vector<float> drawn_x;
    int updates = 0;
    bool throws = false;

    bool render_reject(const M4&, const M4&, VemoRendererInterface*) override { return hide_count != 0; }
    void render_geometry(VemoRendererInterface*, const M4& model_view, const M4&, const M4&,
                         const VemoLightList&, uint16_t) override {
        if (throws) VEMO_RAISE(vrx_Err_GfxWorldDraw);
        drawn_x.push_back(model_view.m[3][0]);
    }
    void update_logic(float) override { ++updates; }
};

void draw_once(VemoElement& e, VemoRendererInterface* ri) {
    VemoRenderHTransform h;
    e.compute_hxform(h, h);
    e.render(ri, h, M4::identity(), M4::identity(), VemoLightList{}, nullptr, 0);
}

// The shared element is back to its unlinked state.
void expect_unlinked(const VemoElement& e) {
    EXPECT_EQ(e.its_superelement, nullptr);
    EXPECT_EQ(e.its_container, nullptr);
    EXPECT_EQ(e.its_world, nullptr);
    EXPECT_EQ(e.its_layer, nullptr);
    EXPECT_EQ(e.container_list, nullptr);
}

VemoULong now_ms = 0;
VemoULong fake_clock() { return now_ms; }
}  // namespace

// ---- drawing ----

TEST(MetaElement, TwoInstancesDrawTheSharedElementOncePerInstancePerFrame) {
    auto world = world_with_layers(1);
    DrawnElement shared;
    auto* a = new_linked<VemoMetaElement>(world.get());
    auto* b = new_linked<VemoMetaElement>(world.get());
    a->x = 10;
    b->x = -20;
    shared.x = 1;  // its own pose is relative to the instance
    a->set_element(&shared);
    b->set_element(&shared);
    RecordingRenderer rec;
    for (int frame = 1; frame <= 2; ++frame) {
        layer_at(*world, 0)->render(&rec, VemoRect{0, 0, 800, 600}, M4::identity());
        ASSERT_EQ(shared.drawn_x.size(), size_t(2 * frame));
        const float first = shared.drawn_x[size_t(2 * frame - 2)],
                    second = shared.drawn_x[size_t(2 * frame - 1)];
        EXPECT_EQ(first - second, 30.0f);  // under a, then under b
        expect_unlinked(shared);
        EXPECT_TRUE(a->elements.empty());
        EXPECT_TRUE(b->elements.empty());
    }
    // The instances' own sub-elements are drawn with them as usual.
    auto* own = new_linked<DrawnElement>(a);
    layer_at(*world, 0)->render(&rec, VemoRect{0, 0, 800, 600}, M4::identity());
    EXPECT_EQ(own->drawn_x.size(), 1u);
    EXPECT_EQ(shared.drawn_x.size(), 6u);
    EXPECT_EQ(a->elements.size(), 1u);
    a->set_element(nullptr);
    b->set_element(nullptr);
}

TEST(MetaElement, AHiddenInstanceDrawsNothing) {
    DrawnElement shared;
    VemoMetaElement meta;
    meta.set_element(&shared);
    meta.hide(true);
    RecordingRenderer rec;
    draw_once(meta, &rec);
    EXPECT_TRUE(shared.drawn_x.empty());
    expect_unlinked(shared);
    EXPECT_TRUE(meta.elements.empty());
    meta.hide(false);
    draw_once(meta, &rec);
    EXPECT_EQ(shared.drawn_x.size(), 1u);
    meta.set_element(nullptr);
}

TEST(MetaElement, WithoutElementItIsAPlainElement) {
    VemoMetaElement meta;
    auto* own = new_linked<DrawnElement>(&meta);
    RecordingRenderer rec;
    draw_once(meta, &rec);
    EXPECT_EQ(own->drawn_x.size(), 1u);
    meta.update_logic(16.0f);  // nothing to forward to
    EXPECT_EQ(own->updates, 0);
}

// References that cannot be hung under the instance: drawing leaves them where they were and
// draws the instance's own sub-elements only.
TEST(MetaElement, SelfAncestorAndLinkedReferencesAreSkipped) {
    RecordingRenderer rec;
    {  // itself
        VemoMetaElement meta;
        auto* own = new_linked<DrawnElement>(&meta);
        meta.set_element(&meta);
        draw_once(meta, &rec);
        EXPECT_EQ(own->drawn_x.size(), 1u);
        EXPECT_EQ(meta.elements.size(), 1u);
        EXPECT_EQ(meta.its_superelement, nullptr);
        meta.set_element(nullptr);
    }
    {  // its own parent: drawing the parent would recurse without end
        DrawnElement parent;
        auto* meta = new_linked<VemoMetaElement>(&parent);
        meta->set_element(&parent);
        draw_once(parent, &rec);
        EXPECT_EQ(parent.drawn_x.size(), 1u);
        EXPECT_EQ(meta->its_superelement, &parent);
        EXPECT_EQ(parent.its_superelement, nullptr);
        EXPECT_EQ(list_of(parent.elements), std::vector<VemoElement*>{meta});
        meta->set_element(nullptr);
    }
    {  // a grandparent
        DrawnElement top;
        auto* middle = new_linked<VemoElement>(&top);
        auto* meta = new_linked<VemoMetaElement>(middle);
        meta->set_element(&top);
        draw_once(top, &rec);
        EXPECT_EQ(top.drawn_x.size(), 1u);
        EXPECT_EQ(top.its_superelement, nullptr);
        meta->set_element(nullptr);
    }
    {  // a top-level element of a world keeps its place in the world and its layer
        auto world = world_with_layers(1);
        auto* shared = new_linked<DrawnElement>(world.get());
        VemoLayer* layer = shared->its_layer;
        ASSERT_NE(layer, nullptr);
        VemoMetaElement meta;
        meta.set_element(shared);
        draw_once(meta, &rec);
        EXPECT_TRUE(shared->drawn_x.empty());
        EXPECT_EQ(shared->its_world, world.get());
        EXPECT_EQ(shared->its_layer, layer);
        EXPECT_EQ(list_of(world->elements), std::vector<VemoElement*>{shared});
        EXPECT_TRUE(meta.elements.empty());
        meta.set_element(nullptr);
    }
    {  // a sub-element of another element
        VemoElement owner;
        auto* shared = new_linked<DrawnElement>(&owner);
        VemoMetaElement meta;
        meta.set_element(shared);
        draw_once(meta, &rec);
        EXPECT_TRUE(shared->drawn_x.empty());
        EXPECT_EQ(shared->its_superelement, &owner);
        EXPECT_EQ(list_of(owner.elements), std::vector<VemoElement*>{shared});
        meta.set_element(nullptr);
    }
    {  // an entry of a plain container
        VemoElementContainer holder;
        auto* shared = new_linked<DrawnElement>(&holder);
        VemoMetaElement meta;
        meta.set_element(shared);
        draw_once(meta, &rec);
        EXPECT_TRUE(shared->drawn_x.empty());
        EXPECT_EQ(shared->its_container, &holder);
        EXPECT_EQ(list_of(holder.elements), std::vector<VemoElement*>{shared});
        meta.set_element(nullptr);
    }
    {  // two instances of each other: the inner one finds the outer one above it
        VemoMetaElement a, b;
        auto* under_b = new_linked<DrawnElement>(&b);
        a.set_element(&b);
        b.set_element(&a);
        draw_once(a, &rec);
        EXPECT_EQ(under_b->drawn_x.size(), 1u);
        expect_unlinked(b);
        expect_unlinked(a);
        a.set_element(nullptr);
        b.set_element(nullptr);
    }
}

// A chain of instances of instances is followed a bounded number of steps.
TEST(MetaElement, ChainsOfInstancesAreCutAtTheNestingLimit) {
    for (int length : {3, VemoMetaElement::max_nesting, VemoMetaElement::max_nesting + 1, 5000}) {
        DrawnElement shared;
        std::vector<std::unique_ptr<VemoMetaElement>> chain(static_cast<size_t>(length));
        for (auto& m : chain) m = std::make_unique<VemoMetaElement>();
        for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->set_element(chain[i + 1].get());
        chain.back()->set_element(&shared);
        RecordingRenderer rec;
        draw_once(*chain.front(), &rec);
        chain.front()->update_logic(1.0f);
        const bool reached = length <= VemoMetaElement::max_nesting;
        EXPECT_EQ(shared.drawn_x.size(), reached ? 1u : 0u) << length;
        EXPECT_EQ(shared.updates, reached ? 1 : 0) << length;
        for (auto& m : chain) {
            expect_unlinked(*m);
            EXPECT_TRUE(m->elements.empty());
        }
        for (auto& m : chain) m->set_element(nullptr);
    }
}

TEST(MetaElement, AThrowInTheReferencedRenderLeavesItUnlinkedAndAlive) {
    auto shared = std::make_unique<DrawnElement>();
    shared->throws = true;
    auto meta = std::make_unique<VemoMetaElement>();
    meta->set_element(shared.get());
    RecordingRenderer rec;
    EXPECT_EQ(error_id_of([&] { draw_once(*meta, &rec); }), vrx_Err_GfxWorldDraw);
    expect_unlinked(*shared);
    EXPECT_TRUE(meta->elements.empty());
    meta.reset();  // must neither delete nor touch the shared element
    EXPECT_EQ(shared->db_locked_count, 0);
    shared->throws = false;
    draw_once(*shared, &rec);
    EXPECT_EQ(shared->drawn_x.size(), 1u);
}

// ---- updates ----

class MetaElementUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        now_ms = 5000;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
        VemoAnimPeriodical::replace_anim_periocial(nullptr);
    }
    void TearDown() override {
        VemoAnimPeriodical::replace_anim_periocial(nullptr);
        VemoTimeCounter::set_millisecs_trap(nullptr);
    }
};

TEST_F(MetaElementUpdate, ThreeUpdatedInstancesAdvanceTheElementThreeTimesPerWorldUpdate) {
    auto world = world_with_layers(1);
    DrawnElement shared;
    for (int i = 0; i < 3; ++i) new_linked<VemoMetaElement>(world.get())->set_element(&shared);
    world->update_logic();
    EXPECT_EQ(shared.updates, 3);
    now_ms += 20;
    world->update_logic();
    EXPECT_EQ(shared.updates, 6);
    // A paused world updates nothing, so nothing is forwarded.
    world->pause(true);
    now_ms += 20;
    world->update_logic();
    EXPECT_EQ(shared.updates, 6);
    for (VemoElement* e : world->elements) static_cast<VemoMetaElement*>(e)->set_element(nullptr);
}

TEST_F(MetaElementUpdate, ForwardingLoopsEndAfterOneRound) {
    VemoMetaElement self;
    self.set_element(&self);
    self.update_logic(10.0f);  // returns
    self.set_element(nullptr);

    VemoMetaElement a, b;
    DrawnElement under_b;
    a.set_element(&b);
    b.set_element(&a);
    a.update_logic(10.0f);
    b.update_logic(10.0f);
    // Again, now that the flags are down: each call forwards once more around the loop.
    a.update_logic(10.0f);
    a.set_element(nullptr);
    b.set_element(&under_b);
    a.set_element(&b);
    a.update_logic(10.0f);
    EXPECT_EQ(under_b.updates, 1);
    a.set_element(nullptr);
    b.set_element(nullptr);
}

// The shown element's update makes its owner delete the instance, or the instance's parent: the
// instance is not touched again and the world's update goes on.
TEST_F(MetaElementUpdate, AnInstanceDeletedByTheUpdateItForwardsIsNotTouchedAgain) {
    struct Deleting : VemoElement {
        void update_logic(float) override {
            ++updates;
            delete std::exchange(victim, nullptr);
        }
        VemoElement* victim = nullptr;
        int updates = 0;
    };
    for (const bool parent : {false, true}) {
        SCOPED_TRACE(parent ? "the instance's parent" : "the instance");
        auto world = world_with_layers(1);
        VemoElement* holder = new_linked(world.get());
        auto* instance = new_linked<VemoMetaElement>(holder);
        DrawnElement after;
        new_linked<VemoMetaElement>(world.get())->set_element(&after);
        Deleting shown;
        instance->set_element(&shown);
        shown.victim = parent ? holder : static_cast<VemoElement*>(instance);
        world->update_logic();
        EXPECT_EQ(shown.updates, 1);
        EXPECT_EQ(after.updates, 1);
        EXPECT_TRUE(shown.get_instances().empty());
        static_cast<VemoMetaElement*>(world->elements.back())->set_element(nullptr);
    }
}

// ---- the element lock ----

TEST(MetaElement, HoldsOneDatabaseLockOnTheElement) {
    VemoElement x, y;
    {
        VemoMetaElement meta;
        EXPECT_EQ(meta.db_get_type(), vrf_fourcc("Emet"));
        EXPECT_EQ(meta.element, nullptr);
        meta.set_element(&x);
        meta.set_element(&x);
        EXPECT_EQ(x.db_locked_count, 1);
        meta.set_element(&y);
        EXPECT_EQ(x.db_locked_count, 0);
        EXPECT_EQ(y.db_locked_count, 1);
        meta.its_id = 4;
        meta.reset();
        EXPECT_EQ(meta.element, nullptr);
        EXPECT_EQ(meta.its_id, 0);
        EXPECT_EQ(y.db_locked_count, 0);
        meta.set_element(&x);
        meta.db_release_links();
        EXPECT_EQ(x.db_locked_count, 0);
        meta.set_element(&y);
    }
    EXPECT_EQ(y.db_locked_count, 0);  // released, not deleted, by the destructor
    x.x = 3;                          // still alive
}

// ---- the "Emet" record ----

namespace {
std::vector<uint8_t> golden_record() {
    RecordBytes b;
    b.econ(0).elem_fields(1, 2, 3, 0, 0, 0, 0, 9, 0x10, "instance", -1);
    b.raw({0x00, 0x00});  // no element
    return b.bytes;
}

std::vector<uint8_t> written(VemoMetaElement& e) {
    VemoMemStream s;
    e.write_class(s);
    return stream_bytes(s);
}
}  // namespace

TEST(MetaElementRecord, GoldenBytesAndReadingBack) {
    VemoMetaElement e;
    e.x = 1, e.y = 2, e.z = 3;
    e.its_id = 9;
    e.element_flags = 0x10;
    e.element_desc = "instance";
    EXPECT_EQ(written(e), golden_record());
    // An element outside any database cannot be named: the link stays empty.
    VemoElement loose;
    e.set_element(&loose);
    EXPECT_EQ(written(e), golden_record());

    VemoMetaElement back;
    auto s = stream_of(golden_record());
    back.read_class(*s);
    EXPECT_EQ(s->remaining(), 0u);
    EXPECT_EQ(back.element, nullptr);
    EXPECT_EQ(back.its_id, 9);
    EXPECT_EQ(back.element_desc, "instance");
    EXPECT_EQ(written(back), golden_record());
    e.set_element(nullptr);
}

TEST(MetaElementRecord, EveryCutRaisesBadFormatAndHoldsNothing) {
    std::vector<uint8_t> full = golden_record();
    // A link that says it names a chunk.
    full.back() = 0x01;
    RecordBytes tail;
    tail.type("Elem").l(5);
    full.insert(full.end(), tail.bytes.begin(), tail.bytes.end());
    VemoElement held;
    for (size_t n = 0; n < full.size(); ++n) {
        VemoMetaElement e;
        e.set_element(&held);
        auto s = stream_of(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
        EXPECT_EQ(error_id_of([&] { e.read_class(*s); }), vrx_Err_BadFormat) << n;
        EXPECT_EQ(e.element, nullptr) << n;
        EXPECT_EQ(held.db_locked_count, 0) << n;
    }
    // Whole, but outside a database: the named chunk cannot be found and the link is empty.
    VemoMetaElement e;
    auto s = stream_of(full);
    e.read_class(*s);
    EXPECT_EQ(e.element, nullptr);
    EXPECT_EQ(s->remaining(), 0u);
}

TEST(MetaElementRecord, WorldRecordBuildsMetaElements) {
    VemoDataBase::register_object(vrf_fourcc("Emet"), &VemoMetaElement::db_builder, 0);
    RecordBytes b;
    b.econ(2).type("Emet").raw(golden_record()).type("Emet").raw(golden_record());
    auto world = world_with_layers(1);
    auto s = stream_of(b.bytes);
    world->read_class(*s);
    ASSERT_EQ(world->elements.size(), 2u);
    EXPECT_NE(dynamic_cast<VemoMetaElement*>(world->elements.back()), nullptr);
    VemoMemStream out;
    world->write_class(out);
    EXPECT_EQ(stream_bytes(out), b.bytes);
}

// Stored in an object database, the instance finds its element again through the link.
TEST(MetaElementRecord, DatabaseRoundTripKeepsTheElement) {
    VemoDataBase::register_object(vrf_fourcc("Emet"), &VemoMetaElement::db_builder, 40);
    VemoDataBase::register_object(vrf_fourcc("Elem"), &VemoElement::db_builder, 50);
    const VemoULong saved_cache = VemoDataBase::get_cache_size();
    VemoDataBase::set_cache_size(0);
    FailingMemStream file;
    {
        VemoDataBase db(&file);
        auto* shared = dynamic_cast<VemoElement*>(db.get_object(vrf_fourcc("Elem"), 2));
        ASSERT_NE(shared, nullptr);
        shared->x = 5;
        shared->element_desc = "shared";
        shared->modified = true;
        auto* meta = dynamic_cast<VemoMetaElement*>(db.get_object(vrf_fourcc("Emet"), 1));
        ASSERT_NE(meta, nullptr);
        meta->its_id = 12;
        meta->set_element(shared);
        meta->modified = true;
        EXPECT_EQ(shared->db_locked_count, 2);
        shared->db_unlock();
        meta->db_unlock();
    }
    {
        VemoDataBase db(&file);
        auto* meta = dynamic_cast<VemoMetaElement*>(db.get_object(vrf_fourcc("Emet"), 1));
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->its_id, 12);
        ASSERT_NE(meta->element, nullptr);
        EXPECT_EQ(meta->element->db_locked_count, 1);
        EXPECT_EQ(meta->element->x, 5.0f);
        EXPECT_EQ(meta->element->element_desc, "shared");
        meta->modified = false;
        meta->db_unlock();
    }
    VemoDataBase::set_cache_size(saved_cache);
}

// ---- an element that goes before its instances ----

// Deleting the shown element makes every instance forget it; the instances then go without
// touching it.
TEST(MetaElementLifetime, AnInstanceForgetsTheElementThatGoes) {
    auto world = world_with_layers(1);
    auto* shared = new_linked<VemoElement>(world.get());
    auto* first = new_linked<VemoMetaElement>(world.get());
    auto* second = new VemoMetaElement;
    first->set_element(shared);
    second->set_element(shared);
    EXPECT_EQ(shared->db_locked_count, 2);
    EXPECT_EQ(shared->get_instances().size(), 2u);
    delete shared;
    EXPECT_EQ(first->element, nullptr);
    EXPECT_EQ(second->element, nullptr);
    delete second;
    // The world goes with the first instance in it.
}

// A world deletes its elements in list order: the shared element goes before the instance that
// follows it, which must not let go of it afterwards.
TEST(MetaElementLifetime, AWorldHoldingTheElementBeforeItsInstanceGoesCleanly) {
    auto world = world_with_layers(1);
    auto* shared = new_linked<VemoElement>(world.get());
    auto* instance = new_linked<VemoMetaElement>(world.get());
    instance->set_element(shared);
    auto* outside = new VemoMetaElement;
    outside->set_element(shared);
    world.reset();
    EXPECT_EQ(outside->element, nullptr);
    delete outside;
}

// An instance of one of its own sub-elements: reset (run by every record read) lets go before
// it deletes the sub-elements.
TEST(MetaElementLifetime, AResetLetsGoBeforeTheSubElementsGo) {
    VemoMetaElement meta;
    auto* child = new_linked<VemoElement>(&meta);
    meta.set_element(child);
    meta.reset();
    EXPECT_EQ(meta.element, nullptr);
    EXPECT_TRUE(meta.elements.empty());

    auto* again = new_linked<VemoElement>(&meta);
    meta.set_element(again);
    auto s = stream_of(golden_record());
    meta.read_class(*s);
    EXPECT_EQ(meta.element, nullptr);
    ASSERT_EQ(meta.elements.size(), 0u);
}

// Setting another element moves the instance from the old element's list to the new one's.
TEST(MetaElementLifetime, EachElementKnowsOnlyTheInstancesShowingIt) {
    VemoElement a, b;
    {
        VemoMetaElement meta;
        meta.set_element(&a);
        meta.set_element(&a);
        EXPECT_EQ(a.get_instances().size(), 1u);
        EXPECT_EQ(a.db_locked_count, 1);
        meta.set_element(&b);
        EXPECT_TRUE(a.get_instances().empty());
        EXPECT_EQ(b.get_instances().size(), 1u);
    }
    EXPECT_TRUE(b.get_instances().empty());
    EXPECT_EQ(a.db_locked_count, 0);
    EXPECT_EQ(b.db_locked_count, 0);
}
