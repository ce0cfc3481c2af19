// Letting go of links through a whole element tree: when a database asks an element to let go,
// every element below it, of every kind, releases what it holds, so that stored elements that
// show each other close cleanly, whether they were built in this run or read from a file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDBLockAudit.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DShapeAnim.h"
#include "World/Anim/Vemo3DShapeAnimDef.h"
#include "World/Anim/VemoCanvasAnim.h"
#include "World/Anim/VemoCanvasAnimDef.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoCanvasButton.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoEngineRecords.h"
#include "World/VemoMetaElement.h"
#include "World/VemoPrimitiveElement.h"
#include "World/VemoSurfaceElement.h"
#include "CountedElement.h"
#include "WorldFixtures.h"

namespace {

// The objects an element kind can hold, outside any database: their lock counts show who still
// holds them.
struct Held {
    VemoCanvas canvas, other_canvas;
    Vemo3DShape shape;
    VemoElement shown, shown_below;
    VemoCanvasAnimDef canvas_def;
    Vemo3DShapeAnimDef shape_def;
    Vemo3DMorphAnimDef morph_def;

    std::vector<std::pair<std::string, VemoDBObject*>> all() {
        return {{"canvas", &canvas},       {"other canvas", &other_canvas}, {"shape", &shape},
                {"shown", &shown},         {"shown below", &shown_below},   {"canvas definition", &canvas_def},
                {"shape definition", &shape_def}, {"morph definition", &morph_def}};
    }
};

struct Kind {
    const char* name;
    // Makes the kind under the parent, holding some of the objects; returns it.
    std::function<VemoElement*(VemoElement* parent, Held& held)> make;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"meta", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<VemoMetaElement>(p);
             e->set_element(&h.shown);
             return e;
         }},
        {"canvas", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<VemoCanvasElement>(p);
             e->set_canvas(&h.canvas);
             return e;
         }},
        {"surface", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<VemoSurfaceElement>(p);
             e->set_canvas(&h.canvas);
             return e;
         }},
        {"canvas button", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<VemoCanvasButton>(p);
             e->set_canvas_up(&h.canvas);
             e->set_canvas_down(&h.other_canvas);
             return e;
         }},
        {"shape", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<Vemo3DShapeElement>(p);
             e->set_shape(&h.shape);
             return e;
         }},
        {"primitive", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<VemoPrimitiveElement>(p);
             e->set_texture(&h.canvas);
             return e;
         }},
        {"canvas animation", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<VemoCanvasAnim>(p);
             e->set_anim_def(&h.canvas_def);
             e->set_canvas(&h.canvas);
             return e;
         }},
        {"shape animation", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<Vemo3DShapeAnim>(p);
             e->set_anim_def(&h.shape_def);
             e->set_shape(&h.shape);
             return e;
         }},
        {"morph animation", [](VemoElement* p, Held& h) -> VemoElement* {
             auto* e = new_linked<Vemo3DMorphAnim>(p);
             e->set_anim_def(&h.morph_def);
             e->set_shape(&h.shape);
             return e;
         }},
    };
    return all;
}

}  // namespace

// Two levels below the element asked, each kind lets go of what it holds and passes the request
// on to its own sub-elements.
TEST(ElementRelease, EveryKindAnywhereInTheTreeLetsGo) {
    for (const Kind& kind : kinds()) {
        Held held;
        {
            VemoElement root;
            auto* middle = new_linked<VemoElement>(&root);
            VemoElement* e = kind.make(middle, held);
            auto* below = new_linked<VemoMetaElement>(e);
            below->set_element(&held.shown_below);
            ASSERT_EQ(held.shown_below.db_locked_count, 1) << kind.name;

            root.db_release_links();
            for (auto& [what, object] : held.all())
                EXPECT_EQ(object->db_locked_count, 0) << kind.name << " still holds the " << what;
            EXPECT_EQ(below->element, nullptr) << kind.name;
        }
    }
}

