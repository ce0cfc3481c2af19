#include "Stream/Formatted/VemoFSChunkTypeNode.h"

void VemoFSChunkTypeNode::add_name(VemoFSChunkIterator chunk) {
    NameEntry& entry = names[chunk->name];
    entry.chunk = chunk;
    ++entry.uses;
}

void VemoFSChunkTypeNode::drop_name(VemoFSChunkIterator chunk, bool deleting) {
    auto entry = names.find(chunk->name);
    if (entry == names.end()) return;
    if (--entry->second.uses <= 0) {
        names.erase(entry);
        return;
    }
    // A renamed chunk that the lookup did not find changes nothing; otherwise the lookup finds
    // the first of the others in list order.
    if (!deleting && entry->second.chunk != chunk) return;
    for (auto it = chunks.begin(); it != chunks.end(); ++it)
        if (it != chunk && it->name == chunk->name) {
            entry->second.chunk = it;
            return;
        }
}

VemoLong VemoFSChunkTypeNode::name_count(const std::string& name) const {
    auto it = names.find(name);
    return it == names.end() ? 0 : it->second.uses;
}
