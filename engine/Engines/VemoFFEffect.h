// VemoFFEffect: one force-feedback effect of a type, with its parameters' defaults and the
// first elements of kind codes 1 and 2 of its device. Playing, stopping and updating do
// nothing here; a platform with force feedback overrides them. Whoever creates an effect links
// it to its type's broadcaster, which makes the type its owner.
#pragma once

#include <cstdint>

#include "Core/VemoListener.h"

class VemoFFEffectType;
class VemoHIDElement;

class VemoFFEffect : public VemoListener {
public:
    explicit VemoFFEffect(VemoFFEffectType* type);
    ~VemoFFEffect() override;

    virtual void play(bool solo);
    virtual void stop();
    virtual void update();

    VemoFFEffectType* type;
    // The parameters in their record order with their defaults. Nothing here reads them; a
    // platform with force feedback gives them their meaning.
    int32_t word_a = -1;
    int32_t word_b = 0;
    float float_a = 1.0f;
    VemoHIDElement* first_element = nullptr;   // first element of kind code 1
    VemoHIDElement* second_element = nullptr;  // first element of kind code 2
    VemoHIDElement* third_element = nullptr;
    float float_b = 1.0f;
    int32_t words_c[5] = {0, 0, 0, 0, 0};
    int32_t word_d = 1000000;
    int32_t word_e = 0;
    int32_t word_f = 1000000;
    uint16_t short_g = 0;
    float float_h = 1.0f;
    int32_t words_i[2] = {0, 0};
    int32_t word_j = 500000;
};
