// A stored element whose record fails part-way after one of its own sub-elements took it (an
// instance of the element inside the element): the half-read element leaves the database and
// goes with its sub-tree, whatever kind it is, how deep the instance lies, which later part of
// the record is damaged and how the load was reached. Every element the loads build is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ErrorIdOf.h"
#include "Stream/Database/VemoDBLockAudit.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoEngineRecords.h"
#include "World/VemoLight.h"
#include "World/VemoMetaElement.h"
#include "WorldFixtures.h"

namespace {

int& live_elements() {
    static int count = 0;
    return count;
}

// An element kind that counts its living objects, so that the test sees every one the loads
// built, reachable or not.
template <class Base>
struct Counted : Base {
    Counted() { ++live_elements(); }
    ~Counted() override { --live_elements(); }
    static VemoDBObject* build() { return new Counted; }
};

struct Kind {
    const char* name;
    VemoULong type;
    VemoDBBuilder counted_builder;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"element", VemoElement::chunk_type_id, &Counted<VemoElement>::build},
        {"meta element", VemoMetaElement::chunk_type_id, &Counted<VemoMetaElement>::build},
        {"canvas element", VemoCanvasElement::chunk_type_id, &Counted<VemoCanvasElement>::build},
        {"shape element", Vemo3DShapeElement::chunk_type_id, &Counted<Vemo3DShapeElement>::build},
    };
    return all;
}

// The id of the element that shows itself, and of another stored element that shows it.
constexpr VemoLong self_id = 1;
constexpr VemoLong other_id = 2;

// How the record of the element that shows itself is damaged once stored.
enum class Damage {
    cut_last_byte,      // the record ends inside its last field
    unknown_light_kind  // the sub-element after the instance names a kind nobody registered
};
const char* name_of(Damage d) {
    return d == Damage::cut_last_byte ? "cut short" : "unknown sub-element kind";
}

// How the damaged element is reached.
enum class Load { directly, through_an_instance, as_a_mirror };
const char* name_of(Load l) {
    return l == Load::directly              ? "loaded directly"
           : l == Load::through_an_instance ? "loaded by an instance"
                                            : "mirrored";
}

class HalfReadElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        VemoEngineRecords::register_all();
        const auto* list = VemoDataBase::get_registred_object_list();
        ASSERT_NE(list, nullptr);
        std::vector<VemoULong> types{VemoLight::chunk_type_id};
        for (const Kind& k : kinds()) types.push_back(k.type);
        for (VemoULong type : types) {
            auto found =
                std::find_if(list->begin(), list->end(), [&](const auto& r) { return r.type == type; });
            saved_.push_back(found != list->end() ? *found : VemoDBCtorRegistration{nullptr, type, 0});
        }
        for (const Kind& k : kinds()) VemoDataBase::register_object(k.type, k.counted_builder, 10);
        VemoDataBase::register_object(VemoLight::chunk_type_id, &Counted<VemoLight>::build, 10);
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);
        saved_handler_ =
            VemoDBLockAudit::set_handler([this](const std::string& holder, const std::string& held) {
                kept_.push_back(holder + " / " + held);
            });
    }
    void TearDown() override {
        VemoDBLockAudit::set_handler(std::move(saved_handler_));
        VemoDataBase::set_cache_size(saved_cache_);
        for (const VemoDBCtorRegistration& r : saved_)
            VemoDataBase::register_object(r.type, r.builder, r.order);
    }

    // Element self_id of the kind holds, depth levels down, an instance of itself, and after it a
    // light; element other_id holds an instance of element self_id.
    static void store(VemoMemStream& mem, const Kind& kind, int depth) {
        VemoDataBase db(&mem);
        auto* self = dynamic_cast<VemoElement*>(db.get_object(kind.type, self_id));
        ASSERT_NE(self, nullptr);
        VemoElement* parent = self;
        for (int level = 1; level < depth; ++level) parent = new_linked<VemoElement>(parent);
        new_linked<VemoMetaElement>(parent)->set_element(self);
        new_linked<VemoLight>(self);
        self->modified = true;
        auto* other = dynamic_cast<VemoElement*>(db.get_object(VemoElement::chunk_type_id, other_id));
        ASSERT_NE(other, nullptr);
        new_linked<VemoMetaElement>(other)->set_element(self);
        other->modified = true;
        self->db_unlock();
        other->db_unlock();
        db.close();
    }

    static void damage(VemoMemStream& mem, const Kind& kind, Damage how) {
        VemoDataBase db(&mem);
        db.open_chunk(kind.type, self_id);
        std::vector<uint8_t> record(db.getsize());
        ASSERT_FALSE(record.empty());
        db.read(record.data(), VemoULong(record.size()));
        db.close_chunk();
        if (how == Damage::cut_last_byte) {
            record.pop_back();
        } else {
            const uint8_t light[4] = {'E', 'l', 'i', 'g'};
            auto at = std::search(record.begin(), record.end(), std::begin(light), std::end(light));
            ASSERT_NE(at, record.end());
            std::copy_n("Zzzz", 4, at);
        }
        db.replace_chunk(kind.type, self_id, record.data(), VemoULong(record.size()), 0);
        db.close();
    }

    static void load(VemoDataBase& db, const Kind& kind, Load how) {
        switch (how) {
            case Load::directly:
                db.get_object(kind.type, self_id)->db_unlock();
                break;
            case Load::through_an_instance:
                db.get_object(VemoElement::chunk_type_id, other_id)->db_unlock();
                break;
            case Load::as_a_mirror:
                delete db.mirror_object(kind.type, self_id);
                break;
        }
    }

    std::vector<std::string> kept_;

