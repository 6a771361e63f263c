/*
 * The constructor measures the font once into two bases of at least 1; X and Y scale dialog units
 * by them with rounding, and Rect and Place apply that to a rectangle.
 */
#include "app/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace pg {

CDialogUnits::CDialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    // The average over the Latin letters, rounded, as dialog fonts measure it.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // 364 pixels of letters: 364/26 = 14, (14+1)/2 = 7.
    m_nBaseX = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    if (m_nBaseX < 1)
        m_nBaseX = 1;
    m_nBaseY = fm.height() > 0 ? fm.height() : 1;
}

int CDialogUnits::X(int dlu) const { return (dlu * m_nBaseX + 2) / 4; }

int CDialogUnits::Y(int dlu) const { return (dlu * m_nBaseY + 4) / 8; }

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
    return QRect(X(x), Y(y), X(cx), Y(cy));
}

void CDialogUnits::Place(QWidget* w, int x, int y, int cx, int cy) const {
    w->setGeometry(Rect(x, y, cx, cy));
}

} // namespace pg
