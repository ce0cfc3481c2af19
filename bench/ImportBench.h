// Shared tools of the model import benchmark (bench_import and its bench_import_*.cpp parts):
// one model's bytes are imported from memory by our importers and by assimp, each case under
// the names BM_<Case>_Vemo, BM_<Case>_AssimpJoinSmooth (joined vertices, smooth normals, the
// work our importers do too) and BM_<Case>_AssimpPlain (no post-processing), with the counts
// each side made as the label and the peak memory one import adds as the counter peak_rss_bytes.
// What is timed is the import into memory: each side's result (our shape or database, assimp's
// importer and its scene) is destroyed with the timer paused.
#pragma once

#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/VemoMemStream.h"

#include "PeakMemory.h"

namespace import_bench {

// Both sides allocate the size of the model text and more per round. Freed memory stays with
// the process, so that the figures compare the importers rather than how fast the system hands
// out fresh pages.
inline const bool keep_freed_memory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();

// Where the Debian package assimp-testmodels puts its files.
inline const std::string model_folder = "/usr/share/assimp/models/";

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Counts {
    size_t points = 0;
    size_t triangles = 0;
    size_t quads = 0;
    size_t other = 0;
    std::string label() const {
        return std::to_string(points) + " points, " + std::to_string(triangles) + " tri, " + std::to_string(quads) +
               " quad" + (other ? ", " + std::to_string(other) + " other" : std::string());
    }
};

// One model's bytes, held once for every benchmark of its case: our importers read them through
// the memory stream, assimp where the stream keeps them, so that neither side pays for a copy the
// other does not make.
struct ModelBytes {
    VemoMemStream stream;
    size_t size = 0;

    explicit ModelBytes(const std::string& bytes) : size(bytes.size()) {
        if (!bytes.empty()) stream.write(bytes.data(), VemoULong(bytes.size()));
        stream.setposition(0, 0);
    }
};

using peak_memory::peak_rss_of;

// Reads the stream from its start as an untagged 3D shape: the importers make the shape.
inline Counts import_with_vemo(VemoMemStream& s, Vemo3DShape& shape) {
    s.setposition(0, 0);
    shape.read_class(s);
    Counts c;
    c.points = shape.points.size();
    for (const Vemo3DPolygon& p : shape.polygons) {
        if (p.vertices.size() == 3) ++c.triangles;
        else if (p.vertices.size() == 4) ++c.quads;
        else ++c.other;
    }
    return c;
}

// assimp reading the same bytes; hint is the file extension it is told.
inline Counts import_with_assimp(Assimp::Importer& importer, std::string_view bytes, unsigned flags,
                                 const char* hint) {
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), flags, hint);
    Counts c;
    if (!scene) return c;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        c.points += mesh->mNumVertices;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const unsigned n = mesh->mFaces[f].mNumIndices;
            if (n == 3) ++c.triangles;
            else if (n == 4) ++c.quads;
            else ++c.other;
        }
    }
    return c;
}

inline constexpr unsigned assimp_join_smooth = aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals;

