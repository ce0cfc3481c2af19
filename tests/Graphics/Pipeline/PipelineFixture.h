// A software pipeline on a fake port, begun for a frame, with helpers that build polygons the
// way the drawing operations do and read back the queue in dispatch order.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Pipeline/VemoPipeline.h"
#include "fakes/VemoFakePipePort.h"

// The fields of a point that the drawing operations fill.
struct PointSpec {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 1.0f;
    float a = 1.0f, r = 1.0f, g = 1.0f, b = 1.0f;
    float u = 0.0f, v = 0.0f;
};

inline PointSpec at(float x, float y, float z = 0.0f) {
    PointSpec p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

// Where a pool stands, for comparing before and after.
struct PoolPosition {
    VemoLong point_segment, point_count;
    VemoPipePoint* point_cursor;
    VemoLong poly_segment, poly_count;
    VemoPipePolygon* poly_cursor;

    static PoolPosition now() {
        const VemoPipePointBuffer& pb = *VemoPipeline::point_buffer;
        const VemoPipePolygonBuffer& qb = *VemoPipeline::poly_buffer;
        return {pb.segment, pb.count, pb.cursor, qb.segment, qb.count, qb.cursor};
    }
    bool operator==(const PoolPosition&) const = default;
};

inline void PrintTo(const PoolPosition& p, std::ostream* os) {
    *os << "points " << p.point_segment << "/" << p.point_count << ", polygons " << p.poly_segment << "/"
        << p.poly_count;
}

// A perspective projection for row vectors (OpenGL's, transposed): the eye looks down -z,
// w = -z, near and far planes at the given distances.
inline VemoMatrix_4x4 perspective(float focal, float near_plane, float far_plane) {
    VemoMatrix_4x4 m;
    m.m[0][0] = focal;
    m.m[1][1] = focal;
    m.m[2][2] = (far_plane + near_plane) / (near_plane - far_plane);
    m.m[2][3] = -1.0f;
    m.m[3][2] = 2.0f * far_plane * near_plane / (near_plane - far_plane);
    m.hint = vrx_Matrix_General;
    return m;
}

class PipelineFixture : public ::testing::Test {
protected:
    PipelineFixture() : pipeline(&port) {
        port.pipeline = &pipeline;
        pipeline.begin(0);
    }

    // One polygon through the building protocol.
    void add(const std::vector<PointSpec>& points, VemoLong fill = vrx_PipeFill_Filled) {
        add(points.data(), points.size(), fill);
    }
    void add(const PointSpec* points, size_t count, VemoLong fill = vrx_PipeFill_Filled) {
        pipeline.start_gen_polygon(VemoLong(count), fill);
        for (size_t i = 0; i < count; ++i) {
            const PointSpec& s = points[i];
            VemoPipePoint& p = *pipeline.gen_cursor++;
            p.x = s.x;
            p.y = s.y;
            p.z = s.z;
            p.w = 1.0f;
            p.normal = {s.nx, s.ny, s.nz, 0.0f};
            p.a = s.a;
            p.r = s.r;
            p.g = s.g;
            p.b = s.b;
            p.u = s.u;
            p.v = s.v;
        }
        pipeline.end_gen_polygon();
    }

    // The queued polygons in dispatch order (a whole walk, as the dispatch makes it).
    static std::vector<VemoPipePolygon*> queue() {
        std::vector<VemoPipePolygon*> out;
        VemoPipeline::poly_buffer->start_walk();
        while (VemoPipePolygon* p = VemoPipeline::poly_buffer->next_polygon()) out.push_back(p);
        return out;
    }

    VemoFakePipePort port;
    VemoPipeline pipeline;
};
