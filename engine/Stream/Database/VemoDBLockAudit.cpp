/*
 * Each audit saves the thread's previous audit in outer and becomes the active one until it is
 * destroyed, so audits stack. destroying and destroyed keep a stack of the objects being
 * destroyed, and record each freed object's address with its class name. Every unlock walks the
 * audits from the innermost outward. An address found among the freed is reported and refused. An
 * unlock made during a destruction on another live, non-mirror object of the audited database is
 * reported but allowed.
 */
#include "Stream/Database/VemoDBLockAudit.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "Stream/Database/VemoDataBase.h"
#include "Stream/Database/VemoDBObject.h"

namespace {
// A function-local static, built on first use and shared by every audit and thread.
VemoDBLockAudit::Handler& installed_handler() {
    static VemoDBLockAudit::Handler handler;
    return handler;
}
}  // namespace

VemoDBLockAudit::VemoDBLockAudit(VemoDataBase* db) : database(db), outer(active) { active = this; }

VemoDBLockAudit::~VemoDBLockAudit() { active = outer; }

void VemoDBLockAudit::destroying(VemoDBObject* object) { holders.push_back({object, class_name(object)}); }

// With no open bracket there is nothing to end. A freed address stays in freed for as long as the
// audit lives.
void VemoDBLockAudit::destroyed(bool gone) {
    if (holders.empty()) return;
    if (gone) freed.emplace(holders.back().object, holders.back().name);
    holders.pop_back();
}

bool VemoDBLockAudit::unlock_allowed_audited(const VemoDBObject* object) {
    for (VemoDBLockAudit* audit = active; audit; audit = audit->outer) {
        // Only the address is compared before the object is known to live.
        auto found = audit->freed.find(object);
        if (found != audit->freed.end()) {
            audit->report(found->second);
            return false;
        }
        // An object may unlock itself while it is destroyed. Mirrors and objects of other
        // databases are never reported.
        if (!audit->holders.empty() && object != audit->holders.back().object &&
            object->database == audit->database && !object->db_mirror)
            audit->report(class_name(object));
    }
    return true;
}

void VemoDBLockAudit::report(const std::string& held) const {
    const std::string who = holders.empty() ? std::string("an object") : holders.back().name;
    if (const Handler& handler = installed_handler()) {
        handler(who, held);
        return;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "VemoDataBase: %s kept its lock on %s after being asked to let go of it\n", who.c_str(),
                 held.c_str());
    std::abort();
#endif
}

VemoDBLockAudit::Handler VemoDBLockAudit::set_handler(Handler handler) {
    Handler old = std::move(installed_handler());
    installed_handler() = std::move(handler);
    return old;
}

std::string VemoDBLockAudit::class_name(const VemoDBObject* object) {
    if (!object) return std::string();
    const char* raw = typeid(*object).name();
    int status = 0;
    // __cxa_demangle allocates with malloc, so free releases the string. When demangling fails,
    // the raw name is returned instead.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(raw);
}
