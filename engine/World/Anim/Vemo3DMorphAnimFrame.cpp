#include "World/Anim/Vemo3DMorphAnimFrame.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "Core/VemoError.h"
#include "Stream/VemoStreamOperators.h"

namespace {
// The block is big-endian whatever the stream's reverse flag: each word is put and taken here,
// one at a time, never copied raw.
void put_word(uint8_t*& p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
    p += 4;
}
void put_float(uint8_t*& p, float f) { put_word(p, std::bit_cast<uint32_t>(f)); }

uint32_t take_word(const uint8_t*& p) {
    const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    p += 4;
    return v;
}
float take_float(const uint8_t*& p) { return std::bit_cast<float>(take_word(p)); }

uint32_t read_word(VemoStreamOperators& s) {
    uint8_t head[4];
    if (s.remaining() < 4 || !s.read_exact(head, 4)) VEMO_RAISE(vrx_Err_BadFormat);
    const uint8_t* p = head;
    return take_word(p);
}

// Reads the bytes of the count entries of `words` words each that follow a count word already
// read; raises 4 when the count is negative or the stream holds fewer bytes.
std::vector<uint8_t> read_entries(VemoStreamOperators& s, uint32_t words, VemoLong count) {
    const uint64_t bytes = uint64_t(count < 0 ? 0 : count) * words * 4;
    if (count < 0 || bytes > s.remaining()) VEMO_RAISE(vrx_Err_BadFormat);
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    if (bytes != 0 && !s.read_exact(data.data(), VemoULong(bytes))) VEMO_RAISE(vrx_Err_BadFormat);
    return data;
}

// A part as read: a total of -1 with first 0 is a whole list; otherwise the total must hold the
// first index.
Vemo3DMorphAnimFrame::Part read_part(VemoStreamOperators& s) {
    Vemo3DMorphAnimFrame::Part part;
    part.first = VemoLong(read_word(s));
    part.total = VemoLong(read_word(s));
    if (part.total == -1 && part.first == 0) return part;
    if (part.total < 0 || part.first < 0 || part.first > part.total) VEMO_RAISE(vrx_Err_BadFormat);
    return part;
}

// Raises 4 when a list of count entries does not lie within its part's total.
void check_part(const Vemo3DMorphAnimFrame::Part& part, VemoLong count) {
    if (!part.whole() && !part.fits(size_t(count), size_t(part.total))) VEMO_RAISE(vrx_Err_BadFormat);
}
}  // namespace

VemoLong Vemo3DMorphAnimFrame::get_approximate_size() const {
    const uint64_t size = sizeof(Vemo3DMorphAnimFrame) + vertices.capacity() * sizeof(Vemo3DPoint) +
                          normals.capacity() * sizeof(Vemo3DVector) +
                          colors.capacity() * sizeof(VemoFARGBColor);
    return size > INT32_MAX ? INT32_MAX : VemoLong(size);
}

void Vemo3DMorphAnimFrame::write_class(VemoStreamOperators& s) {
    VemoAnimFrame::write_class(s);
    const bool parts = !vertex_part.whole() || !normal_part.whole() || !color_part.whole();
    const uint64_t words = (uint64_t(vertices.size()) + normals.size()) * 3 + uint64_t(colors.size()) * 4 + 3 +
                           (parts ? 7 : 0);
    if (vertices.size() > INT32_MAX || normals.size() > INT32_MAX || colors.size() > INT32_MAX ||
        words * 4 > UINT32_MAX)
        VEMO_RAISE(vrx_Err_OutOfRange);
    // A part that does not hold its list would not read back.
    if ((!vertex_part.whole() && !vertex_part.fits(vertices.size(), size_t(vertex_part.total))) ||
        (!normal_part.whole() && !normal_part.fits(normals.size(), size_t(normal_part.total))) ||
        (!color_part.whole() && !color_part.fits(colors.size(), size_t(color_part.total))))
        VEMO_RAISE(vrx_Err_OutOfRange);
    std::vector<uint8_t> block(size_t(words * 4));
    uint8_t* p = block.data();
    if (parts) {
        put_word(p, uint32_t(-1));
        for (const Part* part : {&vertex_part, &normal_part, &color_part}) {
            // A whole list among parts is written as first 0, total -1.
            put_word(p, uint32_t(part->whole() ? 0 : part->first));
            put_word(p, uint32_t(part->whole() ? -1 : part->total));
        }
    }
    put_word(p, uint32_t(vertices.size()));
    for (const Vemo3DPoint& v : vertices) {
        put_float(p, v.x);
        put_float(p, v.y);
        put_float(p, v.z);
    }
    put_word(p, uint32_t(normals.size()));
    for (const Vemo3DVector& n : normals) {
        put_float(p, n.x);
        put_float(p, n.y);
        put_float(p, n.z);
    }
    put_word(p, uint32_t(colors.size()));
    for (const VemoFARGBColor& c : colors) {
        put_float(p, c.alpha);
        put_float(p, c.red);
        put_float(p, c.green);
        put_float(p, c.blue);
    }
    s.write(block.data(), VemoULong(block.size()));
}

void Vemo3DMorphAnimFrame::read_class(VemoStreamOperators& s) {
    VemoAnimFrame::read_class(s);
    vertices.clear();
    normals.clear();
    colors.clear();
    vertex_part = normal_part = color_part = Part{};
    VemoLong count = VemoLong(read_word(s));
    if (count == -1) {
        vertex_part = read_part(s);
        normal_part = read_part(s);
        color_part = read_part(s);
        count = VemoLong(read_word(s));
    }
    std::vector<uint8_t> data = read_entries(s, 3, count);
    check_part(vertex_part, count);
    const uint8_t* p = data.data();
    vertices.reserve(size_t(count));
    for (VemoLong i = 0; i < count; ++i) {
        const float x = take_float(p), y = take_float(p), z = take_float(p);
        vertices.emplace_back(x, y, z, 1.0f);
    }
    count = VemoLong(read_word(s));
    data = read_entries(s, 3, count);
    check_part(normal_part, count);
    p = data.data();
    normals.reserve(size_t(count));
    for (VemoLong i = 0; i < count; ++i) {
        const float x = take_float(p), y = take_float(p), z = take_float(p);
        normals.emplace_back(x, y, z, 0.0f);
    }
    count = VemoLong(read_word(s));
    data = read_entries(s, 4, count);
    check_part(color_part, count);
    p = data.data();
    colors.reserve(size_t(count));
    for (VemoLong i = 0; i < count; ++i) {
        VemoFARGBColor c;
        c.alpha = take_float(p);
        c.red = take_float(p);
        c.green = take_float(p);
        c.blue = take_float(p);
        colors.push_back(c);
    }
}
