// Helpers shared by the animation tests: definitions built in a few lines, record bytes in either
// byte order, and a definition's record over a memory stream.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/StreamBytes.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/VemoAnimDef.h"
#include "World/Anim/VemoAnimFrame.h"

// Record bytes appended field by field; values in the stream's order (little-endian when `le`)
// unless written with the be_ variants.
struct AnimBytes {
    std::vector<uint8_t> b;
    bool le = false;

    AnimBytes& l(int32_t v) { return word(uint32_t(v), le); }
    AnimBytes& f(float v) { return word(vrf_float_bits(v), le); }
    AnimBytes& be_l(int32_t v) { return word(uint32_t(v), false); }
    AnimBytes& be_f(float v) { return word(vrf_float_bits(v), false); }
    AnimBytes& boolean(bool v) {
        const uint8_t hi = 0, lo = v ? 1 : 0;
        b.push_back(le ? lo : hi);
        b.push_back(le ? hi : lo);
        return *this;
    }
    AnimBytes& type(const char (&code)[5]) { return word(vrf_fourcc(code), le); }
    // The plain frame record.
    AnimBytes& frame(float ox, float oy, float oz, int32_t ticks, float ms, float fps) {
        return f(ox).f(oy).f(oz).l(ticks).f(ms).f(fps);
    }
    AnimBytes& no_link() { return boolean(false); }
    AnimBytes& link(const char (&code)[5], int32_t id) { return boolean(true).type(code).l(id); }

private:
    AnimBytes& word(uint32_t v, bool little) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(little ? v >> (8 * i) : v >> (24 - 8 * i)));
        return *this;
    }
};

// A definition's record written to a memory stream.
inline std::vector<uint8_t> record_bytes(VemoAnimDef& def, bool reverse = false) {
    VemoMemStream m;
    m.reverse_bytes = reverse;
    def.write_class(m);
    return stream_bytes(m);
}

// Reads bytes into the definition over a memory stream.
inline void read_record(VemoAnimDef& def, const std::vector<uint8_t>& bytes, bool reverse = false) {
    auto s = stream_of(bytes);
    s->reverse_bytes = reverse;
    s->setposition(0, 0);
    def.read_class(*s);
}

// Sequences of frames with the given durations in ms (one sequence per list).
inline void fill_durations(VemoAnimDef& def, std::initializer_list<std::initializer_list<float>> sequences) {
    VemoLong i = 0;
    for (const auto& durations : sequences) {
        if (def.sequences.size() <= size_t(i)) def.setnsequences(VemoULong(i) + 1);
        for (float ms : durations) def.create_frame(i)->frame_ms = ms;
        ++i;
    }
}
