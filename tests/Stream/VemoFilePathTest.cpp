#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxFileDialog.h"
#include "OS/Linux/Platform/VemoLnxFolders.h"
#include "OS/Linux/Stream/VemoLnxRtgFilePath.h"
#include "Stream/VemoFilePath.h"
#include "TempAppFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNull = vrf_fourcc("null");

std::string resource_path_of(const VemoFilePath& p) {
    return p.retarget->has_resource_spec ? p.retarget->resource_spec.full_path() : std::string();
}

}  // namespace

TEST(VemoFilePath, RelativeNamesResolveBesideTheProgramWithResourcesFallback) {
    TempAppFolder t;
    TempAppFolder::put(t.app() / "both.png", "beside");
    TempAppFolder::put(t.resources() / "both.png", "res");
    TempAppFolder::put(t.resources() / "only-res.png", "res");
    fs::create_directories(t.app() / "brushes");
    TempAppFolder::put(t.app() / "brushes" / "round.png", "b");
    fs::create_directories(t.resources() / "folder-in-res");
    const std::string long_name(300, 'n');

    struct Case {
        std::string name;
        fs::path expected;
        fs::path expected_fallback;  // empty: none
    } cases[] = {
        {"both.png", t.app() / "both.png", t.resources() / "both.png"},
        {"only-res.png", t.app() / "only-res.png", t.resources() / "only-res.png"},
        {"nowhere.png", t.app() / "nowhere.png", {}},
        {"brushes/round.png", t.app() / "brushes" / "round.png", {}},
        {long_name, t.app() / long_name.substr(0, NAME_MAX), {}},
        // A folder of that name in the resources folder is no copy of a file.
        {"folder-in-res", t.app() / "folder-in-res", {}},
        {(t.app() / "both.png").string(), t.app() / "both.png", {}},
        {(t.root() / "absent" / "x.txt").string(), t.root() / "absent" / "x.txt", {}},
        // Names beginning with ":" are relative to the current folder, "::" steps up.
        {":sub:file.txt", t.work() / "sub" / "file.txt", {}},
        {"::app:both.png", t.work() / ".." / "app" / "both.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        VemoFilePath p(c.name, vrf_fourcc("Zrvo"), vrf_fourcc("PNGf"));
        EXPECT_EQ(p.host_path(), c.expected.string());
        EXPECT_EQ(resource_path_of(p), c.expected_fallback.string());
        EXPECT_EQ(p.creator, vrf_fourcc("Zrvo"));
        EXPECT_EQ(p.type, vrf_fourcc("PNGf"));
    }

    // A later setpath clears the fallback of the earlier one.
    VemoFilePath p("both.png", kNull, kNull);
    ASSERT_TRUE(p.retarget->has_resource_spec);
    p.setpath("nowhere.png", kNull, kNull);
    EXPECT_FALSE(p.retarget->has_resource_spec);
}

TEST(VemoFilePath, ResourcesFolderCanBeMovedOnItsOwn) {
    TempAppFolder t;
    fs::create_directories(t.root() / "elsewhere");
    TempAppFolder::put(t.root() / "elsewhere" / "brush.png", "x");
    TempAppFolder::put(t.resources() / "brush.png", "y");
    ScopedEnv moved(vrc_ResourcesFolderVariable, (t.root() / "elsewhere").c_str());
    VemoFilePath p("brush.png", kNull, kNull);
    EXPECT_EQ(p.host_path(), (t.app() / "brush.png").string());
    EXPECT_EQ(resource_path_of(p), (t.root() / "elsewhere" / "brush.png").string());
}

TEST(VemoFilePath, WithoutOverridesTheProgramFolderIsTheExecutablesFolder) {
    ScopedEnv app(vrc_ApplicationFolderVariable, nullptr);
    ScopedEnv res(vrc_ResourcesFolderVariable, nullptr);
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    VemoFilePath p("no-such-file.dat", kNull, kNull);
    EXPECT_EQ(p.host_path(), (exe.parent_path() / "no-such-file.dat").string());
    std::string resources;
    ASSERT_EQ(vrf_linux_resources_folder(resources), 0);
    EXPECT_EQ(resources, (exe.parent_path() / "Resources").string());
}

// An installed program lives in <prefix>/bin and finds its resources in <prefix>/share/<its name>
// when no Resources folder is beside it; the build's folder beside it wins when both are there.
TEST(VemoFilePath, InstalledProgramFindsItsResourcesUnderShare) {
    const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
    struct Case {
        bool beside, shared;
        const char* expected;  // relative to the prefix
    };
    const Case cases[] = {{false, true, "share/"}, {true, true, "bin/Resources"}, {false, false, "bin/Resources"}};
    for (const Case& c : cases) {
        TempAppFolder t;
        const fs::path prefix = t.root() / "prefix";
        fs::create_directories(prefix / "bin");
        if (c.beside) fs::create_directories(prefix / "bin" / "Resources");
        if (c.shared) fs::create_directories(prefix / "share" / program);
        ScopedEnv app(vrc_ApplicationFolderVariable, (prefix / "bin").c_str());
        std::string resources;
        ASSERT_EQ(vrf_linux_resources_folder(resources), 0);
        const std::string expected = std::string(c.expected) == "share/" ? (prefix / "share" / program).string()
                                                                         : (prefix / c.expected).string();
        EXPECT_EQ(resources, expected) << "beside " << c.beside << ", shared " << c.shared;
    }
}

TEST(VemoFilePath, DefaultPathDesignatesTheCurrentFolderAndHasNullCodes) {
    TempAppFolder t;
    VemoFilePath p;
    EXPECT_EQ(p.retarget->spec.folder, t.work().string());
    EXPECT_EQ(p.host_path(), "");
    EXPECT_EQ(p.creator, kNull);
    EXPECT_EQ(p.type, kNull);
    EXPECT_EQ(p.retarget->retarget_id, vrx_Rtg_FilePath);
    EXPECT_EQ(p.retarget->file_ref, -1);
    EXPECT_EQ(p.retarget->script_code, -1);
}

TEST(VemoFilePath, SiblingNamesNeverLeaveTheFolderNorCarryTheFallback) {
    TempAppFolder t;
    TempAppFolder::put(t.resources() / "model.obj", "m");
    const VemoFilePath model("model.obj", kNull, kNull);
    ASSERT_TRUE(model.retarget->has_resource_spec);

    struct Case {
        std::string name;
        std::string expected;  // "" designates nothing
    } cases[] = {
        {"skin.png", (t.app() / "skin.png").string()},
        {"../../etc/passwd", (t.app() / "passwd").string()},
        {"/etc/passwd", (t.app() / "passwd").string()},
        {"textures/wood.png", (t.app() / "wood.png").string()},
        {std::string(300, 'w'), (t.app() / std::string(NAME_MAX, 'w')).string()},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"sub/..", ""},
        {"sub/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        const VemoFilePath sibling(c.name, &model, vrf_fourcc("ab  "), vrf_fourcc("cd  "));
        EXPECT_EQ(sibling.host_path(), c.expected);
        EXPECT_FALSE(sibling.retarget->has_resource_spec);
        EXPECT_EQ(sibling.type, vrf_fourcc("cd  "));
    }
}

TEST(VemoFilePath, CopyTakesCodesDesignationAndFallback) {
    TempAppFolder t;
    TempAppFolder::put(t.resources() / "a.txt", "a");
    const VemoFilePath a("a.txt", vrf_fourcc("CWIE"), vrf_fourcc("TEXT"));
    VemoFilePath b("/tmp/other", kNull, kNull);
    b.setpath(&a);
    EXPECT_EQ(b.host_path(), a.host_path());
    EXPECT_EQ(resource_path_of(b), (t.resources() / "a.txt").string());
    EXPECT_EQ(b.creator, vrf_fourcc("CWIE"));
    EXPECT_EQ(b.type, vrf_fourcc("TEXT"));
    const VemoFilePath c(a);
    EXPECT_EQ(resource_path_of(c), resource_path_of(a));
    EXPECT_NE(c.retarget, a.retarget);
}

TEST(VemoFilePath, PreferencesFolderIsCreatedOnDemand) {
    TempAppFolder t;
    vrf_linux_set_program_folder_name("ZarvoTest");
    ASSERT_FALSE(fs::exists(t.config()));
    VemoFilePath p;
    p.set_default_preference_path("settings.dat", vrf_fourcc("Zrvo"), vrf_fourcc("pref"));
    EXPECT_TRUE(fs::is_directory(t.config() / "ZarvoTest"));
    EXPECT_EQ(p.host_path(), (t.config() / "ZarvoTest" / "settings.dat").string());
    EXPECT_FALSE(fs::exists(t.config() / "ZarvoTest" / "settings.dat"));
    std::string name;
    p.get_filename(name);
    EXPECT_EQ(name, "settings.dat");

    // Without XDG_CONFIG_HOME (or with a relative one) the folder is ~/.config.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/config"}) {
        ScopedEnv home("HOME", t.root().c_str());
        ScopedEnv unset("XDG_CONFIG_HOME", xdg);
        VemoFilePath q;
        q.set_default_preference_path("x", kNull, kNull);
        EXPECT_EQ(q.host_path(), (t.root() / ".config" / "ZarvoTest" / "x").string());
    }
    vrf_linux_set_program_folder_name("");
}

