#pragma once
// Converts the dialog-unit positions of our window templates to pixels with
// the dialog font's metrics: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its line height.

#include <QFont>
#include <QRect>

class QWidget;

namespace pg {

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int X(int dlu) const;
    int Y(int dlu) const;
    QRect Rect(int x, int y, int cx, int cy) const;
    // Gives w the template's position and size.
    void Place(QWidget* w, int x, int y, int cx, int cy) const;

private:
    int m_nBaseX;
    int m_nBaseY;
};

} // namespace pg
