// Quit, as a user does it: the built program with one to three documents, changed or not, the
// questions answered with Save, Don't Save or Cancel, while mirroring, while recording a movie and
// with the about panel up (it is up from launch). Each case ends with the process gone, status 0,
// every render thread having finished in time.
#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QSet>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "ZarvoProgramDriver.h"

namespace {

// Answers of the question about a changed document, as keys.
const QString save = "Return";
const QString dontSave = "alt+n";
const QString cancel = "Escape";
// The question's window title.
const QString question = "^Save Changes$";
// How long the program may take to end after the last answer: 20 s, or on a loaded machine
// quitStarts times what the program's own start took there. Unloaded, a quit takes about an
// eighth of the start (0.7 s against 5.8 s under ASan); a load that comes in a spike during the
// quit is what the margin is for.
constexpr std::chrono::milliseconds quitLimit{20000};
constexpr int quitStarts = 6;

std::vector<char> bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ZarvoQuitProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ZarvoProgramDriver::startWindowManager()); }

    // Paints a stroke across the middle of the document's view and waits for the changed mark.
    void paint(const QString& window) {
        // Left of the about panel, which floats over the middle of the screen.
        ASSERT_TRUE(program.moveTo(window, QPoint(0, 0)));
        ASSERT_TRUE(program.activate(window));
        program.drag(window, {QPoint(180, 200), QPoint(220, 230), QPoint(260, 260), QPoint(300, 290)});
        ASSERT_TRUE(program.waitForTitle(window, "\\*")) << program.title(window).toStdString();
    }

    // Quit from the window, then each answer to the next question that appears.
    void quitAnswering(const QString& window, const QStringList& answers) {
        ASSERT_TRUE(program.activate(window));
        program.key("ctrl+q");
        QSet<QString> answered;
        for (const QString& answer : answers) {
            QString asking;
            ASSERT_TRUE(ZarvoProgramDriver::waitUntil([&] {
                for (const QString& w : program.windows(question))
                    if (!answered.contains(w)) asking = w;
                return !asking.isEmpty();
            })) << "no question for the answer " << answer.toStdString();
            ASSERT_TRUE(program.activate(asking));
            program.key(answer);
            answered.insert(asking);
        }
    }

    // The process ends in time and cleanly, every render thread finished.
    void expectEnded() {
        const std::chrono::milliseconds limit = program.followingTheMachine(quitLimit, quitStarts);
        ASSERT_TRUE(program.waitForExit(limit))
            << "Zarvo still runs " << limit.count() << " ms after Quit (its start took " << program.startTook().count()
            << " ms)";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.errors().toStdString();
        EXPECT_FALSE(program.errors().contains("did not stop")) << program.errors().toStdString();
    }

    ZarvoProgramDriver program;
};