private:
    std::vector<VemoDBCtorRegistration> saved_;
    VemoULong saved_cache_ = 0;
    VemoDBLockAudit::Handler saved_handler_;
};

}  // namespace

TEST_F(HalfReadElementTest, AnElementThatShowsItselfGoesWithItsSubTreeWhenItsRecordFails) {
    for (const Kind& kind : kinds())
        for (int depth : {1, 3})
            for (Damage how : {Damage::cut_last_byte, Damage::unknown_light_kind})
                for (Load path : {Load::directly, Load::through_an_instance, Load::as_a_mirror}) {
                    SCOPED_TRACE(std::string(kind.name) + ", instance at depth " + std::to_string(depth) +
                                 ", " + name_of(how) + ", " + name_of(path));
                    const int before = live_elements();
                    VemoMemStream mem;
                    store(mem, kind, depth);
                    damage(mem, kind, how);
                    EXPECT_EQ(live_elements(), before);
                    {
                        VemoDataBase db(&mem);
                        EXPECT_NE(error_id_of([&] { load(db, kind, path); }), -1);
                        EXPECT_FALSE(db.object_loaded(kind.type, self_id));
                        // Nothing the database could still reach or purge later: the half-read
                        // element and its sub-tree are gone already.
                        EXPECT_EQ(live_elements(), before);
                    }
                    EXPECT_EQ(live_elements(), before);
                    EXPECT_EQ(kept_, std::vector<std::string>{});
                }
}

// The undamaged record loads, shows itself through its instance, and closes without a leak:
// the cases above fail because of the damage alone.
TEST_F(HalfReadElementTest, TheUndamagedElementLoadsAndShowsItself) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const int before = live_elements();
        VemoMemStream mem;
        store(mem, kind, 3);
        {
            VemoDataBase db(&mem);
            auto* self = dynamic_cast<VemoElement*>(db.get_object(kind.type, self_id));
            ASSERT_NE(self, nullptr);
            ASSERT_EQ(self->elements.size(), 2u);
            VemoElement* e = self->elements.front();
            while (!e->elements.empty()) e = e->elements.front();
            auto* instance = dynamic_cast<VemoMetaElement*>(e);
            ASSERT_NE(instance, nullptr);
            EXPECT_EQ(instance->element, self);
            EXPECT_NE(dynamic_cast<VemoLight*>(self->elements.back()), nullptr);
            self->db_unlock();
        }
        EXPECT_EQ(live_elements(), before);
        EXPECT_EQ(kept_, std::vector<std::string>{});
    }
}
