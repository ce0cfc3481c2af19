// VemoAnimPeriodical: the process's one frame clock, a periodical task. Worlds listen to its
// first broadcaster for logic updates and renderers to its second for frames.
#pragma once

#include "Core/VemoBroadcaster.h"
#include "Core/VemoPeriodical.h"

class VemoAnimPeriodical : public VemoPeriodical {
public:
    VemoAnimPeriodical() = default;
    ~VemoAnimPeriodical() override = default;

    // The frame clock, made with its default settings on the first call.
    static VemoAnimPeriodical* get_anim_periocial();

    VemoBroadcaster update_broadcaster;  // vrsg_UpdateLogic, to the worlds
    VemoBroadcaster render_broadcaster;  // vrsg_RenderFrame, to the renderers

    static VemoAnimPeriodical* anim_periodical;  // null until first asked for
};
