// Shared tools of the model import benchmark (bench_import and its bench_import_*.cpp parts):
// one model's bytes are imported from memory by our importers and by assimp, each case under
// the names BM_<Case>_Vemo, BM_<Case>_AssimpJoinSmooth (joined vertices, smooth normals, the
// work our importers do too) and BM_<Case>_AssimpPlain (no post-processing), with the counts
// each side made as the label.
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
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/VemoMemStream.h"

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

// A memory stream holding the bytes, positioned at its start.
inline std::unique_ptr<VemoMemStream> stream_of(const std::string& bytes) {
    auto s = std::make_unique<VemoMemStream>();
    if (!bytes.empty()) s->write(bytes.data(), VemoULong(bytes.size()));
    s->setposition(0, 0);
    return s;
}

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
inline Counts import_with_assimp(Assimp::Importer& importer, const std::string& bytes, unsigned flags,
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

inline void run_vemo(benchmark::State& state, const std::string& bytes) {
    if (bytes.empty()) return state.SkipWithError("model file missing");
    auto s = stream_of(bytes);
    Counts c;
    try {
        for (auto _ : state) {
            Vemo3DShape shape;
            c = import_with_vemo(*s, shape);
            benchmark::DoNotOptimize(shape.polygons.data());
        }
    } catch (const VemoError& e) {
        return state.SkipWithError(("import failed: error " + std::to_string(int(e.error_id))).c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.SetLabel(c.label());
}

inline void run_assimp(benchmark::State& state, const std::string& bytes, unsigned flags, const char* hint) {
    if (bytes.empty()) return state.SkipWithError("model file missing");
    Counts c;
    for (auto _ : state) {
        Assimp::Importer importer;
        c = import_with_assimp(importer, bytes, flags, hint);
        benchmark::DoNotOptimize(importer.GetScene());
    }
    if (c.points == 0) return state.SkipWithError("assimp read nothing");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.SetLabel(c.label());
}

// Registers the three benchmarks of one case over bytes that make() gives once, when the
// benchmarks are first listed. The name is CamelCase without underscores.
inline void register_case(const std::string& name, std::function<std::string()> make, const char* hint) {
    auto bytes = std::make_shared<std::string>();
    auto load = [bytes, make]() -> const std::string& {
        if (bytes->empty()) *bytes = make();
        return *bytes;
    };
    benchmark::RegisterBenchmark(("BM_" + name + "_Vemo").c_str(),
                                 [load](benchmark::State& st) { run_vemo(st, load()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_" + name + "_AssimpJoinSmooth").c_str(),
                                 [load, hint](benchmark::State& st) { run_assimp(st, load(), assimp_join_smooth, hint); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_" + name + "_AssimpPlain").c_str(),
                                 [load, hint](benchmark::State& st) { run_assimp(st, load(), 0, hint); })
        ->Unit(benchmark::kMillisecond);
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
        auto bytes = std::make_shared<std::string>();
        auto load = [bytes, generate, n]() -> const std::string& {
            if (bytes->empty()) *bytes = generate(n);
            return *bytes;
        };
        std::string arg = "/";
        arg += std::to_string(n);
        benchmark::RegisterBenchmark(("BM_" + name + "_Vemo" + arg).c_str(),
                                     [load](benchmark::State& st) { run_vemo(st, load()); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_" + name + "_AssimpJoinSmooth" + arg).c_str(),
                                     [load, hint](benchmark::State& st) {
                                         run_assimp(st, load(), assimp_join_smooth, hint);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_" + name + "_AssimpPlain" + arg).c_str(),
                                     [load, hint](benchmark::State& st) { run_assimp(st, load(), 0, hint); })
            ->Unit(benchmark::kMillisecond);
    }
}

// Runs a registration when the program starts: one per source file, e.g.
//   static const import_bench::Registration ase([] { register_file_case(...); });
struct Registration {
    explicit Registration(const std::function<void()>& add) { add(); }
};

}  // namespace import_bench
