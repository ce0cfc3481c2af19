#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ZarvoAppFixture.h"
#include "ZarvoDocumentFixture.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "app/core/ZarvoMovieProbe.h"
#include "fakes/FullDisk.h"
#include "core/ZarvoMovieCompress.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderThread.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewMotion.h"
#include "core/ZarvoViewScene.h"
#include "fakes/FakeWorkspace.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoDocumentController.h"
#include "qt/ZarvoDocumentWindow.h"
#include "qt/ZarvoFloatSlider.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoViewExport.h"

namespace fs = std::filesystem;
namespace probe = zarvo_movie_probe;

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The PNG decoded by libpng, as 8-bit RGBA.
Image decodePng(const fs::path& path) {
    Image out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgba = std::move(pixels);
    return out;
}

std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> canvasBytes(VemoCanvas& c) {
    c.lock(1);
    std::vector<uint8_t> out(size_t(c.width) * size_t(c.height) * 4);
    std::memcpy(out.data(), c.pixels, out.size());
    c.unlock();
    return out;
}

// The frame rendered and read straight from OpenGL in one job (bottom row first).
std::vector<uint8_t> renderAndRead(ZarvoOpenGLView& view) {
    std::vector<uint8_t> pixels;
    const bool ran = view.renderThread()->run([&] {
        view.render();
        QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
        pixels.resize(size_t(view.viewWidth()) * size_t(view.viewHeight()) * 4);
        f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        f->glReadPixels(0, 0, view.viewWidth(), view.viewHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    EXPECT_TRUE(ran);
    return pixels;
}

// The tile painted as 4 x 4 blocks, red growing with the column and green with the row, alpha
// 0x80, so that an opaque export shows it was made opaque.
void paintBlocks(ZarvoOpenGLView& view) {
    ZarvoRenderLockGuard guard(renderLock());
    VemoCanvas* c = view.scene()->canvas();
    c->lock(3);
    auto* p = reinterpret_cast<uint8_t*>(c->pixels);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            uint8_t* q = p + (size_t(y) * 512 + size_t(x)) * 4;
            q[0] = uint8_t(40 + 60 * (x / 128));
            q[1] = uint8_t(40 + 60 * (y / 128));
            q[2] = uint8_t(x ^ y);
            q[3] = 0x80;
        }
    c->unlock();
}

class ZarvoViewExportTest : public ZarvoAppFixture {
protected:
    void SetUp() override {
        ZarvoAppFixture::SetUp();
        palette = std::make_unique<ZarvoPalette>();
        app = std::make_unique<ZarvoApp>(*palette, workspace);
        panel = app->panel();
        control<QCheckBox>("crossCheckbox")->setChecked(false);
        control<QCheckBox>("bufferCheckbox")->setChecked(false);
        palette->publishSnapshot(panel->controlSnapshot());
        documents = std::make_unique<ZarvoDocumentController>(*app, *panel);
    }
    void TearDown() override {
        documents.reset();
        app.reset();
        palette.reset();
        ZarvoAppFixture::TearDown();
    }

    template <class T>
    T* control(const char* name) {
        T* c = panel->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // A document whose loop is paused: frames come only when the test asks for them. With
    // `turning`, the camera turns, scrolls and zooms as it goes.
    ZarvoDocumentWindow* document(bool turning) {
        if (!turning)
            for (const char* stop : {"stopRotationButton", "stopScrollButton", "stopScaleButton"})
                control<QPushButton>(stop)->click();
        ZarvoDocumentWindow* w = documents->newDocument();
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        w->view()->renderThread()->setLoopPaused(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(w->view()->renderThread()->runFrames(1));
        return w;
    }

    // Sets the movie dialog's fields.
    static void movieSettings(ZarvoViewExport& e, const QString& seconds, int fps) {
        e.durationField()->setText(seconds);
        (fps == 40 ? e.fps40Button() : e.fps20Button())->setChecked(true);
    }

    // Starts recording into `path` with the timer stopped: the test ticks.
    static void startRecording(ZarvoViewExport& e, const fs::path& path) {
        e.enterRecordMode(QString::fromStdString(path.string()));
        e.recordTimer()->stop();
    }
    // The names in the test's folder, its preferences folder aside, sorted: the movies written
    // there and nothing beside them.
    std::vector<std::string> movieFolderNames() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(root()))
            if (entry.path() != config()) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    FakeWorkspace workspace;
    std::unique_ptr<ZarvoPalette> palette;
    std::unique_ptr<ZarvoApp> app;
    ZarvoPalettePanel* panel = nullptr;
    std::unique_ptr<ZarvoDocumentController> documents;
};

}  // namespace

TEST_F(ZarvoViewExportTest, ReadBackIsTheRenderedFrameTopRowFirstInEitherLayout) {
    ZarvoDocumentWindow* w = document(false);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    paintBlocks(*v);
    // Off the tile's middle and turned: no symmetry left in the picture.
    {
        ZarvoRenderLockGuard guard(renderLock());
        v->frame()->motion.camera.x += 97;
        v->frame()->motion.camera.y += 41;
        v->frame()->motion.camera.anglez = 0.3f;
        v->frame()->motion.camera.z = -300;
    }
    // A window wider than high: the view is a square of the height.
    w->resize(w->width() + 100, w->height() - 60);
    QTRY_COMPARE(v->viewWidth(), 452);
    const int side = v->viewWidth();

    std::unique_ptr<VemoCanvas> opaque = w->exporter()->glToCanvas(false);
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->width, side);
    EXPECT_EQ(opaque->height, side);
    const std::vector<uint8_t> raw = renderAndRead(*v);
    ASSERT_EQ(raw.size(), size_t(side) * size_t(side) * 4);
    const std::vector<uint8_t> shown = canvasBytes(*opaque);
    size_t differing = 0, notOpaque = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint8_t* a = shown.data() + (size_t(y) * size_t(side) + size_t(x)) * 4;
            const uint8_t* b = raw.data() + (size_t(side - 1 - y) * size_t(side) + size_t(x)) * 4;
            if (std::memcmp(a, b, 3) != 0) ++differing;
            if (a[3] != 0xFF) ++notOpaque;
        }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(notOpaque, 0u);
    // Not upside down: the top row differs from the bottom row.
    EXPECT_NE(std::memcmp(shown.data(), shown.data() + size_t(side - 1) * size_t(side) * 4, size_t(side) * 4), 0);

    std::unique_ptr<VemoCanvas> movie = w->exporter()->glToCanvas(true);
    ASSERT_NE(movie, nullptr);
    const std::vector<uint8_t> argb = canvasBytes(*movie);
    ASSERT_EQ(argb.size(), shown.size());
    size_t wrong = 0;
    for (size_t i = 0; i < argb.size(); i += 4)
        if (argb[i] != 0xFF || argb[i + 1] != shown[i] || argb[i + 2] != shown[i + 1] || argb[i + 3] != shown[i + 2])
            ++wrong;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(ZarvoViewExportTest, ImageExportWritesTheFrameAsAnOpaquePng) {
    ZarvoDocumentWindow* w = document(false);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    paintBlocks(*w->view());

    e->exportImage();
    QFileDialog* dialog = e->fileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), w);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "png");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Export Image");
    // Cancel writes nothing.
    dialog->reject();
    QTRY_VERIFY(!e->fileDialog());
    fs::create_directories(root() / "out");
    EXPECT_TRUE(fs::is_empty(root() / "out"));

    e->exportImage();
    dialog = e->fileDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString((root() / "out").string()));
    dialog->selectFile("plain");
    static_cast<QDialog*>(dialog)->accept();
    const fs::path plain = root() / "out" / "plain.png";
    ASSERT_TRUE(fs::exists(plain));
    EXPECT_EQ(std::system(("pngcheck -q " + probe::shellQuoted(plain.string()) + " >/dev/null").c_str()), 0);
    const Image image = decodePng(plain);
    ASSERT_EQ(image.width, 512);
    ASSERT_EQ(image.height, 512);
    std::unique_ptr<VemoCanvas> back = e->glToCanvas(false);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(image.rgba == canvasBytes(*back));
    size_t notOpaque = 0;
    for (size_t i = 3; i < image.rgba.size(); i += 4) notOpaque += image.rgba[i] != 0xFF;
    EXPECT_EQ(notOpaque, 0u);

    // The mark and the thumbnail show in the export when they are on.
    control<QCheckBox>("crossCheckbox")->setChecked(true);
    control<QCheckBox>("bufferCheckbox")->setChecked(true);
    palette->publishSnapshot(panel->controlSnapshot());
    const fs::path marked = root() / "out" / "marked.png";
    ASSERT_TRUE(e->writeImage(QString::fromStdString(marked.string())));
    const Image withOverlays = decodePng(marked);
    ASSERT_EQ(withOverlays.rgba.size(), image.rgba.size());
    size_t changed = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4) changed += std::memcmp(&image.rgba[i], &withOverlays.rgba[i], 4) != 0;
    EXPECT_GT(changed, 1000u);
}

