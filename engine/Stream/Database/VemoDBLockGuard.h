// VemoDBLockGuard: owns one database lock on an object for a scope, so that a failure anywhere
// in between gives the lock back. It adopts the lock that get_object took for its caller, or
// takes a new one with hold().
#pragma once

#include <utility>

#include "Stream/Database/VemoDBObject.h"

template <class T = VemoDBObject>
class VemoDBLockGuard {
public:
    VemoDBLockGuard() = default;
    // Adopts a lock the caller already holds on object (none: holds nothing).
    explicit VemoDBLockGuard(T* object) : object_(object) {}
    // Takes a new lock on object and holds it.
    static VemoDBLockGuard hold(T* object) {
        if (object) object->db_lock();
        return VemoDBLockGuard(object);
    }
    ~VemoDBLockGuard() { reset(); }

    VemoDBLockGuard(VemoDBLockGuard&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    VemoDBLockGuard& operator=(VemoDBLockGuard&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    VemoDBLockGuard(const VemoDBLockGuard&) = delete;
    VemoDBLockGuard& operator=(const VemoDBLockGuard&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Gives the lock up (lowered by one, never below 0) and holds nothing.
    void reset() noexcept {
        if (T* o = std::exchange(object_, nullptr)) o->db_unlock();
    }
    // Hands the lock to the caller, who now owns it.
    T* release() noexcept { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};
