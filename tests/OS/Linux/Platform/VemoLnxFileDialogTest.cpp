#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OS/Linux/Platform/VemoLnxChooserProgram.h"
#include "OS/Linux/Platform/VemoLnxFileDialog.h"
#include "OS/Linux/Platform/VemoLnxPortalChooser.h"
#include "Stream/TempAppFolder.h"
#include "Stream/VemoFilePath.h"
#include "fakes/FakePortal.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNull = vrf_fourcc("null");

// A chooser program on PATH that writes its arguments, one a line, beside itself and answers
// the given line with the given exit status.
void put_fake_chooser(const fs::path& folder, const std::string& name, const std::string& answer,
                      int status) {
    const fs::path program = folder / name;
    std::ofstream(program) << "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                              "printf '%s\\n' '"
                           << answer << "'\nexit " << status << "\n";
    fs::permissions(program, fs::perms::owner_all);
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The desktop's chooser is asked: no host dialog is installed, a display is named, the
// session bus and PATH are the test's.
class DesktopChooserTest : public ::testing::Test {
protected:
    DesktopChooserTest()
        : bin_((t_.root() / "bin").c_str()),
          path_env_("PATH", bin_.c_str()),
          display_("DISPLAY", ":42"),
          bus_env_("DBUS_SESSION_BUS_ADDRESS", nullptr) {
        fs::create_directories(bin_);
        vrf_linux_set_file_dialog(nullptr);
        filters_.add(vrf_fourcc("PNGf"), "Brush image");
        filters_.add(vrf_fourcc("GIFf"));
    }

    TempAppFolder t_;
    std::string bin_;
    ScopedEnv path_env_;
    ScopedEnv display_;
    ScopedEnv bus_env_;
    VemoAskUserFilters filters_;
};

TEST_F(DesktopChooserTest, ThePortalGetsTitleFiltersAndFolderAndItsAnswerIsTheFile) {
    FakeSessionBus bus(t_.root());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    FakePortal portal(bus.address(), 0, "file://" + (t_.root() / "a b%25.png").string());
    put_fake_chooser(bin_, "zenity", "/not/this.png", 0);  // the portal comes first

    VemoFilePath p("kept.png", kNull, kNull);
    ASSERT_TRUE(p.ask_user(nullptr, filters_, false, "Open a brush", "", ""));
    EXPECT_EQ(p.host_path(), (t_.root() / "a b%.png").string());
    EXPECT_FALSE(fs::exists(fs::path(bin_) / "zenity.args"));
    const std::vector<FakePortal::Call> calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[0].title, "Open a brush");
    EXPECT_FALSE(calls[0].multiple);
    EXPECT_EQ(calls[0].current_folder, t_.app().string() + std::string(1, '\0'));
    const std::vector<FakePortal::Filter> expected{{"Brush image", {{0, "*.png"}}},
                                                   {"GIF image", {{0, "*.gif"}}}};
    EXPECT_EQ(calls[0].filters, expected);
}

TEST_F(DesktopChooserTest, ThePortalSavesUnderTheProposedNameAndACancelLeavesThePath) {
    FakeSessionBus bus(t_.root());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    {
        FakePortal portal(bus.address(), 0, "file://" + (t_.work() / "saved.zvsk").string());
        VemoFilePath p("kept.png", kNull, kNull);
        ASSERT_TRUE(p.ask_user(nullptr, filters_, true, "Save the picture", "", "untitled.zvsk"));
        EXPECT_EQ(p.host_path(), (t_.work() / "saved.zvsk").string());
        const std::vector<FakePortal::Call> calls = portal.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, "SaveFile");
        EXPECT_EQ(calls[0].title, "Save the picture");
        EXPECT_EQ(calls[0].current_name, "untitled.zvsk");
        EXPECT_EQ(calls[0].current_folder, t_.app().string() + std::string(1, '\0'));
    }
    FakePortal cancelling(bus.address(), 1, "");
    put_fake_chooser(bin_, "zenity", "/not/this.png", 0);
    VemoFilePath p("kept.png", kNull, kNull);
    EXPECT_FALSE(p.ask_user(nullptr, filters_, false, "Open", "", ""));
    EXPECT_EQ(p.host_path(), (t_.app() / "kept.png").string());
    EXPECT_EQ(cancelling.calls().size(), 1u);
    EXPECT_FALSE(fs::exists(fs::path(bin_) / "zenity.args")) << "a cancel is the user's answer";
}

