// An OpenGL context seam for the render targets' tests: each call is counted and failures are
// injected. Contexts are tokens, current per thread as the window system keeps them; or, passing
// through, the real seam's contexts on real windows.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxGL.h"

struct VemoFakeGL : VemoLnxGL {
    // Installs itself; the real seam is back when it goes.
    explicit VemoFakeGL(bool pass_through = false) : real(pass_through ? &VemoLnxGL::installed() : nullptr) {
        VemoLnxGL::install(this);
    }
    ~VemoFakeGL() override { VemoLnxGL::install(nullptr); }

    Context create_context(SDL_Window* window, const VemoLnxGLAttributes& a) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++creates;
        attributes.push_back(a);
        windows.push_back(window);
        if (fail_creates > 0) {
            --fail_creates;
            throw VemoError(create_failure, 0, "injected", __FILE__, __LINE__);
        }
        if (real != nullptr) return real->create_context(window, a);
        tokens.push_back(int(tokens.size()));
        live.push_back(&tokens.back());
        return &tokens.back();
    }

    void make_current(SDL_Window* window, Context context) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++make_currents;
            make_current_threads.push_back(std::this_thread::get_id());
            if (fail_make_currents > 0) {
                --fail_make_currents;
                throw VemoError(vrx_Err_GLCantAttachContext, 0, "injected", __FILE__, __LINE__);
            }
        }
        if (real != nullptr) return real->make_current(window, context);
        current() = context;
    }

    void release_current() override {
        ++releases;
        if (real != nullptr) return real->release_current();
        current() = nullptr;
    }

    void swap(SDL_Window* window) override {
        ++swaps;
        if (real != nullptr) real->swap(window);
    }

    void delete_context(Context context) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++deletes;
        if (real != nullptr) return real->delete_context(context);
        live.remove(context);
        if (current() == context) current() = nullptr;
    }

    void* current_context() override { return real != nullptr ? real->current_context() : current(); }

    static Context& current() {
        thread_local Context context = nullptr;
        return context;
    }

    VemoLnxGL* const real;  // the seam passed through to; null for token contexts
    std::mutex mutex;
    std::atomic<int> creates{0}, make_currents{0}, releases{0}, swaps{0}, deletes{0};
    std::vector<VemoLnxGLAttributes> attributes;  // of each create, in order
    std::vector<SDL_Window*> windows;             // of each create, in order
    std::vector<std::thread::id> make_current_threads;
    std::list<int> tokens;
    std::list<Context> live;  // made and not deleted
    // The next fail_creates creations raise create_failure; the next fail_make_currents
    // make-currents raise 50.
    int fail_creates = 0;
    vrx_ErrorId create_failure = vrx_Err_GLNoPixelFormat;
    int fail_make_currents = 0;
};
