// A database record that refers to another record through an object link, with a value on
// each side of the link so that tests see the record continue where the link ended.
#pragma once

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "Stream/VemoStreamOperators.h"

class DBLinkRecord : public VemoDBObject {
public:
    static constexpr VemoULong type = vrf_fourcc("TLnk");
    static constexpr VemoULong tag = vrf_fourcc("tlnk");

    DBLinkRecord() { ++live_count(); }
    ~DBLinkRecord() override {
        try {
            db_update();
        } catch (VemoError&) {
        }
        --live_count();
    }

    VemoULong db_get_type() const override { return type; }
    void db_release_links() override { link.link_object(nullptr); }

    void read_class(VemoStreamOperators& s) override {
        VemoDBObject::read_class(s);
        VemoULong t = 0;
        int16_t v = 0;
        s >> t >> v;
        if (t != tag || v != 1) VEMO_RAISE(vrx_Err_BadFormat);
        s >> before >> link >> after;
    }
    void write_class(VemoStreamOperators& s) override {
        VemoDBObject::write_class(s);
        VemoULong t = tag;
        int16_t v = 1;
        s << t << v << before << link << after;
    }

    static VemoDBObject* build() { return new DBLinkRecord; }
    static int& live_count() {
        static int count = 0;
        return count;
    }

    VemoLong before = 0;
    VemoDBObjectStreamLink link;
    VemoLong after = 0;
};
