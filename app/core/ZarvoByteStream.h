// ZarvoByteStream: a stream over plain bytes for the document file. It reads a caller's buffer
// in place, so that a file is not copied whole before it is read, or writes into a vector that
// the caller takes at the end. Fresh memory is what a save and an open pay for most (every new
// page faults), so neither copies more than it must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Stream/VemoStream.h"

class ZarvoByteStream : public VemoStream {
public:
    // An empty stream that writes into its own vector.
    ZarvoByteStream();
    // Reads `size` bytes at `data`, which must outlive the stream; writing raises 45.
    ZarvoByteStream(const uint8_t* data, size_t size);
    ~ZarvoByteStream() override;

    // Room for `bytes` before the written vector moves (nothing is touched yet).
    void reserve(size_t bytes);
    // The bytes written; the stream is empty afterwards.
    std::vector<uint8_t> take();

    void do_read(void* buffer, VemoULong count) override;
    void do_write(const void* buffer, VemoULong count) override;
    void do_setposition(VemoLong offset, int16_t mode) override;
    VemoLong do_getposition() override;
    VemoULong do_getsize() override;
    void do_setsize(VemoULong size) override;

private:
    std::vector<uint8_t> written_;
    const uint8_t* data_ = nullptr;  // the bytes read, or written_'s
    size_t size_ = 0;
    size_t position_ = 0;  // within 0 and size_
    bool readOnly_ = false;
};
