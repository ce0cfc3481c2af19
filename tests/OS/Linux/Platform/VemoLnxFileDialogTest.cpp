/*
 * Tests how VemoFilePath::ask_user gets a file from the user on Linux. The file can come from a
 * host dialog installed with vrf_linux_set_file_dialog, from a file chooser portal on the session
 * bus (played by FakeSessionBus and FakePortal), or from zenity or kdialog found on PATH (played
 * by shell scripts that record their arguments and print a prepared answer). The portal is
 * expected to be tried before the programs. The tests check what each chooser is sent, and that
 * ISO-8859-1 engine text reaches it as UTF-8 while folders go as raw bytes. They also check which
 * answers are taken: a refused one returns false, keeps the old path and writes a message to
 * stderr.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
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

// Passed as both four-character codes of every VemoFilePath built here.
constexpr uint32_t kNull = vrf_fourcc("null");

// A chooser program on PATH that writes its arguments, one a line, beside itself and writes
// the given bytes as its output, exiting with the given status.
void put_fake_chooser_output(const fs::path& folder, const std::string& name, const std::string& output,
                             int status) {
    // The script prints each argument followed by a newline into <program>.args, so an argument
    // holding newlines spans several lines there. It then copies <program>.out to its output
    // unchanged, which lets the output carry any bytes, zero bytes and newlines included, with no
    // shell quoting.
    const fs::path program = folder / name;
    TempAppFolder::put(program.string() + ".out", output);
    std::ofstream(program) << "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                              "/bin/cat \"$0.out\"\nexit "
                           << status << "\n";
    // Owner read, write and execute, so the script can be started from PATH. The ofstream
    // temporary was flushed and closed at the end of the statement before.
    fs::permissions(program, fs::perms::owner_all);
}

// The same answering one line, as zenity and kdialog do.
void put_fake_chooser(const fs::path& folder, const std::string& name, const std::string& answer,
                      int status) {
    put_fake_chooser_output(folder, name, answer + "\n", status);
}

// An absolute path of the given length whose names each have the longest length a folder
// allows (the last one the rest), as a chooser answers for a file deep in folders.
std::string deep_path(size_t length) {
    // Each pass adds a slash and NAME_MAX letters while there is still room for one more such
    // name; the last name then takes what remains. With NAME_MAX 255, deep_path(4095) stops after
    // 15 names (3840 bytes), since 3840 + 256 is not below 4095. It then ends with a slash and 254
    // letters, 4095 bytes in all.
    std::string path;
    while (path.size() + 1 + NAME_MAX < length) path += "/" + std::string(NAME_MAX, 'd');
    return path + "/" + std::string(length - path.size() - 1, 'a');
}

// That many CJK characters in UTF-8, three bytes each.
std::string cjk(size_t count) {
    std::string text;
    // 85 of these make 255 bytes, exactly NAME_MAX; 86 make 258.
    for (size_t i = 0; i < count; ++i) text += "\xE6\x97\xA5";
    return text;
}

// The same as a URI writes them.
std::string percent_cjk(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "%E6%97%A5";
    return text;
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    // A file that does not exist gives no lines, which is what a chooser that was never started
    // leaves behind.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The desktop's chooser is asked: no host dialog is installed, a display is named, the
// session bus and PATH are the test's.
class DesktopChooserTest : public ::testing::Test {
protected:
    // bin_ is built from t_, which works only because t_ is declared before it. PATH names only
    // the fake bin folder, DISPLAY names a display so a chooser may start, and the bus address is
    // unset, so no portal is reached unless a test sets one. The host dialog is removed. GIFf is
    // added without a name, and the choosers are expected to show it as GIF image.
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

    // Asks for a file to open, as from a document named kept.png. `chosen` is the path the
    // answer should give, or empty where the answer is refused: the dialog counts as
    // cancelled, says so, and the path stays kept.png.
    void expect_open_answer(const std::string& chosen) {
        // A relative name is expected to resolve under t_.app(), which is where a refused answer
        // leaves it.
        VemoFilePath p("kept.png", kNull, kNull);
        // stderr is captured around the call so the refusal message can be looked for.
        testing::internal::CaptureStderr();
        const bool taken = p.ask_user(nullptr, filters_, false, "Open", "", "");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(taken, !chosen.empty());
        EXPECT_EQ(p.host_path(), chosen.empty() ? (t_.app() / "kept.png").string() : chosen);
        EXPECT_EQ(said.find("the dialog counts as cancelled") != std::string::npos, chosen.empty()) << said;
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
    // This portal, given 0, answers with the URI; the one given 1 further down cancels. %25 in the
    // URI is decoded to a percent sign, and the space is taken as it stands.
    FakePortal portal(bus.address(), 0, "file://" + (t_.root() / "a b%25.png").string());
    put_fake_chooser(bin_, "zenity", "/not/this.png", 0);  // the portal comes first

    VemoFilePath p("kept.png", kNull, kNull);
    ASSERT_TRUE(p.ask_user(nullptr, filters_, false, "Open a brush", "", ""));
    EXPECT_EQ(p.host_path(), (t_.root() / "a b%.png").string());
    // zenity is on PATH but left no .args file, so it was never started.
    EXPECT_FALSE(fs::exists(fs::path(bin_) / "zenity.args"));
    const std::vector<FakePortal::Call> calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[0].title, "Open a brush");
    EXPECT_FALSE(calls[0].multiple);
    // The folder is expected as bytes ending in one zero byte, not as text.
    EXPECT_EQ(calls[0].current_folder, t_.app().string() + std::string(1, '\0'));
    // Each filter is its name and one glob pattern made from its file type.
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
        // The last ask_user argument becomes the portal's proposed name.
        ASSERT_TRUE(p.ask_user(nullptr, filters_, true, "Save the picture", "", "untitled.zvsk"));
        EXPECT_EQ(p.host_path(), (t_.work() / "saved.zvsk").string());
        const std::vector<FakePortal::Call> calls = portal.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, "SaveFile");
        EXPECT_EQ(calls[0].title, "Save the picture");
        EXPECT_EQ(calls[0].current_name, "untitled.zvsk");
        EXPECT_EQ(calls[0].current_folder, t_.app().string() + std::string(1, '\0'));
    }
    // The first portal is gone by now, so this one alone answers, with a cancel.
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
    // With a bus that has no portal, zenity is started. For an open dialog it is given the folder
    // with a trailing slash and one --file-filter for each filter.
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
         {"--file-selection", "--title=Save it", "--save", "--confirm-overwrite",
          "--filename=" + folder + "/untitled.zvsk"},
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
        // A fresh bin each case, so only the case's own program is on PATH and no .args file from
        // an earlier case can be mistaken for this one's.
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        put_fake_chooser(bin_, c.program, "/answer/of " + std::string(c.program), c.status);
        VemoFilePath p("kept.png", kNull, kNull);
        const bool chosen =
            p.ask_user(nullptr, filters_, c.save, c.save ? "Save it" : "Open it", "", "untitled.zvsk");
        // Exit status 1 counts as a cancel whatever the program printed, and the path stays
        // kept.png.
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(p.host_path(),
                  c.chosen ? "/answer/of " + std::string(c.program) : (t_.app() / "kept.png").string());
        std::vector<std::string> args = lines_of(fs::path(bin_) / (std::string(c.program) + ".args"));
        // kdialog's filter is one argument of several lines.
        EXPECT_EQ(args, c.arguments);
    }
}

TEST_F(DesktopChooserTest, WithoutADisplayNoChooserIsStarted) {
    // With neither an X nor a Wayland display, ask_user is expected to give false without starting
    // zenity.
    ScopedEnv no_display("DISPLAY", nullptr);
    ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
    put_fake_chooser(bin_, "zenity", "/chosen.png", 0);
    VemoFilePath p("kept.png", kNull, kNull);
    EXPECT_FALSE(p.ask_user(nullptr, filters_, false, "Open", "", ""));
    EXPECT_FALSE(fs::exists(fs::path(bin_) / "zenity.args"));
    EXPECT_EQ(p.host_path(), (t_.app() / "kept.png").string());
}

// Engine text is ISO-8859-1; the session bus takes only UTF-8 (libdbus aborts the program on
// anything else) and so do zenity and kdialog. A folder is a host path and goes as its bytes.
class EngineTextTest : public DesktopChooserTest {
protected:
    // folder_ has ISO-8859-1 bytes in its name, and it must reach the choosers byte for byte,
    // unconverted.
    EngineTextTest() : folder_((t_.root() / "d\xE9j\xE0").string()) {
        fs::create_directories(folder_);
        latin1_filters_.add(vrf_fourcc("PNGf"), "Br\xFBlure");
    }

    // Asks for a save and for an open with a path in the Latin-1 folder; answers what each gave.
    std::pair<bool, bool> ask_both() {
        // The save uses the plain filters with an ISO-8859-1 title and proposed name. The open
        // uses the ISO-8859-1 filter name and a 12-byte title with a zero byte after Open.
        VemoFilePath saved(folder_ + "/kept.png", kNull, kNull);
        const bool save =
            saved.ask_user(nullptr, filters_, true, "Enregistrer \xAB Caf\xE9 \xBB", "", "Caf\xE9.zvsk");
        VemoFilePath opened(folder_ + "/kept.png", kNull, kNull);
        const bool open =
            opened.ask_user(nullptr, latin1_filters_, false, std::string("Open\0 hidden", 12), "", "");
        return {save, open};
    }

    std::string folder_;
    VemoAskUserFilters latin1_filters_;
    // The UTF-8 forms the choosers should get for the save title, the proposed name and the filter
    // name given above.
    const std::string save_title_ = "Enregistrer \xC2\xAB Caf\xC3\xA9 \xC2\xBB";
    const std::string name_ = "Caf\xC3\xA9.zvsk";
    const std::string filter_name_ = "Br\xC3\xBBlure";
};

TEST_F(EngineTextTest, ThePortalGetsEngineTextAsUtf8AndTheFolderAsItsBytes) {
    FakeSessionBus bus(t_.root());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    FakePortal portal(bus.address(), 0, "file://" + (t_.work() / "chosen.zvsk").string());
    // The one portal answers both dialogs and records two calls, the save first.
    EXPECT_EQ(ask_both(), std::make_pair(true, true));
    const std::vector<FakePortal::Call> calls = portal.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, save_title_);
    EXPECT_EQ(calls[0].current_name, name_);
    EXPECT_EQ(calls[0].current_folder, folder_ + std::string(1, '\0'));
    // Text ends at a zero byte, as the engine's C text does.
    EXPECT_EQ(calls[1].title, "Open");
    const std::vector<FakePortal::Filter> expected{{filter_name_, {{0, "*.png"}}}};
    EXPECT_EQ(calls[1].filters, expected);
    EXPECT_EQ(calls[1].current_folder, folder_ + std::string(1, '\0'));
}

TEST_F(EngineTextTest, ZenityAndKdialogGetEngineTextAsUtf8AndTheFolderAsItsBytes) {
    struct Case {
        const char* program;
        std::vector<std::string> save_arguments;
        std::vector<std::string> open_arguments;
    };
    const std::vector<Case> cases = {
        {"zenity",
         {"--file-selection", "--title=" + save_title_, "--save", "--confirm-overwrite",
          "--filename=" + folder_ + "/" + name_},
         {"--file-selection", "--title=Open", "--filename=" + folder_ + "/",
          "--file-filter=" + filter_name_ + " | *.png"}},
        {"kdialog",
         {"--title", save_title_, "--getsavefilename", folder_ + "/" + name_},
         {"--title", "Open", "--getopenfilename", folder_ + "/", "*.png|" + filter_name_}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        put_fake_chooser(bin_, c.program, "/chosen.zvsk", 0);
        // Each run rewrites the .args file, so it is read after each dialog.
        const fs::path args = fs::path(bin_) / (std::string(c.program) + ".args");
        VemoFilePath saved(folder_ + "/kept.png", kNull, kNull);
        EXPECT_TRUE(
            saved.ask_user(nullptr, filters_, true, "Enregistrer \xAB Caf\xE9 \xBB", "", "Caf\xE9.zvsk"));
        EXPECT_EQ(lines_of(args), c.save_arguments);
        VemoFilePath opened(folder_ + "/kept.png", kNull, kNull);
        EXPECT_TRUE(
            opened.ask_user(nullptr, latin1_filters_, false, std::string("Open\0 hidden", 12), "", ""));
        EXPECT_EQ(lines_of(args), c.open_arguments);
    }
}

// Runs the open dialog on a thread of its own. A dialog still waiting after half a minute waits
// for nothing: the test fails, and stopping the bus ends the wait so that the test can end.
bool ask_or_stop_the_bus(std::unique_ptr<FakeSessionBus>& bus, VemoFilePath& p, VemoAskUserFilters& filters) {
    std::future<bool> asked =
        std::async(std::launch::async, [&] { return p.ask_user(nullptr, filters, false, "Open", "", ""); });
    // get() waits for the thread in every case. Resetting the bus through the caller's pointer is
    // what lets a stuck dialog return, and it leaves the caller with no bus.
    if (asked.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the dialog still waits for a portal that has left the bus";
        bus.reset();
    }
    return asked.get();
}

TEST_F(DesktopChooserTest, APortalThatLeavesTheBusBeforeAnsweringCancelsTheDialog) {
    // At once: it may be gone before the dialog watches it; later: the dialog already waits.
    for (const FakePortal::Ending ending : {FakePortal::Ending::leaves, FakePortal::Ending::leaves_later}) {
        SCOPED_TRACE(ending == FakePortal::Ending::leaves ? "leaves at once" : "leaves later");
        // A bus of its own each round, because ask_or_stop_the_bus may destroy it.
        auto bus = std::make_unique<FakeSessionBus>(t_.root());
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str());
        FakePortal portal(bus->address(), 0, "file:///not/this.png", ending);
        put_fake_chooser(bin_, "zenity", "/not/this.png", 0);
        VemoFilePath p("kept.png", kNull, kNull);
        // A portal that leaves before answering counts as a cancel: false, and the path stays
        // kept.png.
        EXPECT_FALSE(ask_or_stop_the_bus(bus, p, filters_));
        EXPECT_EQ(p.host_path(), (t_.app() / "kept.png").string());
        EXPECT_EQ(portal.calls().size(), 1u);
        // The portal took the call: the dialog was shown, and it ended without a file.
        EXPECT_FALSE(fs::exists(fs::path(bin_) / "zenity.args"));
    }
}

TEST_F(DesktopChooserTest, OnlyThePortalThatTookTheCallAnswersIt) {
    FakeSessionBus bus(t_.root());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    // With a_stranger_answers_first, the answer expected is this portal's own URI, not the one
    // that arrived first.
    FakePortal portal(bus.address(), 0, "file://" + (t_.work() / "chosen.zvsk").string(),
                      FakePortal::Ending::a_stranger_answers_first);
    VemoFilePath p("kept.png", kNull, kNull);
    ASSERT_TRUE(p.ask_user(nullptr, filters_, false, "Open", "", ""));
    EXPECT_EQ(p.host_path(), (t_.work() / "chosen.zvsk").string());
}

TEST_F(DesktopChooserTest, ThePortalsAnswerIsTakenOnlyWhenItIsOneLocalFile) {
    FakeSessionBus bus(t_.root());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    const std::string root = t_.root().string();
    struct Case {
        std::vector<std::string> uris;
        std::string chosen;  // empty: refused, the dialog counts as cancelled
    };
    // Percent escapes decode to raw bytes, in lower or upper hex. All of these are refused: an
    // escaped slash or zero byte, a folder, the root, a name over NAME_MAX (86 CJK characters are
    // 258 bytes, while 85 are 255), a path of PATH_MAX bytes, another scheme, no URI, and two
    // URIs.
    const std::vector<Case> cases = {
        // A path is the URI's bytes, UTF-8 or not.
        {{"file://" + root + "/Caf%C3%A9.zvsk"}, root + "/Caf\xC3\xA9.zvsk"},
        {{"file://" + root + "/Caf%E9.zvsk"}, root + "/Caf\xE9.zvsk"},
        {{"file://" + root + "/notes%0Aold.zvsk"}, root + "/notes\nold.zvsk"},
        {{"file://" + root + "/a%2Fb.zvsk"}, ""},
        {{"file://" + root + "/a%2fb.zvsk"}, ""},
        {{"file://" + root + "/a%00b.zvsk"}, ""},
        {{"file:///"}, ""},
        {{"file://localhost/"}, ""},
        {{"file://" + root + "/folder/"}, ""},
        {{"file://" + root + "/" + std::string(PATH_MAX, 'a')}, ""},
        {{"file://" + root + "/" + percent_cjk(85)}, root + "/" + cjk(85)},
        {{"file://" + root + "/" + percent_cjk(86)}, ""},
        {{"https://example.org/a.zvsk"}, ""},
        {{}, ""},
        {{"file://" + root + "/one.zvsk", "file://" + root + "/two.zvsk"}, ""},
    };
    for (const Case& c : cases) {
        // Only the first 80 characters, so the very long cases keep the trace readable.
        SCOPED_TRACE(c.uris.empty() ? std::string("no URI") : c.uris[0].substr(0, 80));
        // A new portal each case on the same bus; each is gone before the next case makes its own.
        FakePortal portal(bus.address(), 0, c.uris);
        expect_open_answer(c.chosen);
    }
}

TEST_F(DesktopChooserTest, TheChooserProgramsWholeOutputLessItsNewlineIsThePathOrTheDialogIsCancelled) {
    const std::string root = t_.root().string();
    struct Case {
        const char* program;
        std::string output;
        std::string chosen;  // empty: refused, the dialog counts as cancelled
    };
    // The answer is the output less one final newline. A newline inside is kept, and a doubled
    // final newline keeps one. Output with no final newline (root/cut) is refused. Relative,
    // empty, zero-byte, folder, root and overlong answers are refused too, and 84 CJK characters
    // plus .zvsk make 257 bytes, over NAME_MAX.
    const std::vector<Case> cases = {
        {"zenity", root + "/notes\nold.zvsk\n", root + "/notes\nold.zvsk"},
        {"kdialog", root + "/notes\nold.zvsk\n", root + "/notes\nold.zvsk"},
        {"zenity", root + "/Caf\xE9.zvsk\n", root + "/Caf\xE9.zvsk"},
        {"zenity", root + "/ends in a newline\n\n", root + "/ends in a newline\n"},
        {"zenity", "notes.zvsk\n", ""},
        {"kdialog", "notes.zvsk\n", ""},
        {"zenity", "\n", ""},
        {"zenity", "", ""},
        {"zenity", root + "/cut", ""},
        {"zenity", root + "/a" + std::string(1, '\0') + "b.zvsk\n", ""},
        {"zenity", root + "/folder/\n", ""},
        {"zenity", "/\n", ""},
        {"zenity", "/" + std::string(PATH_MAX, 'a') + "\n", ""},
        // A name of 85 CJK characters fills NAME_MAX; one more would be cut to another file's name.
        {"zenity", root + "/" + cjk(85) + "\n", root + "/" + cjk(85)},
        {"zenity", root + "/" + cjk(86) + "\n", ""},
        {"kdialog", root + "/" + cjk(84) + ".zvsk\n", ""},
        {"kdialog", "/" + std::string(100000, 'a') + "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.output.substr(0, 80));
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        put_fake_chooser_output(bin_, c.program, c.output, 0);
        expect_open_answer(c.chosen);
    }
}

// The program's own save dialog is held to what a chooser's answer is held to, but for the
// relative path it may give: a name that would be cut or end at a zero byte would make the save
// replace a file the user never named, so such an answer counts as cancelled and is told.
TEST(VemoLnxFileDialog, TheHostsAnswerIsTakenOnlyWhereItDesignatesTheFileItNames) {
    TempAppFolder t;
    const std::string root = t.root().string();
    struct Case {
        std::string answer;
        std::string chosen;  // empty: refused, the dialog counts as cancelled
    };
    // A relative answer is resolved under t.work(). The refused cases are: a name over NAME_MAX,
    // relative or not, 86 CJK characters, a zero byte anywhere, a folder, a path ending in .. or
    // in ., and a path of PATH_MAX bytes.
    const std::vector<Case> cases = {
        {root + "/" + std::string(NAME_MAX, 'n'), root + "/" + std::string(NAME_MAX, 'n')},
        {"relative.zvsk", (t.work() / "relative.zvsk").string()},
        {root + "/" + std::string(NAME_MAX + 1, 'n'), ""},
        {std::string(NAME_MAX + 1, 'n'), ""},
        {root + "/" + cjk(86), ""},
        {root + "/saved.zvsk" + std::string(1, '\0') + "x", ""},
        {root + "/a" + std::string(1, '\0') + "/saved.zvsk", ""},
        {root + "/folder/", ""},
        {root + "/folder/..", ""},
        {".", ""},
        {"/" + std::string(PATH_MAX, 'a'), ""},
    };
    std::string answer;
    // The host dialog hands back whatever answer holds, captured by reference so each case changes
    // it, and always reports a choice. So every refusal here comes from the checks that follow the
    // dialog.
    vrf_linux_set_file_dialog([&](const VemoFileDialogRequest&, std::string& chosen) {
        chosen = answer;
        return true;
    });
    VemoAskUserFilters filters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 80));
        answer = c.answer;
        VemoFilePath p("kept.zvsk", kNull, kNull);
        testing::internal::CaptureStderr();
        const bool taken = p.ask_user(nullptr, filters, true, "Save", "", "untitled.zvsk");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(taken, !c.chosen.empty());
        EXPECT_EQ(p.host_path(), c.chosen.empty() ? (t.app() / "kept.zvsk").string() : c.chosen);
        EXPECT_EQ(said.find("the dialog counts as cancelled") != std::string::npos, c.chosen.empty()) << said;
    }
    // Removed again so the dialog does not outlive this test.
    vrf_linux_set_file_dialog(nullptr);
}

TEST(VemoLnxPortalChooser, OnlyLocalFileUrisArePaths) {
    struct Case {
        const char* uri;
        std::string path;  // empty: not a local file's path
    };
    // A % without two hex digits after it stays as it is. localhost is the only host taken, and
    // file: needs both slashes before the path.
    const std::vector<Case> cases = {
        {"file:///tmp/a%20b.png", "/tmp/a b.png"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file:///tmp/100%", "/tmp/100%"},
        {"file:///tmp/%e9t%C3%A9", "/tmp/\xE9t\xC3\xA9"},
        {"file:///tmp/a%00b", ""},
        {"file:///tmp/a%2Fb", ""},
        {"file:///tmp/a%2fb", ""},
        {"https://example.org/a.png", ""},
        {"file://otherhost/a.png", ""},
        {"file:/tmp/a.png", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(VemoLnxPortalChooser::path_of_uri(c.uri), c.path);
    }
}

TEST(VemoLnxPortalChooser, TheAnswerIsTheOneUriOfAFile) {
    struct Case {
        std::vector<std::string> uris;
        std::string path;  // empty: refused
    };
    // A path is taken only when shorter than PATH_MAX bytes: deep_path(PATH_MAX) is refused and
    // deep_path(PATH_MAX - 1) is taken. A single name may be NAME_MAX bytes, and . or .. as the
    // last name is refused.
    const std::vector<Case> cases = {
        {{"file:///tmp/a.png"}, "/tmp/a.png"},
        {{"file:///tmp/notes%0Aold.zvsk"}, "/tmp/notes\nold.zvsk"},
        {{}, ""},
        {{"file:///tmp/a.png", "file:///tmp/b.png"}, ""},
        {{"file:///"}, ""},
        {{"file://localhost/"}, ""},
        {{"file:///tmp/"}, ""},
        {{"file:///tmp/a%2Fb"}, ""},
        {{"file:///tmp/a%00b"}, ""},
        {{"file://" + deep_path(PATH_MAX)}, ""},
        {{"file://" + deep_path(PATH_MAX - 1)}, deep_path(PATH_MAX - 1)},
        {{"file:///tmp/" + std::string(NAME_MAX, 'a')}, "/tmp/" + std::string(NAME_MAX, 'a')},
        {{"file:///tmp/" + std::string(NAME_MAX + 1, 'a')}, ""},
        {{"file:///tmp/."}, ""},
        {{"file:///tmp/.."}, ""},
        {{"https://example.org/a.png"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uris.empty() ? std::string("no URI") : c.uris[0].substr(0, 80));
        // path starts as unchanged to show that a refusal never writes it. refusal is expected to
        // be set exactly when the answer is refused.
        std::string path = "unchanged";
        const char* refusal = nullptr;
        const bool taken = VemoLnxPortalChooser::path_of_uris(c.uris, path, refusal);
        EXPECT_EQ(taken, !c.path.empty());
        EXPECT_EQ(path, c.path.empty() ? "unchanged" : c.path);
        EXPECT_EQ(refusal == nullptr, taken);
    }
}

TEST(VemoLnxChooserProgram, TheAnswerIsTheWholeOutputLessItsFinalNewline) {
    struct Case {
        std::string output;
        std::string path;  // empty: refused
    };
    // Only the last name is held to NAME_MAX here: a longer folder name followed by /b is expected
    // to be taken.
    const std::vector<Case> cases = {
        {"/tmp/a.png\n", "/tmp/a.png"},
        {"/tmp/notes\nold.zvsk\n", "/tmp/notes\nold.zvsk"},
        {"/tmp/a.png\n\n", "/tmp/a.png\n"},
        {"/tmp/a.png", ""},
        {"", ""},
        {"\n", ""},
        {"a.png\n", ""},
        {"./a.png\n", ""},
        {"/tmp/\n", ""},
        {"/\n", ""},
        {std::string("/tmp/a\0b\n", 9), ""},
        {deep_path(PATH_MAX) + "\n", ""},
        {deep_path(PATH_MAX - 1) + "\n", deep_path(PATH_MAX - 1)},
        {"/tmp/" + std::string(NAME_MAX, 'a') + "\n", "/tmp/" + std::string(NAME_MAX, 'a')},
        {"/tmp/" + std::string(NAME_MAX + 1, 'a') + "\n", ""},
        {"/tmp/" + std::string(NAME_MAX + 1, 'a') + "/b\n", "/tmp/" + std::string(NAME_MAX + 1, 'a') + "/b"},
        {"/tmp/.\n", ""},
        {"/tmp/..\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.substr(0, 80));
        std::string path = "unchanged";
        const char* refusal = nullptr;
        const bool taken = VemoLnxChooserProgram::path_of_output(c.output, path, refusal);
        EXPECT_EQ(taken, !c.path.empty());
        EXPECT_EQ(path, c.path.empty() ? "unchanged" : c.path);
        EXPECT_EQ(refusal == nullptr, taken);
    }
}

// A save dialog asks before it takes an existing file, with every chooser program: zenity only
// when told to, kdialog's save dialog by itself. An open dialog has nothing to ask.
TEST(VemoLnxChooserProgram, ASaveDialogAsksBeforeAnExistingFileIsTaken) {
    VemoFileDialogRequest save;
    save.save = true;
    save.title = "Save";
    save.default_name = "untitled.zvsk";
    VemoFileDialogRequest open = save;
    open.save = false;
    // True when arg is one of the arguments, at any position.
    const auto has = [](const std::vector<std::string>& args, const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    };
    EXPECT_TRUE(has(VemoLnxChooserProgram::zenity_arguments(save), "--confirm-overwrite"));
    EXPECT_FALSE(has(VemoLnxChooserProgram::zenity_arguments(open), "--confirm-overwrite"));
    EXPECT_TRUE(has(VemoLnxChooserProgram::kdialog_arguments(save), "--getsavefilename"));
}

// The zenity installed here, when there is one, knows the option that makes it ask.
TEST(VemoLnxChooserProgram, TheInstalledZenityTakesTheOptionThatMakesItAsk) {
    // Both places are checked; if both hold zenity, the later one is used.
    const char* const places[] = {"/usr/bin/zenity", "/usr/local/bin/zenity"};
    const char* zenity = nullptr;
    for (const char* place : places)
        if (::access(place, X_OK) == 0) zenity = place;
    if (zenity == nullptr) GTEST_SKIP() << "zenity is not installed here; only its arguments are checked";
    // zenity's help on file selection, with its error output discarded, is read whole in 4096-byte
    // pieces. The test passes when that help mentions --confirm-overwrite.
    const std::string command = std::string(zenity) + " --help-file-selection 2>/dev/null";
    FILE* help = ::popen(command.c_str(), "r");
    ASSERT_NE(help, nullptr);
    std::string text;
    char piece[4096];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, help)) > 0;) text.append(piece, n);
    ::pclose(help);
    EXPECT_NE(text.find("--confirm-overwrite"), std::string::npos) << text;
}

}  // namespace