TEST_F(ZarvoViewExportTest, AFailedWriteIsShownWithTheNameAndKeepsTheOldFile) {
    ZarvoDocumentWindow* w = document(false);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    const fs::path path = root() / "old.png";
    { std::ofstream(path, std::ios::binary) << "the old file"; }
    QSignalSpy messages(e, &ZarvoViewExport::messageShown);
    for (bool tile : {false, true}) {
        messages.clear();
        const QString name = QString::fromStdString(path.string());
        {
            // The new bytes pass the file size limit.
            FileSizeLimit limit(64);
            ASSERT_TRUE(limit.ok());
            EXPECT_FALSE(tile ? e->writeTile(name) : e->writeImage(name));
        }
        ASSERT_EQ(messages.count(), 1);
        EXPECT_TRUE(messages.at(0).at(0).toString().contains(name));
        EXPECT_EQ(fileBytes(path), "the old file");
        EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 2);  // config too
    }
    // A folder that does not exist.
    messages.clear();
    EXPECT_FALSE(e->writeImage(QString::fromStdString((root() / "none" / "a.png").string())));
    EXPECT_EQ(messages.count(), 1);
    // Without failures the old file is replaced.
    EXPECT_TRUE(e->writeImage(QString::fromStdString(path.string())));
    EXPECT_EQ(decodePng(path).width, 512);
}

