#include "Graphics/3D/Vemo3DRecordReader.h"

#include <algorithm>
#include <cstring>

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "Stream/VemoStreamOperators.h"

namespace {
// How much the window reads ahead at once: big enough that a mesh costs few stream reads,
// small enough that re-reading it after a link is cheap.
constexpr VemoULong read_ahead = 4096;
}  // namespace

Vemo3DRecordReader::Vemo3DRecordReader(VemoStreamOperators& s) : s_(s), reverse_(s.reverse_bytes) { lend_in_place(); }

Vemo3DRecordReader::~Vemo3DRecordReader() {
    give_back_in_place();
    for (const auto& [key, object] : links_)
        if (object) object->db_unlock();
}

void Vemo3DRecordReader::lend_in_place() {
    VemoULong count = 0;
    const uint8_t* p = s_.lock_bytes_in_place(count);
    if (!p) return;
    in_place_ = true;
    in_place_start_ = s_.getposition();
    bytes_ = p;
    size_ = count;
    used_ = 0;
    stream_left_ = 0;
}

void Vemo3DRecordReader::give_back_in_place() {
    if (!in_place_) return;
    s_.unlock_bytes_in_place();
    in_place_ = false;
    bytes_ = window_.get();
    size_ = 0;
    used_ = 0;
    stream_left_ = -1;
}

void Vemo3DRecordReader::refill(VemoULong n) {
    // Lent bytes run to the stream's end: nothing more can come.
    if (in_place_) VEMO_RAISE(vrx_Err_BadFormat);
    const size_t left = size_ - used_;
    const VemoULong need = VemoULong(n - left);
    const VemoULong in_stream = s_.remaining();
    if (in_stream < need) VEMO_RAISE(vrx_Err_BadFormat);
    const VemoULong want = std::max(need, std::min(in_stream, read_ahead));
    if (left + want > capacity_) {
        // Counts were checked against the stream before any take, so this stays within the
        // record's size.
        const size_t grown = std::max<size_t>(left + want, capacity_ * 2);
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);
        if (left > 0) std::memcpy(bigger.get(), window_.get() + used_, left);
        window_ = std::move(bigger);
        bytes_ = window_.get();
        capacity_ = grown;
    } else if (used_ > 0 && left > 0) {
        std::memmove(window_.get(), window_.get() + used_, left);
    }
    used_ = 0;
    size_ = left;
    if (!s_.read_exact(window_.get() + left, want)) {
        stream_left_ = -1;
        VEMO_RAISE(vrx_Err_BadFormat);
    }
    size_ = left + want;
    stream_left_ = int64_t(in_stream) - int64_t(want);
}

int64_t Vemo3DRecordReader::remaining() {
    if (stream_left_ < 0) stream_left_ = int64_t(s_.remaining());
    return int64_t(size_ - used_) + stream_left_;
}

void Vemo3DRecordReader::check_count_in_stream(int64_t count, int64_t element_size) {
    if (count < 0 || count > remaining() / std::max<int64_t>(element_size, 1)) VEMO_RAISE(vrx_Err_BadFormat);
}

void Vemo3DRecordReader::finish() {
    if (in_place_) {
        // The stream never moved while lending; the window stays lent.
        s_.setposition(in_place_start_ + VemoLong(used_), 0);
        return;
    }
    const size_t left = size_ - used_;
    if (left > 0) s_.setposition(-VemoLong(left), 2);
    size_ = 0;
    used_ = 0;
    stream_left_ = -1;
}

VemoDBObject* Vemo3DRecordReader::linked_object(VemoULong type) {
    const uint8_t* p = take(8);
    const VemoULong link_type = load32(p);
    const VemoLong link_id = VemoLong(load32(p + 4));
    const uint64_t key = (uint64_t(link_type) << 32) | uint32_t(link_id);
    VemoDBObject* object = nullptr;
    auto known = links_.find(key);
    if (known != links_.end()) {
        object = known->second;
    } else {
        // The link itself loads the object: the stream goes back to the link's first byte. Lent
        // bytes go back first, since loading the object may use the stream.
        const bool was_in_place = in_place_;
        used_ -= 10;
        finish();
        give_back_in_place();
        VemoDBObjectStreamLink stream_link;
        const VemoULong before = s_.remaining();
        s_ >> stream_link;
        if (before - s_.remaining() != 10) VEMO_RAISE(vrx_Err_BadFormat);
        VemoDBObject*& entry = links_[key];
        object = stream_link.linked_object;
        if (object) object->db_lock();
        entry = object;
        if (was_in_place) lend_in_place();
    }
    return object && object->chunk_type == type ? object : nullptr;
}
