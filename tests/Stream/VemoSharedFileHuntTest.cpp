// Files shared by several processes: a random driver forks two to four processes at once over one
// file of each kind the engine and its programs write, with random sleeps between their steps and
// random kills, and checks after each round that every save a process was told is done is in the
// file, and that every reader read a completed save or was refused.
//
// The writers of stored files, listed from the code's own opens and renames for writing (opens
// with O_WRONLY, O_RDWR or O_CREAT, std::rename, vrf_linux_replace_file, vrf_linux_create_beside,
// VemoFileStream opened for writing), and how a second process is kept out or merged:
//   container and database    VemoFileStream opened for writing: an exclusive lock held while the
//                             file is open; a second writer is refused; readers take a shared
//                             lock that excludes writers                              [driven]
//   replacing open            VemoFileStream::open with replace (the profiler's output): refused
//                             while a writer holds the file; holds the old file's lock while it
//                             deletes it                                              [driven]
//   vemo_import               holds the container's lock through its read and replace [driven]
//   resource files            VemoLnxResourceFile: every change is made to the file as it is on
//                             disk, under its lock, then replaces it                  [driven]
//   Zarvo's documents, view and tile PNG exports
//                             ZarvoFileAccess::replace, vrf_linux_replace_file: whole new file
//                             renamed over the old; the last save wins whole, readers read one
//                             complete save                                           [driven]
//   Zarvo's movies            ZarvoMovieCompress: a growing file of its own beside the chosen
//                             name, renamed over it when finished: the last finished wins whole
//   Zarvo's settings          QSettings, which keeps its own lock file
//   make_brushes, make_icons  developer tools writing the source tree's resources, run alone
//
// VEMO_HUNT_SEED repeats a run; VEMO_HUNT_ROUNDS sets the rounds of each kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "OS/Linux/Platform/VemoLnxReplaceFile.h"
#include "OS/Linux/Platform/VemoLnxResourceFile.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoFileStream.h"

namespace fs = std::filesystem;

namespace {

constexpr VemoULong hunt_type = vrf_fourcc("hunt");

enum EventKind : int32_t {
    saved = 1,       // the key's chunk, resource or import is in the file
    deleting = 2,    // the key's chunk may be gone from now on
    replacing = 3,   // a replacing open starts: what is saved until it ends may go
    replaced = 5,    // the replacing open has ended, done or refused
    importing = 6,   // vemo_import starts: it lets the file go when it ends, before it is told
    wrong_read = 4,  // a reader read bytes no save wrote
};

struct Event {
    int32_t kind;
    int32_t key;
    int32_t seq;
    int32_t detail;
};

// The events of a round, in memory every process of it shares.
struct Log {
    std::atomic<int32_t> seq;
    std::atomic<int32_t> count;
    Event events[8192];

    void add(EventKind kind, int32_t key, int32_t detail = 0) {
        const int32_t at = count.fetch_add(1);
        if (at < int32_t(std::size(events))) events[at] = {kind, key, seq.fetch_add(1) + 1, detail};
    }
};

// The bytes saved under a key: the key and the length first, so that bytes of another save show.
std::vector<uint8_t> content(int32_t key, size_t length) {
    std::vector<uint8_t> bytes(std::max<size_t>(length, 8));
    vrf_store_be32(bytes.data(), VemoULong(key));
    vrf_store_be32(bytes.data() + 4, VemoULong(bytes.size()));
    for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = uint8_t(key * 131 + i * 7 + (i >> 8));
    return bytes;
}

bool is_content(int32_t key, const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 8 && vrf_load_be32(bytes.data()) == VemoULong(key) &&
           vrf_load_be32(bytes.data() + 4) == bytes.size() && content(key, bytes.size()) == bytes;
}

// What the rounds found, by kind of fault.
struct Findings {
    std::map<std::string, int> counts;
    std::string first;  // the first of each, with its round