namespace {

class StoredElementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        VemoEngineRecords::register_all();
        CountedElement::register_kind();
        CountedInstance::register_kind();
        elements_at_start_ = CountedElement::live_count();
        instances_at_start_ = CountedInstance::live_count();
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);
        saved_handler_ = VemoDBLockAudit::set_handler(
            [this](const std::string& holder, const std::string& held) { kept.push_back(holder + " / " + held); });
    }
    void TearDown() override {
        VemoDBLockAudit::set_handler(std::move(saved_handler_));
        VemoDataBase::set_cache_size(saved_cache_);
        EXPECT_EQ(CountedElement::live_count(), elements_at_start_) << "stored elements leaked or freed twice";
        EXPECT_EQ(CountedInstance::live_count(), instances_at_start_) << "instances leaked or freed twice";
    }

    template <class T>
    static T* get(VemoDataBase& db, VemoLong id) {
        auto* object = dynamic_cast<T*>(db.get_object(T::chunk_type_id, id));
        EXPECT_NE(object, nullptr) << id;
        return object;
    }

    // Elements 1 and 2, each with an instance of the other inside; element 1 also shows
    // canvas 3 through a canvas element and element 2 shape 4 through a shape element.
    static void store_pair(VemoDataBase& db) {
        auto* a = get<VemoElement>(db, 1);
        auto* b = get<VemoElement>(db, 2);
        auto* canvas = get<VemoCanvas>(db, 3);
        auto* shape = get<Vemo3DShape>(db, 4);
        new_linked<VemoMetaElement>(a, 11)->set_element(b);
        new_linked<VemoCanvasElement>(a, 12)->set_canvas(canvas);
        new_linked<VemoMetaElement>(b, 21)->set_element(a);
        new_linked<Vemo3DShapeElement>(b, 22)->set_shape(shape);
        a->modified = b->modified = true;
        for (VemoDBObject* o : std::initializer_list<VemoDBObject*>{a, b, canvas, shape}) o->db_unlock();
    }

    // A stored element whose chunk was deleted while its owner (a world) held it: the database
    // let go of it, and only the world keeps it.
    static CountedElement* detached_in(VemoDataBase& db, VemoWorld* world) {
        auto* e = get<CountedElement>(db, 1);
        e->link(world);
        db.delete_chunk(CountedElement::chunk_type_id, 1);
        EXPECT_TRUE(e->db_orphan);
        e->db_unlock();
        EXPECT_EQ(e->db_locked_count, 1) << "the world's lock";
        return e;
    }

    std::vector<std::string> kept;
    int elements_at_start_ = 0;
    int instances_at_start_ = 0;
    VemoULong saved_cache_ = 0;
    VemoDBLockAudit::Handler saved_handler_;
};

}  // namespace

TEST_F(StoredElementsTest, ElementsShowingEachOtherCloseCleanlyWhenBuiltInOneRun) {
    VemoMemStream mem;
    {
        VemoDataBase db(&mem);
        store_pair(db);
    }
    EXPECT_EQ(kept, std::vector<std::string>{});
    // The same through an explicit purge while the database stays.
    VemoDataBase db(&mem);
    auto* a = get<VemoElement>(db, 1);
    a->db_unlock();
    ASSERT_TRUE(db.object_loaded(VemoElement::chunk_type_id, 2));
    db.full_purge();
    EXPECT_FALSE(db.object_loaded(VemoElement::chunk_type_id, 1));
    EXPECT_FALSE(db.object_loaded(VemoElement::chunk_type_id, 2));
    EXPECT_FALSE(db.object_loaded(VemoCanvas::chunk_type_id, 3));
    EXPECT_EQ(kept, std::vector<std::string>{});
}

TEST_F(StoredElementsTest, ElementsShowingEachOtherReadFromAFileCloseCleanly) {
    VemoMemStream mem;
    {
        VemoDataBase db(&mem);
        store_pair(db);
    }
    {
        // Loading one element loads the other through its instance, and that one's instance
        // finds the first again.
        VemoDataBase db(&mem);
        auto* a = get<VemoElement>(db, 1);
        ASSERT_EQ(a->elements.size(), 2u);
        auto* instance_of_b = dynamic_cast<VemoMetaElement*>(a->elements.front());
        ASSERT_NE(instance_of_b, nullptr);
        VemoElement* b = instance_of_b->element;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->chunk->id, 2);
        ASSERT_EQ(b->elements.size(), 2u);
        auto* instance_of_a = dynamic_cast<VemoMetaElement*>(b->elements.front());
        ASSERT_NE(instance_of_a, nullptr);
        EXPECT_EQ(instance_of_a->element, a);
        auto* shape_element = dynamic_cast<Vemo3DShapeElement*>(b->elements.back());
        ASSERT_NE(shape_element, nullptr);
        EXPECT_NE(shape_element->shape, nullptr);
        a->db_unlock();
    }
    EXPECT_EQ(kept, std::vector<std::string>{});
}

// ---- elements whose chunk was deleted while they were held ----

