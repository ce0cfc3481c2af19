// ZarvoColorWell: a swatch that shows a colour (over a checkerboard where it is translucent)
// and, when clicked, edits it in the one colour dialog that all wells share. The dialog is Qt's
// own (not the desktop's) so that it always offers the opacity.
#pragma once

#include <QColor>
#include <QPointer>
#include <QToolButton>

class QColorDialog;

class ZarvoColorWell : public QToolButton {
    Q_OBJECT
public:
    explicit ZarvoColorWell(const QColor& colour, QWidget* parent = nullptr);
    ~ZarvoColorWell() override;

    QColor color() const { return colour_; }
    // Shows the colour; no signal.
    void setColor(const QColor& colour);

    // The dialog every well edits in, made on first use with the alpha channel shown; it lives
    // until the application ends.
    static QColorDialog* sharedDialog();
    // The well the shared dialog edits now, or none.
    static ZarvoColorWell* activeWell();

signals:
    // The user chose a new colour for this well in the dialog.
    void colorChanged(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();
    void takeDialogColour(const QColor& colour);

    QColor colour_;
};
