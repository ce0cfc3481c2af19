// VemoFMTStreamContext: one saved state of a container (open chunk, position inside it and the
// current database object), pushed and popped around nested chunk work.
#pragma once

#include "Core/VemoTypes.h"

class VemoDBObject;
struct VemoFSChunk;

struct VemoFMTStreamContext {
    VemoFSChunk* chunk = nullptr;
    VemoULong position = 0;
    VemoDBObject* object = nullptr;
};
