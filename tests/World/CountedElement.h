// Element kinds that count how many of them live, each stored under a chunk type of its own, so
// that a test sees every stored element and every instance go exactly once: none leaked, none
// freed twice.
#pragma once

#include "Stream/Database/VemoDataBase.h"
#include "World/VemoElement.h"
#include "World/VemoMetaElement.h"

template <class Base, VemoULong Type>
class Counted : public Base {
public:
    static constexpr VemoULong chunk_type_id = Type;

    Counted() { ++live_count(); }
    ~Counted() override { --live_count(); }

    VemoULong db_get_type() const override { return Type; }

    static VemoDBObject* build() { return new Counted; }
    static void register_kind() { VemoDataBase::register_object(Type, &build, 10); }
    static int& live_count() {
        static int count = 0;
        return count;
    }
};

using CountedElement = Counted<VemoElement, vrf_fourcc("TCel")>;
using CountedInstance = Counted<VemoMetaElement, vrf_fourcc("TCin")>;
