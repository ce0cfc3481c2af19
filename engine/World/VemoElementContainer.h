// VemoElementContainer: a database object that owns an ordered list of elements. Base of every
// element (its sub-elements) and of the world (its top-level elements); stored as record "Econ":
// a reserved 32-bit 0, the count, then per element its chunk type and its own record. Elements
// of a record are rebuilt through the builders registered with the database for their types.
#pragma once

#include <list>
#include <string>
#include <type_traits>

#include "Core/VemoError.h"
#include "Core/VemoTypes.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/VemoStreamOperators.h"

class VemoElement;

class VemoElementContainer : public VemoDBObject {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Econ");
    // The smallest stored element: type, empty "Econ", pose, hide count, id, flags, empty text,
    // layer index. Bounds counts against the bytes left before anything is built.
    static constexpr VemoULong min_element_record_size = 53;
    // Records nest no deeper than this: deeper trees are refused instead of exhausting the stack.
    static constexpr int max_record_depth = 256;

    VemoElementContainer();
    ~VemoElementContainer() override;

    // Replaces the content: reset() first, then each stored element is built, linked here and
    // read. Counts beyond what the stream can hold, entries that build no element, truncated
    // records and too deep nesting raise 4; an unregistered type raises 33. What was read before
    // an error stays owned by this container.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // 48 plus the sizes of the elements.
    VemoLong get_approximate_size() override;
    // Every element of the sub-tree lets go of what it holds: element kinds that hold objects
    // release their own links, then call this to reach their sub-elements.
    void db_release_links() override;

    // Deletes every element, first entry first.
    virtual void reset();
    // Depth first, parents before their children: the first element carrying the id; null if none.
    virtual VemoElement* search_by_id(VemoLong id);
    // A plain container adopts the element so that elements read into it have an owner; worlds
    // and elements make it a top-level or sub-element instead.
    virtual void container_link_element(VemoElement* e);

    static VemoDBObject* db_builder();

    // One fixed-width value of a record; a record that ends before it raises 4. Element kinds
    // read their own fields through it too.
    template <class T>
    static T read_field(VemoStreamOperators& s) {
        T value{};
        const VemoULong before = s.remaining();
        s >> value;
        if (before - s.remaining() != wire_size<T>) VEMO_RAISE(vrx_Err_BadFormat);
        return value;
    }
    // A text field; a record that ends before it raises 4.
    static std::string read_text(VemoStreamOperators& s);

    std::list<VemoElement*> elements;

protected:
    // Deletes every element, first entry first; each entry leaves the list before its element
    // is deleted. A stored element that something besides this container holds through its
    // database lock is not deleted: it leaves, and the container lets go of its lock.
    void delete_all_elements() noexcept;
    // On the container's way out, before anything of it calls out: its elements stay in its list
    // until it deletes them, but name it no more as their world, parent or container, so that
    // program code told of what the deletions do cannot reach the dying owner through an element
    // still waiting for its turn and delete it a second time. Such an element taken out meanwhile
    // (deleted, moved or held elsewhere) leaves the list all the same (VemoElement::unlink).
    void elements_forget_owner() noexcept;

private:
    template <class T>
    static constexpr VemoULong wire_size = std::is_same_v<T, bool> ? 2 : VemoULong(sizeof(T));
};