// An image, tile or movie the system refuses to save says what the system said, or that the
// folder is the cause, and leaves the old file as it was with nothing beside it: on a full file
// system, past the file size limit, on a file system mounted read-only, and in a folder where no
// file can be made.
TEST_F(ZarvoViewExportTest, ARefusedExportSaysWhatTheSystemSaidAndKeepsTheOldFile) {
    ZarvoDocumentWindow* w = document(false);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    QSignalSpy messages(e, &ZarvoViewExport::messageShown);
    enum Condition { full, sizeLimit, readOnly, immutableFolder };
    const struct {
        const char* name;
        Condition condition;
        const char* said;
    } cases[] = {
        {"full file system", full, "No space left on device"},
        {"file size limit", sizeLimit, "File too large"},
        {"read-only file system", readOnly, "Read-only file system"},
        {"folder where no file can be made", immutableFolder, "does not let you make or replace files"},
    };
    enum Export { image, tile, movie };
    int skipped = 0;
    for (const auto& c : cases) {
        for (const Export kind : {image, tile, movie}) {
            SCOPED_TRACE(std::string(c.name) + (kind == image ? ", image" : kind == tile ? ", tile" : ", movie"));
            SmallFileSystem small(root(), 256 * 1024);
            const bool onSmall = c.condition != sizeLimit;
            if (onSmall && !small.ok()) {
                ++skipped;
                continue;
            }
            const fs::path folder = onSmall ? small.path() : root() / ("limited-" + std::to_string(int(kind)));
            fs::create_directories(folder);
            const fs::path path = folder / (kind == movie ? "old.mov" : "old.png");
            { std::ofstream(path, std::ios::binary) << "the old file"; }
            std::unique_ptr<FileSizeLimit> limit;
            switch (c.condition) {
            case full:
                ASSERT_TRUE(small.fill());
                break;
            case sizeLimit:
                limit = std::make_unique<FileSizeLimit>(64);
                ASSERT_TRUE(limit->ok());
                break;
            case readOnly:
                ASSERT_TRUE(small.makeReadOnly());
                break;
            case immutableFolder:
                ASSERT_TRUE(small.setImmutable(true));
                break;
            }
            messages.clear();
            const QString name = QString::fromStdString(path.string());
            if (kind == movie) {
                movieSettings(*e, "1", 20);
                startRecording(*e, path);
                for (int i = 0; i < 25 && e->isRecording(); ++i) e->recordNewFrame();
                EXPECT_FALSE(e->isRecording());
            } else {
                EXPECT_FALSE(kind == tile ? e->writeTile(name) : e->writeImage(name));
            }
            limit.reset();
            EXPECT_EQ(messages.count(), 1);
            const QString text = messages.isEmpty() ? QString() : messages.back().at(0).toString();
            EXPECT_TRUE(text.contains(name)) << text.toStdString();
            EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
            // The reason follows the one sentence that names the file, without repeating it.
            EXPECT_EQ(text.count("could not be"), 1) << text.toStdString();
            if (c.condition == immutableFolder) {
                EXPECT_TRUE(text.contains(QString::fromStdString(folder.string()))) << text.toStdString();
            }
            EXPECT_EQ(fileBytes(path), "the old file");
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename() != "filler") left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{path.filename().string()});
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == "zarvoMessage") top->close();
        }
    }
    if (skipped) GTEST_SKIP() << "no mount namespace here: " << skipped << " of the cases were not tried";
}

