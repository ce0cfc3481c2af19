// Fixed-width types, four-character codes and byte-order helpers shared by the whole engine.
// The engine's stored records use 32-bit "long" values and big-endian byte order on every host.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

using VemoLong = int32_t;    // the engine's 32-bit signed "long"
using VemoULong = uint32_t;  // the engine's 32-bit unsigned "long"

// Builds a four-character code, first character in the most significant byte: vrf_fourcc("Canv").
constexpr uint32_t vrf_fourcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t vrf_fourcc(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// Loads and stores of unaligned values in an explicit byte order.
inline uint16_t vrf_load_be16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint16_t((b[0] << 8) | b[1]);
}
inline uint32_t vrf_load_be32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
inline uint64_t vrf_load_be64(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint64_t(vrf_load_be32(b)) << 32) | vrf_load_be32(b + 4);
}
inline uint16_t vrf_load_le16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint16_t((b[1] << 8) | b[0]);
}
inline uint32_t vrf_load_le32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[0]);
}
inline uint64_t vrf_load_le64(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint64_t(vrf_load_le32(b + 4)) << 32) | vrf_load_le32(b);
}
inline void vrf_store_be16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
}
inline void vrf_store_be32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}
inline void vrf_store_be64(void* p, uint64_t v) {
    auto* b = static_cast<uint8_t*>(p);
    vrf_store_be32(b, uint32_t(v >> 32));
    vrf_store_be32(b + 4, uint32_t(v));
}
inline void vrf_store_le16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}
inline void vrf_store_le32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
inline void vrf_store_le64(void* p, uint64_t v) {
    auto* b = static_cast<uint8_t*>(p);
    vrf_store_le32(b, uint32_t(v));
    vrf_store_le32(b + 4, uint32_t(v >> 32));
}

// Bit-exact reinterpretation between floats and integers (no pointer casts).
inline uint32_t vrf_float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float vrf_bits_float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline uint64_t vrf_double_bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}
inline double vrf_bits_double(uint64_t u) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// Float-to-integer conversion that truncates toward zero like a cast, but saturates at the
// target's limits instead of being undefined; NaN gives 0.
template <class I>
constexpr I vrf_saturate_cast(double v) {
    static_assert(std::is_integral_v<I>);
    if (v != v) return I(0);
    if (v <= double(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (v >= double(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return I(v);
}
