// VemoMetaElement: an instance of another element. It shows the referenced element (often a
// shared one kept outside any world) at its own place by hanging it under itself for the time of
// its own render, and forwards its logic updates to it. Stored as record "Emet": the "Elem"
// part, then the referenced element as a database object link.
#pragma once

#include "World/VemoElement.h"

class VemoMetaElement : public VemoElement {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Emet");
    // Instances of instances nest no deeper than this in one render or update: a longer chain of
    // stored references is cut there instead of exhausting the stack.
    static constexpr int max_nesting = 64;

    VemoMetaElement();
    // Writes itself back when stored and modified, then lets the element go (never deletes it).
    ~VemoMetaElement() override;

    // No element first (the element may be one of the sub-elements about to go), then the
    // element's reset.
    void reset() override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    void db_release_links() override {
        set_element(nullptr);
        VemoElement::db_release_links();
    }

    // Forwards the update to the referenced element; an element that is already being updated
    // further up the same chain of instances is not updated again.
    void update_logic(float elapsed_ms) override;
    // Draws itself and its sub-elements with the referenced element linked under it for the
    // time of the call. A referenced element that is this element, one of its parents or linked
    // anywhere else is left out.
    void render(VemoRendererInterface* ri, VemoRenderHTransform& h, const VemoMatrix_4x4& view,
                const VemoMatrix_4x4& proj, const VemoLightList& lights, VemoPreSortList* presort,
                uint16_t pass) override;

    // Holds one database lock on the element (or none), releasing the one on the previous element.
    virtual void set_element(VemoElement* e);
    // Called by an element that goes while this one shows it: the pointer is dropped without an
    // unlock, since the element is no longer there to take it.
    void forget_element(VemoElement* e);

    static VemoDBObject* db_builder();

    VemoElement* element = nullptr;

private:
    // True when the referenced element may be hung under this one now.
    bool can_show_element() const;

    bool updating = false;
};
