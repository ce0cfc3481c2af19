// Movie recording. MovieWrite: 400 frames of 512 x 512 that change everywhere from one frame to
// the next, compressed with the Animation codec (key frame every 5) and written to a file: ours
// through ZarvoMovieCompress against the ffmpeg program encoding the same raw A, R, G, B frames
// with the same codec settings (its time includes starting the program). The frames cycle
// through 8 prepared pictures so that making them costs nothing; counter "bytes" is the file's
// size. Compare the wall-clock ("Time") column: the reference works in a child process, whose CPU
// time this program does not see, so the table's CPU ratio for this pair means nothing.
// RecordFrame: the whole frame of a recording on an SDL OpenGL window of 512 x 512: the view's
// step, render, read-back in the movie layout, swap, compression and write; counter "fps" is
// frames per second (goal: at least 100, so that the 0.02 s tick stays the bound). Run under
// xvfb-run.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "World/VemoWorld.h"
#include "core/ZarvoFrameReadBack.h"
#include "core/ZarvoGLRenderTarget.h"
#include "core/ZarvoMovieCompress.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewScene.h"

#include "ZarvoBenchWindow.h"

namespace {

constexpr int side = 512;
constexpr int frames = 400;
constexpr int pictures = 8;

std::string scratch(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("zarvo-bench-") + std::to_string(::getpid()) + name))
        .string();
}

// Smooth gradients with blocks and a moving edge: every pixel differs from the frame before, and
// the codec still finds runs as it does in a turning painting.
const std::vector<std::vector<uint8_t>>& framePictures() {
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out(pictures, std::vector<uint8_t>(size_t(side) * side * 4));
        for (int k = 0; k < pictures; ++k)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    uint8_t* p = out[size_t(k)].data() + (size_t(y) * side + size_t(x)) * 4;
                    p[0] = 0xFF;
                    p[1] = uint8_t((x + k * 37) / 3);
                    p[2] = uint8_t(y * 2 + k * 11);
                    p[3] = uint8_t(((x / 8) ^ (y / 8)) * 4 + k * 29 + (x + y > 300 + k * 20 ? 64 : 0));
                }
        return out;
    }();
    return all;
}

int64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(n);
}

void BM_MovieWrite_Vemo(benchmark::State& state) {
    const auto& pics = framePictures();
    const std::string path = scratch("-ours.mov");
    for (auto _ : state) {
        ZarvoMovieCompress movie(path, side, side, 40.0f);
        for (int i = 0; i < frames; ++i) movie.addFrame(pics[size_t(i % pictures)].data(), side * 4);
        movie.finish();
    }
    state.counters["bytes"] = double(fileSize(path));
    std::remove(path.c_str());
}

void BM_MovieWrite_FFmpeg(benchmark::State& state) {
    const auto& pics = framePictures();
    const std::string raw = scratch("-frames.raw");
    {
        std::ofstream out(raw, std::ios::binary);
        for (const auto& p : pics) out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    }
    const std::string path = scratch("-ffmpeg.mov");
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt argb -s 512x512 -framerate 40 "
                                "-stream_loop " + std::to_string(frames / pictures - 1) + " -i " + raw +
                                " -c:v qtrle -pix_fmt argb -g 5 -video_track_timescale 1000 -f mov " + path;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the ffmpeg program failed (is it installed?)");
            break;
        }
    }
    state.counters["bytes"] = double(fileSize(path));
    std::remove(path.c_str());
    std::remove(raw.c_str());
}

void BM_RecordFrame_Vemo(benchmark::State& state) {
    ZarvoBenchWindow win(side);
    if (!win.ok) return state.SkipWithError("no OpenGL window (run under xvfb-run)");
    ZarvoPalette palette;
    const std::string path = scratch("-record.mov");
    {
        ZarvoViewScene scene;
        ZarvoViewFrame frame(&palette, scene.canvas());
        frame.motion.tileWidth = scene.canvas()->width;
        frame.motion.tileHeight = scene.canvas()->height;
        auto owned = std::make_unique<ZarvoGLRenderTarget>(&win);
        ZarvoGLRenderTarget* target = owned.get();
        scene.setRenderTarget(std::move(owned));
        scene.setViewSize(side, side);
        scene.showOverlays(true, true);
        frame.motion.viewWidth = frame.motion.viewHeight = float(side);
        // A turning, scrolling, zooming plane over a tile with something on it.
        frame.motion.rotationSpeed = 0.0005f;
        frame.motion.scrollSpeed = 0.3f;
        frame.motion.scaleSpeed = 0.2f;
        frame.motion.setScaleLimits(0.2f, 0.8f);
        {
            VemoCanvas* c = scene.canvas();
            c->lock(3);
            auto* p = reinterpret_cast<uint8_t*>(c->pixels);
            for (int i = 0; i < 512 * 512; ++i) {
                p[i * 4] = uint8_t(i * 7);
                p[i * 4 + 1] = uint8_t(i >> 9);
                p[i * 4 + 2] = uint8_t(i);
                p[i * 4 + 3] = 0xFF;
            }
            c->unlock();
        }
        ZarvoMovieCompress movie(path, side, side, 40.0f);
        for (auto _ : state) {
            frame.periodical(25.0f, nullptr, 0);
            scene.placeCamera(frame.motion.camera);
            scene.world()->update_logic();
            target->render_viewport(scene.viewport());
            std::unique_ptr<VemoCanvas> canvas = ZarvoFrameReadBack::read(side, side, true);
            win.swapBuffers();
            movie.addFrame(*canvas);
        }
        movie.finish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_MovieWrite_Vemo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MovieWrite_FFmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RecordFrame_Vemo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
