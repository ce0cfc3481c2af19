/*
 * Keeps a shape frame's single database lock on its shape. set_shape swaps the lock, the
 * destructor releases it, and the record reads and writes the shape as a link.
 */
#include "World/Anim/Vemo3DShapeAnimFrame.h"

#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "Stream/VemoStreamOperators.h"

Vemo3DShapeAnimFrame::~Vemo3DShapeAnimFrame() { set_shape(nullptr); }

void Vemo3DShapeAnimFrame::set_shape(Vemo3DShape* s) {
    // Locked first, so that setting the same shape again keeps its lock.
    if (s) s->db_lock();
    Vemo3DShape* const previous = shape;
    shape = s;
    // Unlocked only after the field no longer points to the previous shape.
    if (previous) previous->db_unlock();
}

void Vemo3DShapeAnimFrame::write_class(VemoStreamOperators& s) {
    VemoAnimFrame::write_class(s);
    VemoDBObjectStreamLink link;
    link.link_object(shape);
    s << link;
}

void Vemo3DShapeAnimFrame::read_class(VemoStreamOperators& s) {
    VemoAnimFrame::read_class(s);
    VemoDBObjectStreamLink link;
    read_link_field(s, link);
    set_shape(link.get_linked<Vemo3DShape>(Vemo3DShape::chunk_type_id));
}
