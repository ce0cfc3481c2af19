// vemo_import: imports a model file (DXF, and the other formats the engine's importers read) as
// a 3D shape into a container database, under conversion settings given as options, and prints
// what the import made. The container is changed only when the whole import and its write-back
// succeed: it is built in memory and then replaces the file.
//   vemo_import [options] [--] MODEL CONTAINER
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoCurve.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "OS/Linux/Platform/VemoLnxReplaceFile.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoFileStream.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"

namespace {

using C = Vemo3DShapeConverter;

void usage(std::FILE* to, const char* program) {
    std::fprintf(to,
                 "usage: %s [options] [--] MODEL CONTAINER\n"
                 "Imports MODEL as a 3D shape into the container file CONTAINER (created when missing).\n"
                 "  --materials N        material mode: 0 none, 1 reuse or create (default), 2 reuse only,\n"
                 "                       3 always new, 4 overwrite\n"
                 "  --objects N          0 one shape (default), 1 a shape per object, 2 per object group\n"
                 "  --flags N            1 merge normals, 2 ASE option, 4 merge equal materials, 8 merge\n"
                 "                       materials of one texture (a sum)\n"
                 "  --animation N        0 none (default), 1 replace, 2 unique name, 3 add a sequence\n"
                 "  --textures N         0 none (default), 1 find or read texture files\n"
                 "  --world N            0 only: world elements belong to the scene graph, which this\n"
                 "                       tool does not link (a program linking the whole engine gets them)\n"
                 "  --curves N           1 import curves\n"
                 "  --material-prefix T  put in front of new material names\n"
                 "  --texture-prefix T   put in front of texture canvas names\n"
                 "  --id N               the shape's chunk id (default: the first free one)\n"
                 "  --name NAME          the shape's chunk name (default: the model's file name)\n"
                 "  -h, --help           print this and exit\n"
                 "  --                   the end of the options: a file whose name starts with \"-\" follows\n"
                 "Exit status: 0 imported; 1 nothing imported, the container left as it was; 2 bad options;\n"
                 "3 imported (materials or curves), but no polygon could be read from the model.\n",
                 program);
}

bool number_arg(const char* text, VemoLong& out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || v < INT32_MIN || v > INT32_MAX) return false;
    out = VemoLong(v);
    return true;
}

std::string name_of(const VemoDBObject* o) { return o && o->chunk ? o->chunk->name : std::string(); }

size_t count_sides(const Vemo3DShape& s, size_t n) {
    size_t c = 0;
    for (const Vemo3DPolygon& p : s.polygons) c += p.vertices.size() == n;
    return c;
}

void register_builders() {
    VemoDataBase::register_object(Vemo3DMorphAnimDef::chunk_type_id, &Vemo3DMorphAnimDef::db_builder, 8);
    VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
    VemoDataBase::register_object(VemoCurve::chunk_type_id, &VemoCurve::db_builder, 15);
    VemoDataBase::register_object(Vemo3DMaterial::chunk_type_id, &Vemo3DMaterial::db_builder, 20);
    VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 30);
}

template <class T>
VemoDBLockGuard<T> get(VemoDataBase& db, VemoLong id) {
    VemoDBObject* o = db.get_object(T::chunk_type_id, id);
    T* t = dynamic_cast<T*>(o);
    if (!t) {
        if (o) o->db_unlock();
        VEMO_RAISE(vrx_Err_BadFormat);
    }
    return VemoDBLockGuard<T>(t);
}

// Text held back until it can be told as true: the report of an import is printed only once
// the container holding it is written.
class Summary {
public:
    Summary() : stream_(open_memstream(&text_, &length_)) {}
    ~Summary() {
        if (stream_ != nullptr) std::fclose(stream_);
        std::free(text_);
    }
    Summary(const Summary&) = delete;
    Summary& operator=(const Summary&) = delete;
    // Where the text goes: standard output at once when no memory could be had for it.
    FILE* out() const { return stream_ != nullptr ? stream_ : stdout; }
    void print() {
        if (stream_ == nullptr || std::fflush(stream_) != 0) return;
        std::fwrite(text_, 1, length_, stdout);
    }

private:
    char* text_ = nullptr;
    size_t length_ = 0;
    FILE* stream_;
};

