// Shared helpers of the 3D data tests: a builder for hand-written record bytes, streams made of
// bytes, equality of whole shapes and materials, and a slave that counts what its master tells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "Engines/VemoEngine.h"
#include "Engines/VemoEngineImpSlave.h"
#include "ErrorIdOf.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/VemoMemStream.h"

// Record bytes written out value by value, big-endian as the tables give them. Floats are
// given as their IEEE bit patterns.
class Bytes {
public:
    Bytes& u16(uint16_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Several 32-bit words (float bit patterns, counts, indices).
    Bytes& words(std::initializer_list<uint32_t> vs) {
        for (uint32_t v : vs) u32(v);
        return *this;
    }
    Bytes& halves(std::initializer_list<uint16_t> vs) {
        for (uint16_t v : vs) u16(v);
        return *this;
    }
    Bytes& empty_link() { return u16(0); }
    Bytes& link(uint32_t type, uint32_t id) { return u16(1).u32(type).u32(id); }
    Bytes& append(const Bytes& other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
    size_t size() const { return b.size(); }

    std::vector<uint8_t> b;
};

// Float bit patterns used by the hand-written records.
namespace fbits {
constexpr uint32_t zero = 0x00000000, one = 0x3F800000, two = 0x40000000, half = 0x3F000000,
                   minus_one = 0xBF800000, three = 0x40400000, four = 0x40800000, p08 = 0x3F4CCCCD,
                   p02 = 0x3E4CCCCD, p25 = 0x3E800000, p75 = 0x3F400000, ten = 0x41200000;
}

inline float bits_float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline std::vector<uint8_t> all_bytes(VemoMemStream& s) {
    std::vector<uint8_t> out(size_t(s.getsize()));
    const VemoLong keep = s.getposition();
    s.setposition(0, 0);
    if (!out.empty()) s.read(out.data(), VemoULong(out.size()));
    s.setposition(keep, 0);
    return out;
}

// A polygon vertex with its indices, texture coordinates and extra pairs.
inline Vemo3DPolygonVertex vertex(VemoULong point, VemoULong normal, VemoULong color, float u, float v,
                           std::vector<VemoExtraTexturePassUV> extra = {}) {
    Vemo3DPolygonVertex x;
    x.point = point;
    x.normal = normal;
    x.color = color;
    x.u = u;
    x.v = v;
    x.extra_uvs = std::move(extra);
    return x;
}

// A memory stream at the first of the bytes. One that lends reads them to a record reader in
// place; one that does not reads through a small stream window, and the reader copies.
inline std::unique_ptr<VemoMemStream> stream_of(const std::vector<uint8_t>& bytes, bool lends = true) {
    auto s = std::make_unique<VemoMemStream>();
    if (!bytes.empty()) s->write(bytes.data(), VemoULong(bytes.size()));
    if (!lends) s->set_buffer_size(64);
    s->setposition(0, 0);
    return s;
}

template <class T>
std::vector<uint8_t> written(T& object, bool reverse = false) {
    VemoMemStream s;
    s.reverse_bytes = reverse;
    object.write_class(s);
    return all_bytes(s);
}

inline bool same_color(const VemoFARGBColor& a, const VemoFARGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

inline void expect_same_material(const Vemo3DMaterial& a, const Vemo3DMaterial& b) {
    EXPECT_EQ(a.fill_mode, b.fill_mode);
    EXPECT_EQ(a.shade_mode, b.shade_mode);
    EXPECT_EQ(a.light_mode, b.light_mode);
    EXPECT_EQ(a.blend_src, b.blend_src);
    EXPECT_EQ(a.blend_dest, b.blend_dest);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_TRUE(same_color(a.emission, b.emission));
    EXPECT_TRUE(same_color(a.diffuse, b.diffuse));
    EXPECT_TRUE(same_color(a.specular, b.specular));
    EXPECT_TRUE(same_color(a.ambient, b.ambient));
    EXPECT_EQ(a.shininess, b.shininess);
    EXPECT_EQ(a.get_texture(), b.get_texture());
    EXPECT_EQ(a.texture_address_mode, b.texture_address_mode);
    EXPECT_EQ(a.texture_color_op, b.texture_color_op);
}

inline bool same_vector(const Vemo3DVector& a, const Vemo3DVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Materials compare by pointer unless a map from a's materials to b's is given.
inline void expect_same_polygon(const Vemo3DPolygon& a, const Vemo3DPolygon& b) {
    EXPECT_EQ(a.get_material(), b.get_material());
    EXPECT_TRUE(same_vector(a.normal, b.normal));
    EXPECT_EQ(a.aux_data, b.aux_data);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.extra_pass_set, b.extra_pass_set);
    EXPECT_EQ(a.vertices, b.vertices);
}

inline void expect_same_shape(const Vemo3DShape& a, const Vemo3DShape& b) {
    EXPECT_EQ(a.bsphere, b.bsphere);
    EXPECT_EQ(a.global_bsphere, b.global_bsphere);
    EXPECT_EQ(a.points, b.points);
    ASSERT_EQ(a.normals.size(), b.normals.size());
    for (size_t i = 0; i < a.normals.size(); ++i) EXPECT_TRUE(same_vector(a.normals[i], b.normals[i])) << i;
    ASSERT_EQ(a.polygons.size(), b.polygons.size());
    for (size_t i = 0; i < a.polygons.size(); ++i) expect_same_polygon(a.polygons[i], b.polygons[i]);
    EXPECT_EQ(a.coll_spheres, b.coll_spheres);
    ASSERT_EQ(a.colors.size(), b.colors.size());
    for (size_t i = 0; i < a.colors.size(); ++i) EXPECT_TRUE(same_color(a.colors[i], b.colors[i])) << i;
    EXPECT_EQ(a.flags, b.flags);
    ASSERT_EQ(a.extra_pass_sets.size(), b.extra_pass_sets.size());
    for (size_t i = 0; i < a.extra_pass_sets.size(); ++i) {
        const auto& pa = a.extra_pass_sets[i].passes;
        const auto& pb = b.extra_pass_sets[i].passes;
        ASSERT_EQ(pa.size(), pb.size());
        for (auto x = pa.begin(), y = pb.begin(); x != pa.end(); ++x, ++y) {
            EXPECT_EQ(x->get_texture(), y->get_texture());
            EXPECT_EQ(x->address_mode, y->address_mode);
            EXPECT_EQ(x->color_op, y->color_op);
        }
    }
}

inline bool shape_is_empty(const Vemo3DShape& s) {
    return s.points.empty() && s.normals.empty() && s.polygons.empty() && s.coll_spheres.empty() &&
           s.colors.empty() && s.extra_pass_sets.empty() && s.flags == 0;
}

// A slave that counts how often its master told it of a change and whether it was deleted.
class CountingSlave : public VemoEngineImpSlave {
public:
    CountingSlave(VemoEngine* engine, VemoEngineImpMaster* master, int* deaths)
        : VemoEngineImpSlave(engine, master), deaths_(deaths) {}
    ~CountingSlave() override {
        if (deaths_) ++*deaths_;
    }
    void master_modified() override { ++told; }
    int told = 0;

private:
    int* deaths_;
};
