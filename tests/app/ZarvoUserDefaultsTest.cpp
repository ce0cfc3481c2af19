#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QtGlobal>

#include <vector>

#include "Graphics/LibpngReference.h"
#include "ZarvoAppFixture.h"
#include "core/ZarvoPalette.h"
#include "fakes/FakeWorkspace.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoImageView.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoUserDefaults.h"

namespace {

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage solid(int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

// Captures the warnings Qt prints.
class WarningLog {
public:
    WarningLog() {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines().append(text);
        });
    }
    ~WarningLog() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler previous_;
};

class ZarvoUserDefaultsTest : public ZarvoAppFixture {
protected:
    void TearDown() override {
        app.reset();
        palette.reset();
        ZarvoAppFixture::TearDown();
    }
    void launch() {
        palette = std::make_unique<ZarvoPalette>();
        app = std::make_unique<ZarvoApp>(*palette, workspace);
        app->launch(ZarvoBrushLoadReport{});
    }
    QStringList storedKeys() { return QSettings("Brevlo", "Zarvo").allKeys(); }
    void dropInto(int slot, const QImage& image) {
        app->panel()->findChild<QSlider*>("imageSlider")->setValue(slot);
        QMimeData data;
        data.setImageData(image);
        ASSERT_TRUE(app->panel()->imageView()->takeMimeData(&data));
    }

    FakeWorkspace workspace;
    std::unique_ptr<ZarvoPalette> palette;
    std::unique_ptr<ZarvoApp> app;
};

TEST_F(ZarvoUserDefaultsTest, FirstLaunchHasTwentyEmptySlots) {
    launch();
    for (int i = 0; i < ZarvoPalette::slotCount; ++i) EXPECT_FALSE(palette->slotHasImage(i)) << i;
    EXPECT_TRUE(app->panel()->imageView()->image().isNull());
    EXPECT_TRUE(storedKeys().isEmpty());
}

TEST_F(ZarvoUserDefaultsTest, OnlyImage3FillsSlot3AndTheViewShowsItWhenChosen) {
    QSettings("Brevlo", "Zarvo").setValue("Image_3", pngOf(solid(8, 6, QColor(9, 8, 7))));
    launch();
    EXPECT_TRUE(palette->slotHasImage(3));
    EXPECT_FALSE(palette->slotHasImage(0));
    EXPECT_FALSE(palette->slotDirty(3));
    EXPECT_TRUE(app->panel()->imageView()->image().isNull());
    app->panel()->findChild<QSlider*>("imageSlider")->setValue(3);
    EXPECT_EQ(app->panel()->imageView()->image().size(), QSize(8, 6));
    EXPECT_EQ(app->panel()->imageView()->image().pixelColor(0, 0), QColor(9, 8, 7));
}

TEST_F(ZarvoUserDefaultsTest, Slot0IsShownAtLaunch) {
    QSettings("Brevlo", "Zarvo").setValue("Image_0", pngOf(solid(5, 5, QColor(200, 0, 0))));
    launch();
    EXPECT_EQ(app->panel()->imageView()->image().size(), QSize(5, 5));
}

TEST_F(ZarvoUserDefaultsTest, CorruptImage5LeavesTheSlotEmptyKeepsItsKeyAndWarns) {
    const QByteArray corrupt("\x89PNG\r\n\x1a\nthis is no picture", 26);
    {
        QSettings s("Brevlo", "Zarvo");
        s.setValue("Image_5", corrupt);
        s.setValue("Image_6", pngOf(solid(4, 4, Qt::blue)));
    }
    {
        WarningLog log;
        launch();
        EXPECT_TRUE(log.lines().filter("Image_5").size() == 1) << log.lines().join("\n").toStdString();
    }
    EXPECT_FALSE(palette->slotHasImage(5));
    EXPECT_TRUE(palette->slotHasImage(6));
    EXPECT_TRUE(app->panel()->isVisible());  // Zarvo runs
    app->applicationWillTerminate();
    EXPECT_EQ(QSettings("Brevlo", "Zarvo").value("Image_5").toByteArray(), corrupt);
}

TEST_F(ZarvoUserDefaultsTest, ReplacingSlot7WritesOnlyImage7AtOnceAndAtQuit) {
    launch();
    dropInto(7, solid(20, 10, QColor(40, 50, 60, 255)));
    EXPECT_EQ(storedKeys(), QStringList{"Image_7"});  // at once

    QSettings("Brevlo", "Zarvo").remove("Image_7");
    ASSERT_TRUE(storedKeys().isEmpty());
    EXPECT_TRUE(app->applicationWillTerminate());
    EXPECT_EQ(storedKeys(), QStringList{"Image_7"});  // and at quit

    const QByteArray stored = QSettings("Brevlo", "Zarvo").value("Image_7").toByteArray();
    const RefImage decoded = libpng_decode(std::vector<uint8_t>(stored.begin(), stored.end()));
    const ZarvoRGBAImage slot = palette->slotImage(7);
    EXPECT_EQ(int(decoded.width), slot.width);
    EXPECT_EQ(int(decoded.height), slot.height);
    EXPECT_EQ(decoded.rgba, slot.pixels);
    EXPECT_EQ(std::vector<uint8_t>(slot.pixels.begin(), slot.pixels.begin() + 4),
              (std::vector<uint8_t>{40, 50, 60, 255}));
}

TEST_F(ZarvoUserDefaultsTest, ASlotStoredAtQuitComesBackAtTheNextLaunch) {
    launch();
    dropInto(11, solid(3, 2, QColor(1, 2, 3, 4)));
    app->quit();
    const ZarvoRGBAImage before = palette->slotImage(11);
    app.reset();
    palette.reset();
    launch();
    const ZarvoRGBAImage after = palette->slotImage(11);
    EXPECT_EQ(after.width, 3);
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_FALSE(palette->slotDirty(11));
}

TEST_F(ZarvoUserDefaultsTest, ASlotEmptiedWithDeleteStaysEmptyAtTheNextLaunch) {
    launch();
    dropInto(4, solid(3, 2, QColor(9, 8, 7, 255)));
    dropInto(5, solid(3, 2, QColor(1, 2, 3, 255)));
    app->quit();
    app.reset();
    palette.reset();
    launch();
    ASSERT_TRUE(palette->slotHasImage(4));
    app->panel()->findChild<QSlider*>("imageSlider")->setValue(4);
    QTest::keyClick(app->panel()->imageView(), Qt::Key_Delete);
    EXPECT_FALSE(palette->slotHasImage(4));
    EXPECT_TRUE(app->panel()->imageView()->image().isNull());
    EXPECT_EQ(storedKeys(), QStringList{"Image_5"});  // at once

    // And at quit, whatever the settings hold by then.
    QSettings("Brevlo", "Zarvo").setValue("Image_4", pngOf(solid(2, 2, Qt::red)));
    app->quit();
    app.reset();
    palette.reset();
    EXPECT_EQ(storedKeys(), QStringList{"Image_5"});
    launch();
    EXPECT_FALSE(palette->slotHasImage(4));
    EXPECT_TRUE(palette->slotHasImage(5));
}

TEST_F(ZarvoUserDefaultsTest, LargeStoredImagesAreScaledToTheTile) {
    QSettings("Brevlo", "Zarvo").setValue("Image_1", pngOf(solid(2000, 1000, Qt::green)));
    launch();
    const ZarvoRGBAImage slot = palette->slotImage(1);
    EXPECT_EQ(slot.width, 512);
    EXPECT_EQ(slot.height, 256);
}

}  // namespace
