// The palette's actions on the front view and the view's timers that show its state in the
// palette, with a real palette and real views.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <clocale>
#include <cmath>

#include "ZarvoDocumentFixture.h"
#include "qt/ZarvoNumberText.h"

namespace {

class ZarvoViewActionsTest : public ZarvoDocumentFixture {
protected:
    QLineEdit* field(const char* name) { return control<QLineEdit>(name); }
    ZarvoFloatSlider* slider(const char* name) { return control<ZarvoFloatSlider>(name); }
    void type(const char* name, const QString& text) {
        QLineEdit* f = field(name);
        f->clear();
        QTest::keyClicks(f, text);
    }
    // Sets the camera under the lock.
    static void setCamera(ZarvoOpenGLView& v, const std::function<void(ZarvoViewMotion&)>& change) {
        ZarvoRenderLockGuard guard(renderLock());
        change(v.frame()->motion);
    }
};

TEST_F(ZarvoViewActionsTest, SpeedSlidersSetTheViewAndShowTheirFields) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    w->setModified(false);
    // Frame factor at 0: the view runs at 0.01 and the field shows 1.
    slider("fpsSlider")->setValue(0);
    EXPECT_EQ(v->renderThread()->fpsFactor(), 0.01);
    EXPECT_EQ(field("fpsTextField")->text(), "1");
    EXPECT_TRUE(w->isModified());
    // Rotation at 0.75 degrees per millisecond: 50 percent, 750 degrees a second.
    slider("fpsSlider")->setValue(1000);
    slider("rotationSpeedSlider")->setValue(750);
    EXPECT_EQ(field("rotationSpeedTextField")->text(), "50");
    EXPECT_EQ(motionOf(*v).rotationSpeed, 0.75f * 0.017453294f);
    EXPECT_TRUE(w->infoLine()->text().contains("Degrees Per Sec.: 750")) << w->infoLine()->text().toStdString();
    slider("scrollSpeedSlider")->setValue(-250);
    EXPECT_EQ(field("scrollSpeedTextField")->text(), "-25");
    EXPECT_EQ(motionOf(*v).scrollSpeed, -0.25f);
    slider("scaleSpeedSlider")->setValue(125);
    EXPECT_EQ(field("scaleSpeedTextField")->text(), "12.5");
    EXPECT_EQ(motionOf(*v).scaleSpeed, 0.125f);
}

TEST_F(ZarvoViewActionsTest, TypedSpeedsBeyondWhatTheViewRunsWithAreHeldAndTheCameraStaysFinite) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    const struct {
        const char* text;
        float rotation, scroll;  // what the view runs with
    } cases[] = {
        {"1e37", ZarvoViewMotion::maxRotationSpeed, ZarvoViewMotion::maxScrollSpeed},
        {"-3e300", -ZarvoViewMotion::maxRotationSpeed, -ZarvoViewMotion::maxScrollSpeed},
        {"150", float(2.25f * 0.017453294f), 1.5f},  // beyond the sliders, taken as typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        type("rotationSpeedTextField", c.text);
        type("scrollSpeedTextField", c.text);
        ZarvoViewMotion m = motionOf(*v);
        EXPECT_EQ(m.rotationSpeed, c.rotation);
        EXPECT_EQ(m.scrollSpeed, c.scroll);
        const float slowest = ZarvoViewMotion::frameStep(0.025, 0.0);
        for (int frame = 0; frame < 1000; ++frame) {
            m.applyRotation(slowest);
            m.applyScrolling(slowest);
        }
        EXPECT_TRUE(std::isfinite(m.camera.x) && std::isfinite(m.camera.y) && std::isfinite(m.camera.anglez));
    }
}

TEST_F(ZarvoViewActionsTest, EachStopZeroesItsSliderFieldAndSpeedAndMarksTheDocument) {
    const struct {
        const char* button;
        const char* slider;
        const char* field;
        float ZarvoViewMotion::*speed;
    } cases[] = {
        {"stopRotationButton", "rotationSpeedSlider", "rotationSpeedTextField", &ZarvoViewMotion::rotationSpeed},
        {"stopScrollButton", "scrollSpeedSlider", "scrollSpeedTextField", &ZarvoViewMotion::scrollSpeed},
        {"stopScaleButton", "scaleSpeedSlider", "scaleSpeedTextField", &ZarvoViewMotion::scaleSpeed},
    };
    ZarvoDocumentWindow* w = still(documents->newDocument());
    ASSERT_NE(w, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        slider(c.slider)->setValue(100);
        ASSERT_NE(motionOf(*w->view()).*(c.speed), 0.0f);
        w->setModified(false);
        QTest::mouseClick(control<QPushButton>(c.button), Qt::LeftButton);
        EXPECT_EQ(slider(c.slider)->floatValue(), 0.0);
        EXPECT_EQ(slider(c.slider)->value(), 0);
        EXPECT_EQ(field(c.field)->text(), "0");
        EXPECT_EQ(motionOf(*w->view()).*(c.speed), 0.0f);
        EXPECT_TRUE(w->isModified());
    }
}

