// vrx_demo: a small world drawn by the engine's software renderer (the "Vemorix" renderer
// definition) in a window: a lit, textured cube and sphere turning in front of the camera, a
// turning canvas quad and a flat canvas panel, under one directional light, depth-tested,
// cleared to a dark blue each frame; the view fills the window at any size. The engine's menu
// bar offers File > Quit and a View menu that stops the turning and hides or shows the sphere
// and the panel. Close the window, choose Quit (Ctrl+Q) or press Escape to quit.
//   vrx_demo [--frames N] [--size WIDTHxHEIGHT] [--no-depth]
// --frames stops after N frames (0, the default, runs until closed). Without a display to show
// the window on, it says so and exits with status 1.
#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoMenu.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Engines/VemoRendererDef.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoLayer.h"
#include "World/VemoLight.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"

namespace {

constexpr VemoLong cmd_turn = 1;
constexpr VemoLong cmd_sphere = 2;
constexpr VemoLong cmd_panel = 3;

const VemoMenu demo_menus[] = {
    {vrc_MenuTitle, "File", 0, 0, 0},
    {vrc_MenuItem, "Quit", vrsg_Quit, 'Q', 0},
    {vrc_MenuTitle, "View", 0, 0, 0},
    {vrc_MenuItem, "Turning", cmd_turn, 'T', vrc_MenuChecked},
    {vrc_MenuSeparator, nullptr, 0, 0, 0},
    {vrc_MenuItem, "Sphere", cmd_sphere, 0, vrc_MenuChecked},
    {vrc_MenuItem, "Panel", cmd_panel, 0, vrc_MenuChecked},
    {vrc_MenuHelpTitle, "Help", 0, 0, 0},
    {vrc_MenuAboutItem, "About...", vrsg_About, 0, 0},
    {vrc_MenuEnd, nullptr, 0, 0, 0},
};

// Above the window in the chain of command: the menus' commands, their states, and the events
// that end the demo.
struct Demo : VemoSupervisor {
    void listen_to_message(VemoLong message, void* data) override {
        switch (message) {
            case vrsg_Quit:
                running = false;
                break;
            case cmd_turn:
                turning = !turning;
                break;
            case cmd_sphere:
                sphere = !sphere;
                break;
            case cmd_panel:
                panel = !panel;
                break;
            case vrsg_About:
                std::printf("vrx_demo: the Vemorix software renderer\n");
                break;
            case vrsg_Event: {
                const auto* e = static_cast<const VemoEvent*>(data);
                if (e->type == vrx_EventCloseBox) running = false;
                if (e->type == vrx_EventKeyDown && e->special_key == vrx_SpkEscape) running = false;
                break;
            }
            default:
                break;
        }
    }
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override {
        switch (command) {
            case vrsg_Quit:
            case vrsg_About:
                enabled = true;
                return true;
            case cmd_turn:
            case cmd_sphere:
            case cmd_panel:
                enabled = true;
                checked = command == cmd_turn ? turning : command == cmd_sphere ? sphere : panel;
                return true;
            default:
                return false;
        }
    }
    bool running = true;
    bool turning = true;
    bool sphere = true;
    bool panel = true;
};

struct Options {
    long frames = 0;
    int width = 640;
    int height = 480;
    bool depth = true;
};

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: vrx_demo [--frames N] [--size WIDTHxHEIGHT] [--no-depth]\n"
                 "Shows a turning, lit, textured world drawn by the software renderer in a window.\n"
                 "  --frames N             ends after N frames (0, the default: when the window closes)\n"
                 "  --size WIDTHxHEIGHT    the view's size, 16 to 4096 each (default 640x480)\n"
                 "  --no-depth             draws without the depth buffer\n");
}

// The options; -1 to go on, else the exit status after the usage or the refusal.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        }
        if (a == "--no-depth") {
            o.depth = false;
            continue;
        }
        if (a != "--frames" && a != "--size") {
            std::fprintf(stderr, "vrx_demo: unknown option \"%s\"\n", a.c_str());
            usage(stderr);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vrx_demo: %s needs a value\n", a.c_str());
            return 2;
        }
        const char* value = argv[++i];
        if (a == "--frames") {
            char* end = nullptr;
            errno = 0;
            const long frames = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || errno != 0 || frames < 0) {
                std::fprintf(stderr, "vrx_demo: --frames wants a whole number of 0 or more, not \"%s\"\n", value);
                return 2;
            }
            o.frames = frames;
        } else {
            char rest = 0;
            if (std::sscanf(value, "%dx%d%c", &o.width, &o.height, &rest) != 2 || o.width < 16 || o.height < 16 ||
                o.width > 4096 || o.height > 4096) {
                std::fprintf(stderr, "vrx_demo: --size wants WIDTHxHEIGHT from 16 to 4096, not \"%s\"\n", value);
                return 2;
            }
        }
    }
    return -1;
}

