// VemoEngineRecords: the builders of every record kind the engine writes, for a program that
// reads stored files with a database: elements of every kind (surface elements, widgets and
// animated elements are stored as the canvas or shape element they are built on), animation
// definitions, shapes, materials, curves, fonts, canvases and sounds.
#pragma once

#include "Core/VemoTypes.h"
#include "Stream/Database/VemoDataBase.h"

class VemoEngineRecords {
public:
    struct Kind {
        VemoULong type;
        VemoDBBuilder builder;
        // Purge order of what is still locked at the end: holders before what they hold.
        VemoLong order;
    };

    // Registers each kind whose chunk type has no builder yet; a program's own registration
    // of a type stays.
    static void register_all();
    // Every kind, holders first.
    static const std::vector<Kind>& kinds();
};
