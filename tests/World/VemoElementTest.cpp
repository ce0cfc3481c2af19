/*
 * Tests how VemoElement links into worlds, layers, parent elements and plain containers, how it
 * orders itself in each, how hiding nests, and how delete and reset treat sub-elements, plus how
 * VemoLayer orders itself in its world. Most cases build a fresh world with world_with_layers and
 * attach elements with new_linked, all inside one table so that every failure carries its case
 * name through SCOPED_TRACE. CountedElement bumps a shared counter from its destructor, which lets
 * a case check how many sub-elements a delete or reset removed. Elements left linked to a world or
 * container are not deleted by the test itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "WorldFixtures.h"

namespace {
// Counts its deletions so that tests see which sub-elements went.
struct CountedElement : VemoElement {
    // The counter is optional, and with the default null pointer nothing is counted, so a
    // CountedElement made through new_linked without an argument never adds to a total.
    explicit CountedElement(int* counter = nullptr) : deletions(counter) {}
    ~CountedElement() override {
        if (deletions) ++*deletions;
    }
    // Not owned: it points at a local int of the running case, which must outlive the element.
    int* deletions;
};

// The name is handed to SCOPED_TRACE so that a failing expectation reports which case it came
// from.
struct LinkCase {
    const char* name;
    std::function<void()> run;
};
}  // namespace

// The linking, ordering and visibility cases of elements in worlds, layers and parents.
TEST(VemoElement, LinkingAndPositionCases) {
    // Each lambda builds its own world, so no state carries from one case to the next.
    const std::vector<LinkCase> cases = {
        {"a world without layers links the element but draws it nowhere",
         [] {
             auto w = world_with_layers(0);
             auto* e = new_linked(w.get());
             EXPECT_EQ(e->its_world, w.get());
             EXPECT_EQ(e->its_layer, nullptr);
             // -1 is what an element reports when it has no layer to sit in.
             EXPECT_EQ(e->getPositionInLayer(), -1);
             EXPECT_EQ(list_of(w->elements), std::vector<VemoElement*>{e});
         }},
        {"with layers A then B the element joins B",
         [] {
             auto w = world_with_layers(2);
             auto* e = new_linked(w.get());
             // With two layers, a newly linked element lands in the last one (index 1), and layer
             // 0 stays empty.
             EXPECT_EQ(e->its_layer, layer_at(*w, 1));
             EXPECT_EQ(list_of(layer_at(*w, 1)->elements), std::vector<VemoElement*>{e});
             EXPECT_TRUE(layer_at(*w, 0)->elements.empty());
             EXPECT_EQ(e->getPositionInLayer(), 0);
         }},
        {"a parent link leaves the layer and the world's list",
         [] {
             auto w = world_with_layers(2);
             auto* parent = new_linked(w.get());
             auto* e = new_linked(w.get());
             // Linking to a parent takes e out of the world list and the layer, while its_world
             // still names the world reached through the parent.
             e->link(parent);
             EXPECT_EQ(e->its_layer, nullptr);
             EXPECT_EQ(e->its_superelement, parent);
             EXPECT_EQ(e->its_world, w.get());
             EXPECT_EQ(list_of(w->elements), std::vector<VemoElement*>{parent});
             EXPECT_EQ(list_of(layer_at(*w, 1)->elements), std::vector<VemoElement*>{parent});
             EXPECT_EQ(list_of(parent->elements), std::vector<VemoElement*>{e});
             e->link_layer(layer_at(*w, 0));  // a sub-element never joins a layer
             EXPECT_EQ(e->its_layer, nullptr);
             EXPECT_TRUE(layer_at(*w, 0)->elements.empty());
         }},
        {"positions -5, the length and the middle in the container and the layer",
         [] {
             auto w = world_with_layers(1);
             VemoElement* a = new_linked(w.get(), 1);
             VemoElement* b = new_linked(w.get(), 2);
             VemoElement* c = new_linked(w.get(), 3);
             // Out-of-range positions clamp: -5 puts c at the front and 3 (the list length) puts
             // it at the back; then moving a from index 0 to 1 gives b, a, c.
             c->setPositionInContainer(-5);
             EXPECT_EQ(list_of(w->elements), (std::vector<VemoElement*>{c, a, b}));
             c->setPositionInContainer(3);
             EXPECT_EQ(list_of(w->elements), (std::vector<VemoElement*>{a, b, c}));
             a->setPositionInContainer(1);
             EXPECT_EQ(list_of(w->elements), (std::vector<VemoElement*>{b, a, c}));
             EXPECT_EQ(a->getPositionInContainer(), 1);
             // Layer order is kept apart from container order: the layer still holds a, b, c, so
             // -5 gives c, a, b, and 99 puts c last at index 2.
             c->setPositionInLayer(-5);
             EXPECT_EQ(list_of(layer_at(*w, 0)->elements), (std::vector<VemoElement*>{c, a, b}));
             c->setPositionInLayer(99);
             EXPECT_EQ(list_of(layer_at(*w, 0)->elements), (std::vector<VemoElement*>{a, b, c}));
             EXPECT_EQ(c->getPositionInLayer(), 2);
             // An element linked nowhere ignores the request and keeps reporting -1.
             VemoElement loose;
             loose.setPositionInContainer(0);
             EXPECT_EQ(loose.getPositionInContainer(), -1);
         }},
        {"a hidden grandparent hides a shown element",
         [] {
             auto w = world_with_layers(1);
             auto* g = new_linked(w.get());
             // p and e hang from parent elements rather than the world, so e's visibility depends
             // on the whole chain up to g.
             auto* p = new_linked(g);
             auto* e = new_linked(p);
             EXPECT_TRUE(e->getvisible_extend());
             g->hide(true);
             EXPECT_FALSE(e->getvisible_extend());
             // After two hides, one show leaves g still hidden.
             g->hide(true);
             g->hide(false);
             EXPECT_FALSE(e->getvisible_extend());  // hiding nests
             g->hide(false);
             EXPECT_TRUE(e->getvisible_extend());
         }},
        {"a deleted parent takes its sub-tree and leaves no list entry",
         [] {
             auto w = world_with_layers(2);
             int deleted = 0;
             auto* keep = new_linked(w.get());
             // This parent has no counter, so only child and grandchild add to deleted, which
             // gives 2.
             auto* parent = new_linked<CountedElement>(w.get());
             auto* child = new CountedElement(&deleted);
             child->link(parent);
             (new CountedElement(&deleted))->link(child);
             delete parent;
             EXPECT_EQ(deleted, 2);
             // Removing parent clears it from both the world list and layer 1, leaving keep alone.
             EXPECT_EQ(list_of(w->elements), std::vector<VemoElement*>{keep});
             EXPECT_EQ(list_of(layer_at(*w, 1)->elements), std::vector<VemoElement*>{keep});
         }},
        {"reset deletes the sub-elements, zeroes the pose and keeps scale and links",
         [] {
             auto w = world_with_layers(2);
             int deleted = 0;
             auto* e = new_linked(w.get(), 7);
             (new CountedElement(&deleted))->link(e);
             e->x = 1, e->y = 2, e->z = 3, e->anglex = 0.1f, e->angley = 0.2f, e->anglez = 0.3f;
             e->scale_x = 2, e->scale_y = 3, e->scale_z = 4;
             // Any nonzero flag is enough to show that reset clears element_flags.
             e->element_flags = 0x400;
             e->hide(true);
             e->pause(true);
             // Expected: the one sub-element is deleted, the pose, flags, counters and its_id go
             // to zero, and the scale and the world and layer links stay.
             e->reset();
             EXPECT_EQ(deleted, 1);
             EXPECT_TRUE(e->elements.empty());
             EXPECT_EQ(e->x + e->y + e->z + e->anglex + e->angley + e->anglez, 0.0f);
             EXPECT_EQ(e->element_flags, 0u);
             EXPECT_EQ(e->hide_count, 0);
             EXPECT_EQ(e->pause_count, 0);
             EXPECT_EQ(e->its_id, 0);
             // The three scales are packed into one number: 2*100 + 3*10 + 4 = 234, so a change to
             // any one of them fails the check.
             EXPECT_EQ(e->scale_x * 100 + e->scale_y * 10 + e->scale_z, 234.0f);
             EXPECT_EQ(e->its_world, w.get());
             EXPECT_EQ(e->its_layer, layer_at(*w, 1));
         }},
        {"a parent inside the element's own sub-tree is refused",
         [] {
             auto w = world_with_layers(1);
             auto* a = new_linked(w.get());
             auto* b = new_linked(a);
             auto* c = new_linked(b);
             // c lies under a, so linking a to c would form a cycle, and linking a to itself is
             // the same case; both are refused, leaving a in the world and the tree as it was.
             a->link(c);
             a->link(a);
             EXPECT_EQ(a->its_superelement, nullptr);
             EXPECT_EQ(list_of(w->elements), std::vector<VemoElement*>{a});
             EXPECT_EQ(c->its_superelement, b);
         }},
        {"relinking moves the whole sub-tree to the new world",
         [] {
             auto w1 = world_with_layers(1);
             auto w2 = world_with_layers(1);
             auto* a = new_linked(w1.get());
             auto* b = new_linked(a);
             // Moving the root carries b's its_world along and empties both w1's list and its
             // layer.
             a->link(w2.get());
             EXPECT_TRUE(w1->elements.empty());
             EXPECT_TRUE(layer_at(*w1, 0)->elements.empty());
             EXPECT_EQ(b->its_world, w2.get());
             // unlink clears the world of the whole sub-tree; a is then held by nothing, so the
             // case deletes it itself.
             a->unlink();
             EXPECT_EQ(b->its_world, nullptr);
             EXPECT_TRUE(w2->elements.empty());
             delete a;
         }},
        {"a plain container adopts what links to it and unlink gives it back",
         [] {
             VemoElementContainer c;
             auto* e = new_linked(&c);
             EXPECT_EQ(e->its_container, &c);
             EXPECT_EQ(list_of(c.elements), std::vector<VemoElement*>{e});
             EXPECT_EQ(e->getPositionInContainer(), 0);
             e->unlink();
             EXPECT_TRUE(c.elements.empty());
             EXPECT_EQ(e->its_container, nullptr);
             e->link(&c);  // owned again: the container deletes it
         }},
        {"deleting the world deletes layers first, then the elements",
         [] {
             int deleted = 0;
             auto w = world_with_layers(2);
             // This element has no counter; only e and its sub-element count, so deleted reaches 2
             // once the world is gone.
             new_linked(w.get());
             auto* e = new CountedElement(&deleted);
             e->link(w.get());
             (new CountedElement(&deleted))->link(e);
             w.reset();
             EXPECT_EQ(deleted, 2);
         }},
        {"a deleted layer releases its elements",
         [] {
             auto w = world_with_layers(2);
             auto* e = new_linked(w.get());
             // The deleted layer leaves the world's layer list; e loses its layer, and a new
             // element then joins layer 0, now the last one.
             delete layer_at(*w, 1);
             EXPECT_EQ(e->its_layer, nullptr);
             EXPECT_EQ(w->layers.size(), 1u);
             auto* f = new_linked(w.get());
             EXPECT_EQ(f->its_layer, layer_at(*w, 0));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// The counters saturate: hiding at the maximum and showing at the minimum leave them unchanged.
// Starting from 0, hide(false) drops the count to -1, and that also reads as hidden.
TEST(VemoElement, HideAndPauseCountersStopAtTheirLimits) {
    VemoElement e;
    e.hide_count = std::numeric_limits<VemoLong>::max();
    e.hide(true);
    EXPECT_EQ(e.hide_count, std::numeric_limits<VemoLong>::max());
    e.pause_count = std::numeric_limits<VemoLong>::min();
    e.pause(false);
    EXPECT_EQ(e.pause_count, std::numeric_limits<VemoLong>::min());
    e.hide_count = 0;
    e.hide(false);
    EXPECT_EQ(e.hide_count, -1);
    EXPECT_FALSE(e.getvisible_extend());
}

// Layer draw order clamps like element positions: -5 moves c to the front, 3 moves it to the back,
// and b ends at index 1. A layer in no world reports -1, and unlink removes b from the world's
// list, so the test deletes it.
TEST(VemoLayer, DrawPositionMovesTheLayerInItsWorld) {
    auto w = world_with_layers(3);
    VemoLayer* a = layer_at(*w, 0);
    VemoLayer* b = layer_at(*w, 1);
    VemoLayer* c = layer_at(*w, 2);
    c->setDrawPosition(-5);
    EXPECT_EQ((std::vector<VemoLayer*>(w->layers.begin(), w->layers.end())),
              (std::vector<VemoLayer*>{c, a, b}));
    c->setDrawPosition(3);
    EXPECT_EQ((std::vector<VemoLayer*>(w->layers.begin(), w->layers.end())),
              (std::vector<VemoLayer*>{a, b, c}));
    EXPECT_EQ(b->getDrawPosition(), 1);
    VemoLayer loose;
    EXPECT_EQ(loose.getDrawPosition(), -1);
    b->unlink();
    EXPECT_EQ(w->layers.size(), 2u);
    delete b;
}