struct QuitCase {
    const char* name;
    int files;          // documents opened from files named on the command line
    int untitled;       // untitled documents (the one of a launch without files, then New)
    QList<int> paint;   // the documents painted, by their place in the list: files, then untitled
    QStringList answers;
    QList<int> saved;   // the files that must hold the painting afterwards
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class ZarvoQuitCaseTest : public ZarvoQuitProgramTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ZarvoQuitCaseTest, QuitEndsTheProgram) {
    const QuitCase& c = GetParam();
    QStringList arguments;
    std::vector<std::filesystem::path> files;
    std::vector<std::vector<char>> before;
    for (int i = 0; i < c.files; ++i) {
        files.push_back(program.writeDocument("doc" + std::to_string(i) + ".zvsk"));
        before.push_back(bytesOf(files.back()));
        arguments << QString::fromStdString(files.back().string());
    }
    ASSERT_TRUE(program.start(arguments));
    QStringList documents;
    for (int i = 0; i < c.files; ++i)
        documents << program.waitForWindow("^doc" + QString::number(i) + "\\.zvsk");
    if (c.untitled > 0) {
        // A launch without files opens one; New makes the others.
        if (c.files > 0) {
            ASSERT_TRUE(program.activate(documents.first()));
            program.key("ctrl+n");
        }
        documents << program.waitForWindow("^Untitled$");
        for (int i = 2; i <= c.untitled; ++i) {
            ASSERT_TRUE(program.activate(documents.last()));
            program.key("ctrl+n");
            documents << program.waitForWindow("^Untitled " + QString::number(i) + "$");
        }
    }
    for (const QString& d : documents) ASSERT_FALSE(d.isEmpty());
    // The window made last activates itself once mapped; the test goes on after that, so that
    // this late activation cannot take a later drag.
    ASSERT_TRUE(program.waitForActive(documents.last()));
    for (int i : c.paint) paint(documents.at(i));
    ASSERT_FALSE(program.windows("^About Zarvo$").isEmpty()) << "the about panel is up";

    quitAnswering(documents.last(), c.answers);
    expectEnded();
    for (int i = 0; i < c.files; ++i) {
        const bool changed = bytesOf(files[size_t(i)]) != before[size_t(i)];
        EXPECT_EQ(changed, c.saved.contains(i)) << "file " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ZarvoQuitCaseTest,
    ::testing::Values(QuitCase{"OneUntouched", 0, 1, {}, {}, {}},
                      QuitCase{"TwoUntouchedFiles", 2, 0, {}, {}, {}},
                      QuitCase{"ThreeUntouched", 1, 2, {}, {}, {}},
                      QuitCase{"OneChangedDontSave", 0, 1, {0}, {dontSave}, {}},
                      QuitCase{"OneChangedFileSave", 1, 0, {0}, {save}, {0}},
                      QuitCase{"TwoChangedFilesSaveAndDontSave", 2, 0, {0, 1}, {save, dontSave}, {0}},
                      QuitCase{"ThreeOneChanged", 2, 1, {1}, {save}, {1}},
                      QuitCase{"ThreeAllChanged", 2, 1, {0, 1, 2}, {dontSave, save, dontSave}, {1}}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

TEST_F(ZarvoQuitProgramTest, AChangedFileSavedBeforeQuitAsksNothing) {
    const auto file = program.writeDocument("saved.zvsk");
    const std::vector<char> before = bytesOf(file);
    ASSERT_TRUE(program.start({QString::fromStdString(file.string())}));
    const QString window = program.waitForWindow("^saved\\.zvsk");
    ASSERT_FALSE(window.isEmpty());
    paint(window);
    program.key("ctrl+s");
    ASSERT_TRUE(program.waitForTitle(window, "^saved\\.zvsk[^*]*$"));
    EXPECT_NE(bytesOf(file), before);
    quitAnswering(window, {});
    expectEnded();
}

TEST_F(ZarvoQuitProgramTest, SavingAnUntitledDocumentAtQuitAsksForItsFileAndWritesIt) {
    ASSERT_TRUE(program.start());
    const QString window = program.waitForWindow("^Untitled$");
    ASSERT_FALSE(window.isEmpty());
    paint(window);
    quitAnswering(window, {save});
    const QString dialog = program.waitForWindow("^Save As$");
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(program.activate(dialog));
    const auto file = program.folder() / "kept.zvsk";
    // The name field has the focus with the proposed name selected.
    program.key("ctrl+a");
    program.type(QString::fromStdString(file.string()));
    program.key("Return");
    expectEnded();
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ZarvoQuitProgramTest, CancelKeepsEverythingRunningAndTheNextQuitEndsIt) {
    ASSERT_TRUE(program.start());
    const QString window = program.waitForWindow("^Untitled$");
    ASSERT_FALSE(window.isEmpty());
    paint(window);
    quitAnswering(window, {cancel});
    ASSERT_TRUE(program.waitForNoWindow(question));
    // Still running and still painting: a second document takes paint too.
    program.key("ctrl+n");
    const QString second = program.waitForWindow("^Untitled 2$");
    ASSERT_FALSE(second.isEmpty());
    ASSERT_TRUE(program.waitForActive(second));
    paint(second);
    quitAnswering(second, {dontSave, dontSave});
    expectEnded();
}

TEST_F(ZarvoQuitProgramTest, QuitWhileMirroringEndsTheProgram) {
    ASSERT_TRUE(program.start());
    const QString window = program.waitForWindow("^Untitled$");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(program.activate(window));
    // Window > Mirror on Second Screen.
    program.key("alt+w");
    ASSERT_TRUE(program.waitForMenu());
    program.key("m");
    ASSERT_FALSE(program.waitForWindow("^Zarvo Mirror$", 1).isEmpty()) << "no mirror on the second screen";
    quitAnswering(window, {});
    expectEnded();
}

TEST_F(ZarvoQuitProgramTest, QuitWhileRecordingAMovieEndsTheProgramAndFinishesTheMovie) {
    ASSERT_TRUE(program.start());
    const QString window = program.waitForWindow("^Untitled$");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(program.activate(window));
    // File > Export Movie..., ten seconds at 20 frames a second, then the file.
    program.key("alt+f");
    ASSERT_TRUE(program.waitForMenu());
    program.key("m");
    const QString panel = program.waitForWindow("^Export Movie$");
    ASSERT_FALSE(panel.isEmpty());
    ASSERT_TRUE(program.activate(panel));
    program.key("Return");
    QString dialog;
    ASSERT_TRUE(ZarvoProgramDriver::waitUntil([&] {
        for (const QString& w : program.windows("^Export Movie$"))
            if (w != panel) dialog = w;
        return !dialog.isEmpty();
    }));
    ASSERT_TRUE(program.activate(dialog));
    const auto movie = program.folder() / "movie.mov";
    program.key("ctrl+a");
    program.type(QString::fromStdString(movie.string()));
    program.key("Return");
    // Recording writes its frames beside the movie's name until it ends.
    ASSERT_TRUE(ZarvoProgramDriver::waitUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(program.folder()))
            if (entry.path().filename().string().find("movie") != std::string::npos && entry.file_size() > 0)
                return true;
        return false;
    }));
    quitAnswering(window, {});
    expectEnded();
    EXPECT_TRUE(std::filesystem::exists(movie));
    EXPECT_GT(std::filesystem::file_size(movie), 0u);
}

}  // namespace
