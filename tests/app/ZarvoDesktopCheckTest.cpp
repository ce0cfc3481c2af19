/*
 * Tests ZarvoDesktopCheck::qtChoice, which reads argc, argv and the environment and gives the
 * platform and the X display that Qt would take from them. Each case first sets QT_QPA_PLATFORM
 * and XDG_SESSION_TYPE through PlatformVariables, then builds a null-terminated argv and compares
 * the choice with the expected strings, which are empty when nothing is taken.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <string>
#include <vector>

#include "qt/ZarvoDesktopCheck.h"

namespace {

// The variables Qt's reading of its arguments depends on, set for one case and restored after.
class PlatformVariables {
public:
    // Every listed variable is saved and unset before the case's values are set, so a variable the
    // case does not name is unset while the case runs.
    explicit PlatformVariables(const std::map<const char*, const char*>& values) {
        for (const char* name : names) {
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
        for (const auto& [name, value] : values) qputenv(name, value);
    }
    // The restore keeps the difference between unset and set to an empty value, using the flag
    // saved with each variable.
    ~PlatformVariables() {
        for (const Saved& s : saved_) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    // Copying is forbidden so that the saved values are restored only once.
    PlatformVariables(const PlatformVariables&) = delete;
    PlatformVariables& operator=(const PlatformVariables&) = delete;

private:
    // Only these names are saved and restored; a name outside this list in the constructor's map
    // is set and then left set afterwards.
    static constexpr const char* names[] = {"QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// What the check takes for Qt's platform and X display is what Qt 6.4 takes from the same
// arguments (each case was tried against QGuiApplication): the last of each wins, and an argument
// that Qt takes for the value of an option before it names nothing.
TEST(ZarvoDesktopCheck, TakesThePlatformAndTheDisplayFromTheArgumentsAsQtDoes) {
    // In "-platform last without a value", {"-platform", "offscreen", "-platform"} still gives
    // "offscreen", because a trailing option with no value changes nothing. In "-display as the
    // value of -platform", the platform becomes the literal "-display" and no display is taken.
    const struct {
        const char* name;
        std::vector<std::string> arguments;  // after the program's name
        std::map<const char*, const char*> environment;
        const char* platform;
        const char* display;
    } cases[] = {
        {"nothing", {}, {}, "", ""},
        {"-platform twice", {"-platform", "offscreen", "-platform", "xcb"}, {}, "xcb", ""},
        {"-platform twice, the other way", {"-platform", "xcb", "--platform", "offscreen"}, {}, "offscreen", ""},
        {"-platform last without a value", {"-platform", "offscreen", "-platform"}, {}, "offscreen", ""},
        {"-display twice", {"-display", ":1", "--display", ":2"}, {}, "", ":2"},
        {"-display last without a value", {"-display", ":1", "-display"}, {}, "", ":1"},
        {"-platform named as the value of another platform option",
         {"-platformtheme", "-platform", "offscreen"}, {}, "", ""},
        {"the platform options are read before -style", {"-style", "-platform", "offscreen"}, {}, "offscreen", ""},
        {"-title takes the next argument while xcb is the platform", {"-title", "-platform", "offscreen"}, {}, "", ""},
        {"-title is not the platform's own under another platform",
         {"-title", "-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "offscreen"}}, "offscreen", ""},
        {"-title after -platform names another platform",
         {"-platform", "offscreen", "-title", "-display", ":3", "-platform", "xcb"}, {}, "xcb", ":3"},
        {"a Wayland session puts xcb second", {"-geometry", "-display", ":4"}, {{"XDG_SESSION_TYPE", "wayland"}}, "",
         ":4"},
        {"an X11 session keeps xcb first", {"-geometry", "-display", ":4"}, {{"XDG_SESSION_TYPE", "x11"}}, "", ""},
        {"-display left by the platform options' reading", {"-display", "-platform", "xcb"}, {}, "xcb", ""},
        {"-name takes the next argument", {"-name", "-display", ":5"}, {}, "", ""},
        {"-display as the value of -platform", {"-platform", "-display", ":6"}, {}, "-display", ""},
        {"documents between", {"a.zvsk", "-display", ":7", "b.zvsk", "-platform", "xcb"}, {}, "xcb", ":7"},
    };
    // The PlatformVariables object is created inside the loop, so each case's environment is
    // restored before the next case begins.
    for (const auto& c : cases) {
        PlatformVariables environment(c.environment);
        std::vector<std::string> strings{"zarvo"};
        strings.insert(strings.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        // The pointers point into strings, which is not changed again before qtChoice reads them.
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        const ZarvoDesktopCheck::QtChoice choice = ZarvoDesktopCheck::qtChoice(int(strings.size()), argv.data());
        EXPECT_EQ(choice.platform, c.platform) << c.name;
        EXPECT_EQ(choice.display, c.display) << c.name;
    }
}

}  // namespace
