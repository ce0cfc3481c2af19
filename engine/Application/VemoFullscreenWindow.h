// VemoFullscreenWindow: a borderless window that covers the display of the video engine linked
// to it. It sleeps, hidden, while that engine is not linked to a card, and follows the card's
// place and the display mode while it is.
#pragma once

#include "Application/VemoWindow.h"

class VemoFullscreenWindow : public VemoWindow {
public:
    // Asleep until its engine is linked; shown then when show_window is set.
    VemoFullscreenWindow(VemoSupervisor* supervisor, bool show_window);
    ~VemoFullscreenWindow() override;

    // Wakes on vrsg_VideoEngineLinked, sleeps on vrsg_VideoEngineUnlinked and, while awake,
    // follows vrsg_VideoModeChanged; every message then goes to the base.
    void listen_to_message(VemoLong message, void* data) override;
    vrx_WindowStyle get_style() override;
    void bounds_changed() override;
    void activate() override;
    bool is_active() override;
    void activated() override;
    // A full-screen window has no title.
    void set_title(const std::string& title) override;
    // The visible flag always follows; the window only while awake.
    void show() override;
    void hide() override;
    // Follows the first engine only.
    void link_video_engine(VemoVideoEngine* engine) override;
    void unlink_video_engine(VemoVideoEngine* engine) override;
    void set_backcolor(const VemoRGBColor& color) override;
    void enter_sleep_mode() override;
    void exit_sleep_mode() override;

    virtual void init_window();
    virtual void cleanup_window();
    // Wakes when the engine is linked, else sleeps.
    virtual void update_video_engine_connection();
    // Covers the linked card in its current mode.
    virtual void update_window_posiz();

    bool sleeping = false;

private:
    VemoVideoEngine* followed_engine() const;
    bool engine_linked() const;
    void leave_display();
    bool holds_display_ = false;
};
