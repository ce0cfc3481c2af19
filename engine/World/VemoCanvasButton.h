// VemoCanvasButton: a button that shows one canvas while up and another while selected. It is
// stored as a plain canvas element ("Ecan"); the button fields are not stored.
#pragma once

#include "World/VemoAbstractButton.h"
#include "World/VemoCanvasElement.h"

class VemoCanvas;

class VemoCanvasButton : public VemoCanvasElement, public VemoAbstractButton {
public:
    VemoCanvasButton() = default;
    // Lets go of the up and down canvases.
    ~VemoCanvasButton() override;

    // The up and down canvases, then what the canvas element and its sub-elements hold.
    void db_release_links() override;

    // The world's mouse tracking while pressed; other messages go to the element.
    void listen_to_message(VemoLong message, void* data) override;
    // Leaving its world ends a press made there, showing the up canvas.
    void update_world_ptr(VemoWorld* w) override;
    // Within a world only: the button's press or release, then the canvas of the new state.
    void clicked(VemoPickResult* result, bool down) override;
    using VemoAbstractButton::clicked;

    // Each holds one database lock on its canvas (or none) and shows it at once when it is the
    // one of the current state.
    virtual void set_canvas_up(VemoCanvas* c);
    virtual void set_canvas_down(VemoCanvas* c);
    // The button's operation, then the canvas of the new state.
    void select() override;
    void deselect() override;

    VemoCanvas* canvas_up = nullptr;
    VemoCanvas* canvas_down = nullptr;

private:
    void show_state() { set_canvas(selected ? canvas_down : canvas_up); }
    // Keeps `c` in `slot` with one lock, showing it when `shown`, then releases the old one.
    void replace(VemoCanvas*& slot, VemoCanvas* c, bool shown);
};