TEST_F(ZarvoViewExportTest, TileExportIsTheOpaqueTileWhateverTheView) {
    ZarvoDocumentWindow* w = document(false);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    paintBlocks(*w->view());
    e->exportTile();
    ASSERT_NE(e->fileDialog(), nullptr);
    EXPECT_EQ(e->fileDialog()->labelText(QFileDialog::Accept), "Export Tile");
    EXPECT_EQ(e->fileDialog()->defaultSuffix(), "png");
    e->fileDialog()->reject();

    const fs::path first = root() / "tile1.png";
    ASSERT_TRUE(e->writeTile(QString::fromStdString(first.string())));
    EXPECT_EQ(std::system(("pngcheck -q " + probe::shellQuoted(first.string()) + " >/dev/null").c_str()), 0);
    const Image tile = decodePng(first);
    ASSERT_EQ(tile.width, 512);
    ASSERT_EQ(tile.height, 512);
    for (auto [x, y] : {std::pair{0, 0}, {200, 10}, {511, 511}, {130, 300}}) {
        const uint8_t* p = tile.rgba.data() + (size_t(y) * 512 + size_t(x)) * 4;
        EXPECT_EQ(p[0], 40 + 60 * (x / 128));
        EXPECT_EQ(p[1], 40 + 60 * (y / 128));
        EXPECT_EQ(p[2], uint8_t(x ^ y));
        EXPECT_EQ(p[3], 0xFF);
    }
    // Another camera, zoom and both overlays: the same file.
    {
        ZarvoRenderLockGuard guard(renderLock());
        w->view()->frame()->motion.camera.anglez = 1.2f;
        w->view()->frame()->motion.camera.z = 200;
        w->view()->frame()->motion.camera.x += 300;
    }
    control<QCheckBox>("crossCheckbox")->setChecked(true);
    control<QCheckBox>("bufferCheckbox")->setChecked(true);
    palette->publishSnapshot(panel->controlSnapshot());
    ASSERT_TRUE(w->view()->renderThread()->runFrames(1));
    const fs::path second = root() / "tile2.png";
    ASSERT_TRUE(e->writeTile(QString::fromStdString(second.string())));
    EXPECT_EQ(fileBytes(first), fileBytes(second));
}

