/*
 * Builds one engine's slave over a canvas, which also serves as its master; both pointers are
 * checked before the base class links them.
 */
#include "Graphics/Canvas/VemoCanvasSlave.h"

#include "Core/VemoError.h"
#include "Engines/VemoEngine.h"
#include "Graphics/Canvas/VemoCanvas.h"

namespace {
// This runs inside the initializer list, so a null pointer is refused before the base constructor
// sees it.
VemoEngineImpMaster* checked_master(VemoEngine* engine, VemoCanvas* canvas) {
    if (!engine || !canvas) VEMO_RAISE(vrx_Err_NullPointer);
    return canvas;
}
}  // namespace

VemoCanvasSlave::VemoCanvasSlave(VemoEngine* engine, VemoCanvas* canvas)
    : VemoEngineImpSlave(engine, checked_master(engine, canvas)) {}

VemoCanvasSlave::~VemoCanvasSlave() = default;

VemoCanvas* VemoCanvasSlave::get_canvas() const {
    return static_cast<VemoCanvas*>(master);
}
