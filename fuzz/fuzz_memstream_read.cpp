// Reads arbitrary bytes through a memory stream with every operator of the encoding. The first
// byte chooses the byte order and the buffering; after that the stream itself names each next
// operator, so the fuzzer steers both the values and the order in which they are read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Stream/VemoMemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t config = data[0];
    VemoMemStream s;
    s.setsize(VemoULong(size - 1));
    if (size > 1) {
        VemoMoveableMemLock locked(s.memory);
        std::memcpy(locked.data(), data + 1, size - 1);
    }
    s.reverse_bytes = (config & 1) != 0;
    static constexpr VemoLong buffers[4] = {0, 3, 16, 2048};
    s.set_buffer_size(buffers[(config >> 1) & 3]);

    // Seeks may go backwards, so the number of steps is bounded by the input's size.
    for (size_t step = 0; step <= size; ++step) {
        uint8_t op = 0;
        if (!s.read_exact(&op, 1)) break;
        try {
            switch (op % 16) {
                case 0: { char v; s >> v; break; }
                case 1: { int8_t v; s >> v; break; }
                case 2: { uint8_t v; s >> v; break; }
                case 3: { int16_t v; s >> v; break; }
                case 4: { uint16_t v; s >> v; break; }
                case 5: { int32_t v; s >> v; break; }
                case 6: { uint32_t v; s >> v; break; }
                case 7: { float v; s >> v; break; }
                case 8: { double v; s >> v; break; }
                case 9: { bool v; s >> v; break; }
                case 10: { std::string v; s >> v; if (v.size() > size) __builtin_trap(); break; }
                case 11: { char v[256]; s >> v; if (std::strlen(v) > 255) __builtin_trap(); break; }
                case 12: { std::array<char, 256> v; s >> v; break; }
                case 13: { std::string v; s.read_cstring(v); break; }
                case 14: {
                    // Seek somewhere relative, as readers of chunked data do.
                    int8_t offset = 0;
                    s >> offset;
                    s.setposition(offset, int16_t((op >> 4) % 3));
                    break;
                }
                case 15: { s.reverse_bytes = !s.reverse_bytes; break; }
            }
        } catch (const VemoError& e) {
            if (e.error_id != vrx_Err_BadFormat) __builtin_trap();
        }
        const VemoLong pos = s.getposition();
        if (pos < 0 || VemoULong(pos) > s.getsize()) __builtin_trap();
    }
    return 0;
}
