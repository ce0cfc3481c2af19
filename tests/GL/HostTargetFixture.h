// The host-context target's tests: a host's subclass as the painting application makes one,
// over the test window's context or any other, and the fixture that holds it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Core/VemoError.h"
#include "Graphics/Renderers/VemoPureGLRenderTarget.h"
#include "World/VemoPickRequest.h"
#include "fakes/VemoGLWindowFixture.h"

// A host's target as the painting application makes one: one recursive lock, the host's
// context made current at the outermost enter and released at the outermost exit, the
// textures released from its destructor.
struct HostContextTarget : VemoPureGLRenderTarget {
    HostContextTarget(std::function<void()> make_current, std::function<void()> release)
        : make_current(std::move(make_current)), release(std::move(release)) {}
    ~HostContextTarget() override {
        try {
            release_gl_objects();
        } catch (const VemoError&) {
            // Without the context the textures cannot go in it; the base deletes the slaves.
        }
    }
    void enter_context() override {
        lock.lock();
        VemoPureGLRenderTarget::enter_context();
        ++enters;
        if (context_depth == 1) {
            ++outermost_enters;
            make_current();
        }
    }
    void exit_context() override {
        if (context_depth == 1) release();
        VemoPureGLRenderTarget::exit_context();
        lock.unlock();
    }
    // Whether another thread could take the lock now.
    bool lock_free() {
        bool free = false;
        std::thread([&] {
            free = lock.try_lock();
            if (free) lock.unlock();
        }).join();
        return free;
    }

    std::function<void()> make_current;
    std::function<void()> release;
    std::recursive_mutex lock;
    int enters = 0;
    int outermost_enters = 0;  // the context made current
};

// The test window with its context released: the target's bracket makes it current.
class HostTargetFixture : public VemoGLWindowFixture {
protected:
    void SetUp() override {
        VemoGLWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        release_current();
    }
    void TearDown() override {
        target.reset();
        VemoGLWindowFixture::TearDown();
    }

    // The target over the test window's SDL context.
    void make_sdl_target() {
        target = std::make_unique<HostContextTarget>([this] { make_current(); }, [this] { release_current(); });
    }

    // A surface pick at the centre of the window, as the painting view picks under a dab.
    static VemoPickRequest centre_request() {
        VemoPickRequest r;
        r.mode = vrx_Pick_Surface;
        r.flags = vrx_Pick_SurfaceHitsOnly;
        r.x = width / 2.0f;
        r.y = height / 2.0f;
        r.w = r.h = 0.5f;
        return r;
    }

    std::unique_ptr<HostContextTarget> target;
};
