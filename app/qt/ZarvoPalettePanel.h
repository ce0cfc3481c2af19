// ZarvoPalettePanel: the palette's floating panel: tools, speed and zoom controls, camera fields,
// colours, overlays, the built-in brushes and the user image slots. Its widgets live on the main
// thread; every change republishes the controls to the brush model (ZarvoPalette) as a snapshot,
// and the actions of the front document's view go through ZarvoFrontView. Each control's
// objectName is its outlet name ("rotationSpeedSlider", "brushMatrix", ...).
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <optional>

#include "core/ZarvoPalette.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class ZarvoColorWell;
class ZarvoFloatSlider;
class ZarvoFrontView;
class ZarvoImageView;

// A view's animation settings as the palette shows them (the view's units: radians per
// millisecond are turned into the slider's degrees here).
struct ZarvoPaletteSettings {
    double rotationSpeed = 0.0;  // radians per millisecond
    double scrollSpeed = 0.0;
    double scaleSpeed = 0.0;
    double scaleStart = 0.0;     // fractions 0 to 1
    double scaleEnd = 1.0;
    double fpsFactor = 1.0;
    bool scalePingpong = true;
};

class ZarvoPalettePanel : public QWidget {
    Q_OBJECT
public:
    // Rotation slider values are degrees per millisecond; its field shows a percentage of this.
    static constexpr double rotationPercentBase = 1.5;
    // Initial values: the first document turns slowly and paints an opaque, visible colour.
    static constexpr double initialRotationSpeed = 0.015;  // 15 degrees a second, "1" in the field
    static constexpr double initialFpsFactor = 1.0;
    static constexpr double initialColorSpeed = 0.1;       // start to end colour in 2 s

    explicit ZarvoPalettePanel(ZarvoPalette& palette, QWidget* parent = nullptr);
    ~ZarvoPalettePanel() override;

    ZarvoPalette& palette() { return palette_; }
    // The view that the palette's actions reach; null for none.
    void setFrontView(ZarvoFrontView* view) { frontView_ = view; }
    ZarvoFrontView* frontView() const { return frontView_; }
    // The application's menu bar for the palette (taken over).
    void setMenuBar(QMenuBar* bar);

    // Shows the model's built-in brushes on the matrix buttons (again after they changed).
    void refreshBrushIcons();
    // Shows the current slot's picture (after a change of the slot from outside).
    void refreshImageView();
    // The snapshot of the controls as they stand.
    ZarvoPaletteSnapshot controlSnapshot() const;

    ZarvoImageView* imageView() const { return imageView_; }
    // Shown for the first time, the panel stands at the top right of the main screen's free area,
    // clear of the document windows, which cascade from its top left; on a screen too short for
    // its controls it is as tall as the area and they scroll. Shown again after a close, it
    // stands where it stood.
    void setVisible(bool visible) override;
    // Closed by the user and not shown since.
    bool wasClosed() const { return closedAt_.has_value(); }
    // Room left at the right of the panel for the frame the window manager puts around it.
    static constexpr int frameAllowance = 8;

    // The front view's settings into the sliders, fields and ping-pong box, and its camera into
    // the four camera fields (x and y in percent of the tile, the angle in degrees, the zoom in
    // percent). Signals are blocked: a view's push is no user's change and reaches no view.
    void showSettings(const ZarvoPaletteSettings& settings);
    void showCamera(double xPercent, double yPercent, double angle, double zoomPercent);

signals:
    // The picture of a slot was replaced by the user: the application stores it at once.
    void slotImageReplaced(int slot);
    // The panel was closed by the user (it is only hidden).
    void closed();
    // A message was shown to the user (also printed on stderr); for tests and logs.
    void messageShown(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildTools(QVBoxLayout* layout);
    void buildMotion(QVBoxLayout* layout);
    void buildBrushes(QVBoxLayout* layout);

    // Publishes the snapshot and shows what the model made of the tool buttons.
    void publish();
    void applyToolEffect(const ZarvoToolEffect& effect);
    void toolChanged(int tool);
    void showTool(int tool);
    void textEdited(QLineEdit* field);
    void sliderMoved(QWidget* slider);
    void stopClicked(QWidget* button);
    void imageSlotChanged(int value);
    void imageDropped(const QImage& image);
    // A message on the panel; Zarvo goes on while it stands.
    void showMessage(const QString& text);

    ZarvoPalette& palette_;
    ZarvoFrontView* frontView_ = nullptr;
    QVBoxLayout* layout_ = nullptr;  // the panel's own: the menu bar and the contents
    // The contents, which scroll only where the screen is too short for them.
    QScrollArea* contents_ = nullptr;

    QTabWidget* toolInfoTabView_ = nullptr;
    QButtonGroup* toolGroup_ = nullptr;
    QToolButton* toolButtons_[5] = {};
    ZarvoFloatSlider* rotationSpeedSlider_ = nullptr;
    QLineEdit* rotationSpeedTextField_ = nullptr;
    ZarvoFloatSlider* scrollSpeedSlider_ = nullptr;
    QLineEdit* scrollSpeedTextField_ = nullptr;
    ZarvoFloatSlider* scaleSpeedSlider_ = nullptr;
    QLineEdit* scaleSpeedTextField_ = nullptr;
    QLineEdit* scaleStartTextField_ = nullptr;
    QLineEdit* scaleEndTextField_ = nullptr;
    QCheckBox* scalePingpongCheckbox_ = nullptr;
    QLineEdit* manuallySetXTextField_ = nullptr;
    QLineEdit* manuallySetYTextField_ = nullptr;
    QLineEdit* manuallySetAngleTextField_ = nullptr;
    QLineEdit* manuallySetZoomTextField_ = nullptr;
    ZarvoFloatSlider* fpsSlider_ = nullptr;
    QLineEdit* fpsTextField_ = nullptr;
    ZarvoColorWell* clearColorWell_ = nullptr;
    ZarvoColorWell* startColorWell_ = nullptr;
    ZarvoColorWell* endColorWell_ = nullptr;
    QCheckBox* colorCircularSlider_ = nullptr;
    ZarvoFloatSlider* colorSpeedSlider_ = nullptr;
    QCheckBox* drawShadowCheckbox_ = nullptr;
    QCheckBox* crossCheckbox_ = nullptr;
    QCheckBox* bufferCheckbox_ = nullptr;
    QTabWidget* brushTabView_ = nullptr;
    QWidget* brushMatrix_ = nullptr;
    QButtonGroup* brushGroup_ = nullptr;
    QSlider* imageSlider_ = nullptr;
    ZarvoImageView* imageView_ = nullptr;
    QLabel* imageTextField_ = nullptr;
    // Where the panel stood when it was closed: its native window went with the close, and the
    // window manager would place a new one anew.
    std::optional<QPoint> closedAt_;
    // Shown once already: the window manager or the user has placed it since.
    bool placed_ = false;
    // Until the panel is first painted: its size allows for a usual frame, not its own.
    bool fitPending_ = false;
    void placeAtTopRight();
    // The panel's size for contents of `room` at most: its whole size where that fits, else as
    // much as fits, with the scroll bars the contents then need, never below its least size.
    QSize fittedSize(const QSize& room) const;
};
