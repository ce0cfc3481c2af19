// vemo_shapes: opens a container file and prints the 3D shapes it holds, with their points and
// polygons. Needs only the engine's data library.
//   vemo_shapes [--] CONTAINER
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoMemStream.h"

namespace {

constexpr char usage[] =
    "usage: vemo_shapes [--] CONTAINER\n"
    "Prints the 3D shapes a container file holds, with their points and polygons.\n"
    "After \"--\" a container whose name starts with \"-\" can be named.\n";

}  // namespace

int main(int argc, char** argv) {
    const char* container = nullptr;
    bool options_ended = false, refused = false;
    // Arguments are read until the first refusal; after "--" every argument, even one starting
    // with "-", is taken as the container name.
    for (int i = 1; i < argc && !refused; ++i) {
        const std::string a = argv[i];
        if (!options_ended && a == "--") {
            options_ended = true;
        } else if (!options_ended && (a == "-h" || a == "--help")) {
            std::fputs(usage, stdout);
            return 0;
        } else if (!options_ended && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "vemo_shapes: unknown option \"%s\"\n", a.c_str());
            refused = true;
        } else if (container == nullptr) {
            container = argv[i];
        } else {
            // A second container name is refused, which prints the usage.
            refused = true;
        }
    }
    // Usage mistakes exit with 2, and failures to read or parse the file exit with 1.
    if (refused || container == nullptr) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::ifstream file(container, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that failed to open leaves the stream failed without end-of-file, so it is reported
    // here and not as empty.
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "%s: cannot read\n", container);
        return 1;
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: empty or missing\n", container);
        return 1;
    }
    // The database builds a shape for each "3DSh" chunk it is asked for.
    VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
    try {
        VemoMemStream mem;
        // The whole file is copied into memory and rewound, so the database reads it from byte 0.
        mem.write(bytes.data(), VemoULong(bytes.size()));
        mem.setposition(0, 0);
        VemoDataBase db(&mem);
        int shapes = 0;
        vrx_DBIterator it;
        // The iterator visits only objects of the shape chunk type; each object it hands out is
        // unlocked before the next, whether or not the cast succeeds.
        for (VemoDBObject* o = db.get_first_object(Vemo3DShape::chunk_type_id, it); o; o = db.get_next_object(it)) {
            if (const auto* shape = dynamic_cast<const Vemo3DShape*>(o)) {
                // An object without a chunk prints id 0 and an empty name.
                std::printf("shape %d \"%s\": %zu points, %zu polygons\n", int(o->chunk ? o->chunk->id : 0),
                            o->chunk ? o->chunk->name.c_str() : "", shape->points.size(), shape->polygons.size());
                ++shapes;
            }
            o->db_unlock();
        }
        std::printf("%d shape%s\n", shapes, shapes == 1 ? "" : "s");
        // Closing inside the try means an error raised while closing is reported like any other.
        db.close();
    } catch (const VemoError& e) {
        std::fprintf(stderr, "%s: error %d \"%s\"\n", container, int(e.error_id),
                     VemoError::errortype_to_string(e.error_id));
        return 1;
    }
    return 0;
}
