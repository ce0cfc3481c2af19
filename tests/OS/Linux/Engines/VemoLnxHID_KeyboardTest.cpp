// The keyboard device: its elements under the "us" and "de" layouts, its locking and the key
// states its elements read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engines/VemoHIDElement.h"
#include "OS/Linux/Engines/VemoLnxHIDElement_Key.h"
#include "OS/Linux/Engines/VemoLnxHID_Keyboard.h"
#include "OS/Linux/Engines/VemoLnxInputEngine.h"
#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"
#include "fakes/VemoFakeEventSource.h"

namespace {

// Members are built in declaration order, so the fake source is installed before the engine and
// keyboard exist, and removed after they are destroyed. A layout is installed only through
// use_layout.
class KeyboardTest : public ::testing::Test {
protected:
    void use_layout(const char* layout) {
        // from_names builds a translator for a layout name and returns null when it cannot. The
        // fixture keeps ownership in the unique_ptr.
        translator = VemoLnxKeyTranslator::from_names(layout);
        ASSERT_NE(translator, nullptr) << layout;
        // install takes a raw pointer. TearDown installs nullptr before the member translator is
        // freed.
        VemoLnxKeyTranslator::install(translator.get());
    }
    void TearDown() override { VemoLnxKeyTranslator::install(nullptr); }

    // Assumes every element in the keyboard's list is a VemoLnxHIDElement_Key; the static_cast
    // does not check this.
    static uint8_t code_of(const VemoHIDElement* e) {
        return static_cast<const VemoLnxHIDElement_Key*>(e)->key_code;
    }

    // Collects matches in list order, so a key's base element comes first, with its shifted and
    // option variants after it, as the tests index them.
    std::vector<const VemoHIDElement*> elements_of_code(VemoHumanInterfaceDevice::ElementList* list,
                                                        uint8_t code) {
        std::vector<const VemoHIDElement*> found;
        for (const VemoHIDElement* e : *list)
            if (code_of(e) == code) found.push_back(e);
        return found;
    }