void report(VemoDataBase& db, FILE* out) {
    std::fprintf(out, "shapes: %zu\n", C::created_shapes.size());
    for (VemoLong id : C::created_shapes) {
        auto s = get<Vemo3DShape>(db, id);
        std::fprintf(out,
                     "  shape %d \"%s\": %zu points, %zu normals, %zu polygons (%zu triangles, %zu quads)\n",
                     int(id), name_of(s.get()).c_str(), s->points.size(), s->normals.size(),
                     s->polygons.size(), count_sides(*s, 3), count_sides(*s, 4));
    }
    std::fprintf(out, "materials: %zu\n", C::related_materials.size());
    for (VemoLong id : C::related_materials) {
        auto m = get<Vemo3DMaterial>(db, id);
        std::fprintf(out, "  material %d \"%s\"%s%s\n", int(id), name_of(m.get()).c_str(),
                     m->get_texture() ? ", texture " : "",
                     m->get_texture() ? name_of(m->get_texture()).c_str() : "");
    }
    std::fprintf(out, "texture files named: %zu\n", C::related_texturefile.size());
    for (const Vemo3DShapeConvTFileName& t : C::related_texturefile)
        std::fprintf(out, "  \"%s\" (material %d)\n", t.name.c_str(), int(t.material_id));
    std::fprintf(out, "canvases read: %zu\n", C::related_textures.size());
    for (VemoLong id : C::related_textures) {
        auto c = get<VemoCanvas>(db, id);
        std::fprintf(out, "  canvas %d \"%s\": %d x %d\n", int(id), name_of(c.get()).c_str(), int(c->width),
                     int(c->height));
    }
    std::fprintf(out, "curves: %zu\n", C::created_curves.size());
    for (VemoLong id : C::created_curves) {
        auto c = get<VemoCurve>(db, id);
        std::fprintf(out, "  curve %d \"%s\": %zu points\n", int(id), name_of(c.get()).c_str(),
                     c->points.size());
    }
    std::fprintf(out, "morph definitions: %zu\n", C::related_morphdefs.size());
    for (const auto& [def, shape] : C::related_morphdefs) {
        auto d = get<Vemo3DMorphAnimDef>(db, def);
        std::fprintf(out, "  definition %d \"%s\" for shape %d\n", int(def), name_of(d.get()).c_str(),
                     int(shape));
    }
}

// The container held as any writer of it holds it (the lock a container stream opened for writing
// takes), from before it is read until the new contents have replaced it: a program saving into it
// meanwhile would save into the replaced file, and two imports would each drop what the other
// added. A missing container is made empty, so that there is a file to hold; it goes again when
// the import fails.
class HeldContainer {
public:
    HeldContainer() = default;
    HeldContainer(const HeldContainer&) = delete;
    HeldContainer& operator=(const HeldContainer&) = delete;
    ~HeldContainer() {
        if (fd_ < 0) return;
        if (made_ && !kept_) ::unlink(path_.c_str());
        ::close(fd_);
    }

