/*
 * Links each slave into its master's and its engine's lists on construction and unlinks it through
 * the kept positions on destruction.
 */
#include "Engines/VemoEngineImpSlave.h"

#include <iterator>

#include "Engines/VemoEngine.h"
#include "Engines/VemoEngineImpMaster.h"

VemoEngineImpSlave::VemoEngineImpSlave(VemoEngine* engine, VemoEngineImpMaster* master)
    : master(master), engine(engine) {
    master->slaves.push_back(this);
    master_iterator = std::prev(master->slaves.end());
    engine->implementation_list.push_back(this);
    engine_iterator = std::prev(engine->implementation_list.end());
}

VemoEngineImpSlave::~VemoEngineImpSlave() {
    // The master decides how to drop the entry: it is left as null while a walk is open, so the
    // walk's iterator stays valid.
    master->drop_slave(master_iterator);
    engine->implementation_list.erase(engine_iterator);
}

void VemoEngineImpSlave::master_modified() {}