// A side x side canvas of squares in two colours with a bright frame, bytes R, G, B, A.
void make_checker(VemoCanvas& canvas, int side, int squares, const uint8_t a[3], const uint8_t b[3]) {
    canvas.create(side, side, nullptr);
    canvas.lock(2);
    auto* bytes = reinterpret_cast<uint8_t*>(canvas.pixels);
    const int cell = side / squares;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* p = bytes + (size_t(y) * size_t(side) + size_t(x)) * 4;
            const bool edge = x < 2 || y < 2 || x >= side - 2 || y >= side - 2;
            const uint8_t* c = ((x / cell) + (y / cell)) % 2 == 0 ? a : b;
            p[0] = edge ? 255 : c[0];
            p[1] = edge ? 255 : c[1];
            p[2] = edge ? 255 : c[2];
            p[3] = 255;
        }
    }
    canvas.unlock();
}

// A canvas of rings cut into sectors, transparent outside its circle.
void make_rings(VemoCanvas& canvas, int side) {
    canvas.create(side, side, nullptr);
    canvas.lock(2);
    auto* bytes = reinterpret_cast<uint8_t*>(canvas.pixels);
    const float centre = float(side - 1) * 0.5f;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float d = std::hypot(float(x) - centre, float(y) - centre) / centre;
            uint8_t* p = bytes + (size_t(y) * size_t(side) + size_t(x)) * 4;
            // Rings broken into sectors, so that the quad's turn shows.
            const float turn = std::atan2(float(y) - centre, float(x) - centre) + 3.14159265f;
            const bool ring = (int(d * 8.0f) + int(turn * 4.0f / 3.14159265f)) % 2 == 0;
            p[0] = ring ? 255 : 40;
            p[1] = ring ? 200 : 120;
            p[2] = ring ? 40 : 255;
            p[3] = d >= 1.0f ? 0 : 255;
        }
    }
    canvas.unlock();
}

void lit_textured(Vemo3DMaterial& m, VemoCanvas* texture, float shininess) {
    m.light_mode = 2;  // lit
    m.shade_mode = 1;  // gouraud
    m.diffuse = VemoFARGBColor{{1.0f, 1.0f, 1.0f}, 1.0f};
    m.ambient = VemoFARGBColor{{0.35f, 0.35f, 0.35f}, 1.0f};
    m.specular = VemoFARGBColor{{0.5f, 0.5f, 0.5f}, 1.0f};
    m.shininess = shininess;
    m.set_texture(texture);
}

void use_material(Vemo3DShape& shape, Vemo3DMaterial* m) {
    for (Vemo3DPolygon& p : shape.polygons) p.set_material(m);
}

// The software definition of the engine's linked card, selected with a depth buffer unless
// told otherwise. False when the card lists none.
bool select_software_renderer(VemoVideoEngine* engine, bool depth) {
    for (VemoRendererDef& def : engine->renderer_defs) {
        if (def.type != vrc_RendererSoftware) continue;
        engine->select_renderer(
            &def, depth ? uint16_t(def.zbuffer_depths != 0 ? def.zbuffer_depths : 2) : uint16_t(0));
        return engine->current_renderer != nullptr;
    }
    return false;
}

