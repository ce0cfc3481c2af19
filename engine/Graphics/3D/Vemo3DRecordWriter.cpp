#include "Graphics/3D/Vemo3DRecordWriter.h"

#include "Stream/Database/VemoDBObject.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoStreamOperators.h"

Vemo3DRecordWriter::Vemo3DRecordWriter(VemoStreamOperators& s)
    : s_(s), reverse_(s.reverse_bytes), bytes_(new uint8_t[capacity]) {}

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
    if (used_ == 0) return;
    const size_t n = used_;
    used_ = 0;
    s_.write(bytes_.get(), VemoULong(n));
}