// Each run first imports the model once on its own to measure the peak memory that one import
// adds (the counter peak_rss_bytes: the result and everything made on the way), then times it.
inline void run_vemo(benchmark::State& state, ModelBytes& model) {
    if (model.size == 0) return state.SkipWithError("model file missing");
    VemoMemStream& s = model.stream;
    Counts c;
    try {
        state.counters["peak_rss_bytes"] = double(peak_rss_of([&] {
            Vemo3DShape shape;
            import_with_vemo(s, shape);
        }));
        for (auto _ : state) {
            auto shape = std::make_unique<Vemo3DShape>();
            c = import_with_vemo(s, *shape);
            benchmark::DoNotOptimize(shape->polygons.data());
            state.PauseTiming();
            shape.reset();
            state.ResumeTiming();
        }
    } catch (const VemoError& e) {
        return state.SkipWithError(("import failed: error " + std::to_string(int(e.error_id))).c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(model.size));
    state.SetLabel(c.label());
}

inline void run_assimp(benchmark::State& state, ModelBytes& model, unsigned flags, const char* hint) {
    if (model.size == 0) return state.SkipWithError("model file missing");
    VemoMoveableMemLock pin(model.stream.memory);
    const std::string_view bytes(reinterpret_cast<const char*>(pin.data()), model.size);
    Counts c;
    state.counters["peak_rss_bytes"] = double(peak_rss_of([&] {
        Assimp::Importer importer;
        import_with_assimp(importer, bytes, flags, hint);
    }));
    for (auto _ : state) {
        auto importer = std::make_unique<Assimp::Importer>();
        c = import_with_assimp(*importer, bytes, flags, hint);
        benchmark::DoNotOptimize(importer->GetScene());
        state.PauseTiming();
        importer.reset();
        state.ResumeTiming();
    }
    if (c.points == 0) return state.SkipWithError("assimp read nothing");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(model.size));
    state.SetLabel(c.label());
}

// The timing of every row of the program. Each iteration also pays, untimed, for destroying the
// import's result, and the program has some ninety rows of three repetitions each: a tenth of a
// second of CPU time a repetition (the median of three taken) keeps the whole program within a
// few minutes on a loaded machine; a row of more than that a round still runs its one iteration.
inline void timing(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinTime(0.1);
}

// The model of a case, made by make() once, when its first benchmark runs.
inline std::function<ModelBytes&()> model_loader(std::function<std::string()> make) {
    auto model = std::make_shared<std::unique_ptr<ModelBytes>>();
    return [model, make]() -> ModelBytes& {
        if (!*model) *model = std::make_unique<ModelBytes>(make());
        return **model;
    };
}

// Registers the three benchmarks of one case; arg ("/<size>" or empty) follows each name.
inline void register_three(const std::string& name, const std::string& arg, std::function<ModelBytes&()> load,
                           const char* hint) {
    benchmark::RegisterBenchmark(("BM_" + name + "_Vemo" + arg).c_str(),
                                 [load](benchmark::State& st) { run_vemo(st, load()); })
        ->Apply(timing);
    benchmark::RegisterBenchmark(("BM_" + name + "_AssimpJoinSmooth" + arg).c_str(),
                                 [load, hint](benchmark::State& st) { run_assimp(st, load(), assimp_join_smooth, hint); })
        ->Apply(timing);
    benchmark::RegisterBenchmark(("BM_" + name + "_AssimpPlain" + arg).c_str(),
                                 [load, hint](benchmark::State& st) { run_assimp(st, load(), 0, hint); })
        ->Apply(timing);
}

// Registers the three benchmarks of one case over bytes that make() gives once. The name is
// CamelCase without underscores.
inline void register_case(const std::string& name, std::function<std::string()> make, const char* hint) {
    register_three(name, "", model_loader(std::move(make)), hint);
}

// A file of the model package, read once.
inline void register_file_case(const std::string& name, const std::string& relative_path, const char* hint) {
    const std::string path = model_folder + relative_path;
    register_case(name, [path] { return read_file(path); }, hint);
}

// A generated model of each size (faces); the size is the benchmark argument, so the table pairs
// each of our figures with assimp's of the same size.
inline void register_generated_case(const std::string& name, std::function<std::string(int)> generate,
                                    const std::vector<int>& sizes, const char* hint) {
    for (int n : sizes) {
        std::string arg = "/";
        arg += std::to_string(n);
        register_three(name, arg, model_loader([generate, n] { return generate(n); }), hint);
    }
}

// Runs a registration when the program starts: one per source file, e.g.
//   static const import_bench::Registration ase([] { register_file_case(...); });
struct Registration {
    explicit Registration(const std::function<void()>& add) { add(); }
};

}  // namespace import_bench
