// VemoStringField: an editable one-line text field painted into its own surface with a bitmap
// font. A click gives it the keyboard focus (at once or after focus_delay); while it holds the
// focus it takes typed characters through a key filter, moves the caret with the arrow keys,
// selects with the mouse, cuts, copies and pastes through the clipboard and answers the edit
// menu's state. It tells its owner of clicks and of the end of editing by broadcasting the
// message ids the owner chose (0 sends nothing). Stored as a canvas element ("Ecan"), without
// its text and settings.
#pragma once

#include <cstdint>
#include <string>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoTimeCounter.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "World/VemoFocus.h"
#include "World/VemoSurfaceElement.h"

class VemoFont;
struct VemoEvent;

// Values of filter: which typed characters the field accepts. Any other value accepts all.
constexpr VemoLong vrx_StringFilter_Integer = 1;       // digits, "-" first
constexpr VemoLong vrx_StringFilter_Decimal = 2;       // digits, one ".", "-" first
constexpr VemoLong vrx_StringFilter_Alphanumeric = 3;  // digits, letters, space, accented lower case
constexpr VemoLong vrx_StringFilter_Text = 4;          // as 3, and most printable signs

class VemoStringField : public VemoSurfaceElement, public VemoBroadcaster, public VemoFocus {
public:
    // Two clicks this close in milliseconds are a double click; the caret blinks at this rate;
    // a drag past an edge scrolls one character at this rate.
    static constexpr VemoULong double_click_ms = 600;
    static constexpr VemoULong blink_ms = 600;
    static constexpr float autoscroll_ms = 60.0f;

    // Blends its surface over what lies behind it, and starts empty (purged).
    VemoStringField();
    // Stops being the field waiting for a delayed focus.
    ~VemoStringField() override;
    // Its life is watched as an element's.
    VemoLifeGuard*& life_frames() { return static_cast<VemoSurfaceElement*>(this)->life_frames(); }

    // Gives the focus after a delay, blinks the caret and follows a mouse selection. Neither
    // purges the surface when unseen nor aligns it, unlike the other surfaces.
    void update_logic(float elapsed_ms) override;
    // Edit commands, the focus question of the viewport and key events while focused.
    void listen_to_message(VemoLong message, void* data) override;
    // Presses only: takes the focus, selects, or in button mode reports the click.
    void clicked(VemoPickResult* result, bool down) override;
    // The canvas element's size when explicit or painted; otherwise the surface size.
    void get_canv_wordsize(float& w, float& h) override;
    // Box, selection or caret, text and sunken frame.
    void rebuild_surface() override;
    // True for the five edit commands, with enabled set; checked is left alone.
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override;
    // Gaining: caret shown, optionally all selected. Losing: scrolls back with auto_size,
    // hides the caret and broadcasts done_message.
    void update_focus(bool has_focus) override;

    // Replaces the text, cut to max_length, with the selection kept inside it.
    virtual void set_string(const std::string& s);
    // Scrolls so that the selection's start (or, at_end, its end) lies inside the box.
    virtual void scroll_to_selection(bool at_end);
    virtual void erase_selection();
    virtual void clip_copy();
    virtual void clip_cut();
    // The clipboard's text in place of the selection, unfiltered and cut to max_length.
    virtual void clip_paste();
    // The selection, or the caret when it is visible (focused only).
    virtual void draw_selection();
    virtual void draw_text();
    // The width the text needs, up to max_width (needs a font).
    virtual void recalc_size();
    // Whether the filter lets the character be typed into the current text.
    virtual bool process_keyfilter(uint8_t character);
    // Starts a mouse selection at a surface point (needs a world with an input engine).
    virtual void start_selecting(VemoLong px, VemoLong py);
    // Follows the mouse while its button is down, scrolling past the edges.
    virtual void process_selecting(float elapsed_ms);

    // The pixel x of a text position, and the position under a pixel x of the text.
    VemoLong str2pix(VemoLong position);
    VemoLong pix2str(VemoLong x);
    // Keeps both ends inside the text, the end not before the start.
    void check_selection_bounds();

    VemoLong refused_message = 0;
    VemoLong click_message = 0;
    VemoLong done_message = 0;
    int16_t surface_width = 0;
    int16_t surface_height = 0;
    int16_t margin = 3;
    VemoFARGBColor highlight_color{{1.0f, 1.0f, 1.0f}, 1.0f};
    VemoFARGBColor shadow_color{{0.4f, 0.4f, 0.4f}, 1.0f};
    VemoFARGBColor back_color{{0.93333334f, 0.93333334f, 0.93333334f}, 1.0f};
    VemoFARGBColor selection_color{{0.6666667f, 0.6666667f, 0.6666667f}, 1.0f};
    VemoFARGBColor caret_color{{0.0f, 0.0f, 0.0f}, 1.0f};
    std::string text;  // ISO-8859-1; positions are byte indices
    VemoFont* font = nullptr;  // not owned; without one nothing is drawn
    bool caret_visible = false;
    // The clock value of the last blink change; differences are taken modulo 2^32, so the
    // blink survives a wrap of the clock.
    VemoULong blink_time = 0;
    bool blink_started = false;
    VemoLong filter = vrx_StringFilter_Text;
    bool hide_box_when_idle = true;
    bool auto_size = true;
    bool button_mode = false;  // clicks report click_message; a double click takes the focus
    bool select_all_on_focus = false;
    int16_t max_width = 640;
    int16_t extra_width = 5;
    VemoULong last_click_time = 0;  // 0: no click yet
    void* message_data = nullptr;  // null sends the field itself
    VemoTimeCounter focus_delay_watch;
    float focus_delay = 0.0f;  // milliseconds; 0 takes the focus at the click
    bool waiting_for_focus = false;
    VemoLong scroll = 0;  // pixels the text is shifted left
    VemoLong sel_start = 0;
    VemoLong sel_end = 0;
    bool selecting = false;
    int16_t select_mouse_h = 0, select_mouse_v = 0;
    VemoLong select_x = 0, select_y = 0;
    float autoscroll_time = 0.0f;
    VemoLong last_click_x = 0, last_click_y = 0;
    VemoLong max_length = 0;  // 0: no limit

    // The one field waiting for a delayed focus.
    static inline VemoStringField* select_waiting_field = nullptr;

private:
    bool has_focus() const { return VemoFocus::focus == static_cast<const VemoFocus*>(this); }
    VemoLong length() const { return VemoLong(text.size()); }
    // The caret shown from now on for a whole blink.
    void restart_caret();
    // Sends a message id (not 0) with message_data, or the field when that is null.
    void send(VemoLong message);
    // Cuts the text to max_length when it is longer.
    void enforce_max_length();
    // Removes the selected bytes, if any, leaving the caret at the selection's start.
    void remove_selected();
    void handle_key(const VemoEvent& e);
    // The text pixel under a surface pixel x.
    VemoLong text_x(VemoLong surface_x) const;
};
