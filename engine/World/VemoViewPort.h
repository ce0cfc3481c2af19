// VemoViewPort: the camera of a world. As an element it has a pose in the world; as a supervisor
// it takes part in the chain of command. Bound to a window, it owns one render port per render
// target of that window and draws its world's layers whenever a port asks; it also picks what
// lies under a point, turns clicks into element clicks and answers the world's mouse tracking.
#pragma once

#include <cstdint>
#include <list>

#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoRect.h"
#include "Core/VemoSupervisor.h"
#include "World/VemoElement.h"

class VemoCanvas;
class VemoMouseTrackPick;
class VemoPickRequest;
class VemoRenderPort;
class VemoRendererInterface;
class VemoWindow;
struct VemoEvent;

// Bits of activation_flags.
constexpr uint16_t vrx_ViewPort_MouseDownHits = 0x1;  // mouse-downs in the bounds are picked and reported (-600)
constexpr uint16_t vrx_ViewPort_MouseUpHits = 0x2;    // mouse-ups in the bounds are picked and reported (-601)
constexpr uint16_t vrx_ViewPort_ClickActivates = 0x4;  // a click in the bounds makes it the main supervisor

// Edges of edge_bindings.
enum vrx_ViewPortEdge : int { vrx_Edge_Left = 0, vrx_Edge_Top = 1, vrx_Edge_Right = 2, vrx_Edge_Bottom = 3 };

class VemoViewPort : public VemoElement, public VemoSupervisor {
public:
    // Joins the supervisor's chain and, when there is an event manager, hears its mouse clicks.
    explicit VemoViewPort(VemoSupervisor* supervisor = nullptr);
    // Deletes the ports and leaves the window.
    ~VemoViewPort() override;
    // Its life is watched as an element's.
    VemoLifeGuard*& life_frames() { return static_cast<VemoElement*>(this)->life_frames(); }

    // Window, port and draw messages; the mouse messages; the rest climbs the chain. Every
    // message then goes to the keyboard-focus holder, unless the holder is an element of
    // another world (which has its own viewports to hear it from).
    void listen_to_message(VemoLong message, void* data) override;

    // Stores r as the requested rectangle; with a window, edges bound to the far side are
    // measured from it. Every port takes the resulting bounds.
    virtual void setbounds(VemoRect* r);
    // Leaves the current window, then makes one port on each render target of w.
    virtual void link_window(VemoWindow* w);
    virtual void unlink_window();
    // Draws each layer of the world whose key shares a bit with layer_mask through ri, seen
    // from the viewport's pose. A frame picking for another viewport draws nothing here.
    virtual void render_viewport(VemoRendererInterface* ri);
    // One pick frame through the frame clock, then the choice of the nearest hit. The request's
    // earlier results are dropped first.
    virtual void pick(VemoPickRequest& r);
    // Chooses r.nearest: the nearest sub-result whose element accepts it; the earlier on ties.
    virtual void analyze_picking_result(VemoPickRequest& r);
    // Every port copies its frame into the canvas, which takes the size of the bounds; without
    // keep_alpha the result is made opaque.
    virtual void capture_frame(VemoCanvas& canvas, bool keep_alpha);
    // A press in the bounds (in this viewport's window) makes it the main supervisor.
    virtual void check_mouse_activate(VemoEvent* e);
    // Picks under a click in the bounds (in this viewport's window), tells the element hit and
    // moves the keyboard focus (a press that a viewport of another world below in the chain
    // clicked into a holder keeps it there), then reports message (-600 or -601) to the main
    // supervisor.
    virtual void handle_mouse_hit(VemoEvent* e, VemoLong message);
    // The window's render targets changed: the ports are made anew.
    virtual void update_render_ports();
    // Picks under the mouse for the world's mouse tracking. listen_to_message serves only the
    // picks of its own world's tracking and passes the others up the chain.
    virtual void mouse_track(VemoMouseTrackPick* t);

    // The camera matrix: the inverse of the viewport's pose (the absolute pose under a parent),
    // the identity at the origin without turns. Layers that map world points use it too.
    void compute_camera_matrix(VemoMatrix_4x4& out);

    VemoWindow* window = nullptr;
    VemoULong layer_mask = 0xFFFFFFFF;
    VemoRect bounds{0, 0, 64, 64};  // in the window's pixels
    VemoRect requested_bounds{0, 0, 64, 64};
    // Left, top, right, bottom: 1 measures that edge from the window's far side.
    int edge_bindings[4] = {0, 0, 0, 0};
    VemoPickRequest* pick_request = nullptr;  // the pick being served; null outside one
    std::list<VemoRenderPort*> render_ports;  // one per render target of the window; owned
    uint16_t activation_flags = 0;

private:
    // Deletes every port; each leaves render_ports as it goes. Ends when a port's deletion
    // message deletes this viewport.
    void delete_ports();
    // One port on each render target of the window, in the window's order.
    void make_ports();
    // The event is in this viewport's window and its bounds.
    bool contains(const VemoEvent* e) const;

    bool leaving = false;  // set once its destructor has begun
};
