#include "Graphics/Renderers/VemoVRXQueuedCanvas.h"

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"

void VemoVRXQueuedCanvas::mark(VemoEngine* target, VemoCanvas* canvas) {
    if (target == nullptr || canvas == nullptr) return;
    if (canvas->find_implementation(target, slave_type_key, nullptr, false) == nullptr)
        new VemoVRXQueuedCanvas(target, canvas);  // owned by the canvas and the target
}

VemoVRXQueuedCanvas::VemoVRXQueuedCanvas(VemoEngine* target, VemoCanvas* canvas) : VemoCanvasSlave(target, canvas) {
    slave_type = slave_type_key;
}

VemoVRXQueuedCanvas::~VemoVRXQueuedCanvas() { VemoVRXRenderPort::before_slave_goes(engine, nullptr, 0); }
