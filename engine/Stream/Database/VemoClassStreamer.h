// VemoClassStreamer: base of every object that reads and writes itself through a stream in the
// engine's binary encoding. Subclasses call their base's read_class/write_class first, then
// handle their own fields in one fixed order shared by both operations.
#pragma once

class VemoStreamOperators;

class VemoClassStreamer {
public:
    VemoClassStreamer() = default;
    VemoClassStreamer(const VemoClassStreamer&) = default;
    VemoClassStreamer& operator=(const VemoClassStreamer&) = default;
    virtual ~VemoClassStreamer() = default;

    virtual void read_class(VemoStreamOperators&) {}
    virtual void write_class(VemoStreamOperators&) {}
};
