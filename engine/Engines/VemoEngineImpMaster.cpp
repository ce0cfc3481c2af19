#include "Engines/VemoEngineImpMaster.h"

#include "Core/VemoLifeGuard.h"
#include "Engines/VemoEngineImpSlave.h"

// A slave's master_modified() may delete slaves (itself included), create slaves, or delete
// the master through its engine or its owner: the walks go through VemoListWalk.

VemoEngineImpMaster::VemoEngineImpMaster() = default;

VemoEngineImpMaster::~VemoEngineImpMaster() {
    delete_imp_slaves();
    walk_.owner_died();
}

void VemoEngineImpMaster::lock(uint16_t flags) { VemoEngineImplementation::lock(flags); }

void VemoEngineImpMaster::unlock() {
    if (lock_count == 1 && (locked_flags & lock_write) != 0) {
        VemoLifeGuard alive(walk_.frames());
        try {
            update_imp_slaves();
        } catch (...) {
            // The lock is released even when a slave fails to refresh.
            if (!alive.died) VemoEngineImplementation::unlock();
            throw;
        }
        if (alive.died) return;
    }
    VemoEngineImplementation::unlock();
}

void VemoEngineImpMaster::delete_imp_slaves() {
    if (!walk_.walking()) {
        while (!slaves.empty()) delete slaves.front();
        return;
    }
    // Inside a walk the dead leave null entries behind: delete the first living one each time.
    for (;;) {
        VemoEngineImpSlave* first = nullptr;
        for (VemoEngineImpSlave* slave : slaves) {
            if (slave != nullptr) {
                first = slave;
                break;
            }
        }
        if (first == nullptr) return;
        delete first;
    }
}

void VemoEngineImpMaster::update_imp_slaves() {
    if (slaves.empty()) return;
    VemoListWalk::Scope<VemoEngineImpSlave> scope(walk_, slaves);
    // Stepping after the call reaches the slaves appended during the walk.
    for (auto it = slaves.begin(); it != slaves.end(); ++it) {
        VemoEngineImpSlave* const slave = *it;
        if (slave == nullptr) continue;
        slave->master_modified();
        if (scope.guard.died) return;
    }
}

VemoEngineImpSlave* VemoEngineImpMaster::find_implementation(VemoEngine* engine, uint32_t type, void* data,
                                                             bool any_bit) {
    for (VemoEngineImpSlave* slave : slaves) {
        if (slave == nullptr || slave->engine != engine || slave->data != data) continue;
        if (any_bit ? (slave->slave_type & type) != 0 : slave->slave_type == type) return slave;
    }
    return nullptr;
}

void VemoEngineImpMaster::drop_slave(std::list<VemoEngineImpSlave*>::iterator position) {
    walk_.drop(slaves, position);
}
