// VemoLnxResStream: a stream over one resource (a four-character type and a 16-bit id) of the
// open resource files. The stream works on its own copy of the resource's bytes; a modified
// resource reaches its file when the stream closes it.
#pragma once

#include <string>
#include <vector>

#include "Stream/VemoStream.h"

class VemoLnxResourceFile;

class VemoLnxResStream : public VemoStream {
public:
    VemoLnxResStream();
    // Closes the resource; a failing write-back is swallowed here: call close() to see it.
    ~VemoLnxResStream() override;

    // Each does nothing (or answers 0) while no resource is open. A write or resize that would
    // take the resource past the data limit raises 15 with -108 and changes nothing.
    void read(void* buffer, VemoULong count) override;
    void write(const void* buffer, VemoULong count) override;
    // The position is kept between 0 and the size.
    void setposition(VemoLong offset, int16_t mode) override;
    VemoLong getposition() override;
    VemoULong getsize() override;
    void setsize(VemoULong size) override;

    // Adds an empty resource to the current file unless the resource exists (kill_first
    // removes an existing one first). Does not open it. Errors: 45 for a name over 255 bytes,
    // 15 with -193 when no resource file is open.
    virtual void create(VemoULong type, int16_t id, const std::string* name, bool kill_first);
    // Closes the open resource, then opens this one at position 0; 15 with -192 when there is none.
    virtual void open(VemoULong type, int16_t id);
    // Writes a modified resource back to its file, then forgets it. A failed write leaves the
    // resource open.
    virtual void close();
    // Removes the resource from its file, closing the stream first when it has that resource
    // open; 15 with -192 when there is none.
    virtual void kill(VemoULong type, int16_t id);

    bool is_open = false;
    bool res_modified = false;
    VemoLong res_position = 0;
    std::vector<uint8_t> res_handle;  // the open resource's bytes
    VemoULong res_type = 0;
    int16_t res_id = 0;

private:
    VemoLnxResourceFile* res_file = nullptr;  // the file the open resource came from
};
