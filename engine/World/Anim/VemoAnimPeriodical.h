// VemoAnimPeriodical: the process's one frame clock, a periodical task. At each time slice in
// which a frame is due it tells the worlds (its first broadcaster) to update their logic and
// then the renderers (its second) to render; a pick drives one frame of its own through it.
#pragma once

#include "Core/VemoBroadcaster.h"
#include "Core/VemoPeriodical.h"
#include "Core/VemoTimeCounter.h"

class VemoLifeGuard;
class VemoPickRequest;

class VemoAnimPeriodical : public VemoPeriodical {
public:
    VemoAnimPeriodical();
    // The broadcasters unlink their listeners; the clock stops being the singleton.
    ~VemoAnimPeriodical() override;

    // A frame when one is due: vrsg_UpdateLogic (not while picking), then vrsg_RenderFrame
    // with picking_mode. A listener may delete or replace the clock meanwhile.
    void spend_time() override;

    // The frame clock, made with its default settings on the first call.
    static VemoAnimPeriodical* get_anim_periocial();
    // Makes p the frame clock: the current clock's listeners move to p in their order (those
    // already listening to p are not linked twice), then the current clock is deleted. Null
    // only deletes the current clock; p being the current clock changes nothing.
    static void replace_anim_periocial(VemoAnimPeriodical* p);

    VemoBroadcaster update_broadcaster;  // vrsg_UpdateLogic, to the worlds
    VemoBroadcaster render_broadcaster;  // vrsg_RenderFrame, to the renderers
    VemoLong period;          // least ms between frames; 0: every slice; negative: the first slice only
    VemoLong accumulated;     // ms gathered towards the next frame, at most period
    VemoTimeCounter counter;  // restarted at every slice; stopped until the first

    static VemoAnimPeriodical* anim_periodical;  // null until first asked for
    static VemoPickRequest* picking_mode;        // the pick being served; null in normal frames
    static bool quick_refresh;                   // a frame at every slice, whatever the period

private:
    VemoLifeGuard* alive_frames_ = nullptr;
};

// Deletes the frame clock at program exit through its one static instance.
class VemoAnimPeriodicalAutoDtor {
public:
    VemoAnimPeriodicalAutoDtor() = default;
    virtual ~VemoAnimPeriodicalAutoDtor();

    static VemoAnimPeriodicalAutoDtor destroy;
};