TEST(VemoFilePath, PreferencesFolderThatCannotBeMadeRaisesOSError) {
    TempAppFolder t;
    TempAppFolder::put(t.root() / "plain-file", "x");
    ScopedEnv xdg("XDG_CONFIG_HOME", (t.root() / "plain-file").c_str());
    VemoFilePath p("kept.txt", kNull, kNull);
    try {
        p.set_default_preference_path("settings.dat", kNull, kNull);
        FAIL() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, ENOTDIR);
        EXPECT_NE(e.source_file.find("OS/Linux/Stream/VemoLnxFilePath"), std::string::npos);
    }
}

TEST(VemoFilePath, DialogsWithoutAHostOrADesktopChooserAreCancelled) {
    TempAppFolder t;
    // No session bus and nothing on PATH: no chooser of the desktop can be shown.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv path("PATH", t.root().c_str());
    vrf_linux_set_file_dialog(nullptr);
    VemoFilePath p("kept.txt", kNull, kNull);
    VemoAskUserFilters filters;
    EXPECT_FALSE(p.ask_user(nullptr, filters, false, "Open", "", ""));
    EXPECT_FALSE(p.ask_user(nullptr, filters, true, "Save", "", "untitled"));
    EXPECT_EQ(p.host_path(), (t.app() / "kept.txt").string());
}

