/*
 * Builds and runs a floating tool window that holds the palette's controls: tool buttons, a paint
 * tab and a camera tab, motion speeds, and a tab of brushes beside a tab of image slots, all
 * inside a scroll area. Every control change gathers the controls into a snapshot and publishes it
 * to the palette model, then shows the model's tool decision on the buttons; decisions made on
 * other threads are queued onto this one. Motion sliders and their number fields mirror each other
 * and notify the front view when one is set, while showSettings and showCamera write the view's
 * state back with signals blocked. The first show sizes the panel to its contents and puts it at
 * the top right of the primary screen, refitted on the first paint once the real frame is known; a
 * close remembers the position for the next show.
 */
#include "qt/ZarvoPalettePanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "Core/VemoError.h"
#include "qt/ZarvoColorWell.h"
#include "qt/ZarvoFloatSlider.h"
#include "qt/ZarvoFrontView.h"
#include "qt/ZarvoImageView.h"
#include "qt/ZarvoNumberText.h"
#include "qt/ZarvoSlotImage.h"
#include "qt/ZarvoWindowCascade.h"

namespace {

// Side in pixels of the square brush icons, also used as the brush buttons' icon size so the icons
// fill them exactly.
constexpr int brushIconSide = 40;

// Every number the panel writes into a field goes through this one formatting, so the slider and
// field mirrors compare like with like.
QString round2(double v) { return QString::fromStdString(zarvoFloatToStringRound(v)); }
double number(const QLineEdit* field) { return zarvoReadNumber(field->text().toStdString()); }

// Converting to RGB first makes redF, greenF and blueF meaningful for colours held in another
// spec; alpha is packed apart from the three channels.
VemoFARGBColor farbg(const QColor& c) {
    const QColor rgb = c.toRgb();
    return VemoFARGBColor{{float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF())}, float(rgb.alphaF())};
}

// Number fields are right-aligned and at most 64 pixels wide; the parent makes them owned by their
// tab or group box.
QLineEdit* numberField(const char* name, const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setMaximumWidth(64);
    field->setAlignment(Qt::AlignRight);
    return field;
}

// A brush as a white shape on the matrix's dark ground, scaled down to the icon when larger.
QIcon brushIcon(const QImage& brush) {
    // A transparent icon lets the matrix's own dark ground show around the brush shape.
    QImage icon(brushIconSide, brushIconSide, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    // A null brush leaves the icon fully transparent rather than failing.
    if (!brush.isNull()) {
        QPainter p(&icon);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QSize size = brush.size();
        // Brushes are only ever shrunk, never enlarged: an 80 by 40 brush scales to 40 by 20,
        // while a 16 by 16 brush stays at its own size.
        if (size.width() > brushIconSide || size.height() > brushIconSide)
            size.scale(brushIconSide, brushIconSide, Qt::KeepAspectRatio);
        // Centred in the icon: the 40 by 20 brush from the example is drawn at (0, 10), since (40
        // - 20) / 2 is 10.
        p.drawImage(QRect((brushIconSide - size.width()) / 2, (brushIconSide - size.height()) / 2, size.width(),
                          size.height()),
                    brush);
    }
    return QIcon(QPixmap::fromImage(icon));
}

// The tool's picture: a dab, a line of dabs, a turning arrow, a cross of arrows, a magnifier.
QIcon toolIcon(int tool, const QColor& ink) {
    // Drawn at 24 pixels, the size buildTools sets as the tool buttons' icon size; a tool value
    // outside the five cases gives a blank icon.
    const int side = 24;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (tool) {
    case zarvoToolDraw:
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 12), 6, 6);
        break;
    case zarvoToolConnectedDraw:
        p.setBrush(ink);
        for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(4 + i * 5.3, 18 - i * 4.0), 2.6, 2.6);
        break;
    case zarvoToolRotate: {
        // Angles are in sixteenths of a degree: the arc starts at the top and sweeps 270 degrees
        // counter-clockwise, leaving the top-right quarter open for the arrowhead.
        p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 270 * 16);
        QPolygonF head({QPointF(12, 0.5), QPointF(17, 4), QPointF(12, 7.5)});
        p.setBrush(ink);
        p.drawPolygon(head);
        break;
    }
    case zarvoToolScroll:
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.setBrush(ink);
        // One arrowhead closes each of the cross's four ends.
        p.drawPolygon(QPolygonF({QPointF(12, 1), QPointF(9, 5), QPointF(15, 5)}));
        p.drawPolygon(QPolygonF({QPointF(12, 23), QPointF(9, 19), QPointF(15, 19)}));
        p.drawPolygon(QPolygonF({QPointF(1, 12), QPointF(5, 9), QPointF(5, 15)}));
        p.drawPolygon(QPolygonF({QPointF(23, 12), QPointF(19, 9), QPointF(19, 15)}));
        break;
    case zarvoToolScale:
        p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
        // The handle is drawn thicker than the lens ring, so the pen is widened only after the
        // ring is drawn.
        pen.setWidthF(3);
        p.setPen(pen);
        p.drawLine(QPointF(15, 15), QPointF(21, 21));
        break;
    }
    return QIcon(pixmap);
}

