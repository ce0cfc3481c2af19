// VemoRetarget: base of the platform half of a portable object. The owner creates it in its
// init_retarget(), keeps the pointer and deletes it through this base in its destructor.
#pragma once

#include <cstdint>

enum vrx_RetargetId : int32_t {
    vrx_Rtg_Application = 1,
    vrx_Rtg_MoveableMem = 3,
    vrx_Rtg_FilePath = 4,
    vrx_Rtg_Sound = 5,
    vrx_Rtg_Window = 8,
    vrx_Rtg_GLRenderer = 9,
    vrx_Rtg_GLRenderTarget = 10,
};

class VemoRetarget {
public:
    explicit VemoRetarget(vrx_RetargetId id) : retarget_id(id) {}
    virtual ~VemoRetarget();

    VemoRetarget(const VemoRetarget&) = delete;
    VemoRetarget& operator=(const VemoRetarget&) = delete;

    vrx_RetargetId retarget_id;
};
