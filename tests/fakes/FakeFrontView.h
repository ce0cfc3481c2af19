// A front view that logs the palette's actions in order, with what it read from the palette at
// that moment when the test asks for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "qt/ZarvoFrontView.h"

struct FakeFrontView : ZarvoFrontView {
    std::vector<std::string> calls;
    QWidget* lastField = nullptr;
    // Runs at every call with its name, e.g. to read the sliders as the view would.
    std::function<void(const std::string&)> onCall;

    void rotationSpeedChanged() override { log("rotationSpeedChanged"); }
    void scrollSpeedChanged() override { log("scrollSpeedChanged"); }
    void scaleSpeedChanged() override { log("scaleSpeedChanged"); }
    void updateRotationValues() override { log("updateRotationValues"); }
    void updateScrollValues() override { log("updateScrollValues"); }
    void updateScaleValues() override { log("updateScaleValues"); }
    void updateManuallySetValues(QWidget* field) override {
        lastField = field;
        log("updateManuallySetValues");
    }
    void stopRotation() override { log("stopRotation"); }
    void stopScroll() override { log("stopScroll"); }
    void stopScale() override { log("stopScale"); }
    void resetAnimVectors() override { log("resetAnimVectors"); }
    void clearBackground() override { log("clearBackground"); }
    void pingPongChanged() override { log("pingPongChanged"); }
    void resetAllCursors() override { log("resetAllCursors"); }

private:
    void log(const std::string& name) {
        calls.push_back(name);
        if (onCall) onCall(name);
    }
};
