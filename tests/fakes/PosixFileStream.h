// A plain unbuffered stream on a POSIX file, so that container and database tests can close
// and reopen a real file without depending on the engine's file stream.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Core/VemoError.h"
#include "Stream/VemoStream.h"

class PosixFileStream : public VemoStream {
public:
    explicit PosixFileStream(const std::string& file_name, bool truncate = false)
        : fd_(::open(file_name.c_str(), O_RDWR | O_CREAT | (truncate ? O_TRUNC : 0), 0644)) {
        if (fd_ < 0) VEMO_RAISE_CODE(vrx_Err_CantOpen, errno);
    }
    ~PosixFileStream() override { ::close(fd_); }

    void do_read(void* buffer, VemoULong count) override {
        const ssize_t got = ::pread(fd_, buffer, count, position_);
        if (got < 0 || VemoULong(got) != count) VEMO_RAISE(vrx_Err_OSError);
        position_ += VemoLong(got);
    }
    void do_write(const void* buffer, VemoULong count) override {
        const ssize_t put = ::pwrite(fd_, buffer, count, position_);
        if (put < 0 || VemoULong(put) != count) VEMO_RAISE(vrx_Err_OSError);
        position_ += VemoLong(put);
    }
    void do_setposition(VemoLong offset, int16_t mode) override {
        const VemoLong size = VemoLong(do_getsize());
        if (mode == 0)
            position_ = offset;
        else if (mode == 1)
            position_ = size - offset;
        else if (mode == 2)
            position_ += offset;
        if (position_ < 0) position_ = 0;
    }
    VemoLong do_getposition() override { return position_; }
    VemoULong do_getsize() override {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        return end < 0 ? 0 : VemoULong(end);
    }
    void do_setsize(VemoULong size) override {
        if (::ftruncate(fd_, off_t(size)) != 0) VEMO_RAISE_CODE(vrx_Err_OSError, errno);
    }

private:
    int fd_;
    VemoLong position_ = 0;
};
