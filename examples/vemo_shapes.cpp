// vemo_shapes: opens a container file and prints the 3D shapes it holds, with their points and
// polygons. Needs only the engine's data library.
//   vemo_shapes CONTAINER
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vemo_shapes CONTAINER\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: empty or missing\n", argv[1]);
        return 1;
    }
    // The database builds a shape for each "3DSh" chunk it is asked for.
    VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
    try {
        VemoMemStream mem;
        mem.write(bytes.data(), VemoULong(bytes.size()));
        mem.setposition(0, 0);
        VemoDataBase db(&mem);
        int shapes = 0;
        vrx_DBIterator it;
        for (VemoDBObject* o = db.get_first_object(Vemo3DShape::chunk_type_id, it); o; o = db.get_next_object(it)) {
            if (const auto* shape = dynamic_cast<const Vemo3DShape*>(o)) {
                std::printf("shape %d \"%s\": %zu points, %zu polygons\n", int(o->chunk ? o->chunk->id : 0),
                            o->chunk ? o->chunk->name.c_str() : "", shape->points.size(), shape->polygons.size());
                ++shapes;
            }
            o->db_unlock();
        }
        std::printf("%d shape%s\n", shapes, shapes == 1 ? "" : "s");
        db.close();
    } catch (const VemoError& e) {
        std::fprintf(stderr, "%s: error %d \"%s\"\n", argv[1], int(e.error_id),
                     VemoError::errortype_to_string(e.error_id));
        return 1;
    }
    return 0;
}
