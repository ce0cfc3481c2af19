// VemoCanvasDBPart: the database-object side of a canvas. The database budget asks a database
// object for an unsigned size and an engine implementation for a signed one; one class cannot
// override both under the same name, so each side forwards to the canvas's one answer.
#pragma once

#include "Stream/Database/VemoDBObject.h"

class VemoCanvasDBPart : public VemoDBObject {
public:
    VemoULong get_approximate_size() override { return canvas_approximate_size(); }
    virtual VemoULong canvas_approximate_size() = 0;
};
