#include "Stream/Formatted/VemoFSChunkTypeNode.h"

void VemoFSChunkTypeNode::count_name(const std::string& name, VemoLong delta) {
    auto it = name_uses.find(name);
    if (it == name_uses.end()) {
        if (delta > 0) name_uses.emplace(name, delta);
        return;
    }
    it->second += delta;
    if (it->second <= 0) name_uses.erase(it);
}

VemoLong VemoFSChunkTypeNode::name_count(const std::string& name) const {
    auto it = name_uses.find(name);
    return it == name_uses.end() ? 0 : it->second;
}