    std::unique_ptr<VemoLnxKeyTranslator> translator;
    VemoFakeEventSource source;
    ScopedEventSource installed{&source};
    VemoLnxInputEngine engine{nullptr, true, vrx_Engine_Platform};
    VemoLnxHID_Keyboard keyboard{&engine};
};

TEST_F(KeyboardTest, SpecialKeysThenCommandKeysThenCharacters) {
    use_layout("us");
    // The first lock builds the element list from the installed layout.
    VemoHumanInterfaceDevice::ElementList* list = keyboard.lock();
    ASSERT_NE(list, nullptr);
    // More than 40 elements are required, so the 40-entry walk below stays inside the list and at
    // least one character element follows it.
    ASSERT_GT(list->size(), 40u);
    struct Expected {
        const char* name;
        VemoLong type;
        VemoLong value;
        uint8_t code;
    };
    // There are 36 special keys of type 6, then 4 command keys of type 7 with values 1, 2, 4 and
    // 8. Delete (value 4) comes after Tab (value 10), so list order is not value order.
    const Expected head[] = {
        {"Escape", 6, 1, 53},     {"Backspace", 6, 2, 51},     {"Return", 6, 3, 36},
        {"Enter", 6, 5, 76},      {"Left Arrow", 6, 6, 123},   {"Right Arrow", 6, 7, 124},
        {"Top Arrow", 6, 8, 126}, {"Bottom Arrow", 6, 9, 125}, {"Tab", 6, 10, 48},
        {"Delete", 6, 4, 117},    {"F1", 6, 11, 122},          {"F2", 6, 12, 120},
        {"F3", 6, 13, 99},        {"F4", 6, 14, 118},          {"F5", 6, 15, 96},
        {"F6", 6, 16, 97},        {"F7", 6, 17, 98},           {"F8", 6, 18, 100},
        {"F9", 6, 19, 101},       {"F10", 6, 20, 109},         {"F11", 6, 21, 103},
        {"F12", 6, 22, 111},      {"F13", 6, 23, 105},         {"F14", 6, 24, 107},
        {"F15", 6, 25, 113},      {"Keypad 0", 6, 26, 82},     {"Keypad 1", 6, 27, 83},
        {"Keypad 2", 6, 28, 84},  {"Keypad 3", 6, 29, 85},     {"Keypad 4", 6, 30, 86},
        {"Keypad 5", 6, 31, 87},  {"Keypad 6", 6, 32, 88},     {"Keypad 7", 6, 33, 89},
        {"Keypad 8", 6, 34, 91},  {"Keypad 9", 6, 35, 92},     {"Keypad Dot", 6, 36, 65},
        {"Shift", 7, 1, 56},      {"Command", 7, 2, 55},       {"Control", 7, 4, 59},
        {"Alt", 7, 8, 58},
    };
    auto it = list->begin();
    for (const Expected& e : head) {
        SCOPED_TRACE(e.name);
        const VemoHIDElement* element = *it++;
        EXPECT_EQ(element->name, e.name);
        EXPECT_EQ(element->element_type, e.type);
        EXPECT_EQ(element->key_value, e.value);
        EXPECT_EQ(code_of(element), e.code);
        EXPECT_EQ(element->command_keys, 0);
        // Every special and command key is its own master element.
        EXPECT_EQ(element->master_element, element);
        EXPECT_EQ(element->device, &keyboard);
    }
    // Everything after the command keys is a character element of type 5.
    for (; it != list->end(); ++it) EXPECT_EQ((*it)->element_type, 5);

    // A second lock shares the list; two unlocks delete it.
    EXPECT_EQ(keyboard.lock(), list);
    EXPECT_EQ(keyboard.lock_count, 2);
    keyboard.unlock();
    EXPECT_EQ(keyboard.element_list, list);
    keyboard.unlock();
    EXPECT_EQ(keyboard.element_list, nullptr);
    EXPECT_EQ(keyboard.lock_count, 0);
}

TEST_F(KeyboardTest, AUSLayoutGivesLowerAndUpperCaseOnly) {
    use_layout("us");
    VemoHumanInterfaceDevice::ElementList* list = keyboard.lock();
    // On "us", code 0 has exactly two elements: the base with command_keys 0, and the shifted one
    // with command_keys 1 whose master is the base.
    const std::vector<const VemoHIDElement*> a = elements_of_code(list, 0);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0]->name, "a");
    EXPECT_EQ(a[0]->key_value, 'a');
    EXPECT_EQ(a[0]->command_keys, 0);
    EXPECT_EQ(a[0]->master_element, a[0]);
    EXPECT_EQ(a[1]->name, "A");
    EXPECT_EQ(a[1]->command_keys, 1);
    EXPECT_EQ(a[1]->master_element, a[0]);

    // Code 49 gives the same name and key value at both levels.
    const std::vector<const VemoHIDElement*> space = elements_of_code(list, 49);
    ASSERT_EQ(space.size(), 2u);  // space and shifted space
    for (const VemoHIDElement* e : space) {
        EXPECT_EQ(e->name, "Space");
        EXPECT_EQ(e->key_value, ' ');
    }
    // Keys of special keys get no character element, though the layout types on them.
    const std::vector<const VemoHIDElement*> ret = elements_of_code(list, 36);
    ASSERT_EQ(ret.size(), 1u);
    EXPECT_EQ(ret[0]->element_type, 6);
    // Code 65 likewise gives only its special element.
    EXPECT_EQ(elements_of_code(list, 65).size(), 1u);
    // No option characters on the letters, digits and punctuation of a U.S. layout. (Its
    // extra key beside Z has | on the third level, and keys with fixed characters, such as
    // the keypad's operators, give them in every state.)
    for (const VemoHIDElement* e : *list)
        if (code_of(e) < 51 && code_of(e) != 10) {
            EXPECT_EQ(e->command_keys & 8, 0) << e->name;
        }
    EXPECT_EQ(elements_of_code(list, 67).size(), 4u);  // keypad *
    // Digits and their shifted symbols.
    const std::vector<const VemoHIDElement*> two = elements_of_code(list, 19);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->name, "2");
    EXPECT_EQ(two[1]->name, "@");
    keyboard.unlock();
}

