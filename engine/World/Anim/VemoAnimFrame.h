// VemoAnimFrame: one frame of an animation definition: an offset that moves the animated element
// while the frame is current and the frame's duration in logic updates (ticks) or milliseconds.
// Owned by its definition once linked into one of its sequences; knows where it stands there.
// Record: the three offsets, the ticks, the milliseconds and the frames per second.
#pragma once

#include <list>

#include "Core/VemoTypes.h"
#include "Stream/Database/VemoClassStreamer.h"

class VemoStreamOperators;

class VemoAnimDef;
class VemoDBObjectStreamLink;
class VemoAnimFrame;

// One sequence of a definition: its frames in play order.
using VemoAnimSequence = std::list<VemoAnimFrame*>;

class VemoAnimFrame : public VemoClassStreamer {
public:
    // The plain frame record: three offsets, ticks, milliseconds, frames per second.
    static constexpr VemoULong record_size = 24;

    VemoAnimFrame() = default;
    VemoAnimFrame(const VemoAnimFrame&) = delete;
    VemoAnimFrame& operator=(const VemoAnimFrame&) = delete;
    // Leaves its sequence first.
    ~VemoAnimFrame() override;

    // A record that ends early raises 4 and leaves the frame as it was.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;

    // Unlinks, then appends the frame to sequence i of the definition, which gets empty
    // sequences up to i. A negative i raises 45 and changes nothing; no definition only unlinks.
    virtual void link(VemoAnimDef* def, VemoLong i);
    virtual void unlink();
    virtual void setoffset(float x, float y, float z);
    // frame_ms = 1000 / fps, or 0 (hold for ever) when fps is 0.
    virtual void setframespeed_tb(float fps);
    // What the frame holds in memory, for the database's budget.
    virtual VemoLong get_approximate_size() const { return VemoLong(sizeof(VemoAnimFrame)); }

    // Reads a database object link of a record: 2 bytes when empty, 10 with a chunk; a record
    // that ends inside it raises 4.
    static void read_link_field(VemoStreamOperators& s, VemoDBObjectStreamLink& link);

    VemoAnimDef* animdef = nullptr;
    float offset_x = 0.0f, offset_y = 0.0f, offset_z = 0.0f;
    VemoLong frame_ticks = 1;
    float frame_ms = 40.0f;
    float frame_fps = 0.0f;  // what frame_ms was last derived from; 0 when set directly
    VemoLong sequence_index = 0;
    VemoAnimSequence::iterator sequence_node{};
};
