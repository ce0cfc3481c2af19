#include "Graphics/3D/Vemo3DRecordWriter.h"

#include "Stream/Database/VemoDBObject.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoStreamOperators.h"

namespace {
constexpr size_t flush_size = 65536;
}  // namespace

Vemo3DRecordWriter::Vemo3DRecordWriter(VemoStreamOperators& s) : s_(s), reverse_(s.reverse_bytes) {
    bytes_.reserve(flush_size + 64);
}

uint8_t* Vemo3DRecordWriter::grow(size_t n) {
    if (bytes_.size() >= flush_size) flush();
    bytes_.resize(bytes_.size() + n);
    return bytes_.data() + bytes_.size() - n;
}

void Vemo3DRecordWriter::u16(uint16_t v) {
    uint8_t* p = grow(2);
    if (reverse_)
        vrf_store_le16(p, v);
    else
        vrf_store_be16(p, v);
}

void Vemo3DRecordWriter::u32(uint32_t v) {
    uint8_t* p = grow(4);
    if (reverse_)
        vrf_store_le32(p, v);
    else
        vrf_store_be32(p, v);
}

void Vemo3DRecordWriter::link(const VemoDBObject* object) {
    // The same decision and layout as VemoDBObjectStreamLink::write_class, without a stream
    // write per link.
    const VemoDataBase* db = s_.current_object ? s_.current_object->database : nullptr;
    const bool valid = object && db && object->database == db;
    flag(valid);
    if (!valid) return;
    u32(object->chunk_type);
    i32(object->chunk ? object->chunk->id : 0);
}

void Vemo3DRecordWriter::flush() {
    if (bytes_.empty()) return;
    s_.write(bytes_.data(), VemoULong(bytes_.size()));
    bytes_.clear();
}