// The panel's contents in a scroll area that asks for their whole size, so that they scroll only
// where the panel is made shorter than they are.
class ContentsScrollArea : public QScrollArea {
public:
    // Asks for the contents' whole size plus the frame on each side; without a widget it falls
    // back to the scroll area's own hint.
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
    }
    // Caps each side at leastSide, so the panel can shrink far but not to nothing: contents of 300
    // by 500 give 120 by 120, contents of 100 by 500 give 100 by 120.
    QSize minimumSizeHint() const override {
        const QSize whole = sizeHint();
        return QSize(std::min(whole.width(), leastSide), std::min(whole.height(), leastSide));
    }

private:
    // The least width and height of the contents in pixels, about four rows of controls.
    static constexpr int leastSide = 120;
};

}  // namespace

// The Qt::Tool flag makes the panel a tool window. The sections are built in order top to bottom;
// the icons can only be drawn once buildBrushes has made the brush buttons.
ZarvoPalettePanel::ZarvoPalettePanel(ZarvoPalette& palette, QWidget* parent)
    : QWidget(parent, Qt::Tool), palette_(palette) {
    setObjectName("panel");
    setWindowTitle(tr("Zarvo Palette"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    contents_ = new ContentsScrollArea;
    contents_->setObjectName("paletteContents");
    contents_->setFrameShape(QFrame::NoFrame);
    contents_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the inner widget grow with the area, so the controls spread out when the panel is
    // larger than their hint.
    contents_->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* controls = new QVBoxLayout(inner);
    controls->setContentsMargins(8, 8, 8, 8);
    controls->setSpacing(6);
    buildTools(controls);
    buildMotion(controls);
    buildBrushes(controls);
    contents_->setWidget(inner);
    layout_->addWidget(contents_);
    refreshBrushIcons();

    // Rebuilds on a render thread may switch the tool buttons: they only post the change here.
    QPointer<ZarvoPalettePanel> self(this);
    // The raw pointer is only the context that runs the call on the panel's thread; the QPointer
    // is checked when it runs, so a panel destroyed while the call waited is not touched.
    palette_.setToolEffectHandler([self, panel = this](const ZarvoToolEffect& effect) {
        QMetaObject::invokeMethod(
            panel,
            [self, effect] {
                if (self) self->applyToolEffect(effect);
            },
            Qt::QueuedConnection);
    });
    // Publishing last hands the model the defaults the controls were built with.
    publish();
}

// Removes the handler so the model stops posting effects to a panel that is going away.
ZarvoPalettePanel::~ZarvoPalettePanel() { palette_.setToolEffectHandler({}); }

// The bar becomes the panel's child and sits above the scroll area through the layout's menu bar
// slot, so it does not scroll with the contents.
void ZarvoPalettePanel::setMenuBar(QMenuBar* bar) {
    bar->setParent(this);
    layout_->setMenuBar(bar);
}

// The loop index is both the button id and the tool passed to toolIcon, and applyToolEffect
// indexes toolButtons_ by tool, so these arrays must follow the tool numbering.
void ZarvoPalettePanel::buildTools(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    toolGroup_ = new QButtonGroup(this);
    toolGroup_->setExclusive(true);
    static const char* const names[5] = {"toolDrawButton", "toolConnectedDrawButton", "toolRotateButton",
                                         "toolScrollButton", "toolScaleButton"};
    const QString texts[5] = {tr("Draw"), tr("Line"), tr("Turn"), tr("Move"), tr("Zoom")};
    const QString tips[5] = {tr("Paint dabs"), tr("Paint a connected line of dabs (brushes up to 128 pixels)"),
                             tr("Turn the view by hand"), tr("Move the view by hand"), tr("Zoom by hand")};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(names[i]);
        b->setText(texts[i]);
        b->setToolTip(tips[i]);
        b->setCheckable(true);
        b->setMinimumWidth(52);
        // The ink is taken from the palette's button text colour once, when the buttons are built.
        b->setIcon(toolIcon(i, QWidget::palette().color(QPalette::ButtonText)));
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        toolGroup_->addButton(b, i);
        toolButtons_[i] = b;
        row->addWidget(b);
    }
    // Checking Draw at the start keeps checkedId from being -1 before any click.
    toolButtons_[0]->setChecked(true);
    // idClicked comes only from clicks, not from setChecked, so applyToolEffect checking a button
    // does not call toolChanged again.
    connect(toolGroup_, &QButtonGroup::idClicked, this, &ZarvoPalettePanel::toolChanged);
    layout->addLayout(row);

    toolInfoTabView_ = new QTabWidget(this);
    toolInfoTabView_->setObjectName("toolInfoTabView");

    // Tab 0: what the drawing tools paint with.
    auto* paint = new QWidget;
    paint->setObjectName("drawingTools");
    auto* pg = new QGridLayout(paint);
    startColorWell_ = new ZarvoColorWell(QColor(255, 90, 26), paint);
    startColorWell_->setObjectName("startColorWell");
    startColorWell_->setToolTip(tr("Colour at the start of a stroke"));
    endColorWell_ = new ZarvoColorWell(QColor(26, 77, 255), paint);
    endColorWell_->setObjectName("endColorWell");
    endColorWell_->setToolTip(tr("Colour the stroke drifts to"));
    // The colour drift speed runs from 0 to 2, starting at initialColorSpeed.
    colorSpeedSlider_ = new ZarvoFloatSlider(0.0, 2.0, initialColorSpeed, paint);
    colorSpeedSlider_->setObjectName("colorSpeedSlider");
    colorSpeedSlider_->setToolTip(tr("How fast the colour drifts from start to end"));
    colorCircularSlider_ = new QCheckBox(tr("Circular"), paint);
    colorCircularSlider_->setObjectName("colorCircularSlider");
    colorCircularSlider_->setToolTip(tr("Start over at the start colour instead of stopping at the end colour"));
    drawShadowCheckbox_ = new QCheckBox(tr("Shadow"), paint);
    drawShadowCheckbox_->setObjectName("drawShadowCheckbox");
    drawShadowCheckbox_->setChecked(true);
    pg->addWidget(new QLabel(tr("Colours")), 0, 0);
    pg->addWidget(startColorWell_, 0, 1);
    pg->addWidget(endColorWell_, 0, 2);
    pg->addWidget(colorCircularSlider_, 0, 3);
    pg->addWidget(new QLabel(tr("Drift")), 1, 0);
    pg->addWidget(colorSpeedSlider_, 1, 1, 1, 2);
    pg->addWidget(drawShadowCheckbox_, 1, 3);
    toolInfoTabView_->addTab(paint, tr("Paint"));

    // Tab 1: where the hand tools have put the camera; typing moves it.
    auto* camera = new QWidget;
    camera->setObjectName("handTools");
    auto* cg = new QGridLayout(camera);
    // The starting texts are only shown until showCamera writes the view's camera into them.
    manuallySetXTextField_ = numberField("manuallySetXTextField", "50", camera);
    manuallySetYTextField_ = numberField("manuallySetYTextField", "50", camera);
    manuallySetAngleTextField_ = numberField("manuallySetAngleTextField", "0", camera);
    manuallySetZoomTextField_ = numberField("manuallySetZoomTextField", "50", camera);
    cg->addWidget(new QLabel(tr("X %")), 0, 0);
    cg->addWidget(manuallySetXTextField_, 0, 1);
    cg->addWidget(new QLabel(tr("Y %")), 0, 2);
    cg->addWidget(manuallySetYTextField_, 0, 3);
    cg->addWidget(new QLabel(tr("Angle")), 1, 0);
    cg->addWidget(manuallySetAngleTextField_, 1, 1);
    cg->addWidget(new QLabel(tr("Zoom %")), 1, 2);
    cg->addWidget(manuallySetZoomTextField_, 1, 3);
    toolInfoTabView_->addTab(camera, tr("Camera"));
    layout->addWidget(toolInfoTabView_);

    // All four camera fields share the textEdited handler, which passes the edited field to the
    // view.
    for (QLineEdit* f : {manuallySetXTextField_, manuallySetYTextField_, manuallySetAngleTextField_,
                         manuallySetZoomTextField_})
        connect(f, &QLineEdit::textEdited, this, [this, f] { textEdited(f); });
    // Each paint control republishes the whole snapshot; none talks to the view directly.
    connect(startColorWell_, &ZarvoColorWell::colorChanged, this, &ZarvoPalettePanel::publish);
    connect(endColorWell_, &ZarvoColorWell::colorChanged, this, &ZarvoPalettePanel::publish);
    connect(colorSpeedSlider_, &ZarvoFloatSlider::floatValueMoved, this, &ZarvoPalettePanel::publish);
    connect(colorCircularSlider_, &QCheckBox::toggled, this, &ZarvoPalettePanel::publish);
    connect(drawShadowCheckbox_, &QCheckBox::toggled, this, &ZarvoPalettePanel::publish);
}

void ZarvoPalettePanel::buildMotion(QVBoxLayout* layout) {
    auto* box = new QGroupBox(tr("Motion"), this);
    auto* g = new QGridLayout(box);
    int row = 0;
    // The lambda captures row by reference, so each call fills the next grid row.
    auto addSpeed = [&](const QString& label, ZarvoFloatSlider*& slider, const char* sliderName, double lo,
                        double hi, double value, QLineEdit*& field, const char* fieldName, const QString& text,
                        const char* stopName) {
        slider = new ZarvoFloatSlider(lo, hi, value, box);
        slider->setObjectName(sliderName);
        field = numberField(fieldName, text, box);
        g->addWidget(new QLabel(label), row, 0);
        g->addWidget(slider, row, 1);
        g->addWidget(field, row, 2);
        if (stopName) {
            auto* stop = new QPushButton(tr("Stop"), box);
            stop->setObjectName(stopName);
            g->addWidget(stop, row, 3);
            connect(stop, &QPushButton::clicked, this, [this, stop] { stopClicked(stop); });
        }
        // Each handler captures its own widget by value, so the shared handlers can tell which
        // slider or field moved.
        ZarvoFloatSlider* s = slider;
        connect(s, &ZarvoFloatSlider::floatValueMoved, this, [this, s] { sliderMoved(s); });
        QLineEdit* f = field;
        connect(f, &QLineEdit::textEdited, this, [this, f] { textEdited(f); });
        ++row;
    };
    // The rotation field shows the speed as a percent of rotationPercentBase: a speed of half the
    // base shows 50, and the slider's range of plus or minus the base gives a field from -100 to
    // 100.
    addSpeed(tr("Rotation"), rotationSpeedSlider_, "rotationSpeedSlider", -rotationPercentBase, rotationPercentBase,
             initialRotationSpeed, rotationSpeedTextField_, "rotationSpeedTextField",
             round2(initialRotationSpeed / rotationPercentBase * 100), "stopRotationButton");
    // Scroll and zoom fields show the slider value times 100: a scroll slider at 0.25 shows 25,
    // and its range of plus or minus 0.5 gives plus or minus 50.
    addSpeed(tr("Scroll"), scrollSpeedSlider_, "scrollSpeedSlider", -0.5, 0.5, 0.0, scrollSpeedTextField_,
             "scrollSpeedTextField", "0", "stopScrollButton");
    addSpeed(tr("Zoom"), scaleSpeedSlider_, "scaleSpeedSlider", -0.2, 0.2, 0.0, scaleSpeedTextField_,
             "scaleSpeedTextField", "0", "stopScaleButton");

    auto* range = new QHBoxLayout;
    // The zoom range is typed as percents from 0 to 100; edits reach the view through the scale
    // branch of textEdited.
    scaleStartTextField_ = numberField("scaleStartTextField", "0", box);
    scaleEndTextField_ = numberField("scaleEndTextField", "100", box);
    scalePingpongCheckbox_ = new QCheckBox(tr("Ping-pong"), box);
    scalePingpongCheckbox_->setObjectName("scalePingpongCheckbox");
    range->addWidget(new QLabel(tr("Zoom from")));
    range->addWidget(scaleStartTextField_);
    range->addWidget(new QLabel(tr("to")));
    range->addWidget(scaleEndTextField_);
    range->addWidget(scalePingpongCheckbox_);
    range->addStretch();
    g->addLayout(range, row++, 0, 1, 4);
    for (QLineEdit* f : {scaleStartTextField_, scaleEndTextField_})
        connect(f, &QLineEdit::textEdited, this, [this, f] { textEdited(f); });
    // Only the user's click: a view showing its own state here must not send it back.
    connect(scalePingpongCheckbox_, &QCheckBox::clicked, this, [this] {
        publish();
        if (frontView_) frontView_->pingPongChanged();
    });

    // The frame rate field shows the factor times 100, so the starting factor of 1 would show 100;
    // it has no stop button, hence nullptr.
    addSpeed(tr("Frame rate"), fpsSlider_, "fpsSlider", 0.0, 2.0, initialFpsFactor, fpsTextField_, "fpsTextField",
             round2(initialFpsFactor * 100), nullptr);

    auto* view = new QHBoxLayout;
    crossCheckbox_ = new QCheckBox(tr("Cross"), box);
    crossCheckbox_->setObjectName("crossCheckbox");
    crossCheckbox_->setChecked(true);
    bufferCheckbox_ = new QCheckBox(tr("Tile"), box);
    bufferCheckbox_->setObjectName("bufferCheckbox");
    bufferCheckbox_->setToolTip(tr("Show the whole tile in a corner"));
    auto* reset = new QPushButton(tr("Reset Camera"), box);
    reset->setObjectName("resetCameraButton");
    clearColorWell_ = new ZarvoColorWell(Qt::white, box);
    clearColorWell_->setObjectName("clearColorWell");
    clearColorWell_->setToolTip(tr("Colour the tile is cleared to"));
    auto* clear = new QPushButton(tr("Clear"), box);
    clear->setObjectName("clearButton");
    view->addWidget(crossCheckbox_);
    view->addWidget(bufferCheckbox_);
    view->addStretch();
    view->addWidget(reset);
    view->addWidget(clearColorWell_);
    view->addWidget(clear);
    g->addLayout(view, row++, 0, 1, 4);
    layout->addWidget(box);

    connect(crossCheckbox_, &QCheckBox::toggled, this, &ZarvoPalettePanel::publish);
    connect(bufferCheckbox_, &QCheckBox::toggled, this, &ZarvoPalettePanel::publish);
    connect(clearColorWell_, &ZarvoColorWell::colorChanged, this, &ZarvoPalettePanel::publish);
    // Reset and clear act only while a front view is set; without one the buttons do nothing.
    connect(reset, &QPushButton::clicked, this, [this] {
        if (frontView_) frontView_->resetAnimVectors();
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        if (frontView_) frontView_->clearBackground();
    });
}

// The brush tab's object name is what controlSnapshot tests, so it must stay "standard".
void ZarvoPalettePanel::buildBrushes(QVBoxLayout* layout) {
    brushTabView_ = new QTabWidget(this);
    brushTabView_->setObjectName("brushTabView");

    // The built-in tab is named "standard": the model takes its brushes from the matrix then.
    auto* standard = new QWidget;
    standard->setObjectName("standard");
    auto* sl = new QVBoxLayout(standard);
    brushMatrix_ = new QWidget(standard);
    brushMatrix_->setObjectName("brushMatrix");
    brushMatrix_->setAttribute(Qt::WA_StyledBackground);
    // The stylesheet gives the matrix the dark ground brushIcon draws its white shapes for, and
    // marks the checked brush with its own ground and border.
    brushMatrix_->setStyleSheet(
        "#brushMatrix { background: #1c1c1f; border-radius: 4px; }"
        "#brushMatrix QToolButton { background: transparent; border: 1px solid transparent; border-radius: 3px; }"
        "#brushMatrix QToolButton:hover { border-color: #707078; }"
        "#brushMatrix QToolButton:checked { background: #3a3f58; border-color: #b8c4ff; }");
    auto* grid = new QGridLayout(brushMatrix_);
    grid->setSpacing(2);
    grid->setContentsMargins(4, 4, 4, 4);
    brushGroup_ = new QButtonGroup(this);
    brushGroup_->setExclusive(true);
    // Brushes fill a grid five wide: brush 7 sits at row 7 / 5 = 1, column 7 % 5 = 2.
    for (int i = 0; i < ZarvoPalette::brushCount; ++i) {
        auto* b = new QToolButton(brushMatrix_);
        b->setObjectName(QString("brush%1").arg(i));
        b->setCheckable(true);
        b->setIconSize(QSize(brushIconSide, brushIconSide));
        b->setToolTip(QString::fromStdString(ZarvoPalette::brushFileName(i)));
        brushGroup_->addButton(b, i);
        grid->addWidget(b, i / 5, i % 5);
    }
    // Checking the first brush keeps the snapshot's brush index from starting at -1.
    brushGroup_->button(0)->setChecked(true);
    connect(brushGroup_, &QButtonGroup::idClicked, this, &ZarvoPalettePanel::publish);
    sl->addWidget(brushMatrix_);
    brushTabView_->addTab(standard, tr("Brushes"));

    auto* images = new QWidget;
    images->setObjectName("images");
    auto* il = new QVBoxLayout(images);
    imageView_ = new ZarvoImageView(images);
    imageView_->setObjectName("imageView");
    imageSlider_ = new QSlider(Qt::Horizontal, images);
    imageSlider_->setObjectName("imageSlider");
    // The slider covers exactly the model's slots, from 0 to slotCount - 1; a page step of 1 moves
    // one slot per page click.
    imageSlider_->setRange(0, ZarvoPalette::slotCount - 1);
    imageSlider_->setPageStep(1);
    // Starts with slot 0's label, matching the slider's starting value.
    imageTextField_ = new QLabel(QString::fromStdString(ZarvoPalette::slotLabel(0)), images);
    imageTextField_->setObjectName("imageTextField");
    imageTextField_->setAlignment(Qt::AlignCenter);
    il->addWidget(imageView_, 1);
    il->addWidget(imageSlider_);
    il->addWidget(imageTextField_);
    brushTabView_->addTab(images, tr("Images"));
    // The stretch factor of 1 gives the brush tabs any spare height.
    layout->addWidget(brushTabView_, 1);

    // Switching tabs publishes because the snapshot records whether the brush tab is shown.
    connect(brushTabView_, &QTabWidget::currentChanged, this, &ZarvoPalettePanel::publish);
    connect(imageSlider_, &QSlider::valueChanged, this, &ZarvoPalettePanel::imageSlotChanged);
    connect(imageView_, &ZarvoImageView::imageDropped, this, &ZarvoPalettePanel::imageDropped);
    // Clearing is handled as a drop of a null image, which empties the slot.
    connect(imageView_, &ZarvoImageView::imageCleared, this, [this] { imageDropped(QImage()); });
    connect(imageView_, &ZarvoImageView::imageRefused, this, &ZarvoPalettePanel::showMessage);
}

// Redraws every brush button from the model's images; it needs the buttons that buildBrushes
// makes.
void ZarvoPalettePanel::refreshBrushIcons() {
    for (int i = 0; i < ZarvoPalette::brushCount; ++i)
        brushGroup_->button(i)->setIcon(brushIcon(zarvoQImageFrom(palette_.brushImage(i))));
}

void ZarvoPalettePanel::refreshImageView() {
    // The slider value is clamped before the model is asked, so the image asked for is always in
    // the model's slot range.
    imageView_->setImage(zarvoQImageFrom(palette_.slotImage(ZarvoPalette::clampSlot(imageSlider_->value()))));
}

// Reads every published control. An unchecked tool group gives -1, which is raised to 0, the Draw
// tool; standardTab is true only when the shown tab is the one named "standard".
ZarvoPaletteSnapshot ZarvoPalettePanel::controlSnapshot() const {
    ZarvoPaletteSnapshot s;
    s.tool = std::max(0, toolGroup_->checkedId());
    s.drawShadow = drawShadowCheckbox_->isChecked();
    s.cross = crossCheckbox_->isChecked();
    s.buffer = bufferCheckbox_->isChecked();
    s.scalePingpong = scalePingpongCheckbox_->isChecked();
    s.colorCircular = colorCircularSlider_->isChecked();
    s.startColor = farbg(startColorWell_->color());
    s.endColor = farbg(endColorWell_->color());
    s.clearColor = farbg(clearColorWell_->color());
    s.colorSpeed = float(colorSpeedSlider_->floatValue());
    s.standardTab = brushTabView_->currentWidget() && brushTabView_->currentWidget()->objectName() == "standard";
    s.brushIndex = brushGroup_->checkedId();
    s.imageSlot = imageSlider_->value();
    return s;
}

// The model may change the tool or refuse the connected tool while taking the snapshot, so its
// answer is read back at once.
void ZarvoPalettePanel::publish() {
    palette_.publishSnapshot(controlSnapshot());
    // On this thread the model has decided already; show it now rather than when the posted
    // effect arrives.
    applyToolEffect(ZarvoToolEffect{palette_.connectedToolEnabled(), palette_.currentTool()});
}

// Changes only what differs. If the model reports tool 0 while Line is checked, Draw is checked
// and the Paint tab shown; a tool outside 0 to 4 leaves the buttons alone but still updates the
// Line button's enabled state.
void ZarvoPalettePanel::applyToolEffect(const ZarvoToolEffect& effect) {
    QToolButton* connected = toolButtons_[zarvoToolConnectedDraw];
    if (connected->isEnabled() != effect.connectedToolEnabled) connected->setEnabled(effect.connectedToolEnabled);
    if (effect.tool >= 0 && effect.tool < 5 && toolGroup_->checkedId() != effect.tool) {
        toolButtons_[effect.tool]->setChecked(true);
        showTool(effect.tool);
    }
}

// Tools numbered up to the connected-draw tool paint and show the Paint tab (index 0); the hand
// tools show the Camera tab (index 1). Cursors are reset so the views show the new tool's cursor.
void ZarvoPalettePanel::showTool(int tool) {
    toolInfoTabView_->setCurrentIndex(tool <= zarvoToolConnectedDraw ? 0 : 1);
    if (frontView_) frontView_->resetAllCursors();
}

// The clicked id is ignored: after publishing, the checked button holds whatever tool the model
// kept.
void ZarvoPalettePanel::toolChanged(int) {
    // The model first: the views' cursors follow the tool it holds, which may refuse the one
    // clicked.
    publish();
    showTool(toolGroup_->checkedId());
}

void ZarvoPalettePanel::textEdited(QLineEdit* field) {
    // The snapshot holds none of these values; republishing keeps "every change publishes" true
    // for whatever it comes to hold, and costs no rebuild.
    publish();
    // An edit in either the rotation or the frame rate field sets both sliders from both fields
    // before the view rereads them: a rotation field of 50 sets the slider to half of
    // rotationPercentBase, a frame rate field of 150 sets 1.5.
    if (field == rotationSpeedTextField_ || field == fpsTextField_) {
        rotationSpeedSlider_->setFloatValue(number(rotationSpeedTextField_) / 100 * rotationPercentBase);
        fpsSlider_->setFloatValue(number(fpsTextField_) / 100);
        if (frontView_) frontView_->updateRotationValues();
    } else if (field == scrollSpeedTextField_) {
        scrollSpeedSlider_->setFloatValue(number(scrollSpeedTextField_) / 100);
        if (frontView_) frontView_->updateScrollValues();
    } else if (field == scaleSpeedTextField_ || field == scaleStartTextField_ || field == scaleEndTextField_) {
        scaleSpeedSlider_->setFloatValue(number(scaleSpeedTextField_) / 100);
        if (frontView_) frontView_->updateScaleValues();
    } else if (field == manuallySetXTextField_ || field == manuallySetYTextField_ ||
               field == manuallySetAngleTextField_ || field == manuallySetZoomTextField_) {
        if (frontView_) frontView_->updateManuallySetValues(field);
    }
}

// Publishes, then mirrors the slider into its field, the reverse of textEdited, and tells the view
// which speed changed.
void ZarvoPalettePanel::sliderMoved(QWidget* slider) {
    publish();
    if (slider == rotationSpeedSlider_ || slider == fpsSlider_) {
        // Either slider rewrites both fields, just as either field resets both sliders in
        // textEdited.
        rotationSpeedTextField_->setText(round2(rotationSpeedSlider_->floatValue() / rotationPercentBase * 100));
        // The view raises a frame factor below 0.01 to 0.01; the field shows what it takes.
        fpsTextField_->setText(round2(std::max(fpsSlider_->floatValue(), 0.01) * 100));
        if (frontView_) frontView_->rotationSpeedChanged();
    } else if (slider == scrollSpeedSlider_) {
        scrollSpeedTextField_->setText(round2(scrollSpeedSlider_->floatValue() * 100));
        if (frontView_) frontView_->scrollSpeedChanged();
    } else if (slider == scaleSpeedSlider_) {
        scaleSpeedTextField_->setText(round2(scaleSpeedSlider_->floatValue() * 100));
        if (frontView_) frontView_->scaleSpeedChanged();
    }
}

// Stop buttons are told apart by the object names addSpeed gave them, so renaming one there breaks
// its branch here. Slider and field are zeroed before the view stops.
void ZarvoPalettePanel::stopClicked(QWidget* button) {
    const QString name = button->objectName();
    if (name == "stopRotationButton") {
        rotationSpeedSlider_->setFloatValue(0);
        rotationSpeedTextField_->setText("0");
        if (frontView_) frontView_->stopRotation();
    } else if (name == "stopScrollButton") {
        scrollSpeedSlider_->setFloatValue(0);
        scrollSpeedTextField_->setText("0");
        if (frontView_) frontView_->stopScroll();
    } else if (name == "stopScaleButton") {
        scaleSpeedSlider_->setFloatValue(0);
        scaleSpeedTextField_->setText("0");
        if (frontView_) frontView_->stopScale();
    }
}

// Writes the view's running values into the motion controls with their signals blocked, so showing
// them does not send them back to the view as edits.
void ZarvoPalettePanel::showSettings(const ZarvoPaletteSettings& v) {
    // Single precision as the view keeps them, so that the fields show what it runs with.
    const float rotationDegrees = float(v.rotationSpeed) * 57.29578f;
    auto setField = [](QLineEdit* field, double value) {
        const QString text = round2(value);
        if (field->text() == text) return;  // leaves the cursor where the user put it
        const QSignalBlocker block(field);
        field->setText(text);
    };
    auto setSlider = [](ZarvoFloatSlider* slider, double value) {
        const QSignalBlocker block(slider);
        slider->setFloatValue(value);
    };
    setField(scaleSpeedTextField_, double(float(v.scaleSpeed) * 100.0f));
    setSlider(scaleSpeedSlider_, double(float(v.scaleSpeed)));
    setField(scaleStartTextField_, double(float(v.scaleStart) * 100.0f));
    setField(scaleEndTextField_, double(float(v.scaleEnd) * 100.0f));
    setField(scrollSpeedTextField_, double(float(v.scrollSpeed) * 100.0f));
    setSlider(scrollSpeedSlider_, double(float(v.scrollSpeed)));
    setSlider(rotationSpeedSlider_, double(rotationDegrees));
    // The field is the slider's degrees as a percent of rotationPercentBase, the same conversion
    // sliderMoved uses.
    setField(rotationSpeedTextField_, double(rotationDegrees) / rotationPercentBase * 100.0);
    setSlider(fpsSlider_, v.fpsFactor);
    setField(fpsTextField_, v.fpsFactor * 100.0);
    // Only a change of state is written; setChecked emits no clicked, so the view's ping-pong
    // handler is not called back.
    if (scalePingpongCheckbox_->isChecked() != v.scalePingpong) {
        const QSignalBlocker block(scalePingpongCheckbox_);
        scalePingpongCheckbox_->setChecked(v.scalePingpong);
        // The snapshot carries the box too; publishing marks no document.
        publish();
    }
}

// Shows the camera the view reports; with the view moving, this can run often, so unchanged texts
// are skipped.
void ZarvoPalettePanel::showCamera(double xPercent, double yPercent, double angle, double zoomPercent) {
    const std::pair<QLineEdit*, double> fields[] = {{manuallySetXTextField_, xPercent},
                                                    {manuallySetYTextField_, yPercent},
                                                    {manuallySetAngleTextField_, angle},
                                                    {manuallySetZoomTextField_, zoomPercent}};
    for (const auto& [field, value] : fields) {
        const QString text = round2(value);
        // A field the user is typing in keeps what is typed.
        if (field->text() == text || field->hasFocus()) continue;
        const QSignalBlocker block(field);
        field->setText(text);
    }
}

// The label and the shown image follow the slider before publishing, since the snapshot carries
// the slot index.
void ZarvoPalettePanel::imageSlotChanged(int value) {
    imageTextField_->setText(QString::fromStdString(ZarvoPalette::slotLabel(value)));
    refreshImageView();
    publish();
}

// The slot is clamped the same way refreshImageView clamps it, so the image shown and the slot
// written agree.
void ZarvoPalettePanel::imageDropped(const QImage& image) {
    const int slot = ZarvoPalette::clampSlot(imageSlider_->value());
    try {
        // A null image empties the slot.
        palette_.imageChanged(slot, image.isNull() ? ZarvoRGBAImage{} : zarvoRGBAImageFrom(image));
    } catch (const VemoError&) {
        // Damaged picture data leaves the slot and view unchanged and emits no replacement; the
        // message counts slots from 1, so slot 0 reads as slot 1.
        showMessage(tr("The image could not be taken into slot %1: its picture data is damaged.").arg(slot + 1));
        return;
    }
    refreshImageView();
    publish();
    // The signal carries the zero-based slot, unlike the message's count.
    emit slotImageReplaced(slot);
}

// Logged as well as shown; the box is non-modal and deleted when closed, so repeated warnings do
// not block the panel or pile up.
void ZarvoPalettePanel::showMessage(const QString& text) {
    qWarning("Zarvo: %s", qPrintable(text));
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Zarvo"), text, QMessageBox::Ok, this);
    box->setObjectName("zarvoMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    emit messageShown(text);
}

// A show after a close returns to the remembered place; the very first show goes to the top right;
// a show after a plain hide keeps wherever the window system put it.
void ZarvoPalettePanel::setVisible(bool visible) {
    if (visible && !isVisible() && closedAt_) {
        // Moved before it is shown, the new window asks the window manager for that place.
        move(*closedAt_);
        closedAt_.reset();
    } else if (visible && !isVisible() && !placed_) {
        placeAtTopRight();
    }
    if (visible) placed_ = true;
    QWidget::setVisible(visible);
}

// With no primary screen the panel keeps its default place and size.
void ZarvoPalettePanel::placeAtTopRight() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The size it is shown at: its whole contents where the screen has room for them, else as
    // tall or as wide as the free area with the contents scrolling that way. The frame, not there
    // yet, is allowed for; once it is known the panel takes what it leaves.
    if (!testAttribute(Qt::WA_Resized)) {
        resize(fittedSize(ZarvoWindowCascade::room(area, ZarvoWindowCascade::usualFrame)));
        fitPending_ = true;
    }
    // The left edge keeps frameAllowance plus the width clear of the free area's right edge: on an
    // area ending at x 1919 and a panel 400 wide, x is 1920 - frameAllowance - 400, never left of
    // the area.
    const int x = area.right() + 1 - frameAllowance - width();
    move(std::max(area.left(), x), area.top());
}

// Grows the contents' hint by the scroll bars it will need, then caps it at the room. With a hint
// of 300 by 900, a room of 800 by 600 and a bar of 15, only height overflows: width becomes 315
// and the result is 315 by 600.
QSize ZarvoPalettePanel::fittedSize(const QSize& room) const {
    QSize size = sizeHint();
    const int bar = contents_->verticalScrollBar()->sizeHint().width();
    const int rows = contents_->horizontalScrollBar()->sizeHint().height();
    // A bar one way takes room the other way: each is counted once the other needs it.
    bool tall = size.height() > room.height(), wide = size.width() > room.width();
    if (tall) size.rwidth() += bar;
    // Added width can overflow the room: a hint of 790 wide becomes 805 with the bar, over 800, so
    // the horizontal bar's height is added too.
    if (!wide && size.width() > room.width()) wide = true;
    if (wide) size.rheight() += rows;
    if (!tall && size.height() > room.height()) size.rwidth() += bar;
    // The room is a ceiling but the minimum size hint is a floor, so a tiny room still gives a
    // panel of at least that minimum.
    return size.boundedTo(room).expandedTo(minimumSizeHint());
}

bool ZarvoPalettePanel::event(QEvent* event) {
    // The first paint comes once the window manager has framed the panel: the room its frame
    // really leaves replaces the usual frame's, and the panel stays at the top right.
    if (event->type() == QEvent::Paint && fitPending_) {
        fitPending_ = false;
        // Queued so it runs after the paint is handled and the frame geometry is settled.
        QMetaObject::invokeMethod(this, [this] {
            QScreen* screen = this->screen();
            if (!screen || !isVisible()) return;
            const QRect area = screen->availableGeometry();
            const QRect outer = frameGeometry(), inner = geometry();
            // The margins are the real frame's thickness on each side, from the gap between the
            // outer and inner rectangles.
            const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                                 outer.right() - inner.right(), outer.bottom() - inner.bottom());
            const QSize size = fittedSize(ZarvoWindowCascade::room(area, frame));
            if (size == this->size()) return;
            // Keeps the right edge where it was, but never past the free area, and moves left by
            // however much wider the panel becomes.
            const int right = std::min(outer.right(), area.right());
            resize(size);
            move(std::max(area.left(), right + 1 - frame.right() - frame.left() - size.width()), outer.top());
        }, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void ZarvoPalettePanel::closeEvent(QCloseEvent* event) {
    // The position is kept for setVisible to restore when the panel is shown again.
    closedAt_ = pos();
    // Closing the palette only hides it (it is not deleted); "Show Palette" brings it back. The
    // close is accepted: a close refused would stop whoever closes every window, Qt's own quit
    // among them.
    event->accept();
    emit closed();
}
