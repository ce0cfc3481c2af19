// VemoCurve: the control points of a curve as a model importer finds them, kept in an object
// database (chunk "Curv"). The engine stores and loads curves; it does not evaluate them.
#pragma once

#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/VemoTypes.h"
#include "Stream/Database/VemoDBObject.h"

class VemoStreamOperators;

class VemoCurve : public VemoDBObject {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Curv");

    VemoCurve() = default;
    // Saves a modified database curve first (errors swallowed).
    ~VemoCurve() override;

    // The builder to register with a database for the chunk type "Curv".
    static VemoDBObject* db_builder();

    // Replaces the points with those of the record (w = 1); any version value is accepted. A
    // count that is negative or larger than the data that remains raises 4 before anything is
    // read into the list.
    void read_class(VemoStreamOperators& s) override;
    // Version 0, the count, then x, y and z of each point (w is not stored).
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    VemoLong get_approximate_size() override;

    // In curve order. Importers fill it directly; one keeps each point's weight in w.
    std::vector<Vemo3DPoint> points;
};
