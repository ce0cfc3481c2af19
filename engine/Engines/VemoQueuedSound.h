// VemoQueuedSound: a sound waiting on a sound channel, with whether it is to loop.
#pragma once

class VemoSound;

struct VemoQueuedSound {
    VemoSound* sound = nullptr;  // not owned
    bool loop = false;
};