TEST_F(DesktopChooserTest, ABusWithoutAPortalFallsBackToZenity) {
    FakeSessionBus bus(t_.root());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    put_fake_chooser(bin_, "zenity", "/chosen/by zenity.png", 0);
    VemoFilePath p("kept.png", kNull, kNull);
    ASSERT_TRUE(p.ask_user(nullptr, filters_, false, "Open a brush", "", ""));
    EXPECT_EQ(p.host_path(), "/chosen/by zenity.png");
    EXPECT_EQ(lines_of(fs::path(bin_) / "zenity.args"),
              (std::vector<std::string>{
                  "--file-selection", "--title=Open a brush", "--filename=" + t_.app().string() + "/",
                  "--file-filter=Brush image | *.png", "--file-filter=GIF image | *.gif"}));
}

TEST_F(DesktopChooserTest, ZenityAndKdialogGetTheirArgumentsAndTheirAnswersAreRead) {
    struct Case {
        const char* program;
        bool save;
        int status;
        std::vector<std::string> arguments;
        bool chosen;
    };
    const std::string folder = t_.app().string();
    const std::vector<Case> cases = {
        {"zenity",
         true,
         0,
         {"--file-selection", "--title=Save it", "--save", "--filename=" + folder + "/untitled.zvsk"},
         true},
        {"zenity",
         false,
         1,
         {"--file-selection", "--title=Open it", "--filename=" + folder + "/",
          "--file-filter=Brush image | *.png", "--file-filter=GIF image | *.gif"},
         false},
        {"kdialog",
         false,
         0,
         {"--title", "Open it", "--getopenfilename", folder + "/", "*.png|Brush image", "*.gif|GIF image"},
         true},
        {"kdialog", true, 0, {"--title", "Save it", "--getsavefilename", folder + "/untitled.zvsk"}, true},
        {"kdialog", true, 1, {"--title", "Save it", "--getsavefilename", folder + "/untitled.zvsk"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.save ? " save" : " open") + " status " +
                     std::to_string(c.status));
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        put_fake_chooser(bin_, c.program, "/answer/of " + std::string(c.program), c.status);
        VemoFilePath p("kept.png", kNull, kNull);
        const bool chosen =
            p.ask_user(nullptr, filters_, c.save, c.save ? "Save it" : "Open it", "", "untitled.zvsk");
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(p.host_path(),
                  c.chosen ? "/answer/of " + std::string(c.program) : (t_.app() / "kept.png").string());
        std::vector<std::string> args = lines_of(fs::path(bin_) / (std::string(c.program) + ".args"));
        // kdialog's filter is one argument of several lines.
        EXPECT_EQ(args, c.arguments);
    }
}

TEST_F(DesktopChooserTest, WithoutADisplayNoChooserIsStarted) {
    ScopedEnv no_display("DISPLAY", nullptr);
    ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
    put_fake_chooser(bin_, "zenity", "/chosen.png", 0);
    VemoFilePath p("kept.png", kNull, kNull);
    EXPECT_FALSE(p.ask_user(nullptr, filters_, false, "Open", "", ""));
    EXPECT_FALSE(fs::exists(fs::path(bin_) / "zenity.args"));
    EXPECT_EQ(p.host_path(), (t_.app() / "kept.png").string());
}

TEST(VemoLnxPortalChooser, OnlyLocalFileUrisArePaths) {
    EXPECT_EQ(VemoLnxPortalChooser::path_of_uri("file:///tmp/a%20b.png"), "/tmp/a b.png");
    EXPECT_EQ(VemoLnxPortalChooser::path_of_uri("file://localhost/tmp/x"), "/tmp/x");
    EXPECT_EQ(VemoLnxPortalChooser::path_of_uri("file:///tmp/100%"), "/tmp/100%");
    EXPECT_EQ(VemoLnxPortalChooser::path_of_uri("file:///tmp/a%00b"), "");
    EXPECT_EQ(VemoLnxPortalChooser::path_of_uri("https://example.org/a.png"), "");
    EXPECT_EQ(VemoLnxPortalChooser::path_of_uri("file://otherhost/a.png"), "");
}

}  // namespace