int run(const Options& o) {
    // Teardown order: the world (viewport, elements) first, then the shapes and materials that
    // the elements use, then the window with its engine, renderer and targets.
    Demo demo;
    VemoEventManager events;
    auto* window = new VemoSingleWindow(&demo, true, false);
    struct WindowOwner {
        VemoSingleWindow* w;
        ~WindowOwner() {
            delete w;
            VemoSupervisor::main_supervisor = nullptr;
        }
    } window_owner{window};
    window->set_title("Vemorix software renderer");
    window->set_menu(demo_menus);
    window->set_size(int16_t(o.width), int16_t(o.height));
    window->place(40, 40);

    VemoEngineFactory* factory = VemoEngineFactory::get_factory();
    VemoVideoEngine* engine = factory->create_video_engine(factory->video_engine_ids.front(), window);
    window->link_video_engine(engine);
    // Without a display SDL falls back to a driver that shows nothing.
    if (engine->video_cards.empty() || !VemoLnxSDL::shows_windows()) {
        std::fprintf(stderr, "vrx_demo: no display could be opened: %s\n", VemoLnxSDL::no_display_reason().c_str());
        return 1;
    }
    engine->link(&engine->video_cards.front());
    if (!select_software_renderer(engine, o.depth)) {
        std::fprintf(stderr, "vrx_demo: the display lists no software renderer\n");
        return 1;
    }

    VemoCanvas checker, tiles, rings;
    const uint8_t orange[3] = {230, 120, 30}, cream[3] = {250, 235, 200};
    const uint8_t teal[3] = {20, 150, 160}, navy[3] = {30, 40, 110};
    make_checker(checker, 128, 8, orange, cream);
    make_checker(tiles, 64, 4, teal, navy);
    make_rings(rings, 128);

    Vemo3DMaterial cube_material, sphere_material;
    lit_textured(cube_material, &checker, 20.0f);
    lit_textured(sphere_material, &tiles, 40.0f);
    Vemo3DShape cube, sphere;
    cube.make_cube(140.0f, false);
    use_material(cube, &cube_material);
    sphere.make_sphere(70.0f, 12, 18);
    use_material(sphere, &sphere_material);

    auto world = std::make_unique<VemoWorld>();
    auto* viewport = new VemoViewPort;
    viewport->link(world.get());

    auto* layer = new VemoLayer;
    layer->link(world.get());
    layer->layer_flags = vrx_Layer_Enabled | vrx_Layer_ClearColorBuffer | vrx_Layer_ClearZBuffer |
                         (o.depth ? vrx_Layer_ZTest | vrx_Layer_ZWrite : 0);
    layer->projection_type = 3;
    layer->clear_color = VemoFARGBColor{{0.05f, 0.07f, 0.18f}, 1.0f};
    layer->ambient = VemoFARGBColor{{0.25f, 0.25f, 0.3f}, 1.0f};

    auto* light = new VemoLight;
    light->link(world.get());
    light->anglex = 0.45f;  // from above left, towards the scene
    light->angley = 0.5f;
    light->update_logic(0.0f);

    auto* cube_element = new Vemo3DShapeElement;
    cube_element->link(world.get());
    cube_element->set_shape(&cube);
    cube_element->x = -120.0f;
    cube_element->y = 40.0f;
    cube_element->z = 480.0f;

    auto* sphere_element = new Vemo3DShapeElement;
    sphere_element->link(world.get());
    sphere_element->set_shape(&sphere);
    sphere_element->x = 130.0f;
    sphere_element->y = 50.0f;
    sphere_element->z = 460.0f;

    // A canvas quad that turns in its plane, and a flat panel drawn as it is.
    auto* turning = new VemoCanvasElement;
    turning->link(world.get());
    turning->align_h = turning->align_v = vrx_CanvasAlign_Centre;
    turning->set_canvas(&rings);
    turning->blend_src = vrx_BlendFunc_Src_Alpha;
    turning->blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
    turning->x = 0.0f;
    turning->y = -130.0f;
    turning->z = 420.0f;

    auto* panel = new VemoCanvasElement;
    panel->link(world.get());
    panel->align_h = panel->align_v = vrx_CanvasAlign_Centre;
    panel->set_canvas(&tiles);
    panel->x = -200.0f;
    panel->y = -140.0f;
    panel->z = 430.0f;

    // The view fills the window: its right and bottom edges are measured from the window's,
    // so it follows every resize.
    viewport->edge_bindings[vrx_Edge_Right] = 1;
    viewport->edge_bindings[vrx_Edge_Bottom] = 1;
    VemoRect view{0, 0, 0, 0};
    viewport->setbounds(&view);
    viewport->link_window(window);

    Uint64 last = SDL_GetTicks64();
    float clock = 0.0f;  // seconds of turning
    bool sphere_shown = true, panel_shown = true;
    for (long frame = 0; demo.running && (o.frames == 0 || frame < o.frames); ++frame) {
        // The event manager takes one event a pass: a few passes a frame keep up with a user.
        for (int pass = 0; pass < 8 && demo.running; ++pass) events.spend_time();
        if (!demo.running) break;
        const Uint64 now = SDL_GetTicks64();
        // With a frame count the motion is per frame, so a given frame always looks the same.
        if (demo.turning) clock += o.frames != 0 ? 1.0f / 60.0f : float(now - last) / 1000.0f;
        last = now;
        const float t = clock;
        // Hiding counts: one hide or show per change of the menu's mark.
        if (demo.sphere != sphere_shown) sphere_element->hide(!(sphere_shown = demo.sphere));
        if (demo.panel != panel_shown) panel->hide(!(panel_shown = demo.panel));
        cube_element->anglex = 0.5f + t * 0.7f;
        cube_element->angley = 0.6f + t * 1.1f;
        sphere_element->angley = t * 0.8f;
        sphere_element->anglex = 0.3f;
        turning->anglez = t * 0.9f;
        for (VemoElement* el :
             {static_cast<VemoElement*>(cube_element), static_cast<VemoElement*>(sphere_element),
              static_cast<VemoElement*>(turning), static_cast<VemoElement*>(panel)})
            el->update_logic(0.0f);
        VemoRenderer* renderer = engine->current_renderer;
        if (renderer == nullptr) break;
        renderer->listen_to_message(vrsg_RenderFrame, nullptr);
        SDL_Delay(10);
    }

    world.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    VemoMoveableMem::tune_heap_for_reuse();
    Options options;
    if (const int status = parse(argc, argv, options); status >= 0) return status;
    try {
        return run(options);
    } catch (const VemoError& e) {
        std::fprintf(stderr, "vrx_demo: error %d (%d) %s at %s:%d\n", int(e.error_id), int(e.result_code),
                     e.message.c_str(), e.source_file.c_str(), int(e.line));
        return 1;
    }
}
