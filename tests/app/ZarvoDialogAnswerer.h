// The dialogs that Zarvo shows window-modal and waits for in their exec(), answered by the test
// from a timer while the code under test waits; and a watch that fails a test whose code waits
// on a dialog that no answer comes for, instead of letting it wait for ever.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The dialogs an answer is being given to now (an answer may wait in an event loop of its own).
inline std::vector<QPointer<QWidget>>& zarvoDialogsBeingAnswered() {
    static std::vector<QPointer<QWidget>> dialogs;
    return dialogs;
}

// Answers, in order, the dialogs named `name` as they show; counts them. Lives as long as the
// test needs it.
class ZarvoDialogAnswerer {
public:
    using Answer = std::function<void(QWidget* dialog)>;
    ZarvoDialogAnswerer(const char* name, std::vector<Answer> answers) : name_(name), answers_(std::move(answers)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    int shown() const { return shown_; }
    // The text of the last dialog answered.
    QString lastText() const { return lastText_; }
    // A message box's button with the standard button or the text given.
    static Answer click(QMessageBox::StandardButton button) {
        return [button](QWidget* d) { static_cast<QMessageBox*>(d)->button(button)->click(); };
    }
    static Answer clickText(const QString& text) {
        return [text](QWidget* d) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(d)->buttons())
                if (QString(b->text()).remove('&') == text) return b->click();
            ADD_FAILURE() << "no button " << text.toStdString();
        };
    }
    // A file dialog: the file name typed and accepted, or the dialog cancelled. QFileDialog's
    // selectFile leaves the name box as it is while the box has the keyboard focus, which it
    // takes as soon as the dialog becomes the active window: the focus leaves it first, so that
    // the name is the one chosen whether the answer comes before the activation or after it.
    static Answer choose(const QString& path) {
        return [path](QWidget* d) {
            auto* f = static_cast<QFileDialog*>(d);
            if (QWidget* focused = f->focusWidget()) focused->clearFocus();
            f->selectFile(path);
            const QString chosen = f->selectedFiles().value(0);
            EXPECT_TRUE(chosen == path || chosen.startsWith(path + '.'))
                << "the dialog holds " << chosen.toStdString() << " for " << path.toStdString();
            static_cast<QDialog*>(f)->accept();  // the file dialog checks the name as its button would
        };
    }
    static Answer cancel() {
        return [](QWidget* d) { static_cast<QDialog*>(d)->reject(); };
    }

private:
    void look() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->objectName() != name_) continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) lastText_ = box->text();
            EXPECT_TRUE(w->isModal()) << name_.toStdString();
            EXPECT_EQ(w->windowModality(), Qt::WindowModal) << name_.toStdString();
            if (shown_ < int(answers_.size())) {
                const Answer a = answers_[size_t(shown_)];
                ++shown_;
                auto& answering = zarvoDialogsBeingAnswered();
                answering.emplace_back(w);
                a(w);
                answering.pop_back();
            } else {
                ++shown_;
                ADD_FAILURE() << "unexpected dialog " << name_.toStdString();
                static_cast<QDialog*>(w)->reject();
            }
            return;
        }
    }

    QString name_;
    std::vector<Answer> answers_;
    QTimer timer_;
    int shown_ = 0;
    QString lastText_;
};

// Fails the test when its code waits in an event loop of its own (a dialog's exec()) on a modal
// dialog that has stood for `bound` with no answer being given to it, and rejects that dialog so
// that the code goes on: a question nobody answers ends the test with a failure that names it,
// where the test would otherwise wait for ever. Waits in the test's own code (QTest::qWaitFor)
// are bounded by themselves; a dialog shown without a wait, such as a message, stands as long as
// the test wants while it is back in its own code within the bound.
class ZarvoUnansweredDialogWatch {
public:
    explicit ZarvoUnansweredDialogWatch(std::chrono::milliseconds bound = std::chrono::seconds(60)) : bound_(bound) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

private:
    void look() {
        // Back in the test's own code: whatever stands there is not waited for.
        if (QThread::currentThread()->loopLevel() == 0) {
            standing_.clear();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto& answering = zarvoDialogsBeingAnswered();
        std::vector<std::pair<QPointer<QDialog>, std::chrono::steady_clock::time_point>> still;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !dialog->isVisible() || !dialog->isModal()) continue;
            if (std::find(answering.begin(), answering.end(), w) != answering.end()) continue;
            const auto seen = std::find_if(standing_.begin(), standing_.end(),
                                           [dialog](const auto& s) { return s.first == dialog; });
            const auto since = seen == standing_.end() ? now : seen->second;
            if (now - since < bound_) {
                still.emplace_back(dialog, since);
                continue;
            }
            const auto* box = qobject_cast<QMessageBox*>(dialog);
            ADD_FAILURE() << "nobody answered the dialog \"" << dialog->objectName().toStdString() << "\" ("
                          << (box ? box->text() : dialog->windowTitle()).toStdString()
                          << ") that the code under test waits for; it is rejected";
            dialog->reject();
        }
        standing_ = std::move(still);
    }

    std::chrono::milliseconds bound_;
    QTimer timer_;
    std::vector<std::pair<QPointer<QDialog>, std::chrono::steady_clock::time_point>> standing_;
};
