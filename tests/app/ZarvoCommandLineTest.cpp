/*
 * Tests ZarvoCommandLine in two ways: in the test's own process, by building argv as main receives
 * it and checking what is handed to Qt, whether help was asked, whether parse accepts what is
 * left, and the documents and print-resources flag; and end to end, by starting the built program
 * through run_zarvo_program with a chosen environment and checking its status, stdout and stderr.
 * In the table cases the list given to Qt is read back unchanged before parse, so parse judges
 * Qt's options too; a separate test edits qtArgv and qtArgc the way QApplication would before
 * parse runs.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <string>
#include <vector>

#include "ZarvoProgramRun.h"
#include "qt/ZarvoCommandLine.h"

namespace {

using Strings = std::vector<std::string>;

// The arguments as main receives them, with the null pointer after the last.
class Arguments {
public:
    // Each pointer points into a string of strings_, which is filled once here and never resized,
    // so argv() stays valid for as long as this object lives and must outlive any ZarvoCommandLine
    // built from it.
    explicit Arguments(Strings arguments) : strings_(std::move(arguments)) {
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    // The count leaves out the trailing null: {"zarvo", "a"} gives 2 while pointers_ holds 3
    // entries.
    int argc() const { return int(strings_.size()); }
    char** argv() { return pointers_.data(); }

private:
    Strings strings_;
    std::vector<char*> pointers_;
};

// Reads the list ZarvoCommandLine keeps for Qt, and checks that it ends with a null at index
// qtArgc as main's argv does.
Strings qtSees(ZarvoCommandLine& line) {
    Strings seen;
    for (int i = 0; i < line.qtArgc(); ++i) seen.emplace_back(line.qtArgv()[i]);
    EXPECT_EQ(line.qtArgv()[line.qtArgc()], nullptr);
    return seen;
}

// Each case gives the arguments after the program's name, the list Qt should get, and what is
// expected of helpAsked, parse, documents and printResources. Traced from the table: after "--"
// every argument is a document, even "--help" or a second "--", and none of them reaches Qt; a
// value that follows Qt's option, as "--help" after "-style", is neither help nor a document.
TEST(ZarvoCommandLine, SortsTheArgumentsIntoHelpOptionsAndDocuments) {
    const struct {
        const char* name;
        Strings arguments;  // after the program's name
        Strings qt;         // what Qt is given after the program's name
        bool help;
        bool known;  // no unknown option among those Qt leaves
        Strings documents;
        bool printResources;
    } cases[] = {
        {"nothing", {}, {}, false, true, {}, false},
        {"documents", {"a.zvsk", "b"}, {"a.zvsk", "b"}, false, true, {"a.zvsk", "b"}, false},
        {"--help", {"--help"}, {"--help"}, true, true, {}, false},
        {"-h among documents", {"a.zvsk", "-h"}, {"a.zvsk", "-h"}, true, true, {"a.zvsk"}, false},
        {"a name like an option after --", {"a.zvsk", "--", "--help", "-x", "--"}, {"a.zvsk"}, false, true,
         {"a.zvsk", "--help", "-x", "--"}, false},
        {"the value of Qt's option", {"-style", "--help"}, {"-style", "--help"}, false, true, {}, false},
        {"the value of Qt's option with two dashes", {"--platform", "-h"}, {"--platform", "-h"}, false, true, {},
         false},
        {"an unknown option", {"--bogus", "a.zvsk"}, {"--bogus", "a.zvsk"}, false, false, {}, false},
        {"an unknown short option", {"-x"}, {"-x"}, false, false, {}, false},
        {"a lone dash is a name", {"-"}, {"-"}, false, true, {"-"}, false},
        {"--print-resources", {"--print-resources", "a.zvsk"}, {"--print-resources", "a.zvsk"}, false, true,
         {"a.zvsk"}, true},
        {"Qt's options that Qt left", {"-display", ":9", "--visual", "x", "-sync", "-style=Fusion", "a.zvsk"},
         {"-display", ":9", "--visual", "x", "-sync", "-style=Fusion", "a.zvsk"}, false, true, {"a.zvsk"}, false},
        {"an option with a value that is not Qt's", {"-bogus=1"}, {"-bogus=1"}, false, false, {}, false},
        {"-qmljsdebugger and its value", {"-qmljsdebugger", "port:1234", "a.zvsk"},
         {"-qmljsdebugger", "port:1234", "a.zvsk"}, false, true, {"a.zvsk"}, false},
        {"--qmljsdebugger and a value like help", {"--qmljsdebugger", "--help"}, {"--qmljsdebugger", "--help"}, false,
         true, {}, false},
        {"the options Qt takes with their value after =",
         {"-style=Fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1234", "a.zvsk"},
         {"-style=Fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1234", "a.zvsk"}, false, true, {"a.zvsk"}, false},
        {"Qt's obsolete options", {"-qdevel", "--qdebug", "a.zvsk"}, {"-qdevel", "--qdebug", "a.zvsk"}, false, true,
         {"a.zvsk"}, false},
        {"-platform=, which Qt does not take", {"-platform=xcb"}, {"-platform=xcb"}, false, false, {}, false},
        {"-display=, which Qt does not take", {"-display=:1"}, {"-display=:1"}, false, false, {}, false},
        {"-title=, which Qt does not take", {"--title=t"}, {"--title=t"}, false, false, {}, false},
    };
    for (const auto& c : cases) {
        Strings all{"zarvo"};
        all.insert(all.end(), c.arguments.begin(), c.arguments.end());
        Arguments arguments(all);
        // Each case builds a fresh argv and command line, so one case cannot leave state in the
        // next.
        ZarvoCommandLine line(arguments.argc(), arguments.argv());
        Strings qt{"zarvo"};
        qt.insert(qt.end(), c.qt.begin(), c.qt.end());
        EXPECT_EQ(qtSees(line), qt) << c.name;
        EXPECT_EQ(line.helpAsked(), c.help) << c.name;
        // In these cases Qt takes nothing out (Qt's own options are left to it in the program).
        EXPECT_EQ(line.parse(), c.known) << c.name;
        // When parse refuses an unknown option, the case's documents and printResources are left
        // unchecked.
        if (!c.known) continue;
        EXPECT_EQ(line.documents(), c.documents) << c.name;
        EXPECT_EQ(line.printResources(), c.printResources) << c.name;
    }
}

TEST(ZarvoCommandLine, OnlyWhatIsLeftAfterQtTookItsOptionsIsJudged) {
    Arguments arguments({"zarvo", "-platform", "xcb", "-reverse", "a.zvsk"});
    ZarvoCommandLine line(arguments.argc(), arguments.argv());
    // As QApplication leaves the list: its options gone, the rest moved up.
    line.qtArgv()[1] = line.qtArgv()[4];
    line.qtArgv()[2] = nullptr;
    line.qtArgc() = 2;
    ASSERT_TRUE(line.parse());
    EXPECT_EQ(line.documents(), Strings{"a.zvsk"});
}

// The built program with these arguments and the desktop's variables removed, or only the
// test's display and X11 when `display` is set.
ZarvoProgramRun runZarvo(const QStringList& arguments, bool display) {
    // The child starts from this process's environment, without the variables that point Qt at a
    // display; with `display`, this process's own DISPLAY and the xcb platform are put back.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        env.remove(variable);
    if (display) {
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
    return run_zarvo_program(env, arguments);
}

// Run without any display, so each form, including help after a document or after Qt's "-platform
// xcb", must answer before a desktop is needed: status 0, the usage on stdout and nothing on
// stderr.
TEST(ZarvoCommandLineProgram, HelpPrintsHowToStartAndExitsWithoutADesktop) {
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"a.zvsk", "--help"},
                                         QStringList{"-platform", "xcb", "--help"}}) {
        const std::string name = arguments.join(' ').toStdString();
        const ZarvoProgramRun run = runZarvo(arguments, false);
        EXPECT_EQ(run.status, 0) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("Usage: zarvo")) << name << ": " << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("--print-resources") && run.out.contains("--")) << name;
        EXPECT_TRUE(run.err.isEmpty()) << name << ": " << run.err.toStdString();
    }
}

// With a display and without one alike: the option is what is wrong, before any desktop.
TEST(ZarvoCommandLineProgram, AnUnknownOptionIsSaidOnStderrWithStatus2) {
    for (const bool display : {true, false}) {
        for (const char* option : {"--bogus", "-x", "--help-me"}) {
            const std::string name = std::string(option) + (display ? " with a display" : " without a display");
            // The option comes after Qt's "-platform xcb" and before a document, so the refusal
            // has to pick it out from among both.
            const ZarvoProgramRun run = runZarvo({"-platform", "xcb", option, "a.zvsk"}, display);
            EXPECT_EQ(run.status, ZarvoCommandLine::usageStatus) << name << ": " << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QByteArray("unknown option \"") + option + "\"")) << name << ": "
                                                                                         << run.err.toStdString();
            // Not taken for a document: nothing is said about a file of that name.
            EXPECT_FALSE(run.err.contains("could not be opened")) << name << ": " << run.err.toStdString();
            // An unknown option must be reported by itself, with nothing on stderr mentioning a
            // desktop.
            EXPECT_FALSE(run.err.contains("desktop")) << name << ": " << run.err.toStdString();
            EXPECT_TRUE(run.out.isEmpty()) << name;
        }
    }
}

// Qt's own options stay Qt's: they are neither refused nor opened as documents.
TEST(ZarvoCommandLineProgram, QtsOwnOptionsAreTakenByQt) {
    for (const QStringList& options :
         {QStringList{"-style", "Fusion", "-reverse"}, QStringList{"-qmljsdebugger", "port:1234"},
          QStringList{"--qmljsdebugger=port:1234", "-style=Fusion"}, QStringList{"-qdevel"}}) {
        const std::string name = options.join(' ').toStdString();
        // "--print-resources" with a display lets the run finish; status 0 and "brushes missing:
        // 0" on stdout show that the program got as far as its resource report with Qt's options
        // in the list.
        const ZarvoProgramRun run = runZarvo(options + QStringList{"--print-resources"}, true);
        EXPECT_EQ(run.status, 0) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("brushes missing: 0")) << name << ": " << run.out.toStdString();
        EXPECT_FALSE(run.err.contains("unknown option")) << name << ": " << run.err.toStdString();
        // The value is Qt's, not a document that cannot be opened.
        EXPECT_FALSE(run.err.contains("port:1234")) << name << ": " << run.err.toStdString();
    }
}

// Qt takes -platform, -display and -title only with the value in the next argument: written with
// "=" they are options no one knows, told with and without a display alike.
TEST(ZarvoCommandLineProgram, QtsOptionsWithAnEqualsSignQtDoesNotTakeAreUnknown) {
    for (const bool display : {true, false}) {
        // Both the single-dash and the double-dash spellings are covered, and each run also asks
        // for "--print-resources", which must not be reached: stdout stays empty.
        for (const char* option : {"-platform=xcb", "-display=:1", "-title=t", "--platform=offscreen"}) {
            const std::string name = std::string(option) + (display ? " with a display" : " without a display");
            const ZarvoProgramRun run = runZarvo({option, "--print-resources"}, display);
            EXPECT_EQ(run.status, ZarvoCommandLine::usageStatus) << name << ": " << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QByteArray("unknown option \"") + option + "\"")) << name << ": "
                                                                                         << run.err.toStdString();
            EXPECT_TRUE(run.out.isEmpty()) << name << ": " << run.out.toStdString();
        }
    }
}

}  // namespace
