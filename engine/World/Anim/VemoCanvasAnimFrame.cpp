#include "World/Anim/VemoCanvasAnimFrame.h"

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "Stream/VemoStreamOperators.h"

VemoCanvasAnimFrame::~VemoCanvasAnimFrame() { set_canvas(nullptr); }

void VemoCanvasAnimFrame::set_canvas(VemoCanvas* c) {
    // Locked first, so that setting the same canvas again keeps its lock.
    if (c) c->db_lock();
    VemoCanvas* const previous = canvas;
    canvas = c;
    if (previous) previous->db_unlock();
}

void VemoCanvasAnimFrame::write_class(VemoStreamOperators& s) {
    VemoAnimFrame::write_class(s);
    VemoDBObjectStreamLink link;
    link.link_object(canvas);
    s << link;
}

void VemoCanvasAnimFrame::read_class(VemoStreamOperators& s) {
    VemoAnimFrame::read_class(s);
    VemoDBObjectStreamLink link;
    read_link_field(s, link);
    set_canvas(link.get_linked<VemoCanvas>(VemoCanvas::chunk_type_id));
}
