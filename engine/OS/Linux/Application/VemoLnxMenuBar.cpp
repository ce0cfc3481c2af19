/*
 * Lays out a bar from a menu table and keeps the state of one open menu: its title, the first item
 * shown (first_), the highlighted item and the arrow under the pointer. layout fixes the title
 * rectangles. Every other rectangle (menu, items, arrows) is worked out again on each call from
 * those titles, the open state and the room below the bar, so it follows scrolling at once. input
 * turns one pointer or key event into a Step that tells the caller to redraw, close or report a
 * choice. draw_bar and draw_menu paint the current state. layout must run before any other call.
 */
#include "OS/Linux/Application/VemoLnxMenuBar.h"

#include <algorithm>
#include <cctype>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Core/VemoARGBColor.h"
#include "OS/Linux/Application/VemoLnxMenuFont.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"

namespace {

constexpr int32_t title_padding = 9;  // on each side of a title's text
constexpr int32_t menu_padding = 4;   // above the first item and below the last
constexpr int32_t mark_room = 22;     // left of an item's text: its check mark
// Right of the text or shortcut, kept clear up to the menu's edge.
constexpr int32_t right_room = 14;
// The least gap between an item's text and its shortcut when the menu's width is worked out.
constexpr int32_t shortcut_gap = 28;
// No menu is narrower than this, however short its items.
constexpr int32_t min_menu_width = 120;

// The engine's key codes of the keys a menu answers.
constexpr int key_escape = 53, key_return = 36, key_enter = 76, key_f10 = 109;
constexpr int key_left = 123, key_right = 124, key_down = 125, key_up = 126;

// Widens each 8-bit channel to 16 bits by multiplying by 257, so 0xFF becomes 0xFFFF and 0x80
// becomes 0x8080. Alpha is always opaque.
VemoARGBColor colour(uint32_t rgb) {
    VemoARGBColor c;
    c.red = uint16_t(((rgb >> 16) & 0xFF) * 257);
    c.green = uint16_t(((rgb >> 8) & 0xFF) * 257);
    c.blue = uint16_t((rgb & 0xFF) * 257);
    c.alpha = 0xFFFF;
    return c;
}

constexpr uint32_t bar_colour = 0xEBEBEB, bar_line = 0xB4B4B4, menu_colour = 0xFAFAFA, menu_frame = 0x8C8C8C;
constexpr uint32_t highlight = 0x2F6DB5, separator_colour = 0xD2D2D2;

// One/Zero blending replaces the pixels instead of mixing with them.
void fill(VemoCanvas& canvas, uint32_t rgb, VemoRect r) {
    canvas.fill(colour(rgb), &r, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
}

// Half-open: a point on the right or bottom edge is outside.
bool inside(const VemoRect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

// Dark ink for items, grey for disabled ones, white for text on the highlight.
VemoLnxMenuBar::VemoLnxMenuBar()
    : ink_(std::make_unique<VemoLnxMenuFont>(0x10, 0x10, 0x10)),
      greyed_(std::make_unique<VemoLnxMenuFont>(0x9A, 0x9A, 0x9A)),
      inverse_(std::make_unique<VemoLnxMenuFont>(0xFF, 0xFF, 0xFF)) {}

VemoLnxMenuBar::~VemoLnxMenuBar() = default;

// The cast to unsigned char keeps toupper defined for bytes above 127. Example: 'q' gives
// "Ctrl+Q".
std::string VemoLnxMenuBar::shortcut_text(char shortcut) {
    if (shortcut == 0) return std::string();
    return std::string("Ctrl+") + char(std::toupper(static_cast<unsigned char>(shortcut)));
}

// Closes any open menu, because its index may point into the old titles. Titles start 4 px from
// the left, each as wide as its text plus 18. Example: a 40 px text takes 4..62 and the next title
// starts at 62. Menu 0 is placed last, under the application title.
void VemoLnxMenuBar::layout(const std::vector<VemoLnxMenu>& menus, const std::string& application_title,
                            int32_t width, int32_t room) {
    menus_ = &menus;
    width_ = width;
    room_ = room;
    titles_.clear();
    close();
    VemoCanvasFont& font = ink_->font();
    int32_t x = 4;
    const auto add = [&](size_t index, const std::string& text) {
        // A skipped menu makes title and menu indexes differ; Title.menu maps back.
        if (menus[index].items.empty()) return;
        const int32_t w = font.get_text_length(text) + 2 * title_padding;
        titles_.push_back(Title{index, text, VemoRect{x, 0, x + w, bar_height - 1}});
        x += w;
    };
    for (size_t i = 1; i < menus.size(); ++i) add(i, menus[i].title);
    if (!menus.empty()) add(0, application_title);
}

// Tests the whole bar height, including the bottom line that title rectangles leave out.
int VemoLnxMenuBar::title_at(int32_t x, int32_t y) const {
    for (size_t i = 0; i < titles_.size(); ++i)
        if (x >= titles_[i].rect.left && x < titles_[i].rect.right && y >= 0 && y < bar_height) return int(i);
    return -1;
}

// Example: text 60 px and shortcut 30 px give 60+28+30 = 118, plus 22 and 14 = 154. With no items
// wider than 84 the menu is 120.
int32_t VemoLnxMenuBar::menu_width(size_t title) const {
    VemoCanvasFont& font = ink_->font();
    int32_t widest = 0;
    for (const VemoLnxMenu::Item& item : (*menus_)[titles_[title].menu].items) {
        if (item.separator) continue;
        int32_t w = font.get_text_length(item.text);
        if (item.shortcut != 0) w += shortcut_gap + font.get_text_length(shortcut_text(item.shortcut));
        widest = std::max(widest, w);
    }
    return std::max(min_menu_width, widest + mark_room + right_room);
}

int32_t VemoLnxMenuBar::item_height_of(size_t title, size_t item) const {
    return (*menus_)[titles_[title].menu].items[item].separator ? separator_height : item_height;
}

// Summed in 64 bits. Example: four items and a separator need 8+80+8+8 = 104.
int64_t VemoLnxMenuBar::full_height(size_t title) const {
    int64_t h = 2 * menu_padding;
    const size_t count = (*menus_)[titles_[title].menu].items.size();
    for (size_t i = 0; i < count; ++i) h += item_height_of(title, i);
    return h;
}

bool VemoLnxMenuBar::scrolls(size_t title) const {
    return full_height(title) > room_;
}

// Example: a title at 500 in a 600-wide bar with a 154-wide menu puts the menu at 446. Height is
// never below 12, even in a shorter room.
VemoRect VemoLnxMenuBar::menu_rect(size_t title) const {
    const int32_t w = menu_width(title);
    const int64_t full = full_height(title);
    // A long menu is as tall as the room: its bottom arrow lies inside the window.
    const int32_t h = full > room_ ? std::max<int32_t>(room_, 2 * min_arrow_height) : int32_t(full);
    // A menu that would pass the window's right edge moves left, never past the left one.
    const int32_t left = std::max(0, std::min(titles_[title].rect.left, width_ - w));
    return VemoRect{left, bar_height, left + w, bar_height + h};
}

// Example: a menu 100 tall leaves (100-8-20)/2 = 36, clamped to 16. At 40 tall it leaves 6, which
// is also the floor for anything shorter.
int32_t VemoLnxMenuBar::arrow_height_of(size_t title) const {
    if (!scrolls(title)) return 0;
    const VemoRect menu = menu_rect(title);
    // In a short window the arrows give up height for one item, down to a size the pointer
    // still finds.
    const int32_t spare = (menu.bottom - menu.top - 2 * menu_padding - item_height) / 2;
    return std::clamp(spare, min_arrow_height, arrow_height);
}

// The items lie between the padding and arrows at each end. Without scrolling the arrows take 0.
void VemoLnxMenuBar::items_area(size_t title, int32_t& top, int32_t& bottom) const {
    const VemoRect menu = menu_rect(title);
    const int32_t arrows = arrow_height_of(title);
    top = menu.top + menu_padding + arrows;
    bottom = menu.bottom - menu_padding - arrows;
}

// Only the open menu scrolls. Any other title's menu is measured from its first item.
int VemoLnxMenuBar::first_of(size_t title) const {
    return int(title) == open_title_ ? first_ : 0;
}

// Counts only items that fit whole. When even the first does not fit, the answer is first-1, so
// loops over the shown items do nothing. Example: an area 72 tall shows three 20 px items; a
// fourth would end at 80.
int VemoLnxMenuBar::last_shown(size_t title) const {
    int32_t top = 0, bottom = 0;
    items_area(title, top, bottom);
    const int count = int((*menus_)[titles_[title].menu].items.size());
    int last = first_of(title) - 1;
    for (int i = first_of(title); i < count; ++i) {
        top += item_height_of(title, size_t(i));
        if (top > bottom) break;
        last = i;
    }
    return last;
}

// Walks back from the end while the tail still fits. Example: ten 20 px items in 72 px give first
// 7, showing 7 to 9. The min keeps a valid index when no item fits.
int VemoLnxMenuBar::last_first(size_t title) const {
    int32_t top = 0, bottom = 0;
    items_area(title, top, bottom);
    const int count = int((*menus_)[titles_[title].menu].items.size());
    int32_t h = 0;
    int first = count;
    while (first > 0 && h + item_height_of(title, size_t(first - 1)) <= bottom - top) {
        --first;
        h += item_height_of(title, size_t(first));
    }
    return std::min(first, count - 1);
}

// Shown items stack from the area's top in order from first_on. Hidden ones get a zero-height
// rectangle, which no point is inside.
VemoRect VemoLnxMenuBar::item_rect(size_t title, size_t item) const {
    const VemoRect menu = menu_rect(title);
    int32_t top = 0, bottom = 0;
    items_area(title, top, bottom);
    const int first = first_of(title);
    if (int(item) < first || int(item) > last_shown(title)) return VemoRect{menu.left + 1, top, menu.right - 1, top};
    int32_t y = top;
    for (size_t i = size_t(first); i < item; ++i) y += item_height_of(title, i);
    return VemoRect{menu.left + 1, y, menu.right - 1, y + item_height_of(title, item)};
}

// An empty rectangle when the menu does not scroll, so no point hits an arrow.
VemoRect VemoLnxMenuBar::arrow_rect(size_t title, bool bottom) const {
    if (!scrolls(title)) return VemoRect{};
    const VemoRect menu = menu_rect(title);
    const int32_t h = arrow_height_of(title);
    return bottom ? VemoRect{menu.left + 1, menu.bottom - h, menu.right - 1, menu.bottom}
                  : VemoRect{menu.left + 1, menu.top, menu.right - 1, menu.top + h};
}

// Only shown items are tested, since hidden ones have no area.
int VemoLnxMenuBar::item_at(size_t title, int32_t x, int32_t y) const {
    const int last = last_shown(title);
    for (int i = first_of(title); i <= last; ++i)
        if (inside(item_rect(title, size_t(i)), x, y)) return i;
    return -1;
}

// Clamped between 0 and last_first, so scrolling stops with the last item at the bottom. Example:
// first 6, +3, last_first 7 gives 7. Returns false at an end so callers skip the redraw.
bool VemoLnxMenuBar::scroll_by(int items) {
    if (open_title_ < 0 || !scrolls(size_t(open_title_))) return false;
    const int first = std::clamp(first_ + items, 0, std::max(0, last_first(size_t(open_title_))));
    if (first == first_) return false;
    first_ = first;
    keep_highlight_shown();
    return true;
}

// Called after first_ changed, while a menu is open.
void VemoLnxMenuBar::keep_highlight_shown() {
    if (highlighted_ < 0) return;
    const size_t open = size_t(open_title_);
    const int last = last_shown(open);
    if (highlighted_ >= first_ && highlighted_ <= last) return;
    // The shown item nearest to where the highlight was, or none.
    const int step = highlighted_ < first_ ? 1 : -1;
    int at = step > 0 ? first_ : last;
    while (at >= first_ && at <= last && !choosable(open, at)) at += step;
    highlighted_ = at >= first_ && at <= last ? at : -1;
}

// Scrolling up sets first_ directly. Scrolling down adds one item at a time until the item ends
// inside the area.
void VemoLnxMenuBar::bring_into_view(int item) {
    if (open_title_ < 0 || item < 0 || !scrolls(size_t(open_title_))) return;
    if (item < first_) first_ = item;
    // Each step shows one more item at the bottom; the item count bounds the steps.
    const int count = int((*menus_)[titles_[size_t(open_title_)].menu].items.size());
    for (int n = 0; n < count && item > last_shown(size_t(open_title_)); ++n) ++first_;
}

// Does nothing while the pointer is on no arrow.
bool VemoLnxMenuBar::hover_step() {
    return hover_ != 0 && scroll_by(hover_);
}

// Range-checked, so -1 from item_at and out-of-range indexes are simply not choosable.
bool VemoLnxMenuBar::choosable(size_t title, int item) const {
    const std::vector<VemoLnxMenu::Item>& items = (*menus_)[titles_[title].menu].items;
    return item >= 0 && size_t(item) < items.size() && !items[size_t(item)].separator &&
           items[size_t(item)].enabled;
}

// From -1 the search starts at the first item going down or the last going up. Adding count keeps
// the modulo non-negative. Example: five items, from 0 with step -1 gives 4; from 4 with step +1
// gives 0. One pass over count items means -1 when none is choosable.
int VemoLnxMenuBar::next_choosable(size_t title, int from, int step) const {
    const int count = int((*menus_)[titles_[title].menu].items.size());
    int at = from;
    for (int n = 0; n < count; ++n) {
        at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
        if (choosable(title, at)) return at;
    }
    return -1;
}

// Resets scrolling and hover, then scrolls so a keyboard highlight is shown.
void VemoLnxMenuBar::open(size_t title, bool from_keyboard) {
    if (title >= titles_.size()) return;
    open_title_ = int(title);
    first_ = 0;
    hover_ = 0;
    highlighted_ = from_keyboard ? next_choosable(title, -1, 1) : -1;
    bring_into_view(highlighted_);
}

// Step starts as stay. The lambdas below raise it to redraw only when something visible changed.
VemoLnxMenuBar::Step VemoLnxMenuBar::input(const VemoLnxSDLWindow::MenuInput& in) {
    using Input = VemoLnxSDLWindow::MenuInput;
    Step step;
    // With no menu open every input closes.
    if (open_title_ < 0) {
        step.kind = Step::close;
        return step;
    }
    const size_t current = size_t(open_title_);
    const auto highlight_item = [&](int item) {
        if (item != highlighted_) step.kind = Step::redraw;
        highlighted_ = item;
    };
    const auto scroll = [&](int items) {
        if (scroll_by(items)) step.kind = Step::redraw;
    };
    // Which arrow of a scrolling menu lies under a point: -1 the top one, 1 the bottom one.
    const auto arrow_at = [&](int32_t x, int32_t y) {
        if (!scrolls(current)) return 0;
        if (inside(arrow_rect(current, false), x, y)) return -1;
        if (inside(arrow_rect(current, true), x, y)) return 1;
        return 0;
    };
    const auto switch_to = [&](int title, bool from_keyboard) {
        if (title == open_title_) return;
        open(size_t(title), from_keyboard);
        step.kind = Step::redraw;
    };
    const auto choose = [&](int item) {
        step.kind = Step::choose;
        step.menu_id = (*menus_)[titles_[current].menu].id;
        // Step items count from 1, so item 0 is reported as 1.
        step.item = int16_t(item + 1);
    };
    switch (in.kind) {
        case Input::motion: {
            // Moving onto another title opens its menu without a highlight and stops any arrow
            // hover.
            const int title = title_at(in.x, in.y);
            if (title >= 0) {
                hover_ = 0;
                switch_to(title, false);
                break;
            }
            // The pointer outside the menu, or on a separator or disabled item, clears the
            // highlight.
            const int item = inside(menu_rect(current), in.x, in.y) ? item_at(current, in.x, in.y) : -1;
            highlight_item(choosable(current, item) ? item : -1);
            hover_ = arrow_at(in.x, in.y);
            break;
        }
        case Input::press: {
            // A click on an arrow scrolls one item and does nothing else.
            if (const int arrow = arrow_at(in.x, in.y)) {
                scroll(arrow);
                break;
            }
            const int title = title_at(in.x, in.y);
            if (title == open_title_) {
                step.kind = Step::close;  // a second click on the open title puts it away
            } else if (title >= 0) {
                switch_to(title, false);
            } else if (!inside(menu_rect(current), in.x, in.y)) {
                step.kind = Step::close;
            }
            break;
        }
        case Input::release: {
            // Releases on titles (the click that opened the menu) and on items that cannot be
            // chosen leave the menu open.
            const int item = inside(menu_rect(current), in.x, in.y) ? item_at(current, in.x, in.y) : -1;
            if (choosable(current, item)) choose(item);
            break;
        }
        case Input::key: {
            // Non-zero, since a menu can only be open on an existing title. Example: Left from
            // title 0 of four opens title 3.
            const int count = int(titles_.size());
            switch (in.key_code) {
                case key_f10:
                    // The key that opened the menu, held down, leaves it open.
                    if (in.repeat) break;
                    step.kind = Step::close;
                    break;
                case key_escape:
                    step.kind = Step::close;
                    break;
                case key_left:
                    switch_to((open_title_ + count - 1) % count, true);
                    break;
                case key_right:
                    switch_to((open_title_ + 1) % count, true);
                    break;
                case key_down:
                case key_up: {
                    const int first = first_;
                    // With no highlight, Down finds the first choosable item and Up the last.
                    highlight_item(next_choosable(current, highlighted_, in.key_code == key_down ? 1 : -1));
                    bring_into_view(highlighted_);
                    // A highlight change already asked for a redraw. This catches a scroll alone.
                    if (first_ != first) step.kind = Step::redraw;
                    break;
                }
                case key_return:
                case key_enter:
                    if (choosable(current, highlighted_)) choose(highlighted_);
                    break;
                default:
                    break;
            }
            break;
        }
        case Input::wheel:
            // Away from the user shows the items above.
            scroll(-in.steps);
            break;
        case Input::redraw:
            step.kind = Step::redraw;
            break;
        case Input::leave:
            step.kind = Step::close;
            break;
        case Input::outside:
            // The pointer is no longer on an arrow, wherever SDL last saw it.
            hover_ = 0;
            break;
        case Input::none:
            break;
    }
    return step;
}

void VemoLnxMenuBar::draw_bar(VemoCanvas& canvas) {
    // The canvas is at least 1 px wide, even for a zero-width bar. Its bottom row is the dividing
    // line.
    canvas.create(std::max<int32_t>(width_, 1), bar_height, nullptr);
    fill(canvas, bar_colour, VemoRect{0, 0, width_, bar_height - 1});
    fill(canvas, bar_line, VemoRect{0, bar_height - 1, width_, bar_height});
    // Centres the text in the 21 rows above the line, one row lower when the spare is odd.
    const int32_t text_top = (bar_height - 1 - VemoLnxMenuFont::height()) / 2 + 1;
    for (size_t i = 0; i < titles_.size(); ++i) {
        const Title& t = titles_[i];
        VemoLnxMenuFont* font = ink_.get();
        if (int(i) == open_title_) {
            fill(canvas, highlight, t.rect);
            font = inverse_.get();
        }
        font->font().draw_string(t.text, &canvas, t.rect.left + title_padding, text_top,
                                 vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    }
}

void VemoLnxMenuBar::draw_menu(VemoCanvas& canvas) {
    if (open_title_ < 0) return;
    const size_t open = size_t(open_title_);
    // Menu coordinates are shifted by the menu's corner into the canvas, whose origin is the
    // menu's top-left.
    const VemoRect menu = menu_rect(open);
    const int32_t w = menu.right - menu.left, h = menu.bottom - menu.top;
    canvas.create(w, h, nullptr);
    fill(canvas, menu_frame, VemoRect{0, 0, w, h});
    // The body covers all but one column on each side and the bottom row, which stay the frame
    // colour.
    fill(canvas, menu_colour, VemoRect{1, 0, w - 1, h - 1});
    const std::vector<VemoLnxMenu::Item>& items = (*menus_)[titles_[open].menu].items;
    if (scrolls(open)) {
        // Each arrow a small triangle, in ink while the menu can scroll its way.
        for (const bool bottom : {false, true}) {
            VemoRect a = arrow_rect(open, bottom);
            // An arrow is dark only while items lie beyond it, grey at that end.
            const bool can = bottom ? last_shown(open) < int(items.size()) - 1 : first_ > 0;
            const uint32_t ink = can ? 0x101010 : 0xC8C8C8;
            const int32_t cx = (a.left + a.right) / 2 - menu.left, cy = (a.top + a.bottom) / 2 - menu.top;
            // Rows 9, 7, 5 and 3 wide, centred. The bottom arrow's widest row is on top, so it
            // points down; the top arrow points up.
            for (int32_t row = 0; row < 4; ++row) {
                const int32_t y = bottom ? cy - 2 + row : cy + 1 - row;
                fill(canvas, ink, VemoRect{cx - 4 + row, y, cx + 5 - row, y + 1});
            }
        }
    }
    const int last = last_shown(open);
    for (size_t i = size_t(first_); int(i) <= last; ++i) {
        VemoRect r = item_rect(open, i);
        r.left -= menu.left;
        r.right -= menu.left;
        r.top -= menu.top;
        r.bottom -= menu.top;
        const VemoLnxMenu::Item& item = items[i];
        if (item.separator) {
            // A one-pixel line across the middle, 6 px in from each side.
            const int32_t y = (r.top + r.bottom) / 2;
            fill(canvas, separator_colour, VemoRect{r.left + 6, y, r.right - 6, y + 1});
            continue;
        }
        VemoLnxMenuFont* font = item.enabled ? ink_.get() : greyed_.get();
        if (int(i) == highlighted_) {
            fill(canvas, highlight, r);
            font = inverse_.get();
        }
        const int32_t text_top = r.top + (item_height - VemoLnxMenuFont::height()) / 2 + 1;
        if (item.checked) {
            // A check mark of two strokes, two pixels thick, in the text's colour.
            const uint32_t ink = int(i) == highlighted_ ? 0xFFFFFF : (item.enabled ? 0x101010 : 0x9A9A9A);
            const int32_t x0 = r.left + 6, yb = text_top + VemoLnxMenuFont::baseline() - 1;
            for (int32_t d = 0; d < 2; ++d) {
                canvas.draw_line(colour(ink), x0, yb - 4 + d, x0 + 3, yb - 1 + d, vrx_BlendFunc_One,
                                 vrx_BlendFunc_Zero);
                canvas.draw_line(colour(ink), x0 + 3, yb - 1 + d, x0 + 10, yb - 8 + d, vrx_BlendFunc_One,
                                 vrx_BlendFunc_Zero);
            }
        }
        font->font().draw_string(item.text, &canvas, r.left + mark_room, text_top, vrx_BlendFunc_Src_Alpha,
                                 vrx_BlendFunc_Inv_Src_Alpha);
        if (item.shortcut != 0) {
            const std::string keys = shortcut_text(item.shortcut);
            // Right-aligned, ending right_room from the item's right edge.
            font->font().draw_string(keys, &canvas, r.right - right_room - font->font().get_text_length(keys),
                                     text_top, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
        }
    }
}
