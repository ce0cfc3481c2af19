/*
 * Gathers a record's values in a 64 KiB buffer and writes them to the stream once per flush, or,
 * after write_in_place, stores them straight into a locked memory-stream block. flush() ends
 * either way: it writes the buffer, or unlocks the block and moves the stream's position behind
 * what was stored.
 */
#include "Graphics/3D/Vemo3DRecordWriter.h"

#include "Stream/Database/VemoDBObject.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoMemStream.h"
#include "Stream/VemoStreamOperators.h"

Vemo3DRecordWriter::Vemo3DRecordWriter(VemoStreamOperators& s)
    : s_(s),
      reverse_(s.reverse_bytes),
      database_(s.current_object ? s.current_object->database : nullptr),
      bytes_(new uint8_t[capacity]),
      out_(bytes_.get()) {}

Vemo3DRecordWriter::~Vemo3DRecordWriter() {
    // Values stored in the block are dropped as gathered ones are: the position stays before them.
    if (in_place_) in_place_->memory.unlock();
}

void Vemo3DRecordWriter::write_in_place(VemoMemStream& m) {
    // Any other stream, a second call, already gathered bytes or a buffered stream leave the
    // writer gathering in its buffer.
    if (static_cast<VemoStreamOperators*>(&m) != &s_ || in_place_ || used_ != 0 || m.get_buffer_size() != 0) return;
    const VemoLong start = m.getposition();
    const VemoLong size = VemoLong(m.getsize());
    if (start >= size) return;
    uint8_t* block = static_cast<uint8_t*>(m.memory.lock());
    in_place_ = &m;
    in_place_start_ = start;
    out_ = block + start;
    // Once grow finds room_ exceeded it flushes, which leaves the block, and later values gather
    // in the buffer.
    room_ = size_t(size - start);
}

void Vemo3DRecordWriter::leave_block() {
    VemoMemStream* m = in_place_;
    in_place_ = nullptr;
    const size_t n = used_;
    used_ = 0;
    out_ = bytes_.get();
    room_ = capacity;
    m->memory.unlock();
    // Example: a start of 100 with 40 bytes stored leaves the position at 140.
    m->setposition(in_place_start_ + VemoLong(n), 0);
}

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
    if (in_place_) {
        leave_block();
        return;
    }
    if (used_ == 0) return;
    const size_t n = used_;
    used_ = 0;
    s_.write(bytes_.get(), VemoULong(n));
}
