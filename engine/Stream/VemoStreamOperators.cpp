/*
 * Encodes and decodes the stream's strings and supplies the base's do-nothing raw operations.
 * Strings are written through the virtual write and read back through read_exact and remaining, so
 * a subclass's medium and buffering decide where the bytes go. C strings carry one length byte;
 * text strings carry a two-byte mark and a 32-bit length, and their reader also accepts the older
 * one-byte form. A reader that finds nothing at all leaves its target as it was, while a string
 * cut short raises a format error.
 */
#include "Stream/VemoStreamOperators.h"

#include <cstring>

#include "Core/VemoError.h"

VemoStreamOperators::VemoStreamOperators()
    : current_object(nullptr),
      reverse_bytes(false),
      buffer(),
      buffer_size(0),
      buffer_start(0),
      buffer_end(0),
      buffer_offset(0),
      buffer_dirty(false),
      direct_values(true) {}

VemoStreamOperators::~VemoStreamOperators() = default;

void VemoStreamOperators::read(void*, VemoULong) {}
void VemoStreamOperators::write(const void*, VemoULong) {}
void VemoStreamOperators::setposition(VemoLong, int16_t) {}
VemoLong VemoStreamOperators::getposition() { return 0; }
VemoULong VemoStreamOperators::getsize() { return 0; }
void VemoStreamOperators::setsize(VemoULong) {}
VemoDataBase* VemoStreamOperators::get_database() { return nullptr; }
bool VemoStreamOperators::getpath(VemoFilePath*) const { return false; }

// The base cannot tell a short read, so it reports success every time; VemoStream overrides this.
bool VemoStreamOperators::read_exact(void* buffer, VemoULong count) {
    read(buffer, count);
    return true;
}

const uint8_t* VemoStreamOperators::lock_bytes_in_place(VemoULong& count) {
    count = 0;
    return nullptr;
}

void VemoStreamOperators::unlock_bytes_in_place() {}

// A negative position also counts as nothing left, so the unsigned subtraction below never wraps.
VemoULong VemoStreamOperators::remaining() {
    const VemoULong size = getsize();
    const VemoLong pos = getposition();
    if (pos < 0 || VemoULong(pos) >= size) return 0;
    return size - VemoULong(pos);
}

void VemoStreamOperators::raise_null_object() { VEMO_RAISE(vrx_Err_NullPointer); }

// ---- C strings ----

VemoStreamOperators& VemoStreamOperators::operator<<(const char* text) {
    // Only the low byte of the length is written, and exactly that many characters follow. A
    // 300-character text writes 44 and its first 44 characters, so it reads back as 44 characters.
    if (!text) raise_null_object();
    const uint8_t length = uint8_t(std::strlen(text));  // the low byte, as stored records have it
    write(&length, 1);
    write(text, length);
    return *this;
}

VemoStreamOperators& VemoStreamOperators::operator<<(const unsigned char* text) {
    return *this << reinterpret_cast<const char*>(text);
}

void VemoStreamOperators::write_cstring(const std::string& text) {
    const uint8_t length = uint8_t(text.size());
    write(&length, 1);
    write(text.data(), length);
}

namespace {
// Reads a C string into a scratch area of 256 bytes and terminates it; false when nothing at all
// was there (the caller's text stays as it was). A string cut short raises "Bad format".
bool read_cstring_into(VemoStreamOperators& s, char (&scratch)[256], uint8_t& length) {
    // No length byte at all is the "nothing there" case, which the callers treat as leaving their
    // text alone.
    if (!s.read_exact(&length, 1)) return false;
    // The length is checked against what the stream holds before reading, so a truncated record
    // fails here rather than partway through.
    if (length > s.remaining()) VEMO_RAISE(vrx_Err_BadFormat);
    if (!s.read_exact(scratch, length)) VEMO_RAISE(vrx_Err_BadFormat);
    // A length of at most 255 leaves room for the terminator in the 256-byte scratch area.
    scratch[length] = 0;
    return true;
}
}  // namespace