    // 0, or why the container cannot be held: EWOULDBLOCK while another holds it, EINVAL for what
    // is not a regular file (a named pipe would keep the read waiting, and a device or a pipe
    // would be replaced by a file on the way back), or the system's errno value.
    int hold(const std::string& path) {
        path_ = path;
        // Once locked, the file must still be the one the name designates: one replaced meanwhile
        // is another process's save, which is the one to import into.
        for (int turn = 0; turn < 100; ++turn) {
            made_ = false;
            int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) {
                fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
                if (fd < 0 && errno == EEXIST) continue;
                made_ = fd >= 0;
            }
            if (fd < 0) return errno;
            // A file system without such locks lets the container be held unlocked.
            int refused = 0;
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP)
                if (errno != EINTR) {
                    refused = errno;
                    break;
                }
            struct stat held {
            }, named{};
            if (!refused) {
                if (::fstat(fd, &held) != 0) {
                    refused = errno;
                } else if (!S_ISREG(held.st_mode)) {
                    refused = EINVAL;
                } else if (::stat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
                           named.st_ino != held.st_ino) {
                    ::close(fd);
                    continue;
                }
            }
            if (refused) {
                // A file made here and refused is another process's by now: it stays.
                made_ = false;
                ::close(fd);
                return refused;
            }
            fd_ = fd;
            return 0;
        }
        return EAGAIN;
    }

    // The container's bytes in a memory stream (none for a container just made).
    bool load(VemoMemStream& mem) const {
        std::vector<char> bytes(65536);
        for (;;) {
            const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            mem.write(bytes.data(), VemoULong(n));
        }
        mem.setposition(0, 0);
        return true;
    }

    // The container now holds the import: it stays even when it was made for it.
    void keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool made_ = false;
    bool kept_ = false;
};

// Why the model cannot be read, in the system's words (a folder included), or empty.
std::string unreadable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return {};
}

