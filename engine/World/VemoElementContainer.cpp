#include "World/VemoElementContainer.h"

#include "Stream/Database/VemoDataBase.h"
#include "World/VemoElement.h"

namespace {
// How deep the record being read nests, so that a hostile record cannot exhaust the stack.
thread_local int record_depth = 0;

class RecordDepth {
public:
    RecordDepth() {
        if (record_depth >= VemoElementContainer::max_record_depth) VEMO_RAISE(vrx_Err_BadFormat);
        ++record_depth;
    }
    ~RecordDepth() { --record_depth; }
    RecordDepth(const RecordDepth&) = delete;
    RecordDepth& operator=(const RecordDepth&) = delete;
};
}  // namespace

VemoElementContainer::VemoElementContainer() = default;

VemoElementContainer::~VemoElementContainer() {
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws; close the database explicitly to see write errors.
    }
    elements_forget_owner();
    delete_all_elements();
}

std::string VemoElementContainer::read_text(VemoStreamOperators& s) {
    // The text reader leaves its target alone at the very end of the stream.
    if (s.remaining() == 0) VEMO_RAISE(vrx_Err_BadFormat);
    std::string text;
    s >> text;
    return text;
}

void VemoElementContainer::read_class(VemoStreamOperators& s) {
    RecordDepth depth;
    reset();
    VemoDBObject::read_class(s);
    read_field<VemoLong>(s);  // reserved
    const VemoLong count = read_field<VemoLong>(s);
    if (count < 0 || VemoULong(count) > s.remaining() / min_element_record_size)
        VEMO_RAISE(vrx_Err_BadFormat);
    for (VemoLong i = 0; i < count; ++i) {
        const VemoULong type = read_field<VemoULong>(s);
        VemoDBObject* object = VemoDataBase::find_builder(type)();
        auto* e = dynamic_cast<VemoElement*>(object);
        if (!e) {
            delete object;
            VEMO_RAISE(vrx_Err_BadFormat);
        }
        e->link(this);
        // Whatever container_link_element did, the element must now be this container's.
        if (elements.empty() || elements.back() != e) {
            delete e;
            VEMO_RAISE(vrx_Err_BadFormat);
        }
        e->read_class(s);
    }
}

void VemoElementContainer::write_class(VemoStreamOperators& s) {
    VemoDBObject::write_class(s);
    s << VemoLong(0) << VemoLong(elements.size());
    for (VemoElement* e : elements) {
        s << e->db_get_type();
        e->write_class(s);
    }
}

VemoLong VemoElementContainer::get_approximate_size() {
    int64_t size = 48;
    for (VemoElement* e : elements) size += e->get_approximate_size();
    return size > INT32_MAX ? INT32_MAX : VemoLong(size);
}

void VemoElementContainer::db_release_links() {
    for (VemoElement* e : elements) e->db_release_links();
}

void VemoElementContainer::reset() { delete_all_elements(); }

VemoElement* VemoElementContainer::search_by_id(VemoLong id) {
    for (VemoElement* e : elements) {
        if (e->its_id == id) return e;
        if (VemoElement* found = e->search_by_id(id)) return found;
    }
    return nullptr;
}

void VemoElementContainer::container_link_element(VemoElement* e) {
    if (!e) return;
    e->unlink();
    e->container_link(this);
    e->its_container = this;
}

VemoDBObject* VemoElementContainer::db_builder() { return new VemoElementContainer; }

void VemoElementContainer::delete_all_elements() noexcept {
    // Each entry leaves the list before its element is deleted, so the loop ends whatever the
    // element's destructor does. A stored element held elsewhere too only leaves.
    while (!elements.empty()) {
        VemoElement* e = elements.front();
        if (e->container_list == &elements && e->container_node == elements.begin() &&
            e->leave_owner_if_held_elsewhere() && (elements.empty() || elements.front() != e))
            continue;
        elements.pop_front();
        e->container_list = nullptr;
        delete e;
    }
}

void VemoElementContainer::elements_forget_owner() noexcept {
    // Nothing here calls out to program code (a light leaves its world's light list; a pressed
    // button stops listening to its world and shows itself up again).
    for (VemoElement* e : elements) {
        e->its_superelement = nullptr;
        e->its_container = nullptr;
        if (e->its_world != nullptr) e->update_world_ptr(nullptr);
    }
}
