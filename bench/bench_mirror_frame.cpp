// The painting frame of a real document view (Qt window, render thread, the draw tool held at
// the view's centre, a dab each frame) with the full-screen mirror on, against the same frame
// without it. The mirror takes the second screen, as large as the view (512 x 512), so each frame
// draws the world twice at the same size. Frames run as jobs on the view's render thread, so
// both are measured in wall-clock time. Run under an X server with two screens:
//   xvfb-run -a -s "-screen 0 2048x2048x24 -screen 1 512x512x24" bench_mirror_frame
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Core/VemoMoveableMem.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoRenderThread.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoDocumentController.h"
#include "qt/ZarvoDocumentWindow.h"
#include "qt/ZarvoMirror.h"
#include "qt/ZarvoOpenGLView.h"
#include "qt/ZarvoPalettePanel.h"
#include "qt/ZarvoWorkspace.h"

#include "ZarvoBenchBrush.h"

namespace {

// One application with one document whose loop stands still, the draw tool held at its centre.
struct Painting {
    ZarvoPalette palette;
    ZarvoDesktopWorkspace workspace;
    std::unique_ptr<ZarvoApp> app;
    std::unique_ptr<ZarvoDocumentController> documents;
    ZarvoDocumentWindow* window = nullptr;

    Painting() {
        for (int i = 0; i < ZarvoPalette::brushCount; ++i) palette.setBrush(i, benchBrush());
        app = std::make_unique<ZarvoApp>(palette, workspace);
        documents = std::make_unique<ZarvoDocumentController>(*app, *app->panel());
        ZarvoPaletteSnapshot s = palette.snapshot();
        s.tool = zarvoToolDraw;
        s.drawShadow = true;
        palette.publishSnapshot(s);
        window = documents->newDocument();
        if (!window) return;
        ZarvoOpenGLView* v = window->view();
        v->renderThread()->setLoopPaused(true);
        // Until the window shows (at most 5 s).
        QElapsedTimer waited;
        waited.start();
        while (!(window->windowHandle() && window->windowHandle()->isExposed()) && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        const double c = v->viewWidth() / 2.0;
        v->renderThread()->mouseQueue().push(ZarvoMouseKind::press, c, c, c, c, zarvoToolDraw);
        (void)v->renderThread()->runFrames(1);
    }
    ~Painting() {
        app->stopMirroring();
        documents.reset();
        app.reset();
    }
};

// Made in main after the QApplication, gone before it.
Painting* painting = nullptr;

void run(benchmark::State& state, bool mirrored) {
    Painting& p = *painting;
    if (!p.window) return state.SkipWithError("no document view");
    ZarvoOpenGLView* v = p.window->view();
    if (mirrored) {
        if (QGuiApplication::screens().size() < 2) return state.SkipWithError("needs a second screen");
        p.app->mirrorView(v);
        if (ZarvoMirror::getViewToMirror() != v) return state.SkipWithError("the mirror did not start");
        state.SetLabel(QStringLiteral("view %1, mirror %2 x %3")
                           .arg(v->viewWidth())
                           .arg(ZarvoMirror::getMirror()->pictureWidth())
                           .arg(ZarvoMirror::getMirror()->pictureHeight())
                           .toStdString());
    } else {
        p.app->stopMirroring();
        state.SetLabel(QStringLiteral("view %1").arg(v->viewWidth()).toStdString());
    }
    (void)v->renderThread()->runFrames(2);  // the textures are in place
    for (auto _ : state)
        if (!v->renderThread()->runFrames(1)) return state.SkipWithError("the render thread stopped");
    p.app->stopMirroring();
}

void BM_MirrorFrame_Vemo(benchmark::State& state) { run(state, true); }
void BM_MirrorFrame_NoMirror(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_MirrorFrame_Vemo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorFrame_NoMirror)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    VemoMoveableMem::tune_heap_for_reuse();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto p = std::make_unique<Painting>();
    painting = p.get();
    benchmark::RunSpecifiedBenchmarks();
    painting = nullptr;
    p.reset();
    benchmark::Shutdown();
    return 0;
}
