// The test helpers that answer Zarvo's dialogs: a wait on a dialog that no answer comes for ends
// the test with a failure naming the dialog instead of lasting for ever, and a dialog that an
// answer is being given to is left to it however long the answer takes.
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

#include "ZarvoAppFixture.h"
#include "ZarvoDialogAnswerer.h"

namespace {

class ZarvoDialogAnswererTest : public ZarvoAppFixture {
protected:
    void SetUp() override {
        ZarvoAppFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(200, 200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        ZarvoAppFixture::TearDown();
    }
    // A question on the window, as Zarvo asks one.
    std::unique_ptr<QMessageBox> question() {
        auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, "Zarvo", "Do you want to go on?",
                                                 QMessageBox::Yes | QMessageBox::No, window.get());
        box->setObjectName("goOnQuestion");
        box->setEscapeButton(QMessageBox::No);
        box->setWindowModality(Qt::WindowModal);
        return box;
    }

    static constexpr std::chrono::milliseconds bound{200};
    std::unique_ptr<QWidget> window;
};

TEST_F(ZarvoDialogAnswererTest, AWaitOnADialogNobodyAnswersFailsNamingItAndGoesOn) {
    const auto box = question();
    ZarvoUnansweredDialogWatch watch(bound);
    int answer = -1;
    EXPECT_NONFATAL_FAILURE(answer = box->exec(), "nobody answered the dialog \"goOnQuestion\" (Do you want to go on?)");
    EXPECT_EQ(answer, int(QDialog::Rejected));
    EXPECT_FALSE(box->isVisible());
}

TEST_F(ZarvoDialogAnswererTest, ADialogBeingAnsweredIsLeftToItsAnswerHoweverLongItTakes) {
    const auto box = question();
    ZarvoUnansweredDialogWatch watch(bound);
    bool standingWhenAnswered = false;
    ZarvoDialogAnswerer answerer("goOnQuestion", {[&](QWidget* d) {
                                     QTest::qWait(int(4 * bound.count()));
                                     standingWhenAnswered = d->isVisible();
                                     ZarvoDialogAnswerer::click(QMessageBox::Yes)(d);
                                 }});
    EXPECT_EQ(box->exec(), int(QMessageBox::Yes));
    EXPECT_EQ(answerer.shown(), 1);
    EXPECT_TRUE(standingWhenAnswered);
}

}  // namespace
