// VemoFileStream: a stream on the data of one file, named by its VemoFilePath, read and
// written through a 2048-byte buffer. Opening can create or replace the file, or fall back to
// the copy in the resources folder. Positions are 32-bit: files over 2 GiB are refused.
#pragma once

#include "Stream/VemoFilePath.h"
#include "Stream/VemoStream.h"

enum vrx_FilePermission : int32_t {
    vrx_Perm_WriteOnly = 0,  // opened for reading too where the file allows it: the buffer reads
                             // its window before writing into the middle of a file; a file that
                             // cannot be read is written straight through, without the buffer
    vrx_Perm_ReadOnly = 1,
    vrx_Perm_ReadWrite = 2,
};

// The result code of error 15 when a read passes the end of the file; no errno value is negative.
inline constexpr int32_t vrc_EndOfFile = -39;

class VemoFileStream : public VemoStream {
public:
    static constexpr VemoLong default_buffer_size = 2048;

    VemoFileStream();
    // Closes the file; errors are swallowed here (a full disk must not end the program): call
    // close() to see them.
    ~VemoFileStream() override;

    // Delivers what exists before the end, then raises error 15 with vrc_EndOfFile.
    void read(void* buffer, VemoULong count) override;
    bool getpath(VemoFilePath* path) const override;
    // A closed stream has no medium to flush to or to position. While a file that cannot be read
    // is open the stream stays unbuffered; the size is taken up when it closes.
    void set_buffer_size(VemoLong size) override;
    // Flushes the buffer, then fsync.
    void sync() override;

    void do_read(void* buffer, VemoULong count) override;
    void do_write(const void* buffer, VemoULong count) override;
    void do_setposition(VemoLong offset, int16_t mode) override;
    VemoLong do_getposition() override;
    VemoULong do_getsize() override;
    void do_setsize(VemoULong size) override;

    virtual void setpath(const VemoFilePath* new_path);
    // Opening for writing (or replacing) a file that another stream, in this process or another,
    // has open for writing raises 15 with EWOULDBLOCK and leaves that file alone: the file stays
    // locked for writing until it closes. Opening for reading shares the lock with other readers:
    // it is refused the same way while a writer has the file open, and a writer is refused while
    // a reader has it, so that a reader reads a completed save. The file opened is the one the
    // name designates once the lock is held, with its size at that moment.
    virtual void open(vrx_FilePermission permission, bool replace, bool create, bool use_resources);
    // Flushes the buffer and closes the file. When the flush fails the file stays open.
    virtual void close();
    virtual bool fileexists(bool use_resources);
    // Closes, then deletes the designated file (never the resources copy).
    virtual void kill();

    bool is_open = false;
    VemoFilePath path;

private:
    int descriptor() const;
    // may_exist: a file made meanwhile by another process is no failure.
    void create_file(bool may_exist);
    // Deletes the file to be replaced and makes it anew, empty.
    void delete_for_replacing();

    // The file's size as this stream last asked (a system call), wrote or cut it, or -1 when it
    // must be asked again. A read that passes it asks again, so that a file grown since shows.
    int64_t known_size = -1;
    // Set while the file is open write-only because it refused reading: the buffer's window
    // cannot be filled from it, and a window written back over bytes it never read would
    // overwrite them, so every write goes to the file at once.
    bool write_through = false;
    // The buffer size last asked for, which a write-through file holds off until it closes.
    VemoLong chosen_buffer_size = default_buffer_size;
};
