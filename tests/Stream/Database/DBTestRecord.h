// A small versioned database record for the database tests: a value, a text and (from
// version 2 on) a byte payload whose size stands for the record's memory footprint.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/VemoStreamOperators.h"

class DBTestRecord : public VemoDBObject {
public:
    static constexpr VemoULong type = vrf_fourcc("TRec");
    static constexpr VemoULong tag = vrf_fourcc("trec");
    static constexpr int16_t version = 2;

    DBTestRecord() { ++live_count(); }
    ~DBTestRecord() override {
        if (on_destroy) on_destroy();
        try {
            db_update();
        } catch (VemoError&) {
        }
        --live_count();
    }

    VemoULong db_get_type() const override { return type; }
    VemoLong get_approximate_size() override {
        ++size_queries();
        return fixed_size != 0 ? VemoLong(fixed_size) : 44 + VemoLong(payload.size());
    }

    void read_class(VemoStreamOperators& s) override {
        VemoDBObject::read_class(s);
        VemoULong t = 0;
        int16_t v = 0;
        s >> t >> v;
        if (t != tag || v < 1 || v > version) VEMO_RAISE(vrx_Err_BadFormat);
        s >> value >> text;
        payload.clear();
        if (v >= 2) {
            VemoULong n = 0;
            s >> n;
            if (n > s.remaining()) VEMO_RAISE(vrx_Err_BadFormat);
            payload.resize(n);
            if (n != 0) s.read(payload.data(), n);
        }
    }
    void write_class(VemoStreamOperators& s) override {
        VemoDBObject::write_class(s);
        VemoULong t = tag;
        int16_t v = version;
        VemoULong n = VemoULong(payload.size());
        s << t << v << value << text;
        if (on_write) on_write();
        s << n;
        if (n != 0) s.write(payload.data(), n);
    }

    void set_value(VemoLong v) {
        value = v;
        modified = true;
    }

    static VemoDBObject* build() { return new DBTestRecord; }
    static int& live_count() {
        static int count = 0;
        return count;
    }
    // How often the budget asked a record for its footprint.
    static int64_t& size_queries() {
        static int64_t count = 0;
        return count;
    }

    VemoLong value = 0;
    std::string text;
    std::vector<uint8_t> payload;
    VemoULong fixed_size = 0;  // when not 0, the footprint reported to the budget
    std::function<void()> on_destroy;
    std::function<void()> on_write;  // called half-way through write_class
};