VemoStreamOperators& VemoStreamOperators::operator>>(char (&text)[256]) {
    char scratch[256];
    uint8_t length = 0;
    // The caller's array changes only after the whole string has been read; a raise partway
    // through leaves it untouched.
    if (read_cstring_into(*this, scratch, length)) std::memcpy(text, scratch, size_t(length) + 1);
    return *this;
}

VemoStreamOperators& VemoStreamOperators::operator>>(unsigned char (&text)[256]) {
    char scratch[256];
    uint8_t length = 0;
    if (read_cstring_into(*this, scratch, length)) std::memcpy(text, scratch, size_t(length) + 1);
    return *this;
}

VemoStreamOperators& VemoStreamOperators::operator>>(std::array<char, 256>& text) {
    char scratch[256];
    uint8_t length = 0;
    if (read_cstring_into(*this, scratch, length)) std::memcpy(text.data(), scratch, size_t(length) + 1);
    return *this;
}

void VemoStreamOperators::read_cstring(std::string& text) {
    char scratch[256];
    uint8_t length = 0;
    if (read_cstring_into(*this, scratch, length)) text.assign(scratch, length);
}

// ---- text strings ----

VemoStreamOperators& VemoStreamOperators::operator<<(const std::string& text) {
    // The length must fit in a VemoLong before it is written as one.
    if (text.size() > size_t(std::numeric_limits<VemoLong>::max())) VEMO_RAISE(vrx_Err_OutOfRange);
    const uint8_t mark[2] = {0xFF, 0xFF};
    write(mark, 2);
    *this << VemoLong(text.size());
    write(text.data(), VemoULong(text.size()));
    return *this;
}

VemoStreamOperators& VemoStreamOperators::operator>>(std::string& text) {
    uint8_t b0 = 0;
    // A first byte of 0 is an empty string in the older form.
    if (!read_exact(&b0, 1)) return *this;  // nothing left: the text stays as it was
    if (b0 == 0) {
        text.clear();
        return *this;
    }
    uint8_t b1 = 0;
    if (!read_exact(&b1, 1)) VEMO_RAISE(vrx_Err_BadFormat);
    if (b0 == 0xFF && b1 == 0xFF) {
        uint8_t bytes[4];
        if (!read_exact(bytes, 4)) VEMO_RAISE(vrx_Err_BadFormat);
        // The 32-bit length follows the stream's byte order, the same rule the value operators
        // use.
        const VemoLong length = VemoLong(reverse_bytes ? vrf_load_le32(bytes) : vrf_load_be32(bytes));
        // Checked against what the stream holds before anything is allocated.
        if (length < 0 || VemoULong(length) > remaining()) VEMO_RAISE(vrx_Err_BadFormat);
        std::string content(size_t(length), '\0');
        if (!read_exact(content.data(), VemoULong(length))) VEMO_RAISE(vrx_Err_BadFormat);
        // Only what precedes the first NUL is kept, matching the older form's reading below.
        const size_t nul = content.find('\0');
        if (nul != std::string::npos) content.resize(nul);
        text = std::move(content);
        return *this;
    }
    // The older form: b0 characters, of which b1 is the first.
    char scratch[256];
    scratch[0] = char(b1);
    // b0 is at least 1 here, so rest is 0 to 254 and fits after scratch[0].
    const VemoULong rest = VemoULong(b0) - 1;
    if (rest > remaining()) VEMO_RAISE(vrx_Err_BadFormat);
    if (!read_exact(scratch + 1, rest)) VEMO_RAISE(vrx_Err_BadFormat);
    // strnlen is bounded by b0 because the scratch area is not terminated. For example, b0 = 3
    // with bytes 'a', 0, 'b' yields "a".
    text.assign(scratch, strnlen(scratch, b0));
    return *this;
}

VemoStreamOperators& VemoStreamOperators::operator<<(const std::string* text) {
    if (!text) raise_null_object();
    return *this << *text;
}

VemoStreamOperators& VemoStreamOperators::operator>>(std::string* text) {
    if (!text) raise_null_object();
    return *this >> *text;
}