// Puts the bytes in the container's place in one step that a crash cannot leave half done; a
// link to the container stays a link, and the container keeps its permissions.
// 0 or the errno value of the failure.
int store_container(const std::string& path, VemoMemStream& mem) {
    const VemoULong size = mem.getsize();
    std::vector<char> bytes(size);
    mem.setposition(0, 0);
    if (size) mem.read(bytes.data(), size);
    return vrf_linux_replace_file(path, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    VemoMoveableMem::tune_heap_for_reuse();
    std::vector<std::string> files;
    VemoLong id = -1;
    std::string name;
    bool have_name = false;
    // The options that take a number, with the values each takes.
    struct Numeric {
        const char* option;
        VemoLong lowest, highest;
    };
    static const Numeric numeric_options[] = {
        {"--materials", 0, 4}, {"--objects", 0, 2}, {"--flags", 0, 0xFFFF}, {"--animation", 0, 3},
        {"--textures", 0, 1},  {"--world", 0, 0},   {"--curves", 0, 1},     {"--id", 0, INT32_MAX}};
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options_ended || a == "-" || a.empty() || a[0] != '-') {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            usage(stdout, argv[0]);
            return 0;
        }
        const Numeric* numeric = nullptr;
        for (const Numeric& o : numeric_options)
            if (a == o.option) numeric = &o;
        if (!numeric && a != "--material-prefix" && a != "--texture-prefix" && a != "--name") {
            std::fprintf(stderr, "%s: unknown option \"%s\"\n", argv[0], a.c_str());
            usage(stderr, argv[0]);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", argv[0], a.c_str());
            return 2;
        }
        const char* value = argv[++i];
        if (a == "--material-prefix") C::new_material_prefix = value;
        else if (a == "--texture-prefix") C::new_texture_prefix = value;
        else if (a == "--name") name = value, have_name = true;
        if (!numeric) continue;
        VemoLong n = 0;
        if (!number_arg(value, n)) {
            std::fprintf(stderr, "%s: %s wants a number, not \"%s\"\n", argv[0], a.c_str(), value);
            return 2;
        }
        if (a == "--world" && n != 0) {
            std::fprintf(stderr, "%s: --world needs the scene graph, which this tool does not link\n", argv[0]);
            return 2;
        }
        if (n < numeric->lowest || n > numeric->highest) {
            std::fprintf(stderr, "%s: %s takes %ld to %ld, not \"%s\"\n", argv[0], a.c_str(), long(numeric->lowest),
                         long(numeric->highest), value);
            return 2;
        }
        if (a == "--materials") C::mat_conv_mode = n;
        else if (a == "--objects") C::obj_conv_mode = n;
        else if (a == "--flags") C::conv_flags = uint16_t(n);
        else if (a == "--animation") C::anim_conv_mode = n;
        else if (a == "--textures") C::texture_conv_mode = n;
        else if (a == "--world") C::world_conv_mode = n;
        else if (a == "--curves") C::curve_conv_mode = n;
        else if (a == "--id") id = n;
    }
    if (files.size() != 2) {
        usage(stderr, argv[0]);
        return 2;
    }
    const std::string model = files[0], container = files[1];
    size_t polygons = 0;
    if (!have_name) name = std::filesystem::path(model).stem().string();

    register_builders();
    // What was imported is told once the container holds it.
    Summary summary;
    VemoMemStream mem;
    HeldContainer held;
    if (const int error = held.hold(container)) {
        if (error == EINVAL) {
            std::fprintf(stderr, "%s: cannot read, or not a regular file\n", container.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: cannot write: %s\n", container.c_str(),
                     error == EWOULDBLOCK ? "it is open elsewhere" : std::strerror(error));
        std::fprintf(stderr, "%s: left unchanged\n", container.c_str());
        return 1;
    }
    if (!held.load(mem)) {
        std::fprintf(stderr, "%s: cannot read, or not a regular file\n", container.c_str());
        return 1;
    }
    try {
        {
            VemoDataBase db(&mem);
            {
                // An empty name designates no file (and has no absolute form): it is refused with
                // any other name that cannot be opened, before its path is made.
                if (const std::string why = unreadable(model); !why.empty()) {
                    std::fprintf(stderr, "%s: cannot open: %s\n", model.c_str(), why.c_str());
                    return 1;
                }
                VemoFilePath path(std::filesystem::absolute(model).string(), vrc_NullFileCode, vrc_NullFileCode);
                VemoFileStream in;
                in.setpath(&path);
                in.open(vrx_Perm_ReadOnly, false, false, false);
                if (id < 0) id = db.get_unique_chunkid(Vemo3DShape::chunk_type_id);
                auto shape = get<Vemo3DShape>(db, id);
                shape->set_chunk_name(name);
                shape->read_class(in);
                shape->modified = true;
                in.close();
                std::fprintf(summary.out(), "%s: %s into shape %d of %s\n", model.c_str(),
                             C::converter_used ? "imported" : "read as a shape record", int(id),
                             container.c_str());
                report(db, summary.out());
                for (const std::string& warning : C::import_warnings)
                    std::fprintf(stderr, "%s: warning: %s\n", model.c_str(), warning.c_str());
                for (VemoLong shape_id : C::created_shapes) polygons += get<Vemo3DShape>(db, shape_id)->polygons.size();
            }
            db.close();
        }
        if (const int error = store_container(container, mem)) {
            std::fprintf(stderr, "%s: cannot write: %s\n", container.c_str(), std::strerror(error));
            std::fprintf(stderr, "%s: left unchanged\n", container.c_str());
            return 1;
        }
        held.keep();
        summary.print();
    } catch (const VemoError& e) {
        std::fprintf(stderr, "%s: error %d \"%s\"%s%s\n", model.c_str(), int(e.error_id),
                     VemoError::errortype_to_string(e.error_id), e.message.empty() ? "" : ": ", e.message.c_str());
        std::fprintf(stderr, "%s: left unchanged\n", container.c_str());
        return 1;
    } catch (const std::exception& e) {
        // Memory or the system failing outside the engine: said, and the container (a new one
        // removed) left as it was.
        std::fprintf(stderr, "%s: %s\n", model.c_str(), e.what());
        std::fprintf(stderr, "%s: left unchanged\n", container.c_str());
        return 1;
    }
    if (C::converter_used && polygons == 0) {
        std::fprintf(stderr, "%s: no polygon was read\n", model.c_str());
        return 3;
    }
    return 0;
}
