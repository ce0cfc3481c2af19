#include "World/Anim/VemoAnimPeriodical.h"

VemoAnimPeriodical* VemoAnimPeriodical::anim_periodical = nullptr;

VemoAnimPeriodical* VemoAnimPeriodical::get_anim_periocial() {
    if (anim_periodical == nullptr) anim_periodical = new VemoAnimPeriodical;
    return anim_periodical;
}
