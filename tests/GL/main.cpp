// The OpenGL tests' program. Xlib must know before its first call that render threads will
// make contexts current on other threads.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool) that gtest uses as names.
#include <X11/Xlib.h>
#include <dlfcn.h>

int main(int argc, char** argv) {
    XInitThreads();
    // Mesa's driver keeps a few blocks until the process ends, and is unloaded before
    // LeakSanitizer looks: loaded here for good, its blocks keep a library's name, which the
    // suppressions match.
    for (const char* library : {"libGLX_mesa.so.0", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
