#include "Graphics/Renderers/VemoPureGLRenderTarget.h"

#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "World/VemoHeldPick.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"

namespace {

// Closes the target's context bracket on the way out. On the normal road close() closes it and
// lets its errors through; while an error unwinds, the bracket is closed and its own error
// dropped, since the first one is the caller's. A target that program code deleted inside its
// frame is touched no more: whoever deleted it closes what its bracket opened.
class Bracket {
public:
    Bracket(VemoGLRenderTarget* target, const VemoLifeGuard& alive) : target_(target), alive_(alive) {}
    ~Bracket() {
        if (open_ && !alive_.died) {
            try {
                target_->exit_context();
            } catch (...) {
            }
        }
    }
    void close() {
        open_ = false;
        if (!alive_.died) target_->exit_context();
    }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

private:
    VemoGLRenderTarget* target_;
    const VemoLifeGuard& alive_;
    bool open_ = true;
};

}  // namespace

VemoPureGLRenderTarget::VemoPureGLRenderTarget() : VemoGLRenderTarget() {
    port = static_cast<VemoGLRenderPort*>(new_port());
    port->no_flush = true;
}

VemoPureGLRenderTarget::~VemoPureGLRenderTarget() {
    // This class's own bracket: a subclass's is gone by now. What the subclass's destructor
    // released with release_gl_objects is no longer here.
    VemoPureGLRenderTarget::set_context();
    VemoPureGLRenderTarget::enter_context();
    delete_all_implementations();
    VemoPureGLRenderTarget::exit_context();
}

void VemoPureGLRenderTarget::prepare_context(VemoWindow*) {
    set_context();
}

void VemoPureGLRenderTarget::set_context() {}

void VemoPureGLRenderTarget::enter_context() {
    VemoGLRenderTarget::enter_context();
}

void VemoPureGLRenderTarget::exit_context() {
    VemoGLRenderTarget::exit_context();
}

VemoPickRequest* VemoPureGLRenderTarget::get_pick_mode() {
    return pick_request;
}

void VemoPureGLRenderTarget::init_retarget() {}

void VemoPureGLRenderTarget::flip_buffers() {}

void VemoPureGLRenderTarget::set_pick_mode(VemoPickRequest* request) {
    pick_request = request;
}

void VemoPureGLRenderTarget::run_frame(VemoViewPort* viewport, VemoPickRequest* request, const VemoLifeGuard& alive,
                                       const VemoLifeGuard& viewport_alive) {
    prepare_first_render();
    VemoRect bounds = viewport->bounds;
    port->set_bounds(bounds);
    // Whatever an element raises, no later frame serves this request, nor selects instead of
    // drawing. A frame that the drawing of another runs (program code drawing again) gives that
    // one's pick back to the target and the viewport. The viewport's drawing may delete the
    // viewport or this target: neither is touched then, but a viewport that lives on never keeps
    // the request.
    struct Serving {
        VemoPureGLRenderTarget* target;
        VemoViewPort* viewport;
        bool picking;
        const VemoLifeGuard& alive;
        const VemoLifeGuard& viewport_alive;
        VemoPickRequest* outer;           // the target's, of a frame this one runs within
        VemoPickRequest* viewport_outer;  // the viewport's, of a pick this one runs within
        ~Serving() {
            if (picking && !viewport_alive.died) viewport->pick_request = viewport_outer;
            if (alive.died) return;
            target->port->abandon_picking();
            target->pick_request = outer;
        }
    } serving{this, viewport, request != nullptr, alive, viewport_alive, pick_request, viewport->pick_request};
    set_pick_mode(request);
    if (request != nullptr) viewport->pick_request = request;
    if (port->begin_render()) {
        struct PortFrame {
            VemoGLRenderPort* port;
            const VemoLifeGuard& alive;
            ~PortFrame() {
                if (!alive.died) port->end_render();
            }
        } frame{port, alive};
        viewport->render_viewport(port);
    }
    if (alive.died) return;
    port->abandon_picking();  // an element that started a pick sequence and never ended it
    if (request != nullptr && !viewport_alive.died) viewport->pick_request = serving.viewport_outer;
    set_pick_mode(serving.outer);
}

void VemoPureGLRenderTarget::render_viewport(VemoViewPort* viewport) {
    if (viewport == nullptr) return;
    set_context();
    enter_context();
    VemoLifeGuard alive(life_frames());
    Bracket bracket(this, alive);
    VemoLifeGuard viewport_alive(viewport->life_frames());
    run_frame(viewport, nullptr, alive, viewport_alive);
    bracket.close();
}

void VemoPureGLRenderTarget::pick_viewport(VemoViewPort* viewport, VemoPickRequest* request) {
    if (viewport == nullptr || request == nullptr) return;
    // A reused request holds only this pick's results.
    request->results.clear();
    request->nearest = VemoPickResult{};
    set_context();
    enter_context();
    VemoLifeGuard alive(life_frames());
    Bracket bracket(this, alive);
    // An element that program code deletes during the frame or the choice leaves the request:
    // no result names it and it is no candidate.
    VemoHeldPick held(*request);
    VemoLifeGuard viewport_alive(viewport->life_frames());
    run_frame(viewport, request, alive, viewport_alive);
    if (viewport_alive.died) {
        // Nothing chooses among the results of a viewport that is gone, nor may they name it.
        request->results.clear();
    } else {
        viewport->analyze_picking_result(*request);
    }
    bracket.close();
}

void VemoPureGLRenderTarget::release_gl_objects() {
    set_context();
    enter_context();
    VemoLifeGuard alive(life_frames());
    Bracket bracket(this, alive);
    delete_all_implementations();
    bracket.close();
}
