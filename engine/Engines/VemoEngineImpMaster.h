// VemoEngineImpMaster: portable data that back ends use (canvases, 3D shapes, sounds). Each
// engine attaches its own slave to it on first use; the master tells its slaves when a write
// lock ends and deletes them with itself.
#pragma once

#include <list>

#include "Core/VemoListWalk.h"
#include "Engines/VemoEngineImplementation.h"

class VemoEngine;
class VemoEngineImpSlave;

class VemoEngineImpMaster : public VemoEngineImplementation {
public:
    VemoEngineImpMaster();
    ~VemoEngineImpMaster() override;

    void lock(uint16_t flags) override;
    // The outermost unlock after a write lock tells the slaves first, still locked.
    void unlock() override;

    virtual void delete_imp_slaves();
    // Calls every slave's master_modified() in creation order. Slaves may create or delete
    // slaves, or delete this master, during the walk.
    virtual void update_imp_slaves();

    // The first slave of the engine with the given data whose type equals `type` (or, with
    // `any_bit`, shares a set bit with it); null when none.
    VemoEngineImpSlave* find_implementation(VemoEngine* engine, uint32_t type, void* data, bool any_bit);

    // In creation order, owned. While a walk over it is open, removed entries are left as
    // null and erased when the outermost walk ends.
    std::list<VemoEngineImpSlave*> slaves;

private:
    friend class VemoEngineImpSlave;

    void drop_slave(std::list<VemoEngineImpSlave*>::iterator position);

    VemoListWalk walk_;
};