// Elements whose chunks were deleted while the test held them, one showing itself through an
// instance among its own sub-elements, or two showing each other: once the test lets go, only
// their own instances keep them. The database's release step (in full_purge and in its
// destructor) has each let go of what it holds and frees it only once that returned: every
// element and instance goes, once.
TEST_F(StoredElementsTest, DetachedElementsShowingThemselvesGoAfterTheirRelease) {
    for (bool pair : {false, true}) {
        for (bool destroy : {false, true}) {
            SCOPED_TRACE(testing::Message() << (pair ? "two showing each other" : "one showing itself") << ", "
                                            << (destroy ? "database destroyed" : "full_purge"));
            VemoMemStream mem;
            auto db = std::make_unique<VemoDataBase>(&mem);
            auto* a = get<CountedElement>(*db, 1);
            CountedElement* b = pair ? get<CountedElement>(*db, 2) : a;
            new_linked<CountedInstance>(a)->set_element(b);
            if (pair) new_linked<CountedInstance>(b)->set_element(a);
            db->delete_chunk(CountedElement::chunk_type_id, 1);
            if (pair) db->delete_chunk(CountedElement::chunk_type_id, 2);
            ASSERT_TRUE(a->db_orphan && b->db_orphan);
            a->db_unlock();
            if (pair) b->db_unlock();
            ASSERT_EQ(CountedElement::live_count(), elements_at_start_ + (pair ? 2 : 1)) << "kept by their instances";
            if (destroy)
                db.reset();
            else
                db->full_purge();
            EXPECT_EQ(CountedElement::live_count(), elements_at_start_);
            EXPECT_EQ(CountedInstance::live_count(), instances_at_start_);
        }
    }
    EXPECT_EQ(kept, std::vector<std::string>{});
}

// A stored element whose chunk was deleted while a world held it, moved to another world or
// under an element of another world: its new owner holds it as the first did. An instance that
// shows it and lets go, or storing it again and purging, leaves it where it is; it goes with
// the world that owns it.
TEST_F(StoredElementsTest, ADetachedElementMovedToAnotherOwnerIsHeldThere) {
    struct Touch {
        const char* what;
        std::function<void(VemoDataBase&, VemoElement*)> run;
    };
    const std::vector<Touch> touches = {
        {"an instance shows it and lets go",
         [](VemoDataBase&, VemoElement* e) {
             VemoMetaElement instance;
             instance.set_element(e);
             instance.set_element(nullptr);
         }},
        {"stored again, then purged",
         [](VemoDataBase& db, VemoElement* e) {
             db.set_object(e, CountedElement::chunk_type_id, 5);
             db.close_chunk();
             db.purge_objects(0);
         }},
    };
    for (bool under_element : {false, true}) {
        for (const Touch& touch : touches) {
            SCOPED_TRACE(testing::Message() << (under_element ? "under an element" : "top level") << ", "
                                            << touch.what);
            VemoMemStream mem;
            VemoDataBase db(&mem);
            auto first = world_with_layers(1);
            auto second = world_with_layers(1);
            VemoElementContainer* owner = second.get();
            if (under_element) owner = new_linked<VemoElement>(second.get());
            CountedElement* e = detached_in(db, first.get());
            e->link(owner);
            ASSERT_EQ(owner->elements.back(), e);
            EXPECT_TRUE(first->elements.empty());
            EXPECT_EQ(e->db_locked_count, 1) << "the new owner holds no lock";
            touch.run(db, e);
            ASSERT_EQ(CountedElement::live_count(), elements_at_start_ + 1) << "freed while its owner lists it";
            ASSERT_EQ(owner->elements.size(), 1u);
            EXPECT_EQ(owner->elements.back(), e);
            EXPECT_EQ(e->db_locked_count, 1);
            second.reset();
            EXPECT_EQ(CountedElement::live_count(), elements_at_start_) << "not freed with its world";
        }
    }
}

// The same element taken out of its world: no holder and no container keeps it now. It stays
// while the program may still link it again, and goes when its database destroys its objects.
TEST_F(StoredElementsTest, ADetachedElementTakenOutOfItsContainerGoesWithItsDatabase) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "database destroyed" : "full_purge");
        VemoMemStream mem;
        auto db = std::make_unique<VemoDataBase>(&mem);
        auto world = world_with_layers(1);
        CountedElement* e = detached_in(*db, world.get());
        e->unlink();
        EXPECT_TRUE(world->elements.empty());
        EXPECT_EQ(e->db_locked_count, 0);
        ASSERT_EQ(CountedElement::live_count(), elements_at_start_ + 1) << "freed as it left its world";
        if (destroy)
            db.reset();
        else
            db->full_purge();
        EXPECT_EQ(CountedElement::live_count(), elements_at_start_) << "left to nobody";
        if (CountedElement::live_count() != elements_at_start_) delete e;  // not to report it twice
    }
}

