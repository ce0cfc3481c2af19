#include "Core/VemoProfileSection.h"

VemoProfileSection::VemoProfileSection(std::string section_name) : name(std::move(section_name)) {}

VemoProfileSection::~VemoProfileSection() {
    // A work list instead of recursion: a deep tree must not exhaust the stack.
    std::vector<VemoProfileSection*> pending;
    pending.swap(children);
    while (!pending.empty()) {
        VemoProfileSection* s = pending.back();
        pending.pop_back();
        for (VemoProfileSection*& child : s->children) {
            pending.push_back(child);
            child = nullptr;
        }
        s->children.clear();
        delete s;
    }
}

VemoProfileSection* VemoProfileSection::add_child(std::string child_name) {
    children.reserve(children.size() + 1);  // the push below cannot throw and leak the section
    auto* child = new VemoProfileSection(std::move(child_name));
    child->parent = this;
    children.push_back(child);
    return child;
}

VemoProfileSection* VemoProfileSection::find_root() {
    VemoProfileSection* s = this;
    while (s->parent) s = s->parent;
    return s;
}
