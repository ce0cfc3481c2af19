/*
 * Drops a sound's samples, keeping its format fields.
 */
#include "OS/Linux/Sound/VemoLnxRtgSound.h"

void VemoLnxRtgSound::release() {
    samples.reset();
    loaded = false;
}
