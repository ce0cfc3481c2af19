#include "Stream/Formatted/VemoFSChunkTypeNode.h"

void VemoFSChunkTypeNode::add_name(VemoFSChunkIterator chunk) {
    VemoFSNameIndex::Entry& entry = names.find_or_add(&*chunk);
    entry.chunk = &*chunk;
    ++entry.uses;
}

void VemoFSChunkTypeNode::drop_name(VemoFSChunkIterator chunk, bool deleting) {
    VemoFSNameIndex::Entry* entry = names.find(chunk->name);
    if (!entry) return;
    if (--entry->uses <= 0) {
        names.erase(entry);
        return;
    }
    // A renamed chunk that the lookup did not find changes nothing; otherwise the lookup finds
    // the first of the others in list order.
    if (!deleting && entry->chunk != &*chunk) return;
    for (auto it = chunks.begin(); it != chunks.end(); ++it)
        if (it != chunk && it->name == chunk->name) {
            entry->chunk = &*it;
            return;
        }
}

VemoLong VemoFSChunkTypeNode::name_count(const std::string& name) const {
    const VemoFSNameIndex::Entry* entry = names.find(name);
    return entry ? entry->uses : 0;
}
