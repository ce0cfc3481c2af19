// A database record that refers to another record through an object link, with a value on
// each side of the link so that tests see the record continue where the link ended.
#pragma once

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/Database/VemoDataBase.h"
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

    // Writes the record at the level with 5 and 6 around a link to the target; the link keeps
    // its hold on the target until the caller lets go of it.
    void store_linking(VemoDataBase& db, VemoDBObject* target, uint16_t level) {
        before = 5;
        after = 6;
        link.link_object(target);
        modified = true;
        compression_level = level;
        db.write_objects_all();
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
