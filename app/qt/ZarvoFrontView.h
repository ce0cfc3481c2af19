// ZarvoFrontView: what the palette asks of the painting view of the front document. The palette
// knows views only through this interface; the document controller points it at the front view
// (or at none, and then the palette's actions reach nobody). Every call runs on the main thread,
// and the view reads the palette's sliders and fields it needs itself.
#pragma once

class QWidget;

class ZarvoFrontView {
public:
    virtual ~ZarvoFrontView() = default;

    // A speed slider moved: the view takes its new value.
    virtual void rotationSpeedChanged() = 0;
    virtual void scrollSpeedChanged() = 0;
    virtual void scaleSpeedChanged() = 0;
    // A speed or zoom-range field was typed into; the palette already moved the slider.
    virtual void updateRotationValues() = 0;
    virtual void updateScrollValues() = 0;
    virtual void updateScaleValues() = 0;
    // One of the four camera fields (its objectName tells which) was typed into.
    virtual void updateManuallySetValues(QWidget* field) = 0;
    // The panel's buttons for the view actions.
    virtual void stopRotation() = 0;
    virtual void stopScroll() = 0;
    virtual void stopScale() = 0;
    virtual void resetAnimVectors() = 0;
    virtual void clearBackground() = 0;
    // The user clicked the ping-pong box: the view takes its state.
    virtual void pingPongChanged() = 0;
    // The tool changed: every open view sets the cursor of the new tool.
    virtual void resetAllCursors() = 0;
};