TEST_F(ZarvoViewExportTest, RecordingWritesOneFramePerTickAndFreezesTheWindow) {
    ZarvoDocumentWindow* w = document(true);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    ZarvoViewExport* e = w->exporter();
    // The loop runs again: while recording it must stand still all the same.
    v->renderThread()->setLoopPaused(false);
    const QSize size = w->size();
    QSignalSpy changes(e, &ZarvoViewExport::recordingChanged);

    // The commands: the movie dialog, then the save dialog.
    e->exportMovie();
    ASSERT_TRUE(e->movieDialog()->isVisible());
    EXPECT_EQ(e->movieDialog()->windowModality(), Qt::WindowModal);
    movieSettings(*e, "2.5", 40);
    e->doExportMovie();
    EXPECT_FALSE(e->movieDialog()->isVisible());
    QFileDialog* dialog = e->fileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Export Movie");
    EXPECT_EQ(dialog->defaultSuffix(), "mov");
    dialog->setDirectory(QString::fromStdString(root().string()));
    dialog->selectFile("turning");
    static_cast<QDialog*>(dialog)->accept();
    e->recordTimer()->stop();
    const fs::path path = root() / "turning.mov";

    ASSERT_TRUE(e->isRecording());
    EXPECT_TRUE(v->isRecording());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(e->totalFramesToCompress(), 100);
    EXPECT_EQ(w->minimumSize(), size);
    EXPECT_EQ(w->maximumSize(), size);
    EXPECT_EQ(w->findChild<QStackedWidget*>("infoTabView")->currentIndex(), 1);
    EXPECT_EQ(v->renderThread()->wantedRate(), 1.0 / 40.0);
    // Asked again while recording: nothing changes, no dialog opens.
    movieSettings(*e, "10", 20);
    e->enterRecordMode(QString::fromStdString((root() / "other.mov").string()));
    EXPECT_EQ(e->totalFramesToCompress(), 100);
    e->exportImage();
    EXPECT_TRUE(!e->fileDialog() || !e->fileDialog()->isVisible());

    // A pass the loop began before the recording started may still be drawing; the thread serves
    // a job only between passes.
    ASSERT_TRUE(v->renderThread()->run([] {}));
    const uint64_t before = v->renderThread()->framesRendered();
    QTest::qWait(150);  // the loop would have drawn a few frames by now
    EXPECT_EQ(v->renderThread()->framesRendered(), before);
    const float angle0 = [&] {
        ZarvoRenderLockGuard guard(renderLock());
        return v->frame()->motion.camera.anglez;
    }();
    for (int i = 0; i < 100; ++i) e->recordNewFrame();
    EXPECT_EQ(v->renderThread()->framesRendered(), before + 100);
    // From here on the camera moves only when the test asks.
    v->renderThread()->setLoopPaused(true);
    EXPECT_EQ(e->progressBar()->value(), 990);  // (N - 1) / N of 1000 at the last frame
    ASSERT_TRUE(e->isRecording());
    EXPECT_FALSE(fs::exists(path));
    e->recordNewFrame();  // the tick after the last frame ends it
    EXPECT_FALSE(e->isRecording());
    EXPECT_FALSE(v->isRecording());
    EXPECT_EQ(changes.count(), 2);
    // Each frame stepped the animation by one movie frame (25 ms at frame factor 1).
    {
        ZarvoRenderLockGuard guard(renderLock());
        const float speed = v->frame()->motion.rotationSpeed;
        ASSERT_NE(speed, 0.0f);
        const double turned = double(v->frame()->motion.camera.anglez - angle0);
        const double expected = -double(speed) * ZarvoViewMotion::frameStep(1.0 / 40.0, 1.0) * 100;
        EXPECT_NEAR(turned, expected, std::fabs(expected) * 1e-3);
    }
    EXPECT_EQ(w->minimumSize(), QSize(131, 86));
    EXPECT_EQ(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(w->findChild<QStackedWidget*>("infoTabView")->currentIndex(), 0);
    EXPECT_EQ(v->renderThread()->wantedRate(), ZarvoOpenGLView::defaultWantedRate);

    auto info = probe::streamInfo(path.string());
    EXPECT_EQ(info["codec_name"], "qtrle");
    EXPECT_EQ(info["width"], "512");
    EXPECT_EQ(info["format.duration"], "2.500000");
    const auto packets = probe::packets(path.string());
    ASSERT_EQ(packets.size(), 100u);
    for (const auto& p : packets) EXPECT_EQ(p.duration, 25);
    int status = -1;
    EXPECT_EQ(probe::decodeErrors(path.string(), &status), "");
    EXPECT_EQ(status, 0);
    // The movie's last frame is the view's picture now (same camera, no step).
    std::string errors;
    const std::string frames = probe::decodedFrames(path.string(), &errors);
    std::unique_ptr<VemoCanvas> now = e->glToCanvas(true);
    ASSERT_NE(now, nullptr);
    const std::vector<uint8_t> last = canvasBytes(*now);
    ASSERT_EQ(frames.size(), last.size() * 100);
    EXPECT_TRUE(std::memcmp(frames.data() + last.size() * 99, last.data(), last.size()) == 0);
}

// A duration that gives no frame is refused in the movie dialog, with why, before any file is
// asked for; the dialog stays for another, and one frame's worth goes on to the file.
TEST_F(ZarvoViewExportTest, ExportMovieRefusesADurationOfNoFrameBeforeAskingForAFile) {
    ZarvoDocumentWindow* w = document(false);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    QSignalSpy messages(e, &ZarvoViewExport::messageShown);
    const struct {
        const char* seconds;
        int fps;
        const char* shortest;
    } refused[] = {{"0", 20, "0.05"}, {"-2", 20, "0.05"}, {"abc", 40, "0.025"}, {"0.01", 20, "0.05"}, {"0.02", 40, "0.025"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.seconds);
        messages.clear();
        e->exportMovie();
        ASSERT_TRUE(e->movieDialog()->isVisible());
        movieSettings(*e, c.seconds, c.fps);
        e->doExportMovie();
        EXPECT_TRUE(e->movieDialog()->isVisible());
        EXPECT_TRUE(!e->fileDialog() || !e->fileDialog()->isVisible()) << "a file was asked for";
        ASSERT_EQ(messages.count(), 1);
        const QString text = messages.at(0).at(0).toString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"%1\"").arg(c.seconds))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.shortest)) << text.toStdString();
        auto* box = e->movieDialog()->findChild<QMessageBox*>("exportMovieMessage");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        box->button(QMessageBox::Ok)->click();
        QApplication::processEvents();
        EXPECT_FALSE(e->isRecording());
        e->cancelExportMovie();
    }
    EXPECT_EQ(movieFolderNames(), std::vector<std::string>{});
    // One frame at 20 frames per second is a movie: the file is asked for.
    e->exportMovie();
    movieSettings(*e, "0.05", 20);
    e->doExportMovie();
    EXPECT_FALSE(e->movieDialog()->isVisible());
    ASSERT_NE(e->fileDialog(), nullptr);
    EXPECT_TRUE(e->fileDialog()->isVisible());
    e->fileDialog()->reject();
}