    void add(const std::string& what, int round, int32_t key) {
        if (counts[what]++ == 0)
            first += "\n  round " + std::to_string(round) + ": " + what + " (" + std::to_string(key) + ")";
    }
    std::string text() const {
        std::string out;
        for (const auto& [what, n] : counts) out += "\n  " + std::to_string(n) + " x " + what;
        return out + "\nfirst seen:" + first;
    }
};

struct Hunt {
    Findings found;
    std::mt19937 random;
    int rounds;
    fs::path folder;
    Log* log = nullptr;
    std::string report;
    bool killed = false;  // whether the driver killed a process in the last round

    Hunt() {
        const char* seed_text = std::getenv("VEMO_HUNT_SEED");
        const unsigned seed =
            seed_text ? unsigned(std::strtoul(seed_text, nullptr, 10)) : std::random_device{}();
        random.seed(seed);
        const char* rounds_text = std::getenv("VEMO_HUNT_ROUNDS");
        rounds = rounds_text ? std::atoi(rounds_text) : 0;
        report = "seed " + std::to_string(seed);
        std::string templ = (fs::temp_directory_path() / "vemo-hunt-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        folder = templ;
        void* shared =
            ::mmap(nullptr, sizeof(Log), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) std::abort();
        log = new (shared) Log{};
    }
    ~Hunt() {
        ::munmap(log, sizeof(Log));
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    int rounds_or(int fallback) const { return rounds > 0 ? rounds : fallback; }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    void nap(int most_us) { std::this_thread::sleep_for(std::chrono::microseconds(between(0, most_us))); }

    // Forks two to four processes, each running step(process, step number) a few times with
    // random sleeps between; the driver kills one of them at a random moment in some rounds.
    // Each process has a random generator of its own.
    template <class Step>
    void round(const Step& step, bool kills) {
        log->seq = 0;
        log->count = 0;
        const int processes = between(2, 4);
        std::vector<pid_t> pids;
        for (int p = 0; p < processes; ++p) {
            const unsigned child_seed = unsigned(random());
            const pid_t pid = ::fork();
            if (pid < 0) std::abort();
            if (pid == 0) {
                Hunt& h = *this;
                h.random.seed(child_seed);
                const int steps = h.between(2, 6);
                for (int n = 0; n < steps; ++n) {
                    try {
                        step(h, p, n);
                    } catch (...) {
                    }
                    h.nap(3000);
                }
                ::_exit(0);
            }
            pids.push_back(pid);
        }
        killed = false;
        if (kills && between(0, 2) == 0) {
            killed = true;
            nap(20000);
            ::kill(pids[size_t(between(0, processes - 1))], SIGKILL);
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (pid_t pid : pids) {
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > limit) {
                    ADD_FAILURE() << "a process of the round hangs";
                    ::kill(pid, SIGKILL);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // The keys a round requires in the file: saved, never deleted, and saved after every
    // replacing open had ended (one that never ended, its process killed, may have replaced the
    // file at any moment).
    std::set<int32_t> required() const {
        std::map<int32_t, int32_t> last_saved, replace_end, started;
        std::set<int32_t> gone;
        const int32_t count = std::min<int32_t>(log->count, int32_t(std::size(log->events)));
        for (int32_t i = 0; i < count; ++i) {
            const Event& e = log->events[i];
            if (e.kind == saved) last_saved[e.key] = std::max(last_saved[e.key], e.seq);
            if (e.kind == importing) started[e.key] = e.seq;
            if (e.kind == deleting) gone.insert(e.key);
            if (e.kind == replacing) replace_end.emplace(e.key, std::numeric_limits<int32_t>::max());
            if (e.kind == replaced) replace_end[e.key] = e.seq;
        }
        int32_t last_replace = 0;
        for (const auto& [key, end] : replace_end) last_replace = std::max(last_replace, end);
        std::set<int32_t> keys;
        // An import is done before its process is told: a replacing open may have ended since it
        // started.
        for (const auto& [key, seq] : last_saved)
            if ((started.contains(key) ? started.at(key) : seq) > last_replace && !gone.contains(key)) keys.insert(key);
        return keys;
    }

    void print_events(int round, int32_t key) const {
        std::fprintf(stderr, "round %d, key %d lost%s:", round, int(key), killed ? " (a process killed)" : "");
        const int32_t count = std::min<int32_t>(log->count, int32_t(std::size(log->events)));
        for (int32_t i = 0; i < count; ++i)
            std::fprintf(stderr, " %d:%d@%d", int(log->events[i].kind), int(log->events[i].key), int(log->events[i].seq));
        std::fprintf(stderr, "\n");
    }

    // Adds the round's wrong reads to the findings: the bytes of another save, or the error a
    // reader was told (its id) when it should have read a completed save or been refused.
    void add_wrong_reads(const std::string& kind, int round) {
        const int32_t count = std::min<int32_t>(log->count, int32_t(std::size(log->events)));
        for (int32_t i = 0; i < count; ++i) {
            const Event& e = log->events[i];
            if (e.kind != wrong_read) continue;
            if (e.detail != 0)
                found.add(kind + ": a reader was told error " + std::to_string(e.detail), round, e.key);
            else
                found.add(kind + ": a reader read bytes of another save", round, e.key);
        }
    }
};

VemoFilePath file_path(const fs::path& path) {
    return VemoFilePath(path.string(), vrc_NullFileCode, vrc_NullFileCode);
}

std::vector<uint8_t> read_chunk(VemoFormattedStream& c, VemoULong type, VemoLong id) {
    c.open_chunk(type, id);
    std::vector<uint8_t> bytes(c.getsize());
    if (!bytes.empty()) c.read(bytes.data(), VemoULong(bytes.size()));
    c.close_chunk();
    return bytes;
}

// ---- the container ----

// Whether the container at file was never saved: its head points at no header.
bool never_saved(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    uint8_t head[8] = {};
    return in.read(reinterpret_cast<char*>(head), 8) && vrf_load_be32(head + 4) == 0;
}

// A writer adds a chunk and may delete one it saved before; a reader reads every chunk; a
// replacing open makes the container anew; vemo_import adds a shape named after its key.
void container_step(Hunt& h, const fs::path& file, const fs::path& model, int process, int n) {
    static std::vector<int32_t> own;  // what this process saved and has not deleted
    const int32_t key = process * 1000 + n + 1;
    const int what = h.between(0, 19);
    VemoFilePath path = file_path(file);
    VemoFileStream s;
    s.setpath(&path);
    if (what < 4) {
        try {
            s.open(vrx_Perm_ReadOnly, false, false, false);
            VemoFormattedStream c(&s);
            if (VemoFSChunkTypeNode* node = c.get_chunk_type_node(hunt_type)) {
                std::vector<VemoLong> ids;
                for (const auto& chunk : node->chunks) ids.push_back(chunk.id);
                for (VemoLong id : ids) {
                    if (!is_content(int32_t(id), read_chunk(c, hunt_type, id)))
                        h.log->add(wrong_read, int32_t(id));
                    h.nap(300);
                }
            }
        } catch (const VemoError& e) {
            // Refused, or the file is not there yet, or it holds no completed save (a writer was
            // killed before its first); a reader on a completed save is never told the file is
            // damaged.
            if (e.error_id != vrx_Err_OSError && e.error_id != vrx_Err_CantOpen && !never_saved(file))
                h.log->add(wrong_read, 0, e.error_id);
        }
        return;
    }
    if (what == 4) {
        h.log->add(replacing, key);
        try {
            s.open(vrx_Perm_ReadWrite, true, true, false);
            VemoFormattedStream c(&s);
            c.close();
            s.close();
        } catch (...) {
            h.log->add(replaced, key);
            throw;
        }
        h.log->add(replaced, key);
        own.clear();
        return;
    }
#ifdef VEMO_IMPORT_TOOL
    if (what == 5) {
        const std::string name = "import" + std::to_string(key);
        h.log->add(importing, -key);
        const pid_t tool = ::fork();
        if (tool == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execl(VEMO_IMPORT_TOOL, VEMO_IMPORT_TOOL, "--name", name.c_str(), model.c_str(), file.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (tool > 0 && ::waitpid(tool, &status, 0) == tool && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            h.log->add(saved, -key);
        return;
    }
#else
    (void)model;
#endif
    s.open(vrx_Perm_ReadWrite, false, true, false);
    VemoFormattedStream c(&s);
    if (!own.empty() && h.between(0, 1) == 0) {
        const size_t at = size_t(h.between(0, int(own.size()) - 1));
        const int32_t gone = own[at];
        own.erase(own.begin() + std::ptrdiff_t(at));
        h.log->add(deleting, gone);
        if (c.get_chunk(c.get_chunk_type_node(hunt_type), gone)) c.delete_chunk(hunt_type, gone);
    }
    const std::vector<uint8_t> bytes = content(key, size_t(h.between(8, 3000)));
    c.open_chunk(hunt_type, key);
    c.write(bytes.data(), VemoULong(bytes.size()));
    c.close_chunk();
    h.nap(2000);
    c.close();
    s.close();
    own.push_back(key);
    h.log->add(saved, key);
}

// Every chunk the round requires is in the file with its bytes, every chunk there has its own
// bytes, and every shape vemo_import was told it imported is there.
void check_container(Hunt& h, const fs::path& file, int round) {
    const std::set<int32_t> keys = h.required();
    std::set<int32_t> found, imports;
    if (fs::exists(file)) try {
            VemoFilePath path = file_path(file);
            VemoFileStream s;
            s.setpath(&path);
            s.open(vrx_Perm_ReadOnly, false, false, false);
            VemoFormattedStream c(&s);
            if (VemoFSChunkTypeNode* node = c.get_chunk_type_node(hunt_type))
                for (const auto& chunk : node->chunks) {
                    if (!is_content(int32_t(chunk.id), read_chunk(c, hunt_type, chunk.id))) {
                        h.found.add(std::string("container: a chunk holds bytes of another save") +
                                        (h.killed ? ", a process killed" : ""),
                                    round, int32_t(chunk.id));
                        if (std::getenv("VEMO_HUNT_EVENTS")) h.print_events(round, int32_t(chunk.id));
                    }
                    found.insert(int32_t(chunk.id));
                }
            if (VemoFSChunkTypeNode* node = c.get_chunk_type_node(Vemo3DShape::chunk_type_id))
                for (const auto& chunk : node->chunks)
                    if (chunk.name.rfind("import", 0) == 0)
                        imports.insert(-std::atoi(chunk.name.c_str() + 6));
        } catch (const VemoError& e) {
            // A writer killed before the file's first save leaves a file that is refused: it holds no
            // save to keep.
            if (!h.killed || !never_saved(file))
                h.found.add("container: the file does not open, error " + std::to_string(e.error_id), round,
                            e.result_code);
        }
    for (int32_t key : keys) {
        if (key > 0 && !found.contains(key)) {
            h.found.add("container: a save told done was lost", round, key);
            if (std::getenv("VEMO_HUNT_EVENTS")) h.print_events(round, key);
        }
        if (key < 0 && !imports.contains(key)) {
            h.found.add("container: an import told done was lost", round, -key);
            if (std::getenv("VEMO_HUNT_EVENTS")) h.print_events(round, key);
        }
    }
    h.add_wrong_reads("container", round);
}

// ---- the resource file ----

void resource_step(Hunt& h, const fs::path& file, int process, int n) {
    const int16_t key = int16_t(process * 100 + n + 1);
    if (h.between(0, 3) == 0) {
        try {
            VemoLnxResourceFile* f = VemoLnxResourceFile::open(file, false);
            for (const auto& r : f->resources())
                if (!is_content(r.id, r.data)) h.log->add(wrong_read, r.id);
            VemoLnxResourceFile::close(f);
        } catch (const VemoError& e) {
            if (e.result_code == VemoLnxResourceFile::map_read_error)
                h.log->add(wrong_read, 0, e.result_code);
        }
        return;
    }
    VemoLnxResourceFile* f = VemoLnxResourceFile::open(file, true);
    VemoLnxResourceFile::Resource r;
    r.type = hunt_type;
    r.id = key;
    r.data = content(key, size_t(h.between(8, 600)));
    try {
        f->add(r);
        h.log->add(saved, key);
    } catch (...) {
        VemoLnxResourceFile::close(f);
        throw;
    }
    VemoLnxResourceFile::close(f);
}

void check_resources(Hunt& h, const fs::path& file, int round) {
    std::set<int32_t> found;
    if (fs::exists(file)) try {
            VemoLnxResourceFile* f = VemoLnxResourceFile::open(file, false);
            for (const auto& r : f->resources()) {
                if (!is_content(r.id, r.data))
                    h.found.add("resource file: a resource holds other bytes", round, r.id);
                found.insert(r.id);
            }
            VemoLnxResourceFile::close(f);
        } catch (const VemoError& e) {
            h.found.add("resource file: the file does not open", round, e.result_code);
        }
    for (int32_t key : h.required())
        if (!found.contains(key)) h.found.add("resource file: a resource told added was lost", round, key);
    h.add_wrong_reads("resource file", round);
}

// ---- whole files replaced: documents and PNG exports ----

std::vector<uint8_t> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replace_step(Hunt& h, const fs::path& file, int process, int n) {
    const int32_t key = process * 1000 + n + 1;
    if (h.between(0, 2) == 0) {
        if (!fs::exists(file)) return;
        const std::vector<uint8_t> bytes = read_file(file);
        if (bytes.size() < 4 || !is_content(int32_t(vrf_load_be32(bytes.data())), bytes))
            h.log->add(wrong_read, 0, int32_t(bytes.size()));
        return;
    }
    const std::vector<uint8_t> bytes = content(key, size_t(h.between(8, 200000)));
    if (vrf_linux_replace_file(file.string(), bytes.data(), bytes.size()) == 0) h.log->add(saved, key);
}

void check_replaced(Hunt& h, const fs::path& file, int round) {
    h.add_wrong_reads("whole file", round);
    if (h.required().empty()) return;
    const std::vector<uint8_t> bytes = read_file(file);
    if (bytes.size() < 8 || !is_content(int32_t(vrf_load_be32(bytes.data())), bytes))
        h.found.add("whole file: the file holds no whole save", round, int32_t(bytes.size()));
}

const char* const quad_dxf =
    "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nquad\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32"
    "\n0\n"
    "13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n";

}  // namespace

TEST(SharedFileHunt, EverySaveToldDoneIsKeptAndEveryReaderReadsACompletedSave) {
    Hunt h;
    SCOPED_TRACE(h.report);
    const fs::path model = h.folder / "quad.dxf";
    std::ofstream(model, std::ios::binary) << quad_dxf;
    const int container_rounds = h.rounds_or(32);
    for (int r = 0; r < container_rounds; ++r) {
        const fs::path file = h.folder / ("container" + std::to_string(r));
        h.round([&](Hunt& hh, int p, int n) { container_step(hh, file, model, p, n); }, true);
        check_container(h, file, r);
    }
    const int resource_rounds = h.rounds_or(20);
    for (int r = 0; r < resource_rounds; ++r) {
        const fs::path file = h.folder / ("resources" + std::to_string(r) + ".rsrc");
        h.round([&](Hunt& hh, int p, int n) { resource_step(hh, file, p, n); }, true);
        check_resources(h, file, r);
    }
    const int replace_rounds = h.rounds_or(20);
    for (int r = 0; r < replace_rounds; ++r) {
        const fs::path file = h.folder / ("document" + std::to_string(r) + ".zvsk");
        h.round([&](Hunt& hh, int p, int n) { replace_step(hh, file, p, n); }, true);
        check_replaced(h, file, r);
    }
    EXPECT_TRUE(h.found.counts.empty()) << h.found.text();
    std::printf("%s: %d, %d and %d rounds\n", h.report.c_str(), container_rounds, resource_rounds,
                replace_rounds);
}
