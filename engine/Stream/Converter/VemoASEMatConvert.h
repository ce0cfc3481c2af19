// VemoASEMatConvert: what one top-level material of an ASE file became: one material, or (for a
// multi/sub-object material) one entry per sub-material, none where no material resulted. Every
// material held here carries one database lock of the importer.
#pragma once

#include <vector>

class Vemo3DMaterial;

struct VemoASEMatConvert {
    bool created = false;
    Vemo3DMaterial* material = nullptr;
    std::vector<Vemo3DMaterial*> submaterials;
    std::vector<bool> submaterial_created;
};