TEST_F(ZarvoViewActionsTest, TypedCameraValuesAndTheirEdgeCases) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    constexpr float pi = 3.14159265f;
    const struct {
        const char* field;
        const char* text;
        bool taken;
        float ZarvoCamera::*member;
        float expected;
    } cases[] = {
        {"manuallySetXTextField", "50", true, &ZarvoCamera::x, 2816.0f},  // 256, then realigned
        {"manuallySetYTextField", "25", true, &ZarvoCamera::y, 2688.0f},
        {"manuallySetXTextField", "abc", true, &ZarvoCamera::x, 2560.0f},  // reads 0
        {"manuallySetAngleTextField", "90", true, &ZarvoCamera::anglez, -90.0f * 0.017453294f},
        {"manuallySetZoomTextField", "150", true, &ZarvoCamera::z, 288.0f},
        {"manuallySetZoomTextField", "-10", true, &ZarvoCamera::z, -2200.0f},
        {"manuallySetZoomTextField", "50", true, &ZarvoCamera::z, -956.0f},
        {"manuallySetXTextField", "1e40", false, &ZarvoCamera::x, 0},
        {"manuallySetYTextField", "-1e40", false, &ZarvoCamera::y, 0},
        {"manuallySetAngleTextField", "1e40", false, &ZarvoCamera::anglez, 0},
        {"manuallySetZoomTextField", "1e40", false, &ZarvoCamera::z, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        const QString text = c.text;
        // Typed key by key: every key before the last sends its own value ("1e4" is taken).
        type(c.field, text.chopped(1));
        const ZarvoCamera before = motionOf(*v).camera;
        w->setModified(false);
        QTest::keyClicks(field(c.field), text.right(1));
        const ZarvoCamera after = motionOf(*v).camera;
        if (c.taken) {
            EXPECT_FLOAT_EQ(after.*(c.member), c.expected);
            EXPECT_TRUE(w->isModified());
        } else {
            EXPECT_EQ(after.x, before.x);
            EXPECT_EQ(after.y, before.y);
            EXPECT_EQ(after.z, before.z);
            EXPECT_EQ(after.anglez, before.anglez);
            EXPECT_FALSE(w->isModified());
        }
    }
    EXPECT_NEAR(-90.0f * 0.017453294f, -pi / 2, 1e-6);
}

TEST_F(ZarvoViewActionsTest, ResetBringsTheCameraBackBetweenTheMiddleTiles) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    setCamera(*w->view(), [](ZarvoViewMotion& m) { m.camera = ZarvoCamera{3000.0f, 2700.0f, -500.0f, 0.1f, 0.2f, 1.5f}; });
    w->setModified(false);
    QTest::mouseClick(control<QPushButton>("resetCameraButton"), Qt::LeftButton);
    const ZarvoCamera c = motionOf(*w->view()).camera;
    EXPECT_EQ(c.x, 2560.0f);
    EXPECT_EQ(c.y, 2560.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(c.anglex, 0.0f);
    EXPECT_EQ(c.angley, 0.0f);
    EXPECT_EQ(c.anglez, 0.0f);
    EXPECT_TRUE(w->isModified());
}

TEST_F(ZarvoViewActionsTest, ThePingPongBoxSetsTheFlagAndMarksTheDocument) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    QCheckBox* box = control<QCheckBox>("scalePingpongCheckbox");
    for (int i = 0; i < 2; ++i) {
        w->setModified(false);
        const bool was = motionOf(*w->view()).scalePingpong;
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(box->isChecked(), !was);
        EXPECT_EQ(motionOf(*w->view()).scalePingpong, !was);
        EXPECT_EQ(palette->snapshot().scalePingpong, !was);
        EXPECT_TRUE(w->isModified());
    }
}

