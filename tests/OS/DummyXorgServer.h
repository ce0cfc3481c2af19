// Xorg with its dummy driver, in a folder of its own: per X screen one output whose modes can be
// added and taken away as a real card's are (Xvfb's output has only its start size). One X screen,
// or several side by side, each a dummy card of its own with its own origin 0,0, each of its own
// colour depth (24 unless another is named: 16 and 30 as well). The server takes
// a configuration of the test's own only from root; the folder goes after the server has ended.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

#include "OS/NewProcessCheck.h"
#include "OS/OwnXServer.h"

class DummyXorgServer {
public:
    static constexpr char program[] = "/usr/lib/xorg/Xorg";
    static constexpr char driver[] = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

    // Why no such server can run here, or nullptr.
    static const char* unavailable() {
        if (::access(program, X_OK) != 0 || ::access(driver, R_OK) != 0)
            return "Xorg's dummy driver is not installed (xserver-xorg-video-dummy)";
        if (::geteuid() != 0) return "Xorg takes a configuration of the test's own only from root";
        return nullptr;
    }

    // folder_template: mkdtemp's template of the folder; modes: the Modes line's quoted sizes,
    // the first the start mode.
    DummyXorgServer(std::string folder_template, const std::string& modes)
        : DummyXorgServer(std::move(folder_template), std::vector<std::string>{modes}) {}
    // One X screen per Modes line; depths: each screen's depth (24 where none is given).
    DummyXorgServer(std::string folder_template, const std::vector<std::string>& screen_modes,
                    const std::vector<int>& depths = {}) {
        namespace fs = std::filesystem;
        if (::mkdtemp(folder_template.data()) == nullptr) return;
        folder_ = folder_template;
        fs::create_directory(folder_ / "conf.d");
        std::ofstream(folder_ / "xorg.conf") << configuration(screen_modes, depths);
        server_ = std::make_unique<OwnXServer>(
            program, std::vector<std::string>{"-config", (folder_ / "xorg.conf").string(), "-configdir",
                                              (folder_ / "conf.d").string(), "-logfile", (folder_ / "log").string()});
    }
    ~DummyXorgServer() {
        server_.reset();
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    DummyXorgServer(const DummyXorgServer&) = delete;
    DummyXorgServer& operator=(const DummyXorgServer&) = delete;

    bool made_folder() const { return !folder_.empty(); }
    // ":N", or empty when the server did not start.
    std::string display() const { return server_ ? server_->display() : std::string(); }

private:
    static std::string configuration(const std::vector<std::string>& screen_modes, const std::vector<int>& depths) {
        std::string text = R"(Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
)";
        std::string layout = "Section \"ServerLayout\"\n  Identifier \"layout\"\n";
        for (size_t i = 0; i < screen_modes.size(); ++i) {
            const std::string n = std::to_string(i);
            const std::string depth = std::to_string(i < depths.size() ? depths[i] : 24);
            text += R"(Section "Device"
  Identifier "card)" + n + R"("
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Screen"
  Identifier "screen)" + n + R"("
  Device "card)" + n + R"("
  Monitor "monitor"
  DefaultDepth )" + depth + R"(
  SubSection "Display"
    Depth )" + depth + R"(
    Modes )" + screen_modes[i] + R"(
    Virtual 1280 1024
  EndSubSection
EndSection
)";
            layout += "  Screen " + n + " \"screen" + n + "\"" +
                      (i == 0 ? std::string() : " RightOf \"screen" + std::to_string(i - 1) + "\"") + "\n";
        }
        return text + layout + "EndSection\n";
    }

    std::filesystem::path folder_;
    std::unique_ptr<OwnXServer> server_;
};

// Runs check in a process of its own whose DISPLAY is a dummy Xorg server with one X screen per
// Modes line (see DummyXorgServer) and of those depths (24 where none is given), with a
// connection of the check's own to that server; SDL and the connection end before the server
// does. Skipped where no such server can run.
inline void expect_on_dummy_xorg(const char* folder_template, const std::vector<std::string>& screen_modes,
                                 const std::function<void(Display*)>& check, const std::vector<int>& depths = {}) {
    if (const char* why = DummyXorgServer::unavailable()) GTEST_SKIP() << why;
    expect_in_new_process([&] {
        DummyXorgServer server(folder_template, screen_modes, depths);
        ASSERT_TRUE(server.made_folder());
        ASSERT_FALSE(server.display().empty()) << "Xorg did not start";
        ::setenv("DISPLAY", server.display().c_str(), 1);
        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        check(x);
        SDL_Quit();
        XCloseDisplay(x);
    });
}

// With one X screen of those modes.
inline void expect_on_dummy_xorg(const char* folder_template, const std::string& modes,
                                 const std::function<void(Display*)>& check, const std::vector<int>& depths = {}) {
    expect_on_dummy_xorg(folder_template, std::vector<std::string>{modes}, check, depths);
}
