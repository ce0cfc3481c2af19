// The Mesa reference of the software renderer's benchmarks: draws one scene of VRXBenchScenes.h
// with OSMesa (nothing else is linked) and prints its frame times. The benchmarks run it as a
// child process (VRXMesaChild.h); Mesa picks its driver from the environment at start-up:
//   GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 vrx_mesa_ref flat-small
//   GALLIUM_DRIVER=softpipe vrx_mesa_ref tex-layers-white --frames 20 --untimed-clear
//
// Usage: vrx_mesa_ref <scene> [--frames N] [--warmup N] [--untimed-clear] [--rgb565] [--size W H]
// Each frame clears colour and depth, draws the scene's triangle list as one vertex array and
// waits with glFinish. --untimed-clear leaves the clear (and a glFinish after it) out of the
// timed part; --rgb565 draws into 16-bit pixels instead of 32-bit ones; --size draws the scene
// at W x H (1 to 4096 each) instead of 640 x 480. The depth buffer has 16 bits. Output, one record a line:
//   renderer <GL_RENDERER>
//   scene <name> <width> <height> <triangles>
//   frame <cpu ns> <wall ns>          (one per measured frame; warm-up frames are not printed)
//   covered <pixels that differ from the clear colour after the last frame>
// or "error <text>" with exit status 1.
#include <GL/osmesa.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "VRXBenchScenes.h"

namespace {

int fail(const char* text) {
    std::printf("error %s\n", text);
    return 1;
}

int64_t nanoseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void setUp(const vrx_bench::Scene& s) {
    glViewport(0, 0, s.width, s.height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(s.projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(s.modelView.m);
    glClearColor(s.clear[0], s.clear[1], s.clear[2], s.clear[3]);
    glClearDepth(1.0);
    if (s.depthLess) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    if (s.cullBackFaces) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glShadeModel(s.gouraud ? GL_SMOOTH : GL_FLAT);
    glDisable(GL_DITHER);

    const GLsizei stride = sizeof(vrx_bench::Vertex);
    const vrx_bench::Vertex* v = s.vertices.data();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &v->x);
    if (s.lit) {
        // Lit: the colours come from the material and the light, so the colour array is off.
        const vrx_bench::Lighting& l = s.lighting;
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const float toLight[4] = {-l.direction[0], -l.direction[1], -l.direction[2], 0};
        const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
        // The light shines in eye coordinates: set it under an identity model-view.
        glPushMatrix();
        glLoadIdentity();
        glLightfv(GL_LIGHT0, GL_POSITION, toLight);
        glPopMatrix();
        glLightfv(GL_LIGHT0, GL_AMBIENT, black);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, l.globalAmbient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, l.emission);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, l.ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, l.diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, l.specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, l.shininess);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, &v->nx);
    } else {
        glDisable(GL_LIGHTING);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, stride, &v->r);
    }
    if (s.textured) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, vrx_bench::textureSide, vrx_bench::textureSide, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, vrx_bench::textureBytes().data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return fail("usage: vrx_mesa_ref <scene> [--frames N] [--warmup N] [--untimed-clear] [--rgb565] [--size W H]");
    vrx_bench::SceneId id{};
    if (!vrx_bench::findScene(argv[1], id)) return fail("unknown scene");
    long frames = 10, warmup = 3;
    bool timedClear = true, rgb565 = false;
    int width = 640, height = 480;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--frames" || a == "--warmup") && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 0 || n > 10000000) return fail("bad frame count");
            (a == "--frames" ? frames : warmup) = n;
        } else if (a == "--untimed-clear") {
            timedClear = false;
        } else if (a == "--rgb565") {
            rgb565 = true;
        } else if (a == "--size" && i + 2 < argc) {
            for (int* side : {&width, &height}) {
                char* end = nullptr;
                const long n = std::strtol(argv[++i], &end, 10);
                if (*end != '\0' || n < 1 || n > 4096) return fail("bad size");
                *side = int(n);
            }
        } else {
            return fail("unknown argument");
        }
    }

    const vrx_bench::Scene scene = vrx_bench::makeScene(id, width, height);
    OSMesaContext context = OSMesaCreateContextExt(rgb565 ? OSMESA_RGB_565 : OSMESA_RGBA, 16, 0, 0, nullptr);
    if (!context) return fail("OSMesaCreateContextExt failed");
    const size_t pixels = size_t(scene.width) * size_t(scene.height);
    const size_t pixelBytes = rgb565 ? 2 : 4;
    std::vector<uint8_t> buffer(pixels * pixelBytes);
    if (!OSMesaMakeCurrent(context, buffer.data(), rgb565 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE, scene.width,
                           scene.height))
        return fail("OSMesaMakeCurrent failed");
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    if (depthBits != 16) return fail("no 16-bit depth buffer");
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("renderer %s\n", renderer ? renderer : "?");
    std::printf("scene %s %d %d %zu\n", scene.name.c_str(), scene.width, scene.height, scene.vertices.size() / 3);

    setUp(scene);
    // The clear colour as the buffer holds it, to count what the scene covered.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    std::vector<uint8_t> cleared(buffer.begin(), buffer.begin() + long(pixelBytes));

    const GLsizei count = GLsizei(scene.vertices.size());
    for (long f = 0; f < warmup + frames; ++f) {
        int64_t cpu0 = nanoseconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = nanoseconds(CLOCK_MONOTONIC);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!timedClear) {
            glFinish();
            cpu0 = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
            wall0 = nanoseconds(CLOCK_MONOTONIC);
        }
        glDrawArrays(GL_TRIANGLES, 0, count);
        glFinish();
        const int64_t cpu1 = nanoseconds(CLOCK_PROCESS_CPUTIME_ID), wall1 = nanoseconds(CLOCK_MONOTONIC);
        if (f >= warmup) std::printf("frame %lld %lld\n", static_cast<long long>(cpu1 - cpu0),
                                     static_cast<long long>(wall1 - wall0));
    }
    if (glGetError() != GL_NO_ERROR) return fail("OpenGL reported an error");

    size_t covered = 0;
    for (size_t p = 0; p < pixels; ++p)
        if (std::memcmp(buffer.data() + p * pixelBytes, cleared.data(), pixelBytes) != 0) ++covered;
    std::printf("covered %zu\n", covered);
    OSMesaDestroyContext(context);
    return 0;
}
