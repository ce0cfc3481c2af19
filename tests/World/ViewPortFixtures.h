// Test doubles around a viewport: an element that logs what the viewport and the layers ask of
// it and answers from a script (the hits it reports while picking, whether it accepts a hit and
// takes the focus, what its click does), focus holders inside and outside the scene, and a top
// of the chain of command that records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoElement.h"
#include "World/VemoFocus.h"
#include "World/VemoPickRequest.h"

// One call the element heard, with the element's id.
struct ElementCall {
    VemoLong id;
    std::string op;
    double value = 0.0;  // update: the ms; click: 1 down; validate: the sub-result's zmin
    bool operator==(const ElementCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ElementCall& c) {
    return out << c.id << ' ' << c.op << ' ' << c.value;
}

class ScriptedElement : public VemoElement {
public:
    ScriptedElement(std::vector<ElementCall>* log, VemoLong id) : log(log) { its_id = id; }

    void update_logic(float elapsed_ms) override { log->push_back({its_id, "update_logic", elapsed_ms}); }

    // Drawn while picking too: the element reports its own hits.
    bool render_reject(const VemoMatrix_4x4&, const VemoMatrix_4x4&, VemoRendererInterface*) override {
        return hide_count != 0;
    }

    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view, const VemoMatrix_4x4&,
                         const VemoMatrix_4x4&, const VemoLightList&, uint16_t) override {
        log->push_back({its_id, "render_geometry", 0.0});
        last_model_view = model_view;
        VemoPickRequest* const request = ri->get_pick_mode();
        seen_pick = request;
        seen_picking_mode = VemoAnimPeriodical::picking_mode;
        if (request != nullptr) {
            seen_request = *request;
            if (throw_while_picking) VEMO_RAISE(vrx_Err_BadFormat);
            if (!hits.empty()) {
                VemoPickResult result;
                result.kind = 1;
                result.element = this;
                result.sub_results = hits;
                request->results.push_back(result);
            }
        }
    }

    void clicked(VemoPickResult* result, bool down) override {
        log->push_back({its_id, "clicked", down ? 1.0 : 0.0});
        clicked_result = *result;
        if (on_click) on_click();
    }

    bool validate_closer_hit(VemoPickResult& result, VemoPickSubResult& sub) override {
        log->push_back({its_id, "validate_closer_hit", sub.zmin});
        EXPECT_EQ(result.element, this);
        return accepts;
    }

    void listen_to_message(VemoLong message, void* data) override {
        if (message == vrsg_TakesFocus) {
            log->push_back({its_id, "takes_focus", 0.0});
            *static_cast<bool*>(data) = takes_focus;
        }
    }

    // The script.
    std::vector<VemoPickSubResult> hits;  // reported as one result while picking
    bool accepts = true;
    bool takes_focus = false;
    bool throw_while_picking = false;
    std::function<void()> on_click;

    // What the element saw.
    std::vector<ElementCall>* log;
    VemoMatrix_4x4 last_model_view;
    VemoPickRequest* seen_pick = nullptr;
    VemoPickRequest* seen_picking_mode = nullptr;
    VemoPickRequest seen_request;  // a copy of the request as the element was drawn for it
    VemoPickResult clicked_result;
};

// A sub-result at depth z, with or without a surface point.
inline VemoPickSubResult hit_at(float z, bool surface = true, float u = 0.25f, float v = 0.75f) {
    VemoPickSubResult s;
    s.zmin = z;
    s.zmax = z + 0.01f;
    s.polygon_index = 0;
    s.surface_hit = surface;
    s.u = u;
    s.v = v;
    return s;
}

// A focus holder that is no element, recording the messages handed to it.
struct FocusHolder : VemoFocus {
    void listen_to_message(VemoLong message, void*) override { heard.push_back(message); }
    void update_focus(bool has_focus) override { changes.push_back(has_focus); }
    std::vector<VemoLong> heard;
    std::vector<bool> changes;
};

// An element of a scene that can hold the focus (as a text field does).
struct FocusElement : ScriptedElement, VemoFocus {
    FocusElement(std::vector<ElementCall>* log, VemoLong id) : ScriptedElement(log, id) {}
    void listen_to_message(VemoLong message, void* data) override {
        heard.push_back(message);
        ScriptedElement::listen_to_message(message, data);
    }
    std::vector<VemoLong> heard;
};

// The top of a chain of command: records every message and, for the hit reports, a copy of the
// request.
struct ChainTop : VemoSupervisor {
    void listen_to_message(VemoLong message, void* data) override {
        heard.push_back(message);
        if (message == vrsg_MouseDownHit || message == vrsg_MouseUpHit)
            reports.push_back(*static_cast<VemoPickRequest*>(data));
    }
    std::vector<VemoLong> heard;
    std::vector<VemoPickRequest> reports;
};

// The process-wide pointers that frames, picks and supervisors leave behind: tests start and end
// without them.
inline void reset_world_statics() {
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
    VemoAnimPeriodical::picking_mode = nullptr;
    VemoSupervisor::main_supervisor = nullptr;
    VemoFocus::focus = nullptr;
}
