// VemoEngineImpSlave: one engine's cache of one master's data (an OpenGL texture of a canvas, a
// display list of a shape). It dies with its master or its engine, whichever goes first.
#pragma once

#include <cstdint>
#include <list>

#include "Engines/VemoEngineImplementation.h"

class VemoEngine;
class VemoEngineImpMaster;

class VemoEngineImpSlave : public VemoEngineImplementation {
public:
    // Joins the end of the master's slaves, then of the engine's implementation list.
    VemoEngineImpSlave(VemoEngine* engine, VemoEngineImpMaster* master);
    ~VemoEngineImpSlave() override;

    // The master's data changed; back ends refresh their cache here. The base does nothing.
    virtual void master_modified();

    std::list<VemoEngineImpSlave*>::iterator engine_iterator;
    std::list<VemoEngineImpSlave*>::iterator master_iterator;
    VemoEngineImpMaster* master;
    VemoEngine* engine;
    uint32_t slave_type = 0;  // a key chosen by the back end
    void* data = nullptr;     // chosen by the back end
};
