// VemoStream: the positioned byte stream every concrete stream derives from. Subclasses supply
// six primitives for their medium (do_read ... do_setsize); this class adds an optional
// write-back buffer, a window of the medium held in memory, so that the encoding's many small
// values cost one medium access per window. The window's fields (buffer ... buffer_dirty) are
// declared in VemoStreamOperators, whose value operators use them in place; this class keeps
// them: while buffered, the position is buffer_start + buffer_offset, and the bytes from
// buffer_start to buffer_end are the stream's (the medium's, or newer while buffer_dirty is set).
#pragma once

#include "Stream/VemoStreamOperators.h"

class VemoStream : public VemoStreamOperators {
public:
    VemoStream();
    // Frees the buffer without flushing it: a buffering subclass flushes before it goes.
    ~VemoStream() override;

    void read(void* buffer, VemoULong count) override;
    void write(const void* buffer, VemoULong count) override;
    void setposition(VemoLong offset, int16_t mode) override;
    VemoLong getposition() override;
    VemoULong getsize() override;
    void setsize(VemoULong size) override;
    // Judges a short read by how far the position moved.
    bool read_exact(void* buffer, VemoULong count) override;

    // A buffer of size bytes, or none for 0. A buffered stream is then at position 0.
    virtual void set_buffer_size(VemoLong size);
    // Writes a dirty buffer to the medium.
    virtual void flush_buffer();
    // Writes a dirty buffer and has the medium keep what it was given before anything written
    // later (a file stream waits for the disk). Orders the steps of a save that must survive a crash.
    virtual void sync();

    // The medium's primitives; the base versions do nothing.
    virtual void do_read(void* buffer, VemoULong count);
    virtual void do_write(const void* buffer, VemoULong count);
    virtual void do_setposition(VemoLong offset, int16_t mode);
    virtual VemoLong do_getposition();
    virtual VemoULong do_getsize();
    virtual void do_setsize(VemoULong size);

    // Loads the window at position; with no_read the bytes are not read (they are about to be
    // overwritten whole).
    virtual void stream2buffer(VemoLong position, bool no_read);

    VemoLong get_buffer_size() const { return buffer_size; }

private:
    void read_through_medium(uint8_t* dest, VemoLong position, VemoULong count);
};
