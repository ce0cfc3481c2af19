// VemoStdButton: a button drawn into its own surface with a font: a raised push button that
// sinks while pressed, or a check box or radio button with its label. Without a font it shows
// nothing. It is stored as a plain canvas element ("Ecan"); the button fields are not stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Graphics/Core/VemoFARGBColor.h"
#include "World/VemoAbstractButton.h"
#include "World/VemoSurfaceElement.h"

class VemoFont;

// Values of button_kind: the look only (check boxes and radio buttons also need `toggle`).
constexpr VemoLong vrx_StdButton_Push = 0;
constexpr VemoLong vrx_StdButton_CheckBox = 1;
constexpr VemoLong vrx_StdButton_Radio = 2;

// Values of drawn_state.
constexpr VemoLong vrx_StdButton_DrawnNothing = 0;
constexpr VemoLong vrx_StdButton_DrawnSelected = 1;
constexpr VemoLong vrx_StdButton_DrawnUnselected = 2;

class VemoStdButton : public VemoSurfaceElement, public VemoAbstractButton {
public:
    static constexpr VemoLong checkbox_side = 14;
    static constexpr VemoLong radio_side = 13;
    // The check-box and radio pictures, bytes r, g, b, a row by row from the top.
    static const std::array<uint8_t, checkbox_side * checkbox_side * 4> vrs_CheckboxUpData;
    static const std::array<uint8_t, checkbox_side * checkbox_side * 4> vrs_CheckboxDownData;
    static const std::array<uint8_t, radio_side * radio_side * 4> vrs_RadioUpData;
    static const std::array<uint8_t, radio_side * radio_side * 4> vrs_RadioDownData;

    // Purges an unseen surface.
    VemoStdButton();
    ~VemoStdButton() override;

    // The world's mouse tracking while pressed; other messages go to the element.
    void listen_to_message(VemoLong message, void* data) override;
    // Leaving its world ends a press made there, drawing the surface again when stale.
    void update_world_ptr(VemoWorld* w) override;
    // Within a world only: the button's press or release; the surface is drawn again when the
    // look no longer matches the state.
    void clicked(VemoPickResult* result, bool down) override;
    using VemoAbstractButton::clicked;
    // The explicit or painted size; else the size the kind takes with the font and text.
    void get_canv_wordsize(float& w, float& h) override;
    void rebuild_surface() override;
    // The button's operation, then the surface is drawn again.
    void select() override;
    void deselect() override;

    std::string text;
    VemoLong button_kind = vrx_StdButton_Push;
    VemoLong button_width = 0;   // push buttons: 0 takes the width from the text
    VemoLong button_height = 0;  // push buttons: 0 takes the height from the font
    VemoFont* font = nullptr;    // not owned
    VemoFARGBColor shadow_color{{0.26666668f, 0.26666668f, 0.26666668f}, 1.0f};
    VemoFARGBColor highlight_color{{0.93333334f, 0.93333334f, 0.93333334f}, 1.0f};
    VemoFARGBColor face_up_color{{0.8f, 0.8f, 0.8f}, 1.0f};
    VemoFARGBColor face_down_color{{0.6666667f, 0.6666667f, 0.6666667f}, 1.0f};
    VemoLong drawn_state = vrx_StdButton_DrawnNothing;

private:
    // Purges the surface when it shows the other state.
    void purge_if_stale();
    // The label's pixel length, one space's and the font's height; the font must be set.
    void measure(int64_t& text_length, int64_t& space_length, int64_t& font_height) const;
    // The check box or radio picture at (0, y), then the label at (text_x, text_y).
    void draw_toggle(const uint8_t* picture, VemoLong side, VemoLong y, VemoLong text_x, VemoLong text_y);
};
