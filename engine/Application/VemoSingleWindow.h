// VemoSingleWindow: an ordinary document window with a title, a close box, a resizable frame
// between a minimum and a maximum size, and menus of its own. Closing the last window of the
// program asks the program to quit.
#pragma once

#include "Application/VemoWindow.h"

class VemoSingleWindow : public VemoWindow {
public:
    // With defer set the caller makes the system window with init_window itself.
    VemoSingleWindow(VemoSupervisor* supervisor, bool visible, bool defer);
    ~VemoSingleWindow() override;

    // Enables vrsg_Close.
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override;
    vrx_WindowStyle get_style() override;
    // Marks the window; the last window of the program sends vrsg_Quit up its chain.
    void close() override;
    // Null stands for vrc_DefaultMenus.
    void set_menu(const VemoMenu* menu) override;
    void place(int16_t h, int16_t v) override;
    void set_size(int16_t width, int16_t height) override;
    void set_max_size(int16_t width, int16_t height) override;
    void set_min_size(int16_t width, int16_t height) override;
    void get_max_size(int16_t& width, int16_t& height) override;
    void get_min_size(int16_t& width, int16_t& height) override;
    void bounds_changed() override;
    void activate() override;
    bool is_active() override;
    void activated() override;
    void set_title(const std::string& title) override;
    void show() override;
    void hide() override;
    void set_backcolor(const VemoRGBColor& color) override;

    // Makes the system window at 16, 50 with 320 by 320 pixels.
    virtual void init_window(bool visible);
    virtual void cleanup_window();

    int16_t max_width = 30000, max_height = 30000;
    int16_t min_width = 100, min_height = 80;
};