// A stored element whose chunk was deleted, kept only by an instance among its sub-elements or
// one level further down, next to other sub-elements: deleting that instance frees the element
// with its sub-tree, and each of them once.
TEST_F(StoredElementsTest, DeletingTheInstanceThatAloneKeepsItsElementFreesEachOnce) {
    for (bool deeper : {false, true}) {
        SCOPED_TRACE(deeper ? "instance one level further down" : "instance among the sub-elements");
        VemoMemStream mem;
        VemoDataBase db(&mem);
        auto* e = get<CountedElement>(db, 1);
        VemoElement* parent = deeper ? new_linked<VemoElement>(e) : e;
        new_linked<CountedInstance>(e);
        auto* instance = new_linked<CountedInstance>(parent);
        new_linked<CountedInstance>(parent);
        instance->set_element(e);
        db.delete_chunk(CountedElement::chunk_type_id, 1);
        e->db_unlock();
        ASSERT_EQ(CountedElement::live_count(), elements_at_start_ + 1);
        delete instance;
        EXPECT_EQ(CountedElement::live_count(), elements_at_start_);
        EXPECT_EQ(CountedInstance::live_count(), instances_at_start_);
    }
}

// A stored element whose chunk was deleted, kept only by an instance inside the element that
// another chunk holds, stored again under that chunk: the element it replaces goes, letting go of
// it, and it stays, stored under the chunk.
TEST_F(StoredElementsTest, ADetachedElementStoredOverTheElementThatAloneKeepsItStays) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    auto* keeper = get<CountedElement>(db, 1);
    auto* kept = get<CountedElement>(db, 2);
    new_linked<CountedInstance>(keeper)->set_element(kept);
    db.delete_chunk(CountedElement::chunk_type_id, 2);
    kept->db_unlock();
    keeper->db_unlock();
    ASSERT_EQ(kept->db_locked_count, 1) << "the instance's lock";
    db.set_object(kept, CountedElement::chunk_type_id, 1);
    db.close_chunk();
    ASSERT_EQ(CountedElement::live_count(), elements_at_start_ + 1) << "the stored element went with its keeper";
    EXPECT_EQ(db.get_chunk(db.get_chunk_type_node(CountedElement::chunk_type_id), 1)->object, kept);
    EXPECT_FALSE(kept->db_orphan);
    EXPECT_EQ(kept->db_locked_count, 0);
    EXPECT_EQ(CountedInstance::live_count(), instances_at_start_);
}

// A stored element that the program holds through get_object and links into a world: the world
// that goes lets go of its own lock and leaves the element to the program, whose release
// decides its end (freed at once when its chunk was deleted, else kept by its database).
TEST_F(StoredElementsTest, AWorldLetsGoOfAStoredElementTheProgramStillHolds) {
    for (bool orphan : {false, true}) {
        SCOPED_TRACE(orphan ? "its chunk deleted meanwhile" : "still stored");
        VemoMemStream mem;
        auto db = std::make_unique<VemoDataBase>(&mem);
        auto* e = get<CountedElement>(*db, 1);  // the program's lock
        {
            auto world = world_with_layers(1);
            e->link(world.get());
            new_linked<VemoElement>(e, 5);
            ASSERT_EQ(e->db_locked_count, 2) << "the world's lock and the program's";
            if (orphan) db->delete_chunk(CountedElement::chunk_type_id, 1);
        }
        ASSERT_EQ(CountedElement::live_count(), elements_at_start_ + 1) << "deleted while the program held it";
        EXPECT_EQ(e->its_world, nullptr);
        EXPECT_EQ(e->db_locked_count, 1);
        ASSERT_EQ(e->elements.size(), 1u);
        EXPECT_EQ(e->elements.front()->its_world, nullptr);
        e->db_unlock();  // the last holder's release
        if (orphan) {
            EXPECT_EQ(CountedElement::live_count(), elements_at_start_) << "an orphan goes at its release";
        }
        db.reset();
        EXPECT_EQ(CountedElement::live_count(), elements_at_start_);
    }
    EXPECT_EQ(kept, std::vector<std::string>{});
}
