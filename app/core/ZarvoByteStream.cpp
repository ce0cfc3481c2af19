#include "core/ZarvoByteStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Core/VemoError.h"

ZarvoByteStream::ZarvoByteStream() = default;

ZarvoByteStream::ZarvoByteStream(const uint8_t* data, size_t size) : data_(data), size_(size), readOnly_(true) {
    if (size > size_t(std::numeric_limits<VemoLong>::max())) VEMO_RAISE_CODE(vrx_Err_OSError, EFBIG);
    if (!data && size) VEMO_RAISE(vrx_Err_NullPointer);
}

ZarvoByteStream::~ZarvoByteStream() = default;

void ZarvoByteStream::reserve(size_t bytes) {
    if (readOnly_) return;
    written_.reserve(bytes);
    data_ = written_.data();
}

std::vector<uint8_t> ZarvoByteStream::take() {
    flush_buffer();
    std::vector<uint8_t> out;
    if (!readOnly_) {
        out.swap(written_);
        data_ = nullptr;
        size_ = 0;
        position_ = 0;
    }
    return out;
}

VemoULong ZarvoByteStream::do_getsize() { return VemoULong(size_); }

VemoLong ZarvoByteStream::do_getposition() { return VemoLong(position_); }

void ZarvoByteStream::do_setposition(VemoLong offset, int16_t mode) {
    const int64_t size = int64_t(size_);
    int64_t target;
    switch (mode) {
        case 0: target = offset; break;
        case 1: target = size - offset; break;
        case 2: target = int64_t(position_) + offset; break;
        default: return;
    }
    position_ = size_t(std::clamp<int64_t>(target, 0, size));
}

void ZarvoByteStream::do_read(void* buffer, VemoULong count) {
    const size_t n = std::min<size_t>(count, size_ - position_);
    if (n == 0) return;
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
}

void ZarvoByteStream::do_write(const void* buffer, VemoULong count) {
    if (readOnly_) VEMO_RAISE(vrx_Err_InvalidParameter);
    if (count == 0) return;
    const size_t end = position_ + count;
    if (end > size_t(std::numeric_limits<VemoLong>::max())) VEMO_RAISE_CODE(vrx_Err_OSError, EFBIG);
    const auto* from = static_cast<const uint8_t*>(buffer);
    // Appended bytes are copied straight in, never zeroed first.
    const size_t overwrite = std::min(end, written_.size()) - std::min(position_, written_.size());
    if (overwrite) std::memmove(written_.data() + position_, from, overwrite);
    written_.insert(written_.end(), from + overwrite, from + count);
    data_ = written_.data();
    size_ = written_.size();
    position_ = end;
}

void ZarvoByteStream::do_setsize(VemoULong size) {
    if (readOnly_) VEMO_RAISE(vrx_Err_InvalidParameter);
    written_.resize(size_t(size));
    data_ = written_.data();
    size_ = written_.size();
    position_ = std::min(position_, size_);
}
