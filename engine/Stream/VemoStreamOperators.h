// VemoStreamOperators: base of every stream and home of the engine's one binary encoding.
// Values are fixed-width and big-endian (little-endian while reverse_bytes is set), built on
// the two raw operations read and write that concrete streams supply.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "Core/VemoTypes.h"

class VemoDBObject;
class VemoDataBase;
class VemoFilePath;

// The value types the encoding knows; anything else (long, size_t, pointers) does not compile.
template <class T>
concept vrx_StreamScalar =
    std::same_as<T, char> || std::same_as<T, signed char> || std::same_as<T, unsigned char> ||
    std::same_as<T, int16_t> || std::same_as<T, uint16_t> || std::same_as<T, int32_t> ||
    std::same_as<T, uint32_t> || std::same_as<T, float> || std::same_as<T, double> || std::same_as<T, bool>;

// Objects that write and read themselves (VemoClassStreamer and its subclasses).
template <class T, class S>
concept vrx_SelfStreaming = requires(T& obj, S& stream) {
    obj.write_class(stream);
    obj.read_class(stream);
};

class VemoStreamOperators {
public:
    VemoStreamOperators();
    virtual ~VemoStreamOperators();

    VemoStreamOperators(const VemoStreamOperators&) = delete;
    VemoStreamOperators& operator=(const VemoStreamOperators&) = delete;

    // Raw bytes, never reversed.
    virtual void read(void* buffer, VemoULong count);
    virtual void write(const void* buffer, VemoULong count);
    // Modes: 0 from the start, 1 back from the end (size minus offset), 2 from the current position.
    virtual void setposition(VemoLong offset, int16_t mode);
    virtual VemoLong getposition();
    virtual VemoULong getsize();
    virtual void setsize(VemoULong size);
    virtual VemoDataBase* get_database();
    virtual bool getpath(VemoFilePath* path) const;

    // Fixed-width values. A read that finds fewer bytes than the value needs leaves the variable
    // as it was. Inside the window of a buffered stream a value is stored or loaded in place,
    // without a call; everywhere else it goes through write and read_exact.
    template <vrx_StreamScalar T>
    VemoStreamOperators& operator<<(const T& value) {
        constexpr VemoLong n = wire_size<T>;
        if (direct_values && buffer_start != buffer_end && buffer_offset <= buffer_size - n &&
            buffer_start + buffer_offset <= std::numeric_limits<VemoLong>::max() - n) {
            encode(value, buffer.get() + buffer_offset);
            buffer_offset += n;
            buffer_dirty = true;
            if (buffer_start + buffer_offset > buffer_end) buffer_end = buffer_start + buffer_offset;
            return *this;
        }
        uint8_t bytes[n];
        encode(value, bytes);
        write(bytes, n);
        return *this;
    }
    template <vrx_StreamScalar T>
    VemoStreamOperators& operator>>(T& value) {
        constexpr VemoLong n = wire_size<T>;
        if (direct_values && buffer_offset <= buffer_end - buffer_start - n) {
            value = decode<T>(buffer.get() + buffer_offset);
            buffer_offset += n;
            return *this;
        }
        uint8_t bytes[n] = {};
        if (read_exact(bytes, n)) value = decode<T>(bytes);
        return *this;
    }

    // C strings: one length byte (the length modulo 256), then that many characters.
    VemoStreamOperators& operator<<(const char* text);
    VemoStreamOperators& operator<<(const unsigned char* text);
    VemoStreamOperators& operator>>(char (&text)[256]);
    VemoStreamOperators& operator>>(unsigned char (&text)[256]);
    VemoStreamOperators& operator>>(std::array<char, 256>& text);
    void write_cstring(const std::string& text);
    void read_cstring(std::string& text);

    // Text strings: FF FF, the length as a 32-bit value, the characters. The reader also takes
    // the older form (a length byte, then the characters) and keeps what precedes a NUL.
    VemoStreamOperators& operator<<(const std::string& text);
    VemoStreamOperators& operator>>(std::string& text);
    VemoStreamOperators& operator<<(const std::string* text);
    VemoStreamOperators& operator>>(std::string* text);

