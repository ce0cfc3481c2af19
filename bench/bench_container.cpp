// The container against SQLite on the same work at 1,000 to 1,000,000 records: write
// N small named records, read them all, rewrite every tenth one a little longer, and close.
// "Records" keeps both files in memory (a memory stream; SQLite's ":memory:" database in one
// transaction), so only the bookkeeping and the copying are compared. "RecordsFile" does the
// same work on a file in the temporary folder (one transaction for SQLite, a synced header for
// the container), then reopens it and reads every record back. The ns_per_record counter shows
// whether the cost grows linearly with the records. bytes_per_record is the memory each store
// holds per record at its fullest: for the container the heap in use (malloc's count, so its
// overhead included) once the work is done and before it closes, the tables and, in memory, the
// file itself (large blocks, tables and record slabs are mappings of their own, outside malloc's
// count: the engine's count of its mappings is added); for SQLite the high-water mark of its own
// allocator over the run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoFileStream.h"
#include "Stream/VemoMemStream.h"

namespace {

constexpr VemoULong record_type = vrf_fourcc("Recd");

// Records of 40 to 160 bytes with varied content; the first n of one fixed sequence.
const std::vector<std::string>& records() {
    static const std::vector<std::string> all = [] {
        constexpr int most = 1000000;
        std::vector<std::string> r;
        r.reserve(most);
        uint32_t seed = 12345;
        for (int i = 0; i < most; ++i) {
            seed = seed * 1664525u + 1013904223u;
            std::string s(40 + seed % 121, '\0');
            for (size_t k = 0; k < s.size(); ++k) s[k] = char(seed >> (k % 24));
            r.push_back(std::move(s));
        }
        return r;
    }();
    return all;
}

std::string name_of(int i) { return "record " + std::to_string(i); }

std::string temp_file(const char* stem) {
    return (std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(getpid()))).string();
}

// The heap in use and the mappings the engine makes outside it.
size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd + VemoLnxRtgMoveMem::mapped_bytes_in_use();
}

void memory_per_record(benchmark::State& state, size_t bytes, int count) {
    state.counters["bytes_per_record"] = double(bytes) / count;
}

