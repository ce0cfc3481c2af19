// Force-feedback frames: which elements an effect takes, who owns the effects, and that the
// platform offers and plays nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engines/VemoFFEffect.h"
#include "Engines/VemoFFEffectType.h"
#include "Engines/VemoHIDElement.h"
#include "Engines/VemoHumanInterfaceDevice.h"

namespace {

// A device whose element list holds elements of the given kind codes, as if locked.
struct DeviceWithKinds {
    // Elements are owned by the unique_ptrs; list holds their raw pointers and serves as the
    // device's element list.
    explicit DeviceWithKinds(const std::vector<int32_t>& kinds) : device(nullptr) {
        for (int32_t kind : kinds) {
            elements.push_back(std::make_unique<VemoHIDElement>(&device));
            elements.back()->kind_code = kind;
            list.push_back(elements.back().get());
        }
        device.element_list = &list;
    }
    // Members are destroyed in reverse order, so device outlives list; its element_list is cleared
    // first to leave no pointer to the freed list.
    ~DeviceWithKinds() { device.element_list = nullptr; }
    VemoHumanInterfaceDevice device;
    std::vector<std::unique_ptr<VemoHIDElement>> elements;
    VemoHumanInterfaceDevice::ElementList list;
};

struct LoggedEffect : VemoFFEffect {
    LoggedEffect(VemoFFEffectType* type, std::string name, std::vector<std::string>* log)
        : VemoFFEffect(type), name(std::move(name)), log(log) {}
    // Logs its name on deletion, to show the order in which a type deletes its effects.
    ~LoggedEffect() override { log->push_back(name); }
    std::string name;
    std::vector<std::string>* log;
};

TEST(ForceFeedbackTest, AnEffectTakesTheFirstElementsOfKindsOneAndTwo) {
    // Kinds {0, 2, 1, 2}: the first kind 1 is index 2 and becomes first_element, the first kind 2
    // is index 1 and becomes second_element; the later kind-2 element is ignored.
    DeviceWithKinds d({0, 2, 1, 2});
    VemoFFEffectType type(&d.device);
    VemoFFEffect effect(&type);
    EXPECT_EQ(effect.first_element, d.elements[2].get());
    EXPECT_EQ(effect.second_element, d.elements[1].get());
    EXPECT_EQ(effect.third_element, nullptr);
    EXPECT_EQ(effect.type, &type);
}

TEST(ForceFeedbackTest, WithoutElementsOfThoseKindsBothStayNull) {
    // An empty list, and a list with no kind 1 or 2.
    for (const std::vector<int32_t>& kinds : {std::vector<int32_t>{}, std::vector<int32_t>{0, 0, 3, -1}}) {
        DeviceWithKinds d(kinds);
        VemoFFEffectType type(&d.device);
        VemoFFEffect effect(&type);
        EXPECT_EQ(effect.first_element, nullptr);
        EXPECT_EQ(effect.second_element, nullptr);
    }
    // An unlocked device has no element list at all.
    VemoHumanInterfaceDevice unlocked(nullptr);
    VemoFFEffectType type(&unlocked);
    VemoFFEffect effect(&type);
    EXPECT_EQ(effect.first_element, nullptr);
    EXPECT_EQ(effect.second_element, nullptr);
}

TEST(ForceFeedbackTest, TheDefaultsOfAnEffectAndItsType) {
    VemoHumanInterfaceDevice device(nullptr);
    VemoFFEffectType type(&device);
    EXPECT_EQ(type.device, &device);
    EXPECT_TRUE(type.name.empty());
    EXPECT_TRUE(type.effects.listeners.empty());
    EXPECT_EQ(type.reserved[0] | type.reserved[1] | type.reserved[2], 0);
    VemoFFEffect e(&type);
    EXPECT_EQ(e.word_a, -1);
    EXPECT_EQ(e.word_b, 0);
    EXPECT_EQ(e.float_a, 1.0f);
    EXPECT_EQ(e.float_b, 1.0f);
    for (int32_t w : e.words_c) EXPECT_EQ(w, 0);
    EXPECT_EQ(e.word_d, 1000000);
    EXPECT_EQ(e.word_e, 0);
    EXPECT_EQ(e.word_f, 1000000);
    EXPECT_EQ(e.short_g, 0);
    EXPECT_EQ(e.float_h, 1.0f);
    EXPECT_EQ(e.words_i[0] | e.words_i[1], 0);
    EXPECT_EQ(e.word_j, 500000);
    // The constructor does not link the effect to its type.
    EXPECT_TRUE(type.effects.listeners.empty());
}

TEST(ForceFeedbackTest, DestroyingATypeDeletesItsLinkedEffectsFirstLinkedFirst) {
    std::vector<std::string> log;
    VemoHumanInterfaceDevice device(nullptr);
    auto* type = new VemoFFEffectType(&device);
    auto* first = new LoggedEffect(type, "first", &log);
    auto* second = new LoggedEffect(type, "second", &log);
    type->effects.addlistener(first);
    type->effects.addlistener(second);
    // Deleting the type deletes each effect linked with addlistener, in the order they were
    // linked.
    delete type;
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST(ForceFeedbackTest, NothingIsOfferedAndPlayingChangesNothing) {
    DeviceWithKinds d({1, 2});
    VemoFFEffectType type(&d.device);
    // No effect is created, and nothing is linked.
    EXPECT_EQ(type.create_effect(), nullptr);
    EXPECT_TRUE(type.effects.listeners.empty());
    VemoFFEffect effect(&type);
    type.effects.addlistener(&effect);
    // A fresh effect gives the field values that playing must leave as they are.
    const VemoFFEffect before(&type);
    effect.play(true);
    effect.play(false);
    effect.stop();
    effect.update();
    EXPECT_EQ(effect.word_a, before.word_a);
    EXPECT_EQ(effect.word_d, before.word_d);
    EXPECT_EQ(effect.word_j, before.word_j);
    EXPECT_EQ(effect.first_element, before.first_element);
    EXPECT_EQ(effect.second_element, before.second_element);
    // Playing, stopping and updating do not unlink the effect.
    EXPECT_EQ(type.effects.listeners.size(), 1u);
    d.device.start_force_feedback();
    d.device.stop_force_feedback();
    // Starting and stopping feedback leave the element list as it was.
    EXPECT_EQ(d.device.element_list, &d.list);
    // effect is destroyed before type, so it is unlinked first to leave type no freed effect in
    // its list.
    type.effects.removelistener(&effect);
}

}  // namespace