TEST_F(ZarvoViewActionsTest, TheCameraFieldsShowPositionAngleAndZoom) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    v->isKeyWindow = [] { return true; };
    const struct {
        int tool;
        ZarvoCamera camera;
        bool mouseDown;
        float handRotate, tempHandScale;
        const char *x, *y, *angle, *zoom;
    } cases[] = {
        {0, {2600.0f, 2560.0f, -2200.0f, 0, 0, 0.5f}, false, 0, 0, "7.81", "0", "-28.65", "0"},
        {0, {2560.0f, 2816.0f, 288.0f, 0, 0, -7.0f}, false, 0, 0, "0", "50", "41.07", "100"},
        {zarvoToolScale, {2560.0f, 2560.0f, 0.0f, 0, 0, 0}, false, 0, 3.0f, "0", "0", "0", "100"},
        {0, {2560.0f, 2560.0f, 0.0f, 0, 0, 0}, false, 0, 3.0f, "0", "0", "0", "88.42"},
        {zarvoToolRotate, {2560.0f, 2560.0f, 0.0f, 0, 0, 0.5f}, true, 0.5f, 0, "0", "0", "0", "88.42"},
        {zarvoToolRotate, {2560.0f, 2560.0f, 0.0f, 0, 0, 0.5f}, false, 0.5f, 0, "0", "0", "-28.65", "88.42"},
    };
    for (const auto& c : cases) {
        ZarvoPaletteSnapshot s = palette->snapshot();
        s.tool = c.tool;
        palette->publishSnapshot(s);
        setCamera(*v, [&](ZarvoViewMotion& m) {
            m.camera = c.camera;
            m.mouseIsDown = c.mouseDown;
            m.handRotate = c.handRotate;
            m.tempHandScale = c.tempHandScale;
        });
        w->setModified(false);
        v->updateUITimer();
        EXPECT_EQ(field("manuallySetXTextField")->text(), c.x);
        EXPECT_EQ(field("manuallySetYTextField")->text(), c.y);
        EXPECT_EQ(field("manuallySetAngleTextField")->text(), c.angle);
        EXPECT_EQ(field("manuallySetZoomTextField")->text(), c.zoom);
        EXPECT_FALSE(w->isModified());
    }
    setCamera(*v, [](ZarvoViewMotion& m) { m.mouseIsDown = false; });
    // A document in the background leaves the fields alone.
    v->setFront(false);
    setCamera(*v, [](ZarvoViewMotion& m) { m.camera.x = 2600.0f; });
    field("manuallySetXTextField")->setText("typing");
    v->updateUITimer();
    EXPECT_EQ(field("manuallySetXTextField")->text(), "typing");
}

TEST_F(ZarvoViewActionsTest, TheCameraFieldsFollowTheFrontDocumentWhileThePaletteIsActive) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    // The palette is the active window, as after a click on one of its controls.
    v->isKeyWindow = [] { return false; };
    ASSERT_EQ(documents->frontView(), v);
    setCamera(*v, [](ZarvoViewMotion& m) { m.camera = {2600.0f, 2560.0f, -2200.0f, 0, 0, 0.5f}; });
    v->updateUITimer();
    EXPECT_EQ(field("manuallySetXTextField")->text(), "7.81");
    EXPECT_EQ(field("manuallySetAngleTextField")->text(), "-28.65");
    // A field the user is typing in keeps the typing; the others go on following.
    app->showPalette();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->panel()));
    field("manuallySetYTextField")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field("manuallySetYTextField")->hasFocus(); }));
    field("manuallySetYTextField")->setText("12");
    setCamera(*v, [](ZarvoViewMotion& m) { m.camera = {2560.0f, 2816.0f, 288.0f, 0, 0, -7.0f}; });
    v->updateUITimer();
    EXPECT_EQ(field("manuallySetYTextField")->text(), "12");
    EXPECT_EQ(field("manuallySetXTextField")->text(), "0");
    EXPECT_EQ(field("manuallySetZoomTextField")->text(), "100");
}

TEST_F(ZarvoViewActionsTest, PushesComeEverySecondTickWhileActiveAndNeverMarkTheDocument) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    bool active = false;
    v->isKeyWindow = [&] { return active; };
    setCamera(*v, [](ZarvoViewMotion& m) {
        m.scrollSpeed = 0.3f;
        m.scaleSpeed = 0.05f;
        m.scaleStart = 0.1f;
        m.scaleEnd = 0.9f;
        m.rotationSpeed = 0.75f * 0.017453294f;
        m.scalePingpong = !m.scalePingpong;
    });
    const bool pingpong = motionOf(*v).scalePingpong;
    w->setModified(false);
    // Never active: never pushed.
    for (int i = 0; i < 6; ++i) v->mainThreadTimer();
    EXPECT_EQ(field("scrollSpeedTextField")->text(), "0");
    // Active: every second tick, and the user's edits between are overwritten only then.
    active = true;
    int pushes = 0;
    for (int i = 0; i < 10; ++i) {
        field("scrollSpeedTextField")->setText("x");
        v->mainThreadTimer();
        if (field("scrollSpeedTextField")->text() == "30") ++pushes;
    }
    EXPECT_EQ(pushes, 5);
    EXPECT_EQ(slider("scrollSpeedSlider")->floatValue(), double(0.3f));
    EXPECT_EQ(field("scaleSpeedTextField")->text(), "5");
    EXPECT_EQ(field("scaleStartTextField")->text(), "10");
    EXPECT_EQ(field("scaleEndTextField")->text(), "90");
    EXPECT_EQ(field("rotationSpeedTextField")->text(), "50");
    EXPECT_NEAR(slider("rotationSpeedSlider")->floatValue(), 0.75, 1e-6);
    EXPECT_EQ(control<QCheckBox>("scalePingpongCheckbox")->isChecked(), pingpong);
    EXPECT_FALSE(w->isModified());
    EXPECT_EQ(motionOf(*v).scrollSpeed, 0.3f);  // nothing came back
}

