// vemo_quad: a window in which a textured quad turns, an eighth of a turn a second however fast
// the frames come, drawn by the first renderer the display lists (OpenGL, or the engine's
// software renderer). Runs the given number of frames (default 120; 0 runs until the window is
// closed, Escape is pressed or the program is interrupted) and exits; without a display to show
// the window on, it says so and exits with status 1.
//   vemo_quad [FRAMES]
#include <SDL.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "Application/VemoSingleWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Engines/VemoRendererDef.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoLayer.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"

namespace {

// Radians a second: the turning is paced by the clock, not by the frames.
constexpr double turn_speed = 0.785398163;
constexpr double degrees_per_radian = 57.2957795;

volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

constexpr char usage[] =
    "usage: vemo_quad [FRAMES]\n"
    "  Shows a turning quad for FRAMES frames (default 120); 0 runs until the window is closed,\n"
    "  Escape is pressed or the program is interrupted.\n";

// A side x side checkerboard of orange and cream, bytes R, G, B, A.
void make_texture(VemoCanvas& canvas, int side) {
    canvas.create(side, side, nullptr);
    canvas.lock(2);
    auto* bytes = static_cast<uint8_t*>(static_cast<void*>(canvas.pixels));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t* p = bytes + (size_t(y) * size_t(side) + size_t(x)) * 4;
            const bool light = ((x / 16) + (y / 16)) % 2 == 0;
            p[0] = light ? 250 : 230;
            p[1] = light ? 235 : 120;
            p[2] = light ? 200 : 30;
            p[3] = 255;
        }
    canvas.unlock();
}

int run(long frames) {
    constexpr int width = 320, height = 240;
    // The world goes before the window, which owns the engine, the renderer and its targets.
    auto* window = new VemoSingleWindow(nullptr, true, false);
    struct WindowOwner {
        VemoSingleWindow* w;
        ~WindowOwner() {
            delete w;
            VemoSupervisor::main_supervisor = nullptr;
        }
    } window_owner{window};
    window->set_title("Vemorix quad");
    window->set_size(width, height);

    VemoEngineFactory* factory = VemoEngineFactory::get_factory();
    VemoVideoEngine* engine = factory->create_video_engine(factory->video_engine_ids.front(), window);
    window->link_video_engine(engine);
    // Without a display SDL falls back to a driver that shows nothing: the run would report
    // frames no one saw.
    if (engine->video_cards.empty() || !VemoLnxSDL::shows_windows()) {
        std::fprintf(stderr, "vemo_quad: no display could be opened: %s\n", VemoLnxSDL::no_display_reason().c_str());
        return 1;
    }
    engine->link(&engine->video_cards.front());
    if (engine->renderer_defs.empty()) {
        std::fprintf(stderr, "vemo_quad: the display lists no renderer\n");
        return 1;
    }
    engine->select_renderer(&engine->renderer_defs.front(), 0);
    if (!engine->current_renderer) {
        std::fprintf(stderr, "vemo_quad: no renderer could be made\n");
        return 1;
    }

    VemoCanvas texture;
    make_texture(texture, 128);

    auto world = std::make_unique<VemoWorld>();
    auto* viewport = new VemoViewPort;
    viewport->link(world.get());
    auto* layer = new VemoLayer;
    layer->link(world.get());
    layer->layer_flags = vrx_Layer_Enabled | vrx_Layer_ClearColorBuffer;
    layer->projection_type = 3;
    layer->clear_color = VemoFARGBColor{{0.05f, 0.07f, 0.18f}, 1.0f};

    auto* quad = new VemoCanvasElement;
    quad->link(world.get());
    quad->align_h = quad->align_v = vrx_CanvasAlign_Centre;
    quad->set_canvas(&texture);
    quad->z = 300.0f;

    VemoRect view{0, 0, width, height};
    viewport->setbounds(&view);
    viewport->link_window(window);

    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    const auto seconds_since_start = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };
    long drawn = 0;
    double angle = 0.0;
    for (bool running = true; running && (frames == 0 || drawn < frames); ++drawn) {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0)
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) running = false;
        if (interrupted) break;
        angle = seconds_since_start() * turn_speed;
        quad->anglez = float(angle);
        quad->update_logic(0.0f);
        engine->current_renderer->listen_to_message(vrsg_RenderFrame, nullptr);
    }
    const double seconds = seconds_since_start();
    world.reset();
    std::printf("vemo_quad: %ld frames drawn in %.2f s, turned %.0f degrees\n", drawn, seconds,
                angle * degrees_per_radian);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    long frames = 120;
    if (argc > 2) {
        std::fprintf(stderr, "vemo_quad: one argument at most\n%s", usage);
        return 2;
    }
    if (argc == 2) {
        const std::string_view arg = argv[1];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg.starts_with('-') && arg.size() > 1 && !std::isdigit(static_cast<unsigned char>(arg[1]))) {
            std::fprintf(stderr, "vemo_quad: unknown option %s\n%s", argv[1], usage);
            return 2;
        }
        // The whole argument must be a count: no sign, nothing after the digits.
        const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), frames);
        if (arg.empty() || arg.front() == '-' || error != std::errc() || end != arg.data() + arg.size()) {
            std::fprintf(stderr, "vemo_quad: FRAMES must be a whole number of 0 or more, not \"%s\"\n%s", argv[1],
                         usage);
            return 2;
        }
    }
    // The program's own choice: Ctrl+C or a termination request ends the run like Escape.
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    try {
        return run(frames);
    } catch (const VemoError& e) {
        std::fprintf(stderr, "vemo_quad: error %d at %s:%d\n", int(e.error_id), e.source_file.c_str(), int(e.line));
        return 1;
    }
}
