// Compressed chunks and object loading, each next to its reference in the same run:
// - a compressed chunk written, closed, reopened and read, against zlib compressing and
//   inflating the same bytes in one call each (the chunk's cost beyond zlib is the copies);
// - records loaded from a database and purged again, against reading the same records one
//   after the other from a memory stream (the cost of lookups, builders, chunk opening).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoMemStream.h"

namespace {

constexpr size_t chunk_bytes = 1 << 20;
constexpr VemoULong chunk_type = vrf_fourcc("Bnch");

// Something like a painted canvas: smooth gradients with a little noise.
const std::vector<uint8_t>& canvas_like() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(chunk_bytes);
        std::mt19937 rng(7);
        for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t((i / 4 % 512) / 2 + (rng() & 3));
        return d;
    }();
    return data;
}

void BM_CompressedChunk_Zlib(benchmark::State& state) {
    const auto& data = canvas_like();
    std::vector<uint8_t> packed(compressBound(uLong(data.size())));
    std::vector<uint8_t> back(data.size());
    for (auto _ : state) {
        uLongf len = uLongf(packed.size());
        compress2(packed.data(), &len, data.data(), uLong(data.size()), 6);
        uLongf out = uLongf(back.size());
        uncompress(back.data(), &out, packed.data(), len);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_CompressedChunk_Vemo(benchmark::State& state) {
    const auto& data = canvas_like();
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    fs.open_chunk(chunk_type, 1);
    fs.set_chunk_compression(chunk_type, 1, 6);
    fs.close_chunk();
    std::vector<uint8_t> back(data.size());
    for (auto _ : state) {
        fs.open_chunk(chunk_type, 1);
        fs.setsize(0);
        fs.write(data.data(), VemoULong(data.size()));
        fs.close_chunk();
        fs.open_chunk(chunk_type, 1);
        fs.read(back.data(), VemoULong(back.size()));
        fs.close_chunk();
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

class BenchRecord : public VemoDBObject {
public:
    ~BenchRecord() override {
        try {
            db_update();
        } catch (VemoError&) {
        }
    }
    VemoULong db_get_type() const override { return chunk_type; }
    void read_class(VemoStreamOperators& s) override {
        VemoDBObject::read_class(s);
        s >> value >> text;
    }
    void write_class(VemoStreamOperators& s) override {
        VemoDBObject::write_class(s);
        s << value << text;
    }
    static VemoDBObject* build() { return new BenchRecord; }
    VemoLong value = 0;
    std::string text;
};

// Three numbers of records, to show how the cost grows with them.
void BM_LoadRecords_Sequential(benchmark::State& state) {
    const int record_count = int(state.range(0));
    VemoMemStream mem;
    for (int i = 0; i < record_count; ++i) {
        BenchRecord r;
        r.value = i;
        r.text = "record " + std::to_string(i);
        mem << r;
    }
    for (auto _ : state) {
        mem.setposition(0, 0);
        for (int i = 0; i < record_count; ++i) {
            auto* r = new BenchRecord;
            mem >> *r;
            benchmark::DoNotOptimize(r->value);
            delete r;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * record_count);
}

void BM_LoadRecords_Vemo(benchmark::State& state) {
    const int record_count = int(state.range(0));
    VemoDataBase::register_object(chunk_type, &BenchRecord::build, 0);
    VemoDataBase::set_cache_size(0);
    VemoMemStream mem;
    VemoDataBase db(&mem);
    for (int i = 0; i < record_count; ++i) {
        auto* r = static_cast<BenchRecord*>(db.get_object(chunk_type, i));
        r->value = i;
        r->text = "record " + std::to_string(i);
        r->modified = true;
        r->db_unlock();
    }
    db.full_purge();
    for (auto _ : state) {
        for (int i = 0; i < record_count; ++i) {
            VemoDBObject* o = db.get_object(chunk_type, i);
            benchmark::DoNotOptimize(static_cast<BenchRecord*>(o)->value);
            o->db_unlock();
        }
        db.purge_objects(0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * record_count);
}

}  // namespace

BENCHMARK(BM_CompressedChunk_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedChunk_Vemo)->Unit(benchmark::kMillisecond);
// Each size next to its reference, so that the two are measured close together in time.
BENCHMARK(BM_LoadRecords_Sequential)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRecords_Vemo)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRecords_Sequential)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRecords_Vemo)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRecords_Sequential)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRecords_Vemo)->Arg(10000)->Unit(benchmark::kMicrosecond);