TEST_F(ZarvoViewActionsTest, AfterSwitchingDocumentsThePaletteShowsTheNewFrontOneWithinTwoTicks) {
    ZarvoDocumentWindow* a = stillDocument();
    ZarvoDocumentWindow* b = stillDocument();
    ASSERT_TRUE(a && b);
    setCamera(*a->view(), [](ZarvoViewMotion& m) { m.scrollSpeed = 0.1f; });
    setCamera(*b->view(), [](ZarvoViewMotion& m) { m.scrollSpeed = -0.2f; });
    a->view()->renderThread()->setFpsFactor(1.5);
    b->view()->renderThread()->setFpsFactor(0.5);
    for (ZarvoDocumentWindow* w : {a, b}) w->setModified(false);
    // The views' own timers run too; the windows take turns at being active, as on a desktop.
    for (ZarvoDocumentWindow* front : {a, b, a, b}) {
        ZarvoDocumentWindow* back = front == a ? b : a;
        front->view()->isKeyWindow = [] { return true; };
        back->view()->isKeyWindow = [] { return false; };
        documents->setFront(front);
        for (int tick = 0; tick < 2; ++tick) {
            front->view()->mainThreadTimer();
            back->view()->mainThreadTimer();
        }
        EXPECT_EQ(field("scrollSpeedTextField")->text(), front == a ? "10" : "-20");
        EXPECT_EQ(field("fpsTextField")->text(), front == a ? "150" : "50");
    }
    EXPECT_FALSE(a->isModified());
    EXPECT_FALSE(b->isModified());
}

TEST_F(ZarvoViewActionsTest, RealActivationDrivesThePushes) {
    ZarvoDocumentWindow* a = stillDocument();
    ZarvoDocumentWindow* b = stillDocument();
    ASSERT_TRUE(a && b);
    setCamera(*a->view(), [](ZarvoViewMotion& m) { m.scrollSpeed = 0.1f; });
    setCamera(*b->view(), [](ZarvoViewMotion& m) { m.scrollSpeed = -0.2f; });
    for (ZarvoDocumentWindow* w : {a, b, a}) {
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        // The views' 0.02 s timers do the rest. Other test programs share the display and can
        // take the focus for a moment: the window asks for it again until its values show.
        const QString wanted = w == a ? "10" : "-20";
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (!w->isActiveWindow()) w->activateWindow();
                return w->isActiveWindow() && field("scrollSpeedTextField")->text() == wanted;
            },
            5000));
    }
}

// Close stays on, to say why the window stays open.
TEST_F(ZarvoViewActionsTest, WhileRecordingEveryDocumentCommandButCloseIsOff) {
    ZarvoDocumentWindow* w = stillDocument();
    ASSERT_NE(w, nullptr);
    paintAt(*w->view(), QPoint(256, 256));
    QSignalSpy spy(w->view(), &ZarvoOpenGLView::recordModeChanged);
    w->view()->setRecordMode(true);
    EXPECT_TRUE(w->view()->isRecording());
    for (QAction* a : {app->newAction(), app->openAction(), app->saveAction(), app->saveAsAction(),
                       app->revertAction(), app->undoAction(), app->clearAction()})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(app->closeAction()->isEnabled());
    EXPECT_TRUE(app->quitAction()->isEnabled());
    w->view()->setRecordMode(false);
    EXPECT_TRUE(app->undoAction()->isEnabled());
    EXPECT_EQ(spy.count(), 2);
}

TEST(ZarvoFloatToStringRound, RoundsTheDecimalTextInEveryLocale) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{1.005, "1.01"}, {-0.125, "-0.13"}, {2.675, "2.68"}, {0.125, "0.13"}, {12.5, "12.5"}, {3.0, "3"}};
    const QLocale before;
    const char* had = std::setlocale(LC_ALL, nullptr);
    const std::string saved = had ? had : "C";
    for (const bool german : {false, true}) {
        if (german) {
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            std::setlocale(LC_ALL, "de_DE.UTF-8");  // where the system has it
        }
        for (const auto& c : cases) EXPECT_EQ(zarvoFloatToStringRound(c.value), c.text) << c.value << german;
    }
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(before);
}

}  // namespace
