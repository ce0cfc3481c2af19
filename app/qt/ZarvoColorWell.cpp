#include "qt/ZarvoColorWell.h"

#include <QApplication>
#include <QColorDialog>
#include <QPainter>

namespace {

QPointer<QColorDialog> dialog;
QPointer<ZarvoColorWell> active;

}  // namespace

ZarvoColorWell::ZarvoColorWell(const QColor& colour, QWidget* parent) : QToolButton(parent), colour_(colour) {
    setMinimumSize(44, 22);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QToolButton::clicked, this, &ZarvoColorWell::openDialog);
}

ZarvoColorWell::~ZarvoColorWell() {
    if (active == this && dialog) dialog->hide();
}

void ZarvoColorWell::setColor(const QColor& colour) {
    colour_ = colour;
    update();
}

QColorDialog* ZarvoColorWell::sharedDialog() {
    if (!dialog) {
        // No parent: the dialog is a window of its own and must outlive any one panel; the
        // application deletes it when it quits.
        dialog = new QColorDialog();
        dialog->setObjectName("sharedColorDialog");
        dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog |
                           QColorDialog::NoButtons);
        dialog->setWindowTitle(QObject::tr("Colours"));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog.data(), &QObject::deleteLater);
        QObject::connect(dialog.data(), &QColorDialog::currentColorChanged, [](const QColor& c) {
            if (active) active->takeDialogColour(c);
        });
    }
    return dialog;
}

ZarvoColorWell* ZarvoColorWell::activeWell() { return active; }

void ZarvoColorWell::openDialog() {
    QColorDialog* d = sharedDialog();
    // The well becomes the one edited before the dialog shows its colour, so that showing it
    // does not hand the old well's colour to the new one.
    active = nullptr;
    d->setCurrentColor(colour_);
    active = this;
    d->show();
    d->raise();
}

void ZarvoColorWell::takeDialogColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
    emit colorChanged(colour_);
}

void ZarvoColorWell::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    QPainter p(this);
    const QRect swatch = rect().adjusted(4, 4, -4, -4);
    const int cell = 5;
    for (int y = swatch.top(); y <= swatch.bottom(); y += cell)
        for (int x = swatch.left(); x <= swatch.right(); x += cell) {
            const bool dark = ((x - swatch.left()) / cell + (y - swatch.top()) / cell) % 2;
            p.fillRect(QRect(x, y, cell, cell).intersected(swatch), dark ? QColor(153, 153, 153) : Qt::white);
        }
    p.fillRect(swatch, colour_);
    p.setPen(active == this ? palette().highlight().color() : QColor(60, 60, 60));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
}