TEST(VemoFilePath, DialogsCallTheHostsCallback) {
    TempAppFolder t;
    TempAppFolder::put(t.resources() / "kept.txt", "r");
    VemoFileDialogRequest seen;
    std::string answer = (t.root() / "chosen.png").string();
    bool accept = true;
    vrf_linux_set_file_dialog([&](const VemoFileDialogRequest& r, std::string& chosen) {
        seen = r;
        chosen = answer;
        return accept;
    });

    VemoFilePath p("kept.txt", vrf_fourcc("Zrvo"), vrf_fourcc("PNGf"));
    ASSERT_TRUE(p.retarget->has_resource_spec);
    VemoAskUserFilters filters;
    filters.add(vrf_fourcc("PNGf"), "PNG image");
    filters.add(vrf_fourcc("GIFf"));

    EXPECT_TRUE(p.ask_user(nullptr, filters, false, "Open a brush", "unused", "unused"));
    EXPECT_FALSE(seen.save);
    EXPECT_EQ(seen.title, "Open a brush");
    EXPECT_EQ(seen.types, (std::vector<uint32_t>{vrf_fourcc("PNGf"), vrf_fourcc("GIFf")}));
    EXPECT_EQ(p.host_path(), answer);
    EXPECT_FALSE(p.retarget->has_resource_spec);

    answer = "relative.png";
    EXPECT_TRUE(p.ask_user(nullptr, filters, true, "Save", "", "untitled.png"));
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.default_name, "untitled.png");
    EXPECT_EQ(seen.creator, vrf_fourcc("Zrvo"));
    EXPECT_EQ(seen.type, vrf_fourcc("PNGf"));
    EXPECT_EQ(p.host_path(), (t.work() / "relative.png").string());

    // A cancelled dialog and an empty answer leave the path as it was.
    accept = false;
    EXPECT_FALSE(p.ask_user(nullptr, filters, false, "Open", "", ""));
    accept = true;
    answer.clear();
    EXPECT_FALSE(p.ask_user(nullptr, filters, false, "Open", "", ""));
    EXPECT_EQ(p.host_path(), (t.work() / "relative.png").string());
    vrf_linux_set_file_dialog(nullptr);
}
