// Runs the Mesa reference program (bench/mesa/vrx_mesa_ref.cpp) as a child process with a chosen
// Gallium driver and reads its figures, for the software renderer's benchmarks. A benchmark
// target that uses it calls vemo_bench_uses_mesa(<target>) in its .cmake file, which builds the
// program first and gives its path as VRX_MESA_REF.
//
// A reference benchmark names the driver as its <Who> (BM_<Case>_Llvmpipe, BM_<Case>_Softpipe)
// and calls runMesaBenchmark: each iteration is one frame of the child, timed by the child's own
// CPU clock (process CPU time, which takes in every thread of its driver) and handed to the
// benchmark as manual time; tools/run_benchmarks.sh compares it with our CPU time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VRXBenchScenes.h"

namespace vrx_bench {

enum class MesaDriver { llvmpipe, softpipe };

struct MesaFigures {
    bool ok = false;
    std::string error;              // why not ok
    std::string renderer;           // GL_RENDERER as the child saw it
    std::vector<double> cpuSeconds;  // per measured frame
    std::vector<double> wallSeconds;
    long covered = -1;  // pixels that differ from the clear colour after the last frame
};

struct MesaOptions {
    long frames = 10;
    long warmup = 3;
    bool untimedClear = false;  // the clear before each frame is not timed
    bool rgb565 = false;        // 16-bit colour buffer instead of 32-bit
    int width = 640, height = 480;  // the size the scene is drawn at
};

// Runs the child on one scene: GALLIUM_DRIVER=llvmpipe with LP_NUM_THREADS=0 (one thread), or
// GALLIUM_DRIVER=softpipe. Fails when the child fails or its renderer is not the driver asked for.
inline MesaFigures runMesa(MesaDriver driver, SceneId scene, const MesaOptions& options = {}) {
    MesaFigures out;
#ifndef VRX_MESA_REF
    (void)driver;
    (void)scene;
    (void)options;
    out.error = "built without the Mesa reference program";
    return out;
#else
    const bool llvm = driver == MesaDriver::llvmpipe;
    std::string command = llvm ? "GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 " : "GALLIUM_DRIVER=softpipe ";
    command += "'" VRX_MESA_REF "' ";
    command += sceneName(scene);
    command += " --frames " + std::to_string(options.frames) + " --warmup " + std::to_string(options.warmup);
    if (options.untimedClear) command += " --untimed-clear";
    if (options.rgb565) command += " --rgb565";
    command += " --size " + std::to_string(options.width) + " " + std::to_string(options.height);
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) {
        out.error = "could not start the Mesa reference program";
        return out;
    }
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        line[std::strcspn(line, "\n")] = '\0';
        long long cpu = 0, wall = 0;
        long covered = 0;
        if (std::strncmp(line, "renderer ", 9) == 0) {
            out.renderer = line + 9;
        } else if (std::sscanf(line, "frame %lld %lld", &cpu, &wall) == 2) {
            out.cpuSeconds.push_back(double(cpu) * 1e-9);
            out.wallSeconds.push_back(double(wall) * 1e-9);
        } else if (std::sscanf(line, "covered %ld", &covered) == 1) {
            out.covered = covered;
        } else if (std::strncmp(line, "error ", 6) == 0) {
            out.error = line + 6;
        }
    }
    const int status = ::pclose(child);
    if (out.error.empty() && status != 0) out.error = "the Mesa reference program failed";
    if (out.error.empty() && out.renderer.find(llvm ? "llvmpipe" : "softpipe") == std::string::npos)
        out.error = "Mesa chose another driver: " + out.renderer;
    if (out.error.empty() && long(out.cpuSeconds.size()) != options.frames) out.error = "frames missing";
    out.ok = out.error.empty();
    return out;
#endif
}

// The body of a reference benchmark (register it with ->UseManualTime()): the child draws as many
// frames as the benchmark runs iterations, and each iteration takes one frame's CPU time. The
// label names the renderer; counter "covered" is what the last frame covered.
inline void runMesaBenchmark(benchmark::State& state, MesaDriver driver, SceneId scene, MesaOptions options = {}) {
    options.frames = long(state.max_iterations);
    const MesaFigures figures = runMesa(driver, scene, options);
    if (!figures.ok) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    size_t i = 0;
    for (auto _ : state) state.SetIterationTime(figures.cpuSeconds[i++]);
    state.SetLabel(figures.renderer);
    state.counters["covered"] = double(figures.covered);
}

}  // namespace vrx_bench
