// Every application test starts from nothing: its own preferences folder (XDG_CONFIG_HOME, where
// QSettings keeps the image slots), an application folder of its own when it asks for one, and
// the process-wide quit state and the file dialogs' folder used last cleared; and no wait on a
// dialog that nobody answers lasts for ever.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>

#include "ZarvoDialogAnswerer.h"
#include "core/ZarvoProcessState.h"
#include "qt/ZarvoDialogFolder.h"

class ZarvoAppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "zarvo-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        std::filesystem::create_directories(config());
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        // QSettings reads XDG_CONFIG_HOME once per process; a test is a fresh start.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config().string()));
        zarvoStopAllThread = false;
        zarvitThreadsRunning = 0;
        ZarvoDialogFolder::forget();
        dialogWatch_ = std::make_unique<ZarvoUnansweredDialogWatch>();
    }
    void TearDown() override {
        dialogWatch_.reset();
        for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
        QApplication::processEvents();
        zarvoStopAllThread = false;
        zarvitThreadsRunning = 0;
        ::unsetenv("VEMO_APPLICATION_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // For a table of cases in one test that each end the application: every case after the
    // first (first is true before it) starts from nothing, as a test of its own would.
    void startAfreshAfterTheFirst(bool& first) {
        if (!std::exchange(first, false)) {
            TearDown();
            SetUp();
        }
    }

    std::filesystem::path root() const { return root_; }
    std::filesystem::path config() const { return root_ / "config"; }
    // The file QSettings("Brevlo", "Zarvo") uses in this test.
    std::filesystem::path settingsFile() const { return config() / "Brevlo" / "Zarvo.conf"; }
    // Moves the program's folder (and its resources folder) to a fresh one of this test.
    std::filesystem::path useAppFolder() {
        const auto app = root_ / "app";
        std::filesystem::create_directories(app / "Resources");
        ::setenv("VEMO_APPLICATION_DIR", app.c_str(), 1);
        return app;
    }

private:
    std::filesystem::path root_;
    std::unique_ptr<ZarvoUnansweredDialogWatch> dialogWatch_;
};