TEST_F(ZarvoViewExportTest, StopAfterThirtyFramesLeavesAThirtyFrameMovie) {
    ZarvoDocumentWindow* w = document(true);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    movieSettings(*e, "10", 20);
    const fs::path path = root() / "stopped.mov";
    startRecording(*e, path);
    EXPECT_EQ(e->totalFramesToCompress(), 200);
    for (int i = 0; i < 30; ++i) e->recordNewFrame();
    ASSERT_TRUE(e->stopButton()->isVisible());
    e->stopButton()->click();
    EXPECT_FALSE(e->isRecording());
    const auto packets = probe::packets(path.string());
    ASSERT_EQ(packets.size(), 30u);
    for (const auto& p : packets) EXPECT_EQ(p.duration, 50);
    int status = -1;
    EXPECT_EQ(probe::decodeErrors(path.string(), &status), "");
    EXPECT_EQ(status, 0);
}

TEST_F(ZarvoViewExportTest, ADurationTooShortForAFrameWritesNothing) {
    ZarvoDocumentWindow* w = document(false);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    QSignalSpy messages(e, &ZarvoViewExport::messageShown);
    for (const char* seconds : {"0.01", "0", "-2", "abc"}) {
        movieSettings(*e, seconds, 20);
        startRecording(*e, root() / "short.mov");
        EXPECT_FALSE(e->isRecording()) << seconds;
        EXPECT_FALSE(w->view()->isRecording());
        EXPECT_EQ(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(fs::exists(root() / "short.mov"));
    EXPECT_EQ(movieFolderNames(), std::vector<std::string>{});
}

TEST_F(ZarvoViewExportTest, AFailureStopsRecordingWithAMessageAndKeepsTheOldMovie) {
    ZarvoDocumentWindow* w = document(true);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    const fs::path path = root() / "kept.mov";
    { std::ofstream(path, std::ios::binary) << "an older movie"; }
    QSignalSpy messages(e, &ZarvoViewExport::messageShown);
    for (const char* step : {"open", "encode", "write", "trailer"}) {
        SCOPED_TRACE(step);
        messages.clear();
        // The step fails from the fourth frame on (at once when opening).
        int frames = 0;
        e->movieFaults = [step, &frames](std::string_view s) {
            if (s == "encode") ++frames;
            return s == step && (s == "open" || s == "trailer" || frames > 3);
        };
        movieSettings(*e, "1", 20);
        startRecording(*e, path);
        for (int i = 0; i < 25 && e->isRecording(); ++i) e->recordNewFrame();
        EXPECT_FALSE(e->isRecording());
        ASSERT_EQ(messages.count(), 1);
        EXPECT_TRUE(messages.at(0).at(0).toString().contains(QString::fromStdString(path.string())));
        EXPECT_EQ(fileBytes(path), "an older movie");
        EXPECT_EQ(movieFolderNames(), std::vector<std::string>{"kept.mov"});
        EXPECT_EQ(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
}

TEST_F(ZarvoViewExportTest, ANonAsciiNameAndClosingMidRecordingGiveACompleteMovie) {
    ZarvoDocumentWindow* w = document(true);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    const QString name = QString::fromUtf8("Fr\xc3\xbchling \xe6\x98\xa0\xe7\x94\xbb.mov");
    const fs::path path = root() / name.toStdString();
    movieSettings(*e, "5", 40);
    startRecording(*e, path);
    ASSERT_TRUE(e->isRecording());
    for (int i = 0; i < 12; ++i) e->recordNewFrame();
    w->close();
    QApplication::processEvents();
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(movieFolderNames(), std::vector<std::string>{path.filename().string()});
    EXPECT_EQ(probe::packets(path.string()).size(), 12u);
    int status = -1;
    EXPECT_EQ(probe::decodeErrors(path.string(), &status), "");
    EXPECT_EQ(status, 0);
}

TEST_F(ZarvoViewExportTest, QuittingMidRecordingFinishesTheMovie) {
    ZarvoDocumentWindow* w = document(true);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    const fs::path path = root() / "quit.mov";
    movieSettings(*e, "10", 20);
    startRecording(*e, path);
    for (int i = 0; i < 6; ++i) e->recordNewFrame();
    EXPECT_TRUE(app->applicationWillTerminate());
    EXPECT_FALSE(e->isRecording());
    EXPECT_EQ(probe::packets(path.string()).size(), 6u);
    int status = -1;
    EXPECT_EQ(probe::decodeErrors(path.string(), &status), "");
    EXPECT_EQ(status, 0);
}

// The disk refuses the movie's frames and index as its window closes or as Zarvo quits: the
// failure is told on the window, which stands until the message is answered, and only then does
// the close or the quit go on; no part of the movie is left.
TEST_F(ZarvoViewExportTest, AMovieThatCannotBeFinishedAsItsWindowClosesOrZarvoQuitsIsToldFirst) {
    const struct {
        const char* name;
        std::function<void(ZarvoApp&, ZarvoDocumentWindow&)> end;
    } cases[] = {{"closing its window", [](ZarvoApp&, ZarvoDocumentWindow& w) { w.close(); }},
                 {"quitting", [](ZarvoApp& a, ZarvoDocumentWindow&) { EXPECT_TRUE(a.quit()); }}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A quit ends the application: each case starts from nothing.
        startAfreshAfterTheFirst(first);
        ZarvoDocumentWindow* w = document(true);
        ASSERT_NE(w, nullptr);
        ZarvoViewExport* e = w->exporter();
        const fs::path path = root() / "full.mov";
        movieSettings(*e, "10", 20);
        startRecording(*e, path);
        for (int i = 0; i < 6; ++i) e->recordNewFrame();
        ASSERT_TRUE(e->isRecording());
        w->setModified(false);  // nothing to ask about at the quit
        QPointer<ZarvoDocumentWindow> window(w);
        QString told;
        {
            FileSizeLimit full(64);
            ASSERT_TRUE(full.ok());
            ZarvoDialogAnswerer answer("zarvoMessage", {[&](QWidget* d) {
                                           told = static_cast<QMessageBox*>(d)->text();
                                           EXPECT_EQ(d->parentWidget(), window.data());
                                           EXPECT_TRUE(window && window->isVisible()) << "the window went first";
                                           ZarvoDialogAnswerer::click(QMessageBox::Ok)(d);
                                       }});
            c.end(*app, *w);
            EXPECT_EQ(answer.shown(), 1) << "the close or quit went on before the failure was told";
        }
        EXPECT_TRUE(told.contains(QString::fromStdString(path.string()))) << told.toStdString();
        EXPECT_FALSE(e->isRecording());
        QApplication::processEvents();
        EXPECT_EQ(movieFolderNames(), std::vector<std::string>{});
    }
}

// A quit finishes a recording whose movie cannot be finished: while its failure stands on the
// recording's window, the user paints in another window. That document is asked about before
// Zarvo ends, and Cancel keeps Zarvo running.
TEST_F(ZarvoViewExportTest, StrokesPaintedWhileAQuitTellsAMovieFailureAreAskedAbout) {
    ZarvoDocumentWindow* recorder = document(true);
    ZarvoDocumentWindow* other = document(true);
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(other, nullptr);
    ZarvoViewExport* e = recorder->exporter();
    e->movieFaults = [](std::string_view step) { return step == "trailer"; };
    movieSettings(*e, "10", 20);
    startRecording(*e, root() / "failing.mov");
    for (int i = 0; i < 3; ++i) e->recordNewFrame();
    ASSERT_TRUE(e->isRecording());
    recorder->setModified(false);
    other->setModified(false);
    QPointer<ZarvoDocumentWindow> painted(other);
    ZarvoDialogAnswerer failure("zarvoMessage", {[&](QWidget* d) {
                                    ASSERT_TRUE(painted);
                                    painted->setModified(true);  // a stroke while the message stands
                                    ZarvoDialogAnswerer::click(QMessageBox::Ok)(d);
                                }});
    QString askedAbout;
    ZarvoDialogAnswerer question("closeQuestion", {[&](QWidget* d) {
                                     askedAbout = d->parentWidget() ? d->parentWidget()->windowTitle() : QString();
                                     ZarvoDialogAnswerer::click(QMessageBox::Cancel)(d);
                                 }});
    EXPECT_FALSE(app->quit()) << "Zarvo quit with a document changed unasked";
    EXPECT_EQ(failure.shown(), 1);
    EXPECT_EQ(question.shown(), 1);
    EXPECT_EQ(askedAbout, other->windowTitle());
    EXPECT_FALSE(app->terminated());
    EXPECT_FALSE(e->isRecording());
    QApplication::processEvents();
    EXPECT_EQ(movieFolderNames(), std::vector<std::string>{});
}

// A movie named past the folder's name limit (90 CJK characters) is refused as the recording
// starts, with the system's words, before a frame is recorded.
TEST_F(ZarvoViewExportTest, AMovieNameTheFolderCannotHoldIsRefusedBeforeRecording) {
    ZarvoDocumentWindow* w = document(true);
    ASSERT_NE(w, nullptr);
    ZarvoViewExport* e = w->exporter();
    QSignalSpy messages(e, &ZarvoViewExport::messageShown);
    std::string name;
    for (int i = 0; i < 90; ++i) name += "\xe6\x98\xa0";
    movieSettings(*e, "10", 20);
    startRecording(*e, root() / (name + ".mov"));
    EXPECT_FALSE(e->isRecording()) << "the movie is recorded whole and lost at its end";
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.at(0).at(0).toString().contains(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))))
        << messages.at(0).at(0).toString().toStdString();
    EXPECT_EQ(movieFolderNames(), std::vector<std::string>{});
}

// Two windows asked to record into one file: the second is refused, in the save dialog and when
// it starts, whatever spelling names the file, and the first movie is kept whole.
TEST_F(ZarvoViewExportTest, AFileAnotherWindowRecordsIntoIsRefused) {
    ZarvoDocumentWindow* first = document(true);
    ZarvoDocumentWindow* second = document(true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    fs::create_directory(root() / "sub");
    const fs::path path = root() / "one.mov";
    movieSettings(*first->exporter(), "10", 20);
    startRecording(*first->exporter(), path);
    ASSERT_TRUE(first->exporter()->isRecording());
    for (int i = 0; i < 5; ++i) first->exporter()->recordNewFrame();

    ZarvoViewExport* e = second->exporter();
    QSignalSpy messages(e, &ZarvoViewExport::messageShown);
    for (const fs::path& spelling : {path, root() / "sub" / ".." / "one.mov"}) {
        SCOPED_TRACE(spelling.string());
        messages.clear();
        movieSettings(*e, "10", 20);
        startRecording(*e, spelling);
        EXPECT_FALSE(e->isRecording());
        ASSERT_EQ(messages.count(), 1);
        EXPECT_TRUE(messages.at(0).at(0).toString().contains(first->document()->displayName()));
    }
    // The messages of those refusals are answered.
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (shown->isVisible() && shown->objectName() == "zarvoMessage") shown->close();
    QApplication::processEvents();
    // In the save dialog: the name is refused there and the dialog stays for another.
    messages.clear();
    {
        ZarvoDialogAnswerer save("exportSaveDialog", {ZarvoDialogAnswerer::choose(QString::fromStdString(path.string())),
                                                      ZarvoDialogAnswerer::cancel()});
        ZarvoDialogAnswerer told("zarvoMessage", {ZarvoDialogAnswerer::click(QMessageBox::Ok)});
        e->doExportMovie();
        EXPECT_TRUE(QTest::qWaitFor([&] { return save.shown() == 2 && told.shown() == 1; }, 10000));
    }
    EXPECT_FALSE(e->isRecording());
    EXPECT_EQ(messages.count(), 1);

    first->exporter()->abortExportMovie();
    EXPECT_EQ(probe::packets(path.string()).size(), 5u);
    EXPECT_EQ(movieFolderNames(), (std::vector<std::string>{"one.mov", "sub"}));
}

// A movie holds the animation as the view shows it, whatever the frame factor: each of its
// frames steps the animation by one frame of the movie (50 ms at 20 per second).
TEST_F(ZarvoViewExportTest, EachMovieFrameStepsTheAnimationByItsOwnTimeWhateverTheFactor) {
    ZarvoDocumentWindow* w = document(true);
    ASSERT_NE(w, nullptr);
    ZarvoOpenGLView* v = w->view();
    ZarvoViewExport* e = w->exporter();
    for (const double factor : {0.5, 1.0, 2.0, 4.0}) {
        SCOPED_TRACE(factor);
        v->renderThread()->setFpsFactor(factor);
        movieSettings(*e, "10", 20);
        startRecording(*e, root() / "factor.mov");
        ASSERT_TRUE(e->isRecording());
        const auto angle = [&] {
            ZarvoRenderLockGuard guard(renderLock());
            return double(v->frame()->motion.camera.anglez);
        };
        const double before = angle();
        for (int i = 0; i < 10; ++i) e->recordNewFrame();
        const double turned = angle() - before;
        e->abortExportMovie();
        float speed = 0;
        {
            ZarvoRenderLockGuard guard(renderLock());
            speed = v->frame()->motion.rotationSpeed;
        }
        ASSERT_NE(speed, 0.0f);
        const double expected = -double(speed) * 50.0 * 10;
        EXPECT_NEAR(std::remainder(turned - expected, 2 * M_PI), 0.0, std::fabs(expected) * 1e-3 + 1e-6)
            << "turned " << turned << ", one movie frame a frame turns " << expected;
    }
}
