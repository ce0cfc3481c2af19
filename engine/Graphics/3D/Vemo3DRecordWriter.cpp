#include "Graphics/3D/Vemo3DRecordWriter.h"

#include "Stream/Database/VemoDBObject.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoStreamOperators.h"

Vemo3DRecordWriter::Vemo3DRecordWriter(VemoStreamOperators& s)
    : s_(s),
      reverse_(s.reverse_bytes),
      database_(s.current_object ? s.current_object->database : nullptr),
      bytes_(new uint8_t[capacity]) {}

void Vemo3DRecordWriter::link_in_database(const VemoDBObject* object) {
    // The same decision and layout as VemoDBObjectStreamLink::write_class, without a stream
    // write per link.
    const bool valid = object->database == database_;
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
