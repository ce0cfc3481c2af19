// VemoLifeGuard: a stack frame that learns whether an object died while the frame was open.
// Message delivery calls out to code that may delete the very object that is delivering;
// the object marks every open frame on its way out, and the delivering loop then stops
// without touching it again.
#pragma once

#include <cstddef>
#include <deque>

class VemoLifeGuard {
public:
    // Opens a frame on the object's chain (the object keeps only the head pointer).
    //
    // The object's head points at this frame, a local of the caller, only while the frame is open:
    // the destructor puts the previous head back. Its one exception is an object that died while
    // the frame was open, and then the head went with the object. GCC cannot follow a head that
    // dies with its object and warns that the address outlives the frame; it never does.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    explicit VemoLifeGuard(VemoLifeGuard*& chain) : VemoLifeGuard(&chain) {}
    // The same on a chain that may be absent (vrf_life_frames_of an object that may be null): a
    // frame on no chain never hears of a death.
    explicit VemoLifeGuard(VemoLifeGuard** chain) : chain_(chain), previous_(chain != nullptr ? *chain : nullptr) {
        if (chain != nullptr) *chain = this;
    }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
    ~VemoLifeGuard() {
        // A dead object's chain head is gone with it.
        if (!died && chain_ != nullptr) *chain_ = previous_;
    }
    VemoLifeGuard(const VemoLifeGuard&) = delete;
    VemoLifeGuard& operator=(const VemoLifeGuard&) = delete;

    // Called by the dying object with its chain head.
    static void mark_died(VemoLifeGuard* chain) {
        for (; chain != nullptr; chain = chain->previous_) chain->died = true;
    }

    bool died = false;

private:
    VemoLifeGuard** chain_;
    VemoLifeGuard* previous_;
};

// The chain of frames of an object that may be null, for a VemoLifeGuard.
template <class T>
VemoLifeGuard** vrf_life_frames_of(T* object) {
    return object != nullptr ? &object->life_frames() : nullptr;
}

// Frames on several objects at once, opened in turn and closed in the reverse order: a caller
// that keeps a list of objects across a call out learns which of them died meanwhile.
class VemoLifeFrames {
public:
    VemoLifeFrames() = default;
    ~VemoLifeFrames() {
        while (!frames_.empty()) frames_.pop_back();
    }
    VemoLifeFrames(const VemoLifeFrames&) = delete;
    VemoLifeFrames& operator=(const VemoLifeFrames&) = delete;

    // Opens the next frame, number size() - 1.
    void watch(VemoLifeGuard*& chain) { frames_.emplace_back(chain); }
    std::size_t size() const { return frames_.size(); }
    bool died(std::size_t i) const { return frames_[i].died; }

private:
    std::deque<VemoLifeGuard> frames_;
};