TEST_F(KeyboardTest, AGermanLayoutAddsOptionCharactersInLatin1) {
    use_layout("de");
    VemoHumanInterfaceDevice::ElementList* list = keyboard.lock();
    // On "de", code 0 has four elements with command_keys 0, 1, 8 and 9. Each names its one
    // Latin-1 byte, and all four point to the base as master.
    const std::vector<const VemoHIDElement*> a = elements_of_code(list, 0);
    ASSERT_EQ(a.size(), 4u);
    const std::string names[] = {"a", "A", std::string(1, char(0xE6)), std::string(1, char(0xC6))};
    const uint16_t keys[] = {0, 1, 8, 9};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i]->name, names[i]) << i;
        EXPECT_EQ(a[i]->command_keys, keys[i]) << i;
        // Cast through uint8_t because char may be signed, which would turn 0xE6 into a negative
        // value.
        EXPECT_EQ(a[i]->key_value, VemoLong(uint8_t(names[i][0]))) << i;
        EXPECT_EQ(a[i]->master_element, a[0]) << i;
    }
    // AltGr+E is the euro sign, above 0xFF: no option element on E.
    for (const VemoHIDElement* e : elements_of_code(list, 14)) EXPECT_EQ(e->command_keys & 8, 0) << e->name;
    // German swaps Y and Z.
    EXPECT_EQ(elements_of_code(list, 6)[0]->name, "y");
    EXPECT_EQ(elements_of_code(list, 16)[0]->name, "z");
    keyboard.unlock();
}

TEST_F(KeyboardTest, ElementsReadTheKeyMap) {
    use_layout("us");
    VemoHumanInterfaceDevice::ElementList* list = keyboard.lock();
    const std::vector<const VemoHIDElement*> a = elements_of_code(list, 0);
    // The front element is Escape, by the order checked in the first test.
    VemoHIDElement* escape = list->front();
    VemoHIDElementData data;
    // Pressing code 0 makes every element of that code read 1, whatever its command_keys, so the
    // shifted "A" reads 1 without Shift held.
    source.press(0);
    for (const VemoHIDElement* e : a) {
        // const_cast because elements_of_code returns const pointers but read_data is not const.
        const_cast<VemoHIDElement*>(e)->read_data(data);
        EXPECT_EQ(data.value, 1) << e->name;
    }
    escape->read_data(data);
    EXPECT_EQ(data.value, 0);
    // press with false releases the key, so "A" reads 0 again while Escape, code 53, reads 1.
    source.press(0, false);
    source.press(53);
    const_cast<VemoHIDElement*>(a[1])->read_data(data);
    EXPECT_EQ(data.value, 0);
    escape->read_data(data);
    EXPECT_EQ(data.value, 1);
    keyboard.unlock();
}

// An unlock while unlocked changes nothing, so the next lock and unlock, matched, leave no
// list behind.
TEST_F(KeyboardTest, AnUnlockWhileUnlockedChangesNothing) {
    use_layout("us");
    // An unlock at count 0 leaves lock_count at 0 and does not go negative.
    keyboard.unlock();
    EXPECT_EQ(keyboard.lock_count, 0);
    ASSERT_NE(keyboard.lock(), nullptr);
    EXPECT_EQ(keyboard.lock_count, 1);
    keyboard.unlock();
    EXPECT_EQ(keyboard.lock_count, 0);
    // The list is freed after the matched lock and unlock.
    EXPECT_EQ(keyboard.element_list, nullptr);
}

// The destructor frees the list it holds whatever came before (the leak checker sees the rest).
TEST_F(KeyboardTest, TheDestructorFreesTheList) {
    use_layout("us");
    // Both keyboards borrow the fixture's engine, which must outlive them. Each is deleted while
    // it still holds a list: the first with count 2, the second with count 1 after the unmatched
    // unlock.
    auto* twice = new VemoLnxHID_Keyboard(&engine);
    twice->lock();
    twice->lock();
    delete twice;
    auto* unbalanced = new VemoLnxHID_Keyboard(&engine);
    unbalanced->unlock();
    ASSERT_NE(unbalanced->lock(), nullptr);
    EXPECT_EQ(unbalanced->lock_count, 1);
    delete unbalanced;
}

}  // namespace
