/*
 * Holds the profiler's root sections in a static list whose destructor deletes every tree at exit.
 * add_root() appends a new root section. clear() deletes all roots and resets current_section.
 * stats_text() walks each tree depth-first and refreshes each section's avg and totalpc (unless
 * keep_stats is set). It writes one line per section, indented one space per level. dump_stats()
 * writes that text to the named file.
 */
#include "Core/VemoProfiler.h"

#include <charconv>
#include <utility>

#include "Core/VemoTypes.h"
#include "Stream/VemoFileStream.h"

VemoProfileSection* VemoProfiler::current_section = nullptr;
bool VemoProfiler::paused = false;

namespace {

struct RootList {
    std::vector<VemoProfileSection*> roots;
    // Deleting a root also deletes its whole subtree through the section destructor.
    ~RootList() {
        for (VemoProfileSection* s : roots) delete s;
    }
};

RootList& root_list() {
    static RootList list;
    return list;
}

// "%0.3f" of the value in single precision, whatever the locale.
void append_fixed3(std::string& out, double value) {
    char text[64];
    // Converting to float first rounds as printf would for a float. 64 bytes leave room for the
    // widest finite float in fixed form, about 39 digits plus ".000".
    const auto r = std::to_chars(text, text + sizeof text, double(float(value)), std::chars_format::fixed, 3);
    out.append(text, r.ptr);
}

void append_long(std::string& out, double value) {
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, vrf_saturate_cast<VemoLong>(value));
    out.append(text, r.ptr);
}

void update_stats(VemoProfileSection& s) {
    if (s.keep_stats) return;
    // For example, total 3.0 over 4 hits gives avg 0.75.
    s.avg = s.total / s.hits;
    const VemoProfileSection* root = s.find_root();
    // A root always shows 100. A section with total 5 under a root whose total is 20 shows 25.
    // While the root's total is 0, the old value is kept.
    if (root == &s)
        s.totalpc = 100.0;
    else if (root->total != 0.0)
        s.totalpc = s.total / root->total * 100.0;
}

}  // namespace

std::vector<VemoProfileSection*>& VemoProfiler::base() {
    return root_list().roots;
}

VemoProfileSection* VemoProfiler::add_root(std::string name) {
    auto& roots = base();
    // The reserve comes first so the push cannot throw after new and leak the section.
    roots.reserve(roots.size() + 1);
    roots.push_back(new VemoProfileSection(std::move(name)));
    return roots.back();
}

void VemoProfiler::clear() {
    // The list is emptied before any deletion, so base() never exposes a deleted section.
    std::vector<VemoProfileSection*> roots;
    roots.swap(base());
    for (VemoProfileSection* s : roots) delete s;
    current_section = nullptr;
}

std::string VemoProfiler::stats_text() {
    std::string text;
    // Depth first, parents before their children, without recursion.
    std::vector<std::pair<VemoProfileSection*, size_t>> pending;
    const auto& roots = base();
    // Roots are pushed in reverse so the stack pops them in their original order; children get the
    // same treatment below.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) pending.emplace_back(*it, 0);
    while (!pending.empty()) {
        const auto [s, depth] = pending.back();
        pending.pop_back();
        if (!s) continue;
        update_stats(*s);
        text.append(depth, ' ');
        text += s->name.c_str();  // a name is text: it ends at its first NUL, as "%s" has it
        text += ": min=";
        append_fixed3(text, s->min);
        text += " max=";
        append_fixed3(text, s->max);
        text += " avg=";
        append_fixed3(text, s->avg);
        text += " total=";
        append_fixed3(text, s->total);
        text += " totalpc=";
        append_long(text, s->totalpc);
        text += ", hits=";
        append_long(text, s->hits);
        // Each line ends with a carriage return, not a line feed.
        text += '\r';
        for (auto it = s->children.rbegin(); it != s->children.rend(); ++it) pending.emplace_back(*it, depth + 1);
    }
    return text;
}

void VemoProfiler::dump_stats(std::string name) {
    const std::string text = stats_text();
    const VemoFilePath path(name, vrf_fourcc("CWIE"), vrf_fourcc("TEXT"));
    VemoFileStream stream;
    stream.setpath(&path);
    stream.open(vrx_Perm_WriteOnly, true, true, false);
    stream.write(text.data(), VemoULong(text.size()));
    stream.close();
}
