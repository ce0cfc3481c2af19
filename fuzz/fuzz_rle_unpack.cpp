// Unpacks arbitrary bytes as run-length packed data into exact-size buffers, so any access
// beyond the given sizes trips the sanitizer; then checks that packing the input round-trips.
// Input: byte 0 chooses the unit size (low two bits) and bytes 1-2 the destination length.
#include "Core/VemoRLEPacker.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto mode = vrx_RLEPackMode(data[0] & 3);  // 3 is an unknown mode and must fail
    const auto dst_len = int16_t(((data[1] << 8) | data[2]) & 0x7FFF);
    data += 3;
    size -= 3;
    // Small enough that even the packed form of the input has a 16-bit length.
    if (size > 30000) size = 30000;
    const auto src_len = int16_t(size);

    char* exact_src = static_cast<char*>(std::malloc(size ? size : 1));
    char* exact_dst = static_cast<char*>(std::malloc(dst_len ? size_t(dst_len) : 1));
    if (size) std::memcpy(exact_src, data, size);

    const char* s = exact_src;
    char* d = exact_dst;
    const bool ok = VemoRLEPacker::rle_unpack(s, d, src_len, dst_len, mode);
    if (s < exact_src || s > exact_src + size) std::abort();
    if (d < exact_dst || d > exact_dst + dst_len) std::abort();
    if (mode == 3 && ok) std::abort();

    if (mode != 3 && size > 0) {
        const VemoLong room = VemoRLEPacker::rle_max_pack_size(src_len, mode);
        char* packed = static_cast<char*>(std::malloc(size_t(room)));
        const char* ps = exact_src;
        char* pd = packed;
        const VemoLong n = VemoRLEPacker::rle_pack(ps, pd, src_len, mode);
        if (n < 0 || n > room || pd != packed + n) std::abort();
        const int w = mode == vrx_RLEPack_8Bit ? 1 : mode == vrx_RLEPack_16Bit ? 2 : 4;
        const auto whole = int16_t(src_len / w * w);
        char* back = static_cast<char*>(std::malloc(whole ? size_t(whole) : 1));
        const char* us = packed;
        char* ud = back;
        if (!VemoRLEPacker::rle_unpack(us, ud, int16_t(n), whole, mode)) std::abort();
        if (us != packed + n || ud != back + whole) std::abort();
        if (whole && std::memcmp(back, exact_src, size_t(whole)) != 0) std::abort();
        std::free(back);
        std::free(packed);
    }
    std::free(exact_dst);
    std::free(exact_src);
    return 0;
}
