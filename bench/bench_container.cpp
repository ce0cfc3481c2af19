// The container against SQLite on the same work: write 10,000 small named records, read them
// all, rewrite every tenth one a little longer, and close. Both keep their file in memory (a
// memory stream; SQLite's ":memory:" database in one transaction), so only the bookkeeping and
// the copying are compared.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoMemStream.h"

namespace {

constexpr int record_count = 10000;
constexpr VemoULong record_type = vrf_fourcc("Recd");

// Records of 40 to 160 bytes with varied content.
const std::vector<std::string>& records() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> r;
        r.reserve(record_count);
        uint32_t seed = 12345;
        for (int i = 0; i < record_count; ++i) {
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

void BM_Records_Vemo(benchmark::State& state) {
    const auto& recs = records();
    std::vector<char> buffer(512);
    size_t file_size = 0;
    for (auto _ : state) {
        VemoMemStream mem;
        {
            VemoFormattedStream fs(&mem);
            for (int i = 0; i < record_count; ++i) {
                fs.open_chunk(record_type, name_of(i));
                fs.write(recs[size_t(i)].data(), VemoULong(recs[size_t(i)].size()));
            }
            for (int i = 0; i < record_count; ++i) {
                fs.open_chunk(record_type, VemoLong(i));
                const VemoULong n = fs.getsize();
                fs.read(buffer.data(), n);
                benchmark::DoNotOptimize(buffer.data());
            }
            for (int i = 0; i < record_count; i += 10) {
                fs.open_chunk(record_type, VemoLong(i));
                const std::string longer = recs[size_t(i)] + "sixteen more....";
                fs.write(longer.data(), VemoULong(longer.size()));
            }
            fs.close();
        }
        file_size = size_t(mem.getsize());
    }
    state.counters["file_bytes"] = double(file_size);
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

void BM_Records_SQLite(benchmark::State& state) {
    const auto& recs = records();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        check(sqlite3_open(":memory:", &db), db);
        check(sqlite3_exec(db,
                           "CREATE TABLE chunks(type INTEGER, id INTEGER, name TEXT, data BLOB, "
                           "PRIMARY KEY(type, id))",
                           nullptr, nullptr, nullptr),
              db);
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        sqlite3_stmt *insert = nullptr, *select = nullptr, *update = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT INTO chunks VALUES(?, ?, ?, ?)", -1, &insert, nullptr), db);
        check(sqlite3_prepare_v2(db, "SELECT data FROM chunks WHERE type = ? AND id = ?", -1, &select, nullptr), db);
        check(sqlite3_prepare_v2(db, "UPDATE chunks SET data = ? WHERE type = ? AND id = ?", -1, &update, nullptr), db);
        for (int i = 0; i < record_count; ++i) {
            const std::string name = name_of(i);
            sqlite3_bind_int64(insert, 1, record_type);
            sqlite3_bind_int(insert, 2, i);
            sqlite3_bind_text(insert, 3, name.data(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 4, recs[size_t(i)].data(), int(recs[size_t(i)].size()), SQLITE_STATIC);
            check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
        for (int i = 0; i < record_count; ++i) {
            sqlite3_bind_int64(select, 1, record_type);
            sqlite3_bind_int(select, 2, i);
            check(sqlite3_step(select), db);
            benchmark::DoNotOptimize(sqlite3_column_blob(select, 0));
            benchmark::DoNotOptimize(sqlite3_column_bytes(select, 0));
            sqlite3_reset(select);
        }
        for (int i = 0; i < record_count; i += 10) {
            const std::string longer = recs[size_t(i)] + "sixteen more....";
            sqlite3_bind_blob(update, 1, longer.data(), int(longer.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(update, 2, record_type);
            sqlite3_bind_int(update, 3, i);
            check(sqlite3_step(update), db);
            sqlite3_reset(update);
        }
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_finalize(update);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
}

}  // namespace

BENCHMARK(BM_Records_Vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Records_SQLite)->Unit(benchmark::kMillisecond);
