#include "World/Anim/VemoAnimFrame.h"

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "Stream/VemoStreamOperators.h"
#include "World/Anim/VemoAnimDef.h"
#include "World/VemoElementContainer.h"

VemoAnimFrame::~VemoAnimFrame() {
    // The players choose their next frame with program code, which may raise: the frame goes
    // all the same (out of its sequence before they are told), and the error stops here.
    try {
        unlink();
    } catch (const VemoError&) {
    }
}

void VemoAnimFrame::write_class(VemoStreamOperators& s) {
    s << offset_x << offset_y << offset_z << frame_ticks << frame_ms << frame_fps;
}

void VemoAnimFrame::read_class(VemoStreamOperators& s) {
    const float ox = VemoElementContainer::read_field<float>(s);
    const float oy = VemoElementContainer::read_field<float>(s);
    const float oz = VemoElementContainer::read_field<float>(s);
    const VemoLong ticks = VemoElementContainer::read_field<VemoLong>(s);
    const float ms = VemoElementContainer::read_field<float>(s);
    const float fps = VemoElementContainer::read_field<float>(s);
    offset_x = ox;
    offset_y = oy;
    offset_z = oz;
    frame_ticks = ticks;
    frame_ms = ms;
    frame_fps = fps;
}

void VemoAnimFrame::link(VemoAnimDef* def, VemoLong i) {
    if (i < 0) VEMO_RAISE(vrx_Err_InvalidParameter);
    unlink();
    if (!def) return;
    if (def->sequences.size() <= size_t(i)) def->setnsequences(VemoULong(i) + 1);
    VemoAnimSequence& sequence = *def->sequences[size_t(i)];
    sequence_node = sequence.insert(sequence.end(), this);
    animdef = def;
    sequence_index = i;
    def->sequences_changed();
}

void VemoAnimFrame::unlink() {
    if (!animdef) return;
    VemoAnimDef* const def = animdef;
    const bool listed = sequence_index >= 0 && size_t(sequence_index) < def->sequences.size();
    // Players standing on this frame move on while it still knows its neighbours.
    if (listed) def->frame_leaving(*this);
    if (listed) def->sequences[size_t(sequence_index)]->erase(sequence_node);
    animdef = nullptr;
    sequence_node = {};
    if (listed) def->sequences_changed();
}

void VemoAnimFrame::setoffset(float x, float y, float z) {
    offset_x = x;
    offset_y = y;
    offset_z = z;
}

void VemoAnimFrame::setframespeed_tb(float fps) {
    frame_fps = fps;
    frame_ms = fps == 0.0f ? 0.0f : 1000.0f / fps;
}

void VemoAnimFrame::read_link_field(VemoStreamOperators& s, VemoDBObjectStreamLink& link) {
    link.read_whole(s);
}