void per_record(benchmark::State& state, int count) {
    state.counters["ns_per_record"] = benchmark::Counter(
        double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Write, read, rewrite every tenth record longer; the caller closes.
void container_work(VemoFormattedStream& fs, int count, std::vector<char>& buffer) {
    const auto& recs = records();
    for (int i = 0; i < count; ++i) {
        fs.open_chunk(record_type, name_of(i));
        fs.write(recs[size_t(i)].data(), VemoULong(recs[size_t(i)].size()));
    }
    for (int i = 0; i < count; ++i) {
        fs.open_chunk(record_type, VemoLong(i));
        const VemoULong n = fs.getsize();
        fs.read(buffer.data(), n);
        benchmark::DoNotOptimize(buffer.data());
    }
    for (int i = 0; i < count; i += 10) {
        fs.open_chunk(record_type, VemoLong(i));
        const std::string longer = recs[size_t(i)] + "sixteen more....";
        fs.write(longer.data(), VemoULong(longer.size()));
    }
}

void container_read_all(VemoFormattedStream& fs, int count, std::vector<char>& buffer) {
    for (int i = 0; i < count; ++i) {
        fs.open_chunk(record_type, VemoLong(i));
        const VemoULong n = fs.getsize();
        fs.read(buffer.data(), n);
        benchmark::DoNotOptimize(buffer.data());
    }
    fs.close_chunk();
}

void BM_Records_Vemo(benchmark::State& state) {
    const int count = int(state.range(0));
    records();
    std::vector<char> buffer(512);
    size_t file_size = 0;
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = heap_in_use();
        VemoMemStream mem;
        {
            VemoFormattedStream fs(&mem);
            container_work(fs, count, buffer);
            held = heap_in_use() - before;
            fs.close();
        }
        file_size = size_t(mem.getsize());
    }
    state.counters["file_bytes"] = double(file_size);
    memory_per_record(state, held, count);
    per_record(state, count);
}

void BM_RecordsFile_Vemo(benchmark::State& state) {
    const int count = int(state.range(0));
    records();
    std::vector<char> buffer(512);
    const std::string name = temp_file("vemo_bench_container_");
    const VemoFilePath path(name, vrf_fourcc("Zrvo"), vrf_fourcc("BINA"));
    size_t held = 0;
    for (auto _ : state) {
        {
            const size_t before = heap_in_use();
            VemoFileStream file;
            file.setpath(&path);
            file.open(vrx_Perm_ReadWrite, true, true, false);
            VemoFormattedStream fs(&file);
            container_work(fs, count, buffer);
            held = heap_in_use() - before;
            fs.close();
            file.close();
        }
        {
            VemoFileStream file;
            file.setpath(&path);
            file.open(vrx_Perm_ReadOnly, false, false, false);
            VemoFormattedStream fs(&file);
            container_read_all(fs, count, buffer);
            file.close();
        }
    }
    std::remove(name.c_str());
    memory_per_record(state, held, count);
    per_record(state, count);
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

void sqlite_read_all(sqlite3* db, int count) {
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT data FROM chunks WHERE type = ? AND id = ?", -1, &select, nullptr), db);
    for (int i = 0; i < count; ++i) {
        sqlite3_bind_int64(select, 1, record_type);
        sqlite3_bind_int(select, 2, i);
        check(sqlite3_step(select), db);
        benchmark::DoNotOptimize(sqlite3_column_blob(select, 0));
        benchmark::DoNotOptimize(sqlite3_column_bytes(select, 0));
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
}

// The same work as container_work in one transaction.
void sqlite_work(sqlite3* db, int count) {
    const auto& recs = records();
    check(sqlite3_exec(db,
                       "CREATE TABLE chunks(type INTEGER, id INTEGER, name TEXT, data BLOB, "
                       "PRIMARY KEY(type, id))",
                       nullptr, nullptr, nullptr),
          db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *insert = nullptr, *update = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO chunks VALUES(?, ?, ?, ?)", -1, &insert, nullptr), db);
    check(sqlite3_prepare_v2(db, "UPDATE chunks SET data = ? WHERE type = ? AND id = ?", -1, &update, nullptr), db);
    for (int i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        sqlite3_bind_int64(insert, 1, record_type);
        sqlite3_bind_int(insert, 2, i);
        sqlite3_bind_text(insert, 3, name.data(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 4, recs[size_t(i)].data(), int(recs[size_t(i)].size()), SQLITE_STATIC);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite_read_all(db, count);
    for (int i = 0; i < count; i += 10) {
        const std::string longer = recs[size_t(i)] + "sixteen more....";
        sqlite3_bind_blob(update, 1, longer.data(), int(longer.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, record_type);
        sqlite3_bind_int(update, 3, i);
        check(sqlite3_step(update), db);
        sqlite3_reset(update);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

void BM_Records_SQLite(benchmark::State& state) {
    const int count = int(state.range(0));
    records();
    size_t peak = 0;
    for (auto _ : state) {
        sqlite3_memory_highwater(1);
        sqlite3* db = nullptr;
        check(sqlite3_open(":memory:", &db), db);
        sqlite_work(db, count);
        sqlite3_close(db);
        peak = size_t(sqlite3_memory_highwater(1));
    }
    memory_per_record(state, peak, count);
    per_record(state, count);
}

void BM_RecordsFile_SQLite(benchmark::State& state) {
    const int count = int(state.range(0));
    records();
    const std::string name = temp_file("vemo_bench_sqlite_");
    size_t peak = 0;
    for (auto _ : state) {
        std::remove(name.c_str());
        sqlite3_memory_highwater(1);
        sqlite3* db = nullptr;
        check(sqlite3_open(name.c_str(), &db), db);
        sqlite_work(db, count);
        sqlite3_close(db);
        check(sqlite3_open(name.c_str(), &db), db);
        sqlite_read_all(db, count);
        sqlite3_close(db);
        peak = size_t(sqlite3_memory_highwater(1));
    }
    std::remove(name.c_str());
    memory_per_record(state, peak, count);
    per_record(state, count);
}

// The largest count runs for seconds to most of a minute in one iteration, so one repetition of
// it is already a long sample: it runs once, whatever repetitions the command line asks for.
void counts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}
void largest_count(benchmark::internal::Benchmark* b) {
    b->Arg(1000000)->Repetitions(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Records_Vemo)->Apply(counts);
BENCHMARK(BM_Records_Vemo)->Apply(largest_count);
BENCHMARK(BM_Records_SQLite)->Apply(counts);
BENCHMARK(BM_Records_SQLite)->Apply(largest_count);
BENCHMARK(BM_RecordsFile_Vemo)->Apply(counts);
BENCHMARK(BM_RecordsFile_Vemo)->Apply(largest_count);
BENCHMARK(BM_RecordsFile_SQLite)->Apply(counts);
BENCHMARK(BM_RecordsFile_SQLite)->Apply(largest_count);
