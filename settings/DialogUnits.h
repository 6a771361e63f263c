#pragma once
// Lays out controls from the dialog-unit positions of our window templates,
// with the dialog font's metrics: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its line
// height. Texts wider than the template allows for (the desktop's font is
// not the one the templates were drawn with) widen the whole arrangement
// evenly, so that nothing is cut and the order and alignment stay.

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace pg {

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int X(int dlu) const;
    int Y(int dlu) const;
    // Notes where w goes; cy 0 keeps the control's own height. Nothing moves
    // until Apply.
    void Place(QWidget* w, int x, int y, int cx, int cy);
    // Places every noted control and returns the template's size (cx, cy in
    // dialog units) in pixels, both widened as the texts need.
    QSize Apply(int cx, int cy);

private:
    struct Placed {
        QPointer<QWidget> widget;
        QRect dlu;
    };
    int m_nBaseX;
    int m_nBaseY;
    double m_dStretch = 1.0;
    std::vector<Placed> m_placed;
};

} // namespace pg