    // Objects write and read themselves; nothing on the stream names their class.
    template <class T>
        requires vrx_SelfStreaming<T, VemoStreamOperators>
    VemoStreamOperators& operator<<(T& object) {
        object.write_class(*this);
        return *this;
    }
    template <class T>
        requires vrx_SelfStreaming<T, VemoStreamOperators>
    VemoStreamOperators& operator>>(T& object) {
        object.read_class(*this);
        return *this;
    }
    template <class T>
        requires vrx_SelfStreaming<T, VemoStreamOperators>
    VemoStreamOperators& operator<<(T* object) {
        if (!object) raise_null_object();
        object->write_class(*this);
        return *this;
    }
    template <class T>
        requires vrx_SelfStreaming<T, VemoStreamOperators>
    VemoStreamOperators& operator>>(T* object) {
        if (!object) raise_null_object();
        object->read_class(*this);
        return *this;
    }

    // Reads count bytes and tells whether all of them arrived. The base trusts read(); VemoStream
    // judges by the position's advance. After a short read the buffer's contents are unspecified.
    virtual bool read_exact(void* buffer, VemoULong count);
    // Bytes between the position and the end, 0 when the position is at or past it.
    VemoULong remaining();
    // For a stream that holds all of its bytes in memory and reads them as they are: the address
    // of the bytes from the position to the end, with count set to how many there are; null (and
    // count 0) for any other stream. The position does not move. The bytes stay in place until
    // unlock_bytes_in_place(), which every non-null answer needs; the stream is not written or
    // resized meanwhile.
    virtual const uint8_t* lock_bytes_in_place(VemoULong& count);
    virtual void unlock_bytes_in_place();

    VemoDBObject* current_object;
    bool reverse_bytes;

protected:
    // The window of a buffered stream, kept by VemoStream (which describes it); it lives here so
    // that the value operators above can reach it without a call. Unbuffered, all of it is 0.
    std::unique_ptr<uint8_t[]> buffer;
    VemoLong buffer_size;    // 0: unbuffered
    VemoLong buffer_start;   // stream position of the buffer's first byte
    VemoLong buffer_end;     // stream position just past the last valid byte
    VemoLong buffer_offset;  // current position relative to buffer_start
    bool buffer_dirty;
    // Whether values may be stored and loaded in the window directly. A stream whose read or
    // write does more than VemoStream's inside the window clears it (VemoFSBufferedChunk, whose
    // writes mark it changed).
    bool direct_values;

private:
    [[noreturn]] static void raise_null_object();

    // A bool is stored as a 16-bit value; everything else in its own width.
    template <class T>
    static constexpr VemoLong wire_size = std::is_same_v<T, bool> ? 2 : VemoLong(sizeof(T));

    template <class T>
    void encode(const T& value, uint8_t* bytes) const {
        if constexpr (std::is_same_v<T, bool>) {
            encode_bits<uint16_t>(value ? 1 : 0, bytes);
        } else if constexpr (std::is_same_v<T, float>) {
            encode_bits<uint32_t>(vrf_float_bits(value), bytes);
        } else if constexpr (std::is_same_v<T, double>) {
            encode_bits<uint64_t>(vrf_double_bits(value), bytes);
        } else {
            encode_bits<std::make_unsigned_t<T>>(std::make_unsigned_t<T>(value), bytes);
        }
    }
    template <class T>
    T decode(const uint8_t* bytes) const {
        if constexpr (std::is_same_v<T, bool>) {
            return decode_bits<uint16_t>(bytes) != 0;
        } else if constexpr (std::is_same_v<T, float>) {
            return vrf_bits_float(decode_bits<uint32_t>(bytes));
        } else if constexpr (std::is_same_v<T, double>) {
            return vrf_bits_double(decode_bits<uint64_t>(bytes));
        } else {
            return T(decode_bits<std::make_unsigned_t<T>>(bytes));
        }
    }
    // The stream's byte order (big-endian, little-endian while reverse_bytes is set) from and to
    // the host's; one byte swap or none.
    template <class U>
    U stream_order(U v) const {
        if constexpr (sizeof(U) == 1) {
            return v;
        } else {
            const bool swap = (std::endian::native == std::endian::little) != reverse_bytes;
            if (!swap) return v;
            if constexpr (sizeof(U) == 2) return U(__builtin_bswap16(v));
            if constexpr (sizeof(U) == 4) return U(__builtin_bswap32(v));
            if constexpr (sizeof(U) == 8) return U(__builtin_bswap64(v));
        }
    }
    template <class U>
    void encode_bits(U v, uint8_t* bytes) const {
        const U ordered = stream_order(v);
        std::memcpy(bytes, &ordered, sizeof(U));
    }
    template <class U>
    U decode_bits(const uint8_t* bytes) const {
        U v;
        std::memcpy(&v, bytes, sizeof(U));
        return stream_order(v);
    }
};
