/*
 * Exercises the palette panel by driving its widgets as a user would and checking the results in
 * three places: the palette model's snapshot, the sliders and text fields, and the calls recorded
 * on a fake front view. The controls driven are key clicks into fields, mouse clicks, slider
 * values, drag and drop, the clipboard and a render thread. Each test gets a fresh palette and a
 * panel built over it, with the fake view attached and the window exposed. Most tests clear the
 * view's call list before acting, so only the calls caused by that action are compared. Field text
 * maps to slider values by fixed factors that the cases below trace with numbers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMessageBox>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "ZarvoAppFixture.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "fakes/FakeFrontView.h"
#include "qt/ZarvoColorWell.h"
#include "qt/ZarvoFloatSlider.h"
#include "qt/ZarvoImageView.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoSlotImage.h"

namespace {

// The fixture builds its state in SetUp, so each test starts from the defaults of a new palette.
class ZarvoPalettePanelTest : public ZarvoAppFixture {
protected:
    void SetUp() override {
        ZarvoAppFixture::SetUp();
        // The palette must exist before the panel, because the panel is constructed over a
        // reference to it.
        palette = std::make_unique<ZarvoPalette>();
        panel = std::make_unique<ZarvoPalettePanel>(*palette);
        // Attaching the fake view lets view actions be recorded; one test detaches it again by
        // passing null.
        panel->setFrontView(&view);
        panel->show();
        // Waiting for exposure makes grabs, focus and mouse clicks land on a laid-out, visible
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void TearDown() override {
        // The panel is destroyed before the palette it was built over, the reverse of construction
        // order.
        panel.reset();
        palette.reset();
        ZarvoAppFixture::TearDown();
    }

    // Looks a child up by object name; a missing name is reported as a failure naming it, and null
    // is returned.
    template <typename T>
    T* find(const char* name) {
        T* w = panel->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    ZarvoFloatSlider* slider(const char* name) { return find<ZarvoFloatSlider>(name); }
    QLineEdit* field(const char* name) { return find<QLineEdit>(name); }
    // The index i must be 0 to 4: draw, connected draw, rotate, scroll, scale, in the order used
    // throughout the tests.
    QToolButton* tool(int i) {
        static const char* const names[5] = {"toolDrawButton", "toolConnectedDrawButton", "toolRotateButton",
                                             "toolScrollButton", "toolScaleButton"};
        return find<QToolButton>(names[i]);
    }
    // Types the text into the field as the user would: one textEdited per key.
    void type(const char* name, const QString& text) {
        QLineEdit* f = field(name);
        // Clearing first means the slider value comes from exactly the typed text, not text
        // appended to the old value.
        f->clear();
        QTest::keyClicks(f, text);
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Tab 0 holds the drawing tools' options and tab 1 the hand tools' options, as the tool tests
    // assert.
    int toolTab() { return find<QTabWidget>("toolInfoTabView")->currentIndex(); }
    // The square image of one colour, as the model keeps it.
    static ZarvoRGBAImage solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        ZarvoRGBAImage img;
        img.width = w;
        img.height = h;
        // Pixels are RGBA bytes in row order, four per pixel, so a 40 by 40 image holds 6400
        // bytes.
        for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
        return img;
    }

    // The fake view records each call by name in calls; it can also run onCall on each call and
    // keeps lastField.
    FakeFrontView view;
    std::unique_ptr<ZarvoPalette> palette;
    std::unique_ptr<ZarvoPalettePanel> panel;
};

// Every name below must resolve to a child widget, since other code finds the controls by these
// object names.
TEST_F(ZarvoPalettePanelTest, EveryOutletIsThereByName) {
    for (const char* name :
         {"brushTabView", "toolInfoTabView", "rotationSpeedSlider", "rotationSpeedTextField", "scrollSpeedSlider",
          "scrollSpeedTextField", "scaleSpeedSlider", "scaleSpeedTextField", "scaleStartTextField",
          "scaleEndTextField", "scalePingpongCheckbox", "manuallySetXTextField", "manuallySetYTextField",
          "manuallySetAngleTextField", "manuallySetZoomTextField", "fpsSlider", "fpsTextField", "clearColorWell",
          "startColorWell", "endColorWell", "colorCircularSlider", "colorSpeedSlider", "brushMatrix",
          "drawShadowCheckbox", "crossCheckbox", "bufferCheckbox", "toolDrawButton", "toolConnectedDrawButton",
          "toolRotateButton", "toolScrollButton", "toolScaleButton", "imageSlider", "imageView", "imageTextField",
          "stopRotationButton", "stopScrollButton", "stopScaleButton", "resetCameraButton", "clearButton"})
        EXPECT_NE(panel->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_TRUE(panel->windowFlags() & Qt::Tool);
    // The first brush tab must be named "standard"; the snapshot's standardTab flag tracks whether
    // it is current.
    EXPECT_EQ(find<QTabWidget>("brushTabView")->widget(0)->objectName(), "standard");
}

TEST_F(ZarvoPalettePanelTest, ANewDocumentTurnsSlowlyAndPaintsAnOpaqueVisibleColour) {
    // Slider float values are the integer position divided by 1000, so 0.1 is position 100.
    const double rotation = slider("rotationSpeedSlider")->floatValue();
    EXPECT_GT(rotation, 0.0);
    EXPECT_LT(rotation, 0.1);  // degrees a millisecond: under 100 degrees a second
    EXPECT_GT(slider("fpsSlider")->floatValue(), 0.0);
    const ZarvoPaletteSnapshot s = palette->snapshot();
    // Both gradient colours must start fully opaque, with channels as floats from 0 to 1.
    for (const VemoFARGBColor& c : {s.startColor, s.endColor}) {
        EXPECT_EQ(c.alpha, 1.0f);
        // Far from the white tile it is painted on.
        EXPECT_LT(c.red + c.green + c.blue, 2.0f);
    }
    EXPECT_EQ(s.brushIndex, 0);
    EXPECT_TRUE(s.standardTab);
}

// Clicking an already checked tool must not uncheck it, so exactly one tool stays chosen.
TEST_F(ZarvoPalettePanelTest, ToolButtonsActAsARadioGroupThatKeepsOneOn) {
    click(tool(0));
    EXPECT_TRUE(tool(0)->isChecked());
    EXPECT_EQ(palette->currentTool(), 0);
    click(tool(3));
    EXPECT_TRUE(tool(3)->isChecked());
    EXPECT_FALSE(tool(0)->isChecked());
    EXPECT_EQ(palette->currentTool(), 3);
    EXPECT_EQ(palette->snapshot().tool, 3);
    click(tool(3));  // already on: stays on, tool unchanged
    EXPECT_TRUE(tool(3)->isChecked());
    EXPECT_EQ(palette->currentTool(), 3);
}

TEST_F(ZarvoPalettePanelTest, HandToolsShowTabOneAndEveryToolResetsTheCursors) {
    const struct {
        int tool;
        int tab;
    } cases[] = {{2, 1}, {3, 1}, {4, 1}, {0, 0}, {1, 0}};
    for (const auto& c : cases) {
        view.calls.clear();
        click(tool(c.tool));
        EXPECT_EQ(toolTab(), c.tab) << c.tool;
        // Each tool click makes exactly one view call, even when the tab does not change.
        EXPECT_EQ(view.calls, std::vector<std::string>{"resetAllCursors"}) << c.tool;
    }
}

TEST_F(ZarvoPalettePanelTest, TypedRotationSetsTheExactSliderValueAndReachesTheView) {
    std::vector<double> seen;
    // The callback samples the slider at the moment of each view call, proving the slider is set
    // before the view is told.
    view.onCall = [&](const std::string&) { seen.push_back(slider("rotationSpeedSlider")->floatValue()); };
    // Three keystrokes give three textEdited signals, hence three view calls: "1" reads 0.015,
    // "15" reads 0.225 and "150" reads 2.25.
    type("rotationSpeedTextField", "150");
    // 150 % of 1.5 lies beyond the slider's range; the value stays exact all the same.
    EXPECT_DOUBLE_EQ(slider("rotationSpeedSlider")->floatValue(), 2.25);
    // The integer position clamps to the maximum while floatValue keeps the exact 2.25.
    EXPECT_EQ(slider("rotationSpeedSlider")->value(), slider("rotationSpeedSlider")->maximum());
    EXPECT_EQ(view.calls, (std::vector<std::string>(3, "updateRotationValues")));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_DOUBLE_EQ(seen.back(), 2.25);  // the view reads the new value when called
}

// Rotation text is a percentage of 1.5, so "50" gives 0.75; fps text is a percentage of 1, so "25"
// gives 0.25.
TEST_F(ZarvoPalettePanelTest, TypedFrameFactorAlsoResendsTheRotation) {
    type("rotationSpeedTextField", "50");
    view.calls.clear();
    type("fpsTextField", "25");
    EXPECT_DOUBLE_EQ(slider("fpsSlider")->floatValue(), 0.25);
    // The rotation stays 0.75 after the fps change, and each of the two fps keystrokes resends the
    // rotation to the view.
    EXPECT_DOUBLE_EQ(slider("rotationSpeedSlider")->floatValue(), 0.75);
    EXPECT_EQ(view.calls, (std::vector<std::string>(2, "updateRotationValues")));
}

TEST_F(ZarvoPalettePanelTest, FieldsMoveTheirSlidersAndSendTheirAction) {
    const struct {
        const char* field;
        const char* text;
        const char* slider;  // or null
        double value;
        const char* action;
    } cases[] = {
        {"scrollSpeedTextField", "12", "scrollSpeedSlider", 0.12, "updateScrollValues"},
        {"scaleSpeedTextField", "-4", "scaleSpeedSlider", -0.04, "updateScaleValues"},
        {"manuallySetXTextField", "50", nullptr, 0, "updateManuallySetValues"},
        {"manuallySetYTextField", "7", nullptr, 0, "updateManuallySetValues"},
        {"manuallySetAngleTextField", "9", nullptr, 0, "updateManuallySetValues"},
        {"manuallySetZoomTextField", "1", nullptr, 0, "updateManuallySetValues"},
    };
    for (const auto& c : cases) {
        view.calls.clear();
        // Resetting lastField makes each case prove its own field was reported, not one left from
        // an earlier case.
        view.lastField = nullptr;
        type(c.field, c.text);
        ASSERT_FALSE(view.calls.empty()) << c.field;
        EXPECT_EQ(view.calls.back(), c.action) << c.field;
        if (c.slider) EXPECT_DOUBLE_EQ(slider(c.slider)->floatValue(), c.value) << c.field;
        else EXPECT_EQ(view.lastField, field(c.field));
    }
}

// Typing into the zoom range fields resends the scale values, but must leave every speed slider
// where it was.
TEST_F(ZarvoPalettePanelTest, ZoomRangeFieldsMoveOnlyTheZoomSpeedSlider) {
    type("scaleSpeedTextField", "3");
    const double rotation = slider("rotationSpeedSlider")->floatValue();
    const double scroll = slider("scrollSpeedSlider")->floatValue();
    view.calls.clear();
    type("scaleStartTextField", "20");
    type("scaleEndTextField", "80");
    // The scale slider still reads 0.03, the "3" typed earlier divided by 100.
    EXPECT_DOUBLE_EQ(slider("scaleSpeedSlider")->floatValue(), 0.03);  // from the speed field's text
    EXPECT_DOUBLE_EQ(slider("rotationSpeedSlider")->floatValue(), rotation);
    EXPECT_DOUBLE_EQ(slider("scrollSpeedSlider")->floatValue(), scroll);
    // Four calls come from the two keystrokes in "20" and the two in "80".
    EXPECT_EQ(view.calls, (std::vector<std::string>(4, "updateScaleValues")));
}

TEST_F(ZarvoPalettePanelTest, TextThatIsNoNumberReadsZero) {
    // Text that is not a number reads as 0, so the slider drops to zero rather than keeping its
    // old value.
    type("scrollSpeedTextField", "fast");
    EXPECT_EQ(slider("scrollSpeedSlider")->floatValue(), 0.0);
}

TEST_F(ZarvoPalettePanelTest, NumbersReadTheSameInAGermanLocale) {
    const QLocale before;
    // A German default locale uses a comma for decimals, yet "1.5" still reads 1.5, giving 0.015
    // on the scroll slider.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    type("scrollSpeedTextField", "1.5");
    // The default locale is restored before asserting, so a failed expectation cannot leave later
    // tests in the German locale.
    QLocale::setDefault(before);
    EXPECT_DOUBLE_EQ(slider("scrollSpeedSlider")->floatValue(), 0.015);
}

TEST_F(ZarvoPalettePanelTest, WithNoViewTypingChangesOnlyThePalettesSliders) {
    // With the view detached, typing and button clicks still update the panel's own sliders and
    // reach no view at all.
    panel->setFrontView(nullptr);
    type("rotationSpeedTextField", "100");
    type("manuallySetXTextField", "10");
    click(find<QWidget>("stopScrollButton"));
    click(find<QWidget>("clearButton"));
    click(find<QWidget>("resetCameraButton"));
    // "100" is 100 percent of 1.5.
    EXPECT_DOUBLE_EQ(slider("rotationSpeedSlider")->floatValue(), 1.5);
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(ZarvoPalettePanelTest, SlidersShowTheirValueInTheirFields) {
    view.calls.clear();
    ZarvoFloatSlider* rotation = slider("rotationSpeedSlider");
    // Position 750 reads 0.75, which the field shows as 50 because 0.75 is 50 percent of 1.5.
    rotation->setValue(750);  // 0.75 degrees a millisecond, as a drag would leave it
    EXPECT_EQ(field("rotationSpeedTextField")->text(), "50");
    slider("fpsSlider")->setValue(0);  // the view raises 0 to 0.01
    EXPECT_EQ(field("fpsTextField")->text(), "1");
    // Position 125 reads 0.125, shown as 12.5; position -30 reads -0.03, shown as -3.
    slider("scrollSpeedSlider")->setValue(125);
    EXPECT_EQ(field("scrollSpeedTextField")->text(), "12.5");
    slider("scaleSpeedSlider")->setValue(-30);
    EXPECT_EQ(field("scaleSpeedTextField")->text(), "-3");
    // Setting a slider directly sends a single changed call per slider, unlike typing, which sends
    // one call per key.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"rotationSpeedChanged", "rotationSpeedChanged",
                                                    "scrollSpeedChanged", "scaleSpeedChanged"}));
}

TEST_F(ZarvoPalettePanelTest, ViewActionButtonsReachTheView) {
    const struct {
        const char* button;
        const char* action;
        const char* slider;
        const char* field;
    } cases[] = {
        {"stopRotationButton", "stopRotation", "rotationSpeedSlider", "rotationSpeedTextField"},
        {"stopScrollButton", "stopScroll", "scrollSpeedSlider", "scrollSpeedTextField"},
        {"stopScaleButton", "stopScale", "scaleSpeedSlider", "scaleSpeedTextField"},
        {"resetCameraButton", "resetAnimVectors", nullptr, nullptr},
        {"clearButton", "clearBackground", nullptr, nullptr},
    };
    // Scroll and scale start at zero, so they are typed non-zero first; otherwise the stop buttons
    // could not be seen to reset anything.
    type("scrollSpeedTextField", "5");
    type("scaleSpeedTextField", "5");
    for (const auto& c : cases) {
        view.calls.clear();
        click(find<QWidget>(c.button));
        EXPECT_EQ(view.calls, std::vector<std::string>{c.action});
        // Each stop button must zero its slider and write "0" into its field, as well as telling
        // the view.
        if (c.slider) {
            EXPECT_EQ(slider(c.slider)->floatValue(), 0.0) << c.button;
            EXPECT_EQ(field(c.field)->text(), "0") << c.button;
        }
    }
}

// Each control, changed as the user would, shows in the snapshot the render threads read.
TEST_F(ZarvoPalettePanelTest, EveryControlChangeShowsInTheSnapshot) {
    using Check = std::function<bool(const ZarvoPaletteSnapshot&)>;
    const struct {
        const char* what;
        std::function<void()> change;
        Check seen;
    } cases[] = {
        {"drawShadowCheckbox", [&] { click(find<QCheckBox>("drawShadowCheckbox")); },
         [](const ZarvoPaletteSnapshot& s) { return !s.drawShadow; }},
        {"crossCheckbox", [&] { click(find<QCheckBox>("crossCheckbox")); },
         [](const ZarvoPaletteSnapshot& s) { return !s.cross; }},
        {"bufferCheckbox", [&] { click(find<QCheckBox>("bufferCheckbox")); },
         [](const ZarvoPaletteSnapshot& s) { return s.buffer; }},
        {"scalePingpongCheckbox", [&] { click(find<QCheckBox>("scalePingpongCheckbox")); },
         [](const ZarvoPaletteSnapshot& s) { return s.scalePingpong; }},
        {"colorCircularSlider", [&] { click(find<QCheckBox>("colorCircularSlider")); },
         [](const ZarvoPaletteSnapshot& s) { return s.colorCircular; }},
        {"colorSpeedSlider", [&] { slider("colorSpeedSlider")->setValue(1500); },
         [](const ZarvoPaletteSnapshot& s) { return s.colorSpeed == 1.5f; }},
        {"toolScaleButton", [&] { click(tool(4)); }, [](const ZarvoPaletteSnapshot& s) { return s.tool == 4; }},
        {"brushMatrix", [&] { click(find<QToolButton>("brush13")); },
         [](const ZarvoPaletteSnapshot& s) { return s.brushIndex == 13; }},
        {"brushTabView", [&] { find<QTabWidget>("brushTabView")->setCurrentIndex(1); },
         [](const ZarvoPaletteSnapshot& s) { return !s.standardTab; }},
        {"imageSlider", [&] { find<QSlider>("imageSlider")->setValue(6); },
         [](const ZarvoPaletteSnapshot& s) { return s.imageSlot == 6; }},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_TRUE(c.seen(palette->snapshot())) << c.what;
    }
}

// Speed, checkbox and tool changes must leave rebuildCount alone; one brush click raises it by
// exactly one.
TEST_F(ZarvoPalettePanelTest, OnlyTheBrushChoiceAndItsColoursRebuildTheBrush) {
    const uint64_t before = palette->rebuildCount();
    type("rotationSpeedTextField", "20");
    slider("scrollSpeedSlider")->setValue(100);
    click(find<QCheckBox>("crossCheckbox"));
    click(tool(2));
    EXPECT_EQ(palette->rebuildCount(), before);
    click(find<QToolButton>("brush4"));
    EXPECT_EQ(palette->rebuildCount(), before + 1);
}

TEST_F(ZarvoPalettePanelTest, ColourWellsShareOneNonNativeDialogWithAlpha) {
    struct Well {
        const char* name;
        std::function<VemoFARGBColor(const ZarvoPaletteSnapshot&)> colour;
    } wells[] = {
        {"startColorWell", [](const ZarvoPaletteSnapshot& s) { return s.startColor; }},
        {"endColorWell", [](const ZarvoPaletteSnapshot& s) { return s.endColor; }},
        {"clearColorWell", [](const ZarvoPaletteSnapshot& s) { return s.clearColor; }},
    };
    // The first well's dialog is kept, so each later well can be checked to reuse the same
    // instance.
    QColorDialog* dialog = nullptr;
    for (const Well& w : wells) {
        auto* well = find<ZarvoColorWell>(w.name);
        click(well);
        QColorDialog* d = ZarvoColorWell::sharedDialog();
        if (!dialog) dialog = d;
        EXPECT_EQ(d, dialog);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->testOption(QColorDialog::ShowAlphaChannel));
        EXPECT_TRUE(d->testOption(QColorDialog::DontUseNativeDialog));
        // The dialog must open showing the clicked well's colour, compared as 32-bit ARGB.
        EXPECT_EQ(d->currentColor().rgba(), well->color().rgba());  // the dialog opens on the well's colour
        // Setting the colour in the dialog must update only the well that opened it and then the
        // matching snapshot colour.
        d->setCurrentColor(QColor(0, 255, 0, 128));
        EXPECT_EQ(well->color(), QColor(0, 255, 0, 128));
        const VemoFARGBColor c = w.colour(palette->snapshot());
        EXPECT_FLOAT_EQ(c.red, 0.0f) << w.name;
        EXPECT_FLOAT_EQ(c.green, 1.0f) << w.name;
        // Channel bytes become floats by dividing by 255, so alpha 128 becomes about 0.502.
        EXPECT_NEAR(c.alpha, 128 / 255.0f, 1e-6) << w.name;
    }
    // The shared dialog outlives this panel, so it is hidden here, not destroyed.
    dialog->hide();
}

TEST_F(ZarvoPalettePanelTest, BrushMatrixHas25ExclusiveButtonsOnADarkGround) {
    auto* matrix = find<QWidget>("brushMatrix");
    const auto buttons = matrix->findChildren<QToolButton*>();
    // Five rows of five brushes, all checkable and each with an icon, with exactly one chosen at
    // start.
    ASSERT_EQ(buttons.size(), 25);
    int checked = 0;
    for (QToolButton* b : buttons) {
        EXPECT_TRUE(b->isCheckable());
        EXPECT_FALSE(b->icon().isNull());
        checked += b->isChecked();
    }
    EXPECT_EQ(checked, 1);
    auto* b7 = find<QToolButton>("brush7");
    click(b7);
    click(b7);  // clicking the chosen brush keeps it chosen
    EXPECT_TRUE(b7->isChecked());
    EXPECT_FALSE(find<QToolButton>("brush0")->isChecked());
    EXPECT_EQ(palette->findCurrentBrush(), 7);
    // The icons are the model's brushes.
    palette->setBrush(3, solid(40, 40, 255, 0, 0, 255));
    panel->refreshBrushIcons();
    const QImage icon = find<QToolButton>("brush3")->icon().pixmap(40, 40).toImage();
    EXPECT_EQ(icon.pixelColor(20, 20), QColor(255, 0, 0));
    const QImage look = matrix->grab().toImage();
    // A pixel 3 in from the bottom-right corner lies on the matrix background, which must be
    // darker than lightness 64.
    const QColor corner = look.pixelColor(look.width() - 3, look.height() - 3);
    EXPECT_LT(corner.lightness(), 64);
}

TEST_F(ZarvoPalettePanelTest, SlotLabelAndSliderFollowTheSlot) {
    auto* imageSlider = find<QSlider>("imageSlider");
    auto* label = find<QLabel>("imageTextField");
    // The label counts slots from 1, so slider value 0 shows slot 1 of 20 and value 19 shows slot
    // 20.
    EXPECT_EQ(label->text(), "Image (1/20)");
    imageSlider->setValue(19);
    EXPECT_EQ(label->text(), "Image (20/20)");
    // QSlider clamps a value beyond its maximum, so 25 lands on 19.
    imageSlider->setValue(25);  // beyond the range: the last slot
    EXPECT_EQ(label->text(), "Image (20/20)");
}

TEST_F(ZarvoPalettePanelTest, AnImageDroppedOrPastedFillsTheCurrentSlot) {
    auto* imageView = find<ZarvoImageView>("imageView");
    std::vector<int> replaced;
    QObject::connect(panel.get(), &ZarvoPalettePanel::slotImageReplaced, [&](int s) { replaced.push_back(s); });
    find<QSlider>("imageSlider")->setValue(2);

    // A 2000 by 1000 image is stored at 512 by 256, keeping its 2:1 shape.
    QImage big(2000, 1000, QImage::Format_RGB32);
    big.fill(QColor(10, 200, 30));
    QMimeData dropped;
    dropped.setImageData(big);
    const QPoint at = imageView->rect().center();
    // The drag enter must be accepted first, or the view would not take the drop that follows.
    QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(imageView, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(imageView, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ZarvoRGBAImage slot = palette->slotImage(2);
    EXPECT_EQ(slot.width, 512);
    EXPECT_EQ(slot.height, 256);
    EXPECT_EQ(imageView->image().size(), QSize(512, 256));
    // A filled slot is marked dirty and announced through slotImageReplaced with its index.
    EXPECT_TRUE(palette->slotDirty(2));
    EXPECT_EQ(replaced, std::vector<int>{2});

    // Pasted with Ctrl+V into slot 4.
    find<QSlider>("imageSlider")->setValue(4);
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(QColor(255, 0, 0, 255));
    QApplication::clipboard()->setImage(small);
    imageView->setFocus();
    // Ctrl+V needs the view to have focus; the pasted 16 by 16 image keeps its size, and its first
    // pixel is opaque red in RGBA order.
    QTest::keyClick(imageView, Qt::Key_V, Qt::ControlModifier);
    slot = palette->slotImage(4);
    ASSERT_EQ(slot.width, 16);
    EXPECT_EQ(std::vector<uint8_t>(slot.pixels.begin(), slot.pixels.begin() + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(replaced, (std::vector<int>{2, 4}));
    // The other slot shows again when chosen.
    find<QSlider>("imageSlider")->setValue(2);
    EXPECT_EQ(imageView->image().size(), QSize(512, 256));
    find<QSlider>("imageSlider")->setValue(3);
    // Slot 3 was never filled, so choosing it shows a null image.
    EXPECT_TRUE(imageView->image().isNull());
}

TEST_F(ZarvoPalettePanelTest, AnImageFileDroppedFillsTheSlot) {
    const auto file = root() / "dab.png";
    QImage image(30, 20, QImage::Format_RGB888);
    image.fill(QColor(1, 2, 3));
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    QMimeData data;
    // The first URL names a missing file; it is skipped and the second, real file fills slot 0.
    data.setUrls({QUrl::fromLocalFile("/nonexistent/not-an-image.png"), QUrl::fromLocalFile(file.c_str())});
    ASSERT_TRUE(find<ZarvoImageView>("imageView")->takeMimeData(&data));
    const ZarvoRGBAImage slot = palette->slotImage(0);
    ASSERT_EQ(slot.width, 30);
    ASSERT_EQ(slot.height, 20);
    // RGB888 has no alpha channel, so the stored pixel gains alpha 255.
    EXPECT_EQ(std::vector<uint8_t>(slot.pixels.begin(), slot.pixels.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 255}));

    QMimeData junk;
    junk.setText("no picture");
    // Plain text with no image or URL is refused.
    EXPECT_FALSE(find<ZarvoImageView>("imageView")->takeMimeData(&junk));
}

// A file dropped on the slot that is no image Zarvo reads leaves the slot as it was and says why,
// naming the file.
TEST_F(ZarvoPalettePanelTest, ADropThatIsNoImageSaysWhyAndLeavesTheSlot) {
    auto* imageView = find<ZarvoImageView>("imageView");
    std::vector<QString> messages;
    QObject::connect(panel.get(), &ZarvoPalettePanel::messageShown, [&](const QString& t) { messages.push_back(t); });
    // A real file that exists but is not an image, used by both cases.
    const auto notes = root() / "notes.txt";
    { std::ofstream(notes) << "a shopping list"; }
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        const char* said;
    } cases[] = {{"a text file", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes.string()))}); },
                  "\"notes.txt\""},
                 {"a text file beside a missing one",
                  [&](QMimeData& d) {
                      // The missing file and the text file both fail; the message then gives the
                      // general reason instead of one name.
                      d.setUrls({QUrl::fromLocalFile(QString::fromStdString((root() / "gone.png").string())),
                                 QUrl::fromLocalFile(QString::fromStdString(notes.string()))});
                  },
                  "is not an image that Zarvo can read"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QMimeData dropped;
        c.fill(dropped);
        // As a drag brings it: it enters the view first.
        const QPoint at = imageView->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(imageView, &enter);
        QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(imageView, &drop);
        // A refused drop leaves slot 0 empty and clean, and emits exactly one message.
        EXPECT_FALSE(drop.isAccepted());
        EXPECT_TRUE(palette->slotImage(0).empty());
        EXPECT_FALSE(palette->slotDirty(0));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains(c.said)) << messages[0].toStdString();
        auto* box = panel->findChild<QMessageBox*>("zarvoMessage");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        // The box is deleted so the next case's lookup by name finds its own box, not this one.
        delete box;
    }
}

// The size rule of the connected-line tool, applied by the model, shows on the buttons.
TEST_F(ZarvoPalettePanelTest, ALargeBrushDisablesTheConnectedToolButKeepsAHandTool) {
    // Brush 5 is 129 pixels wide and disables the connected tool; brush 6, 128 by 128, keeps it
    // enabled.
    palette->setBrush(5, solid(129, 40, 255, 255, 255, 255));
    palette->setBrush(6, solid(128, 128, 255, 255, 255, 255));

    click(tool(1));
    click(find<QToolButton>("brush5"));
    // The connected tool was the chosen one, so it falls back to the draw tool and tab 0.
    EXPECT_FALSE(tool(1)->isEnabled());
    EXPECT_TRUE(tool(0)->isChecked());
    EXPECT_EQ(palette->currentTool(), 0);
    EXPECT_EQ(toolTab(), 0);

    click(find<QToolButton>("brush6"));
    EXPECT_TRUE(tool(1)->isEnabled());

    click(tool(3));
    click(find<QToolButton>("brush5"));
    EXPECT_FALSE(tool(1)->isEnabled());
    // A hand tool that was already chosen stays chosen when the connected tool is disabled.
    EXPECT_TRUE(tool(3)->isChecked());
    EXPECT_EQ(palette->currentTool(), 3);
    EXPECT_EQ(toolTab(), 1);
}

// A rebuild on a render thread only posts its effect on the buttons; the main thread shows it
// when it next handles events.
TEST_F(ZarvoPalettePanelTest, ARebuildOnARenderThreadPostsItsButtonChangesToTheMainThread) {
    // Brush 9 is too wide for the connected tool, but is only set in the model here; the panel has
    // not acted on it yet.
    palette->setBrush(9, solid(129, 40, 255, 255, 255, 255));
    click(tool(1));
    ASSERT_TRUE(tool(1)->isEnabled());
    ZarvoPaletteSnapshot s = palette->snapshot();
    // Publishing a snapshot with brushIndex 9 makes the rebuild switch to that brush on the render
    // thread.
    s.brushIndex = 9;
    view.calls.clear();
    // The rebuild for the new brush runs on another thread, under the render lock like a frame.
    std::thread render([&] {
        // The publish runs holding the render lock, as a frame would.
        ZarvoRenderLockGuard guard(renderLock());
        palette->publishSnapshot(s);
    });
    // Joining before the checks ensures the rebuild has finished, so an unchanged button shows the
    // change was only posted.
    render.join();
    EXPECT_TRUE(tool(1)->isEnabled());  // nothing touched the widgets from that thread
    EXPECT_EQ(palette->currentTool(), 0);
    // Handling the posted events applies the change on the main thread: the connected tool is
    // disabled, draw is chosen and the cursors are reset once.
    QApplication::processEvents();
    EXPECT_FALSE(tool(1)->isEnabled());
    EXPECT_TRUE(tool(0)->isChecked());
    EXPECT_EQ(toolTab(), 0);
    EXPECT_EQ(view.calls, std::vector<std::string>{"resetAllCursors"});
}

TEST_F(ZarvoPalettePanelTest, ClosingThePaletteOnlyHidesIt) {
    bool closed = false;
    QObject::connect(panel.get(), &ZarvoPalettePanel::closed, [&] { closed = true; });
    // close() emits closed and hides the panel; its children still exist afterwards, so the panel
    // can be shown again.
    panel->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_NE(panel->findChild<QWidget*>("brushMatrix"), nullptr);
}

}  // namespace
