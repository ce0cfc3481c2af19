/*
 * Checks the byte format of an element container's record. A golden three-level tree must write
 * exact bytes and read back into the same tree, and other element kinds must round-trip through
 * their own builders. Damaged input must raise error 4, and an unregistered type error 33. SetUp
 * registers the container, element, tagged-element and canvas builders. Records are built with
 * RecordBytes in the order the writer uses, where each element's sub-element list comes before its
 * own fields, and are compared with what write_class produces. The last test goes through a
 * database chunk instead of a bare stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ElementRecordBytes.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "WorldFixtures.h"

namespace {
// An element kind of the tests with a field of its own after the "Elem" part.
struct TaggedElement : VemoElement {
    // Its own type id makes the container write and look up this kind by that id instead of
    // "Elem", so the mixed-kinds test can see which builder each entry came back through.
    static constexpr VemoULong type_id = vrf_fourcc("Etst");
    VemoULong db_get_type() const override { return type_id; }
    void read_class(VemoStreamOperators& s) override {
        VemoElement::read_class(s);
        // The tag is read after the base part, in the same order write_class puts it, so a record
        // of this kind ends with the tag after the "Elem" fields.
        tag = read_field<VemoLong>(s);
    }
    void write_class(VemoStreamOperators& s) override {
        VemoElement::write_class(s);
        s << tag;
    }
    static VemoDBObject* db_builder() { return new TaggedElement; }
    VemoLong tag = 0;
};

class ElementRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // Canv is registered too, so that a record naming a canvas finds a builder and fails as
        // bad format rather than as an unregistered type.
        VemoDataBase::register_object(vrf_fourcc("Econ"), &VemoElementContainer::db_builder, 0);
        VemoDataBase::register_object(vrf_fourcc("Elem"), &VemoElement::db_builder, 0);
        VemoDataBase::register_object(TaggedElement::type_id, &TaggedElement::db_builder, 0);
        VemoDataBase::register_object(vrf_fourcc("Canv"), &VemoCanvas::db_builder, 0);
    }

    // The tree of the golden record, in a world of three layers: a top-level element on the
    // second layer with a 300-character description, a child with a grandchild, and a second
    // top-level element without a layer.
    static std::unique_ptr<VemoWorld> golden_world() {
        // Three layers, so that the top element's layer index 1 is neither the first nor the last.
        auto w = world_with_layers(3);
        auto* top = new_linked(w.get(), 10);
        top->link_layer(layer_at(*w, 1));
        top->x = 1.5f, top->y = -2.0f, top->z = 310.0f;
        top->anglex = 0.25f;
        top->element_flags = 0x400;
        top->element_desc = std::string(300, 'd');
        auto* child = new_linked(top, 11);
        // Hiding once makes the child's hide count 1, the seventh value of its fields in the
        // golden bytes.
        child->hide(true);
        child->angley = -0.5f;
        auto* grandchild = new_linked(child, 12);
        grandchild->element_flags = 0x8;
        grandchild->element_desc = "g";
        auto* loose = new_linked(w.get(), 20);
        // With its layer unlinked, this element writes -1 as its layer index.
        loose->unlink_layer();
        loose->z = 4.0f;
        return w;
    }

    static std::vector<uint8_t> golden_bytes() {
        RecordBytes b;
        // Fields follow each element's sub-elements, so the grandchild's fields come first and the
        // top element's last. The final value of each is the layer index: 1 for the second layer,
        // -1 for none.
        b.econ(2);
        b.type("Elem").econ(1);                                 // top
        b.type("Elem").econ(1);                                 //   child
        b.type("Elem").econ(0);                                 //     grandchild
        b.elem_fields(0, 0, 0, 0, 0, 0, 0, 12, 0x8, "g", -1);   //     grandchild's fields
        b.elem_fields(0, 0, 0, 0, -0.5f, 0, 1, 11, 0, "", -1);  //   child's fields
        b.elem_fields(1.5f, -2.0f, 310.0f, 0.25f, 0, 0, 0, 10, 0x400, std::string(300, 'd'), 1);
        b.type("Elem").econ(0);
        b.elem_fields(0, 0, 4.0f, 0, 0, 0, 0, 20, 0, "", -1);
        return b.bytes;
    }

    static std::vector<uint8_t> written(VemoElementContainer& c) {
        VemoMemStream s;
        // Writes only the container's own record into a fresh memory stream.
        c.write_class(s);
        return stream_bytes(s);
    }
};
}  // namespace

TEST_F(ElementRecords, ThreeLevelTreeWritesTheGoldenBytes) {
    auto w = golden_world();
    const std::vector<uint8_t> expected = golden_bytes();
    EXPECT_EQ(written(*w), expected);
    // The long description takes the 32-bit form: FF FF then 300.
    const std::vector<uint8_t> text_head = {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x2C};
    EXPECT_NE(std::search(expected.begin(), expected.end(), text_head.begin(), text_head.end()),
              expected.end());
}

TEST_F(ElementRecords, GoldenBytesReadBackIntoTheSameTree) {
    auto w = world_with_layers(3);
    auto* old = new_linked(w.get(), 99);  // reading replaces what was there
    (void)old;
    auto s = stream_of(golden_bytes());
    w->read_class(*s);
    // Reading must consume every byte, so no trailing field was left unread.
    EXPECT_EQ(VemoULong(s->getposition()), s->getsize());
    ASSERT_EQ(w->elements.size(), 2u);
    VemoElement* top = w->elements.front();
    VemoElement* loose = w->elements.back();
    EXPECT_EQ(top->its_id, 10);
    EXPECT_EQ(top->its_layer, layer_at(*w, 1));  // the second of three layers
    EXPECT_EQ(loose->its_layer, nullptr);        // -1 undid the world's attachment to its last layer
    EXPECT_TRUE(layer_at(*w, 2)->elements.empty());
    EXPECT_EQ(top->element_desc, std::string(300, 'd'));
    EXPECT_EQ(top->z, 310.0f);
    ASSERT_EQ(top->elements.size(), 1u);
    VemoElement* child = top->elements.front();
    EXPECT_EQ(child->hide_count, 1);
    EXPECT_EQ(child->its_superelement, top);
    ASSERT_EQ(child->elements.size(), 1u);
    EXPECT_EQ(child->elements.front()->element_desc, "g");
    EXPECT_EQ(child->elements.front()->its_world, w.get());
    // The element present before the read is gone, not merged into the read tree.
    EXPECT_EQ(w->search_by_id(99), nullptr);
    // Writing the read tree again gives back the same bytes.
    EXPECT_EQ(written(*w), golden_bytes());
}

TEST_F(ElementRecords, ShortDescriptionsAreReadInTheirOlderFormToo) {
    RecordBytes b;
    // The description length that follows is a single byte, 3, instead of the FF FF form.
    b.econ(1).type("Elem").econ(0).f(0).f(0).f(0).f(0).f(0).f(0).l(0).l(5).u(0);
    b.bytes.push_back(3);
    b.bytes.insert(b.bytes.end(), {'a', 'b', 'c'});
    b.l(-1);
    VemoElementContainer c;
    auto s = stream_of(b.bytes);
    c.read_class(*s);
    ASSERT_EQ(c.elements.size(), 1u);
    EXPECT_EQ(c.elements.front()->element_desc, "abc");
    EXPECT_EQ(c.elements.front()->its_container, &c);  // adopted: owned by the container
}

TEST_F(ElementRecords, MixedKindsRoundTripThroughTheirBuilders) {
    auto w = world_with_layers(1);
    auto* a = new_linked<TaggedElement>(w.get(), 1);
    a->tag = 77;
    auto* b = new_linked(a, 2);
    auto* c = new_linked<TaggedElement>(b, 3);
    c->tag = -5;
    const std::vector<uint8_t> bytes = written(*w);

    auto back = world_with_layers(1);
    auto s = stream_of(bytes);
    back->read_class(*s);
    auto* ra = dynamic_cast<TaggedElement*>(back->search_by_id(1));
    auto* rc = dynamic_cast<TaggedElement*>(back->search_by_id(3));
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(ra->tag, 77);
    EXPECT_EQ(rc->tag, -5);
    VemoElement* plain = back->search_by_id(2);
    ASSERT_NE(plain, nullptr);
    // The element between the two tagged ones came back through the plain element builder, not as
    // the tagged kind.
    EXPECT_EQ(typeid(*plain), typeid(VemoElement));
    EXPECT_EQ(rc->its_superelement->its_superelement, ra);
    EXPECT_EQ(written(*back), bytes);

    // An element reads its own record as "Elem" with its sub-elements.
    VemoMemStream one;
    // An element's own write_class gives its record with its sub-tree. Reading it back from
    // position 0 into a new tagged element fills the tag and rebuilds element 3 beneath it.
    a->write_class(one);
    one.setposition(0, 0);
    auto* copy = new_linked<TaggedElement>(back.get());
    copy->read_class(one);
    EXPECT_EQ(copy->tag, 77);
    EXPECT_EQ(copy->search_by_id(3) != nullptr, true);
}

TEST_F(ElementRecords, UnregisteredTypeRaises33AndKeepsWhatWasRead) {
    RecordBytes b;
    b.econ(2).type("Elem").econ(0).elem_fields(0, 0, 0, 0, 0, 0, 0, 1, 0, "", -1);
    // The 60 zero bytes are filler after the unknown type, so the error comes from the type lookup
    // rather than from running out of bytes.
    b.type("Zzzz").raw(std::vector<uint8_t>(60, 0));
    VemoWorld w;
    auto s = stream_of(b.bytes);
    // Error 33 is raised at the second entry, and the first element already read stays in the
    // world.
    EXPECT_EQ(error_id_of([&] { w.read_class(*s); }), 33);
    ASSERT_EQ(w.elements.size(), 1u);
    EXPECT_EQ(w.elements.front()->its_id, 1);
}

TEST_F(ElementRecords, SearchByIdIsDepthFirstParentsFirst) {
    auto w = world_with_layers(1);
    auto* a = new_linked(w.get(), 1);
    auto* a1 = new_linked(a, 5);
    auto* a11 = new_linked(a1, 7);
    auto* b = new_linked(w.get(), 2);
    auto* b1 = new_linked(b, 7);
    (void)b1;
    auto* c = new_linked(w.get(), 5);
    EXPECT_EQ(w->search_by_id(7), a11);  // an earlier sibling's sub-tree before a later element
    EXPECT_EQ(w->search_by_id(5), a1);   // depth first: a's child before the later top-level c
    EXPECT_EQ(w->search_by_id(2), b);
    EXPECT_EQ(w->search_by_id(3), nullptr);
    // After c is renumbered to 9, a search from a covers only a's own sub-tree, so it misses c.
    c->its_id = 9;
    EXPECT_EQ(a->search_by_id(9), nullptr);
}

TEST_F(ElementRecords, ApproximateSizeCountsEveryElement) {
    VemoElementContainer c;
    new_linked(&c);
    new_linked(&c);
    // One more element raises the size by 48. So each element counts 48, and the empty container
    // the remaining 48 of the 144.
    EXPECT_EQ(c.get_approximate_size(), 144);
    new_linked(c.elements.front());
    EXPECT_EQ(c.get_approximate_size(), 192);
}

namespace {
struct DamagedCase {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Because fields follow sub-elements, the innermost element gets id 0 and the outermost depth-1.
std::vector<uint8_t> nested(int depth) {
    RecordBytes b;
    b.econ(1);
    for (int i = 0; i < depth; ++i) b.type("Elem").econ(i + 1 < depth ? 1 : 0);
    for (int i = 0; i < depth; ++i) b.elem_fields(0, 0, 0, 0, 0, 0, 0, i, 0, "", -1);
    return b.bytes;
}
}  // namespace

// Every damaged record raises 4, leaves the container usable and leaks nothing.
TEST_F(ElementRecords, DamagedRecordsRaiseBadFormat) {
    std::vector<DamagedCase> cases;
    const std::vector<uint8_t> golden = golden_bytes();
    // Every prefix of the golden record, from empty to one byte short, must fail.
    for (size_t n = 0; n < golden.size(); ++n)
        cases.push_back({"truncated at " + std::to_string(n), {golden.begin(), golden.begin() + long(n)}});
    cases.push_back({"negative count", RecordBytes().econ(-1).bytes});
    // The count claims far more entries than 200 zero bytes can hold.
    cases.push_back({"huge count", RecordBytes().econ(0x7FFFFFFF).raw(std::vector<uint8_t>(200, 0)).bytes});
    cases.push_back(
        {"one more than the bytes hold",
         RecordBytes().econ(2).type("Elem").econ(0).elem_fields(0, 0, 0, 0, 0, 0, 0, 1, 0, "", -1).bytes});
    cases.push_back({"negative nested count",
                     RecordBytes().econ(1).type("Elem").econ(-7).raw(std::vector<uint8_t>(60, 0)).bytes});
    // Canvas and container types have registered builders but are not elements, and must still
    // fail as bad format.
    cases.push_back(
        {"a canvas entry", RecordBytes().econ(1).type("Canv").raw(std::vector<uint8_t>(60, 0)).bytes});
    cases.push_back({"a container entry",
                     RecordBytes().econ(1).type("Econ").econ(0).raw(std::vector<uint8_t>(60, 0)).bytes});
    // One level deeper than the 300 that a reader allowing 255 levels could accept, so this must
    // fail.
    cases.push_back({"300-deep nesting", nested(300)});
    // The FF FF form claims a length of 0x7FFFFFFF with only 30 bytes behind it.
    cases.push_back({"a description longer than the record", RecordBytes()
                                                                 .econ(1)
                                                                 .type("Elem")
                                                                 .econ(0)
                                                                 .f(0)
                                                                 .f(0)
                                                                 .f(0)
                                                                 .f(0)
                                                                 .f(0)
                                                                 .f(0)
                                                                 .l(0)
                                                                 .l(0)
                                                                 .u(0)
                                                                 .raw({0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF})
                                                                 .raw(std::vector<uint8_t>(30, 'x'))
                                                                 .bytes});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = world_with_layers(3);
        auto s = stream_of(c.bytes);
        EXPECT_EQ(error_id_of([&] { w->read_class(*s); }), 4);
        // Linking a fresh element after the failure shows the world's element list is still
        // intact. release hands ownership to the world.
        auto e = std::make_unique<VemoElement>();
        e->link(w.get());
        e.release();
        EXPECT_GE(w->get_approximate_size(), 96);  // still a usable world
    }
}

TEST_F(ElementRecords, NestingUpToTheLimitReads) {
    VemoElementContainer c;
    auto s = stream_of(nested(255));
    c.read_class(*s);
    VemoElement* e = c.elements.front();
    int depth = 1;
    while (!e->elements.empty()) {
        e = e->elements.front();
        ++depth;
    }
    EXPECT_EQ(depth, 255);
    // One level more than the 255 that read above raises 4.
    auto deeper = stream_of(nested(256));
    EXPECT_EQ(error_id_of([&] { c.read_class(*deeper); }), 4);
}

// A modified element that its database lets go is stored with its whole "Elem" record and its
// sub-elements, and loads back from the chunk.
TEST_F(ElementRecords, StoredElementGoesBackToItsChunkWhole) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    auto* e = dynamic_cast<VemoElement*>(db.get_object(VemoElement::chunk_type_id, 4));
    ASSERT_NE(e, nullptr);
    // The id 31 differs from the chunk id 4, so the reload below shows the id came from the
    // record, not the chunk key.
    e->its_id = 31;
    e->x = 2.5f;
    e->element_desc = "kept";
    new_linked(e, 32);
    e->modified = true;
    e->db_unlock();
    // Purging with limit 0 drops the one unlocked object. Because it was modified, it is written
    // to its chunk first.
    EXPECT_EQ(db.purge_objects(0), 1);
    ASSERT_FALSE(db.object_loaded(VemoElement::chunk_type_id, 4));

    // Loading again rebuilds the element from its chunk, sub-element 32 included.
    auto* back = dynamic_cast<VemoElement*>(db.get_object(VemoElement::chunk_type_id, 4));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->its_id, 31);
    EXPECT_EQ(back->x, 2.5f);
    EXPECT_EQ(back->element_desc, "kept");
    ASSERT_EQ(back->elements.size(), 1u);
    EXPECT_EQ(back->elements.front()->its_id, 32);
    back->db_unlock();
}
