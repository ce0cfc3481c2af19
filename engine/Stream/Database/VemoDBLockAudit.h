// VemoDBLockAudit: watches a database destroy the objects that were still loaded once each of
// them had been asked to let go of the others. From then on no object may hold a lock on another
// of the same database: an unlock that the destruction of one of them makes on another is a
// holder that forgot to let go. Each such holder is reported with the class that kept its lock
// and the class it held; an unlock of an object already destroyed is refused instead of touching
// freed memory. Builds without NDEBUG (the test builds) stop the program at the first report
// unless a handler is installed; other builds stay quiet.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class VemoDataBase;
class VemoDBObject;

class VemoDBLockAudit {
public:
    // Receives the class of the holder that kept its lock and the class of the object it held.
    using Handler = std::function<void(const std::string& holder, const std::string& held)>;

    // Audits the destructions that db makes while the audit lives (audits nest).
    explicit VemoDBLockAudit(VemoDataBase* db);
    ~VemoDBLockAudit();
    VemoDBLockAudit(const VemoDBLockAudit&) = delete;
    VemoDBLockAudit& operator=(const VemoDBLockAudit&) = delete;

    // Brackets the destruction of one object: unlocks made in between come from it. Brackets
    // nest (a destructor may purge others).
    void destroying(VemoDBObject* object);
    // Ends the innermost bracket; gone tells whether its object was freed.
    void destroyed(bool gone);

    // Called by every unlock: false when the object was destroyed by an audited database and
    // must not be touched. Reports a holder that kept its lock.
    static bool unlock_allowed(const VemoDBObject* object) { return !active || unlock_allowed_audited(object); }

    // Installs the handler of every report (none: the default of the build); returns the old one.
    static Handler set_handler(Handler handler);

    // The readable class name of an object.
    static std::string class_name(const VemoDBObject* object);

private:
    // unlock_allowed while an audit runs on this thread.
    static bool unlock_allowed_audited(const VemoDBObject* object);
    void report(const std::string& held) const;

    // The innermost audit running on this thread; none nearly always, which every unlock asks
    // without a call.
    static inline thread_local VemoDBLockAudit* active = nullptr;

    struct Holder {
        VemoDBObject* object;
        std::string name;
    };
    VemoDataBase* database;
    std::vector<Holder> holders;  // the objects being destroyed, innermost last
    std::unordered_map<const VemoDBObject*, std::string> freed;  // destroyed, with their classes
    VemoDBLockAudit* outer;
};
