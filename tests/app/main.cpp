// The application's tests need a QApplication: one for the whole run, made before any test, with
// a runtime folder of its own. Listing the tests (at build time, without a display) makes none.
#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
// Qt gives up at once when the display refuses a connection, which a loaded X server can do for a
// moment; the test waits until one goes through, for up to ten seconds.
void wait_for_display() {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!xlib) return;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    auto open_display = reinterpret_cast<OpenDisplay>(dlsym(xlib, "XOpenDisplay"));
    auto close_display = reinterpret_cast<CloseDisplay>(dlsym(xlib, "XCloseDisplay"));
    if (!open_display || !close_display) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (void* display = open_display(nullptr)) {
            close_display(display);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    // Mesa's driver keeps a few blocks until the process ends, and is unloaded before
    // LeakSanitizer looks: loaded here for good, its blocks keep a library's name, which the
    // suppressions match.
    for (const char* library : {"libGLX_mesa.so.0", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);

    std::string runtime = (std::filesystem::temp_directory_path() / "zarvo-runtime-XXXXXX").string();
    if (!::mkdtemp(runtime.data())) return 2;  // mkdtemp makes it 0700, as Qt wants
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    wait_for_display();
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName("Brevlo");
        QApplication::setApplicationName("Zarvo");
        result = RUN_ALL_TESTS();
        // Qt's colour dialog keeps its custom colours in the user settings when it goes; they go
        // to this run's folder, not to a test's removed one.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(runtime));
    }
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    return result;
}
