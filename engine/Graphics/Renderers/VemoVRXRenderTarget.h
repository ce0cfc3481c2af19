// VemoVRXRenderTarget: the software renderer's target on a window (engine id 5). It makes
// software render ports and is the engine under which the software textures of canvases are
// registered; after its ports have copied their buffers it flips the video engine's page.
#pragma once

#include "Core/VemoLifeGuard.h"
#include "Graphics/Renderers/VemoRenderTarget.h"

class VemoVRXRenderTarget : public VemoRenderTarget {
public:
    // A target of the renderer on its video engine's window, at the end of its target list.
    explicit VemoVRXRenderTarget(VemoRenderer* renderer);
    ~VemoVRXRenderTarget() override;

    // A new VemoVRXRenderPort of this target.
    VemoRenderPort* new_port() override;
    // The ports in list order, then the video engine's flip_page unless the frame is a pick.
    void render() override;

private:
    // A port's listener may delete the target while it renders.
    VemoLifeGuard* life_frames_ = nullptr;
};
