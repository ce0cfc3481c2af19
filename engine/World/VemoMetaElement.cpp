#include "World/VemoMetaElement.h"

#include "Core/VemoLifeGuard.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"

namespace {
// How many instances are being drawn or updated inside one another on this thread.
thread_local int nesting = 0;

class Nesting {
public:
    Nesting() { ++nesting; }
    ~Nesting() { --nesting; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    static bool full() { return nesting >= VemoMetaElement::max_nesting; }
};

}  // namespace

VemoMetaElement::VemoMetaElement() = default;

VemoMetaElement::~VemoMetaElement() {
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    // The element base would write its own shorter record into this element's chunk.
    modified = false;
    // Out of its parent first: the element shown may be that parent or one above it, kept by
    // this instance alone, and go with this lock; it must not find this instance among its
    // sub-elements and delete it a second time.
    leave_owner_for_destruction();
    set_element(nullptr);
}

VemoDBObject* VemoMetaElement::db_builder() { return new VemoMetaElement; }

void VemoMetaElement::reset() {
    set_element(nullptr);
    VemoElement::reset();
}

void VemoMetaElement::set_element(VemoElement* e) {
    // Locked first, so that setting the same element again keeps its lock.
    if (e) e->db_lock();
    VemoElement* const previous = element;
    element = e;
    if (previous != e) {
        if (previous) previous->remove_instance(this);
        if (e) e->add_instance(this);
    }
    if (previous) previous->db_unlock();
}

void VemoMetaElement::forget_element(VemoElement* e) {
    if (element == e) element = nullptr;
}

// ---- record ----

void VemoMetaElement::write_class(VemoStreamOperators& s) {
    VemoElement::write_class(s);
    VemoDBObjectStreamLink link;
    link.link_object(element);
    s << link;
}

void VemoMetaElement::read_class(VemoStreamOperators& s) {
    VemoElement::read_class(s);  // resets the element first
    VemoDBObjectStreamLink link;
    link.read_whole(s);
    // Any element kind may be referenced; a chunk that holds no element is no reference.
    set_element(dynamic_cast<VemoElement*>(link.linked_object));
}

// ---- logic and drawing ----

void VemoMetaElement::update_logic(float elapsed_ms) {
    if (!element || updating || Nesting::full()) return;
    Nesting nested;
    updating = true;
    // The shown element's update may make its owner delete this instance or its parent.
    VemoLifeGuard alive(life_frames());
    struct Done {
        bool& flag;
        const VemoLifeGuard& alive;
        ~Done() {
            if (!alive.died) flag = false;
        }
    } done{updating, alive};
    element->update_logic(elapsed_ms);
}

bool VemoMetaElement::can_show_element() const {
    if (!element || element == this) return false;
    // Hanging a linked element here would take it from its owner; hanging a parent of this
    // element would make a cycle.
    if (element->its_world || element->its_superelement || element->its_container || element->its_layer ||
        element->container_list)
        return false;
    for (const VemoElement* p = its_superelement; p; p = p->its_superelement)
        if (p == element) return false;
    return !Nesting::full();
}

void VemoMetaElement::render(VemoRendererInterface* ri, VemoRenderHTransform& h, const VemoMatrix_4x4& view,
                             const VemoMatrix_4x4& proj, const VemoLightList& lights,
                             VemoPreSortList* presort, uint16_t pass) {
    if (!can_show_element()) {
        VemoElement::render(ri, h, view, proj, lights, presort, pass);
        return;
    }
    Nesting nested;
    VemoElement* const shown = element;
    shown->link(this);
    // Taken down again however the render ends: left here, the shared element would be deleted
    // with this one.
    struct Unhang {
        VemoElement* shown;
        VemoMetaElement* under;
        ~Unhang() {
            if (shown->its_superelement == under) shown->unlink();
        }
    } unhang{shown, this};
    VemoElement::render(ri, h, view, proj, lights, presort, pass);
}
