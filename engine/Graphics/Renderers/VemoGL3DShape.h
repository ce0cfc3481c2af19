// VemoGL3DShape: a 3D shape compiled into OpenGL display lists for one OpenGL render target, so
// that a static mesh draws with one glCallList per run of polygons that share a material, a
// set of extra passes and a sidedness. Equal corners of a run merge into one vertex, polygons
// become fans of triangles, and runs compile as points, line loops or triangle strips (short
// strips together as separate triangles; a flat run in vertex colours as its polygons' fans).
// The lists are built again after the shape changed (its unlock after a write lock) and after
// a material changed what they hold.
#pragma once

#include <cstdint>
#include <vector>

#include "Engines/VemoEngineImpSlave.h"
#include "Graphics/Renderers/VemoGLBPoly.h"
#include "Graphics/Renderers/VemoGLBVertex.h"
#include "Graphics/Renderers/VemoGLVBTriangle.h"
#include "Graphics/Renderers/VemoGLVBuffer.h"

class Vemo3DShape;
class VemoGLRenderPort;
class VemoGLRenderTarget;

class VemoGL3DShape : public VemoEngineImpSlave {
public:
    // A run holds at most this many merged vertices and triangle indices (three a triangle);
    // a polygon that would go beyond either starts the next run. One polygon larger than that
    // makes a run of its own, which the 32-bit indices still count.
    static constexpr int64_t max_run_vertices = 65535;
    static constexpr int64_t max_run_indices = 65535;
    // A strip of fewer triangles than this is compiled among separate triangles rather than
    // as a primitive of its own.
    static constexpr uint32_t min_strip_triangles = 4;

    // The slave of the shape on the target (type 0, data 0), to be built at the first prepare.
    VemoGL3DShape(VemoGLRenderTarget* target, Vemo3DShape* shape);
    // Deletes the lists in the target's context; never raises.
    ~VemoGL3DShape() override;

    // The shape changed: the next prepare builds again.
    void master_modified() override;
    // The vertices the lists hold, as the floats they were sent with.
    VemoLong get_approximate_size() override;
    // Deletes every list inside the target's bracket and forgets the runs; the next prepare
    // builds again. Raises when the target's context cannot be made current (the runs are
    // forgotten all the same).
    virtual void purge();

    // Builds the runs of both passes when the shape or a material's compiled values changed
    // since the last build, applying
    // their materials through the port; pass names the one about to be drawn (0 or 1). The
    // caller holds the shape's read lock.
    void prepare(int16_t pass, VemoGLRenderPort* port);

    std::vector<VemoGLVBuffer>& runs(int16_t pass) { return pass == 0 ? runs_pass0 : runs_pass1; }

    // The triangle strips of a run of `vertex_count` merged vertices, found greedily: each
    // triangle not yet taken, in order, starts a strip and sends its corners in its winding from
    // the starting corner. The corners are taken by preference, the one whose vertex belongs to
    // the fewest triangles first (the later corner among equals); the strip starts at the first
    // of them from which its first step finds a triangle, or at the first of all when none does
    // (starting where the strip cannot grow leaves most triangles of a regular mesh on their
    // own). The strip then grows by the first triangle not yet taken, among those of its
    // second-to-last vertex in the order they were made, that holds the strip's last edge the
    // way round the strip needs (backwards at the first step, forwards at the next, and so on,
    // as OpenGL turns every other strip triangle round). Marks every triangle emitted. Gives the
    // strips' vertices one strip after another in `strip_vertices` and each strip's length in
    // `strip_lengths` (both emptied first).
    static void find_strips(std::vector<VemoGLVBTriangle>& triangles, size_t vertex_count,
                            std::vector<uint32_t>& strip_vertices, std::vector<uint32_t>& strip_lengths);
    // Sends strips that find_strips found, between glBegin and glEnd of its own, the `parts`
    // of each vertex (VemoGLBVertex::send_vertex). Strips of at least min_strip_triangles go
    // as triangle strips; shorter ones as separate triangles, several strips to a primitive,
    // each triangle with the winding OpenGL gives it in a strip and its strip corner first, so
    // that what is drawn (triangles, order, winding, and under the first-vertex convention the
    // vertex that gives a flat triangle its colour) is the same.
    static void send_strips(const std::vector<VemoGLBVertex>& vertices, const std::vector<uint32_t>& strip_vertices,
                            const std::vector<uint32_t>& strip_lengths, uint8_t parts);

    // What the lists took from a material when they were made: a change to any of these builds
    // them again (the diffuse colour of an unlit run is set at each draw instead).
    struct CompiledMaterial {
        const Vemo3DMaterial* material = nullptr;
        VemoLong fill_mode = 0, shade_mode = 0, light_mode = 0;
        uint16_t flags = 0;
        static CompiledMaterial of(const Vemo3DMaterial* m);
        bool operator==(const CompiledMaterial&) const = default;
    };
    // Whether a material of the shape's polygons changed since the lists were made.
    bool materials_changed() const;

    std::vector<VemoGLVBuffer> runs_pass0;
    std::vector<VemoGLVBuffer> runs_pass1;
    std::vector<CompiledMaterial> compiled_materials;  // of the last build, each material once
    bool rebuild = true;
    // Set when a build met polygons whose material asks for the second pass; it stays set.
    bool has_second_pass = false;
    VemoGLRenderTarget* target;
    VemoGLRenderPort* port = nullptr;  // of the last prepare, through which materials are applied
    Vemo3DShape* shape;

private:
    // The runs of one pass from the sorted polygons. Returns whether the first pass left
    // polygons to the second.
    bool generate_vertex_buffer(const std::vector<VemoGLBPoly>& sorted, int16_t pass);
    // Applies the run's material (outside the list) and compiles the run by its fill mode.
    void generate_display_list(std::vector<VemoGLBVertex>& vertices, std::vector<VemoGLVBTriangle>& triangles,
                               VemoGLVBuffer& run);
};
