// A string field taking the focus from another field whose done message makes its owner change
// the form: the owner may delete the field being focused, or hand the focus to a third field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StringFieldFixtures.h"
#include "fakes/ScriptedListener.h"

using namespace string_field_test;

namespace {

constexpr VemoLong kDoneA = 41;
constexpr VemoLong kDoneC = 43;

class StringFieldFocusTest : public ::testing::Test, public StringFieldWorld {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

// How the field comes to take the focus: clicked, or at the end of its focus delay, in its own
// update or in the world's.
enum class Taking { click, delayed, world_update };
// What the owner does when the field holding the focus says it is done.
enum class Reaction { deletes_taker, hands_on };

}  // namespace

TEST_F(StringFieldFocusTest, TheOwnersReactionToTheDoneMessageWinsOverTheFieldTakingTheFocus) {
    struct Case {
        Taking taking;
        Reaction reaction;
    };
    const Case cases[] = {{Taking::click, Reaction::deletes_taker},
                          {Taking::click, Reaction::hands_on},
                          {Taking::delayed, Reaction::deletes_taker},
                          {Taking::delayed, Reaction::hands_on},
                          {Taking::world_update, Reaction::deletes_taker},
                          {Taking::world_update, Reaction::hands_on}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "taking " << int(c.taking) << ", reaction " << int(c.reaction));
        set_up();
        VemoStringField* a = new_field("first");
        VemoStringField* b = new_field("second");
        VemoStringField* third = new_field("third");
        a->done_message = kDoneA;
        third->done_message = kDoneC;
        std::vector<VemoLong> heard;
        bool b_deleted = false;
        ScriptedListener owner("owner");
        owner.on_message = [&](VemoLong message, void*) {
            heard.push_back(message);
            if (message != kDoneA) return;
            if (c.reaction == Reaction::deletes_taker) {
                delete b;  // the form is rebuilt without it
                b_deleted = true;
            } else {
                third->set_focus(true);
            }
        };
        a->addlistener(&owner);
        third->addlistener(&owner);

        if (c.taking != Taking::click) {
            b->focus_delay = 100.0f;
            click_at(b, char_px(1));
            ASSERT_TRUE(b->waiting_for_focus);
        }
        a->set_focus(true);
        heard.clear();
        if (c.taking == Taking::click) {
            click_at(b, char_px(1));
        } else if (c.taking == Taking::delayed) {
            now_ms += 100;
            b->update_logic(100.0f);
        } else {
            now_ms += 100;
            world->update_logic();
        }

        EXPECT_EQ(heard, std::vector<VemoLong>{kDoneA});
        if (c.reaction == Reaction::deletes_taker) {
            ASSERT_TRUE(b_deleted);
            EXPECT_EQ(VemoFocus::focus, nullptr);
        } else {
            // The third field keeps the focus it was given, with its caret, and no selection
            // began in the field that did not get it.
            EXPECT_EQ(VemoFocus::focus, static_cast<VemoFocus*>(third));
            EXPECT_TRUE(third->caret_visible);
            EXPECT_FALSE(b->selecting);
            // Keys reach the holder only.
            type(third, 'x');
            type(b, 'y');
            EXPECT_EQ(third->text, "xthird");  // the caret stays where it was, at the start
            EXPECT_EQ(b->text, "second");
            // When it loses the focus it says it is done, as a holder does.
            third->set_focus(false);
            EXPECT_EQ(heard, (std::vector<VemoLong>{kDoneA, kDoneC}));
        }
        tear_down();
    }
    set_up();  // the fixture's tear-down follows
}
