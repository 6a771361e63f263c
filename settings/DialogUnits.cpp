/*
 * Turns dialog-unit rectangles into pixel geometry for one font: Place only records each control,
 * and Apply derives a single stretch factor from the texts that need more width than their
 * rectangle gives, then sets every control's geometry with it and returns the stretched template
 * size.
 */
#include "settings/DialogUnits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pg {
namespace {

// The width a control needs to show its text whole; 0 for controls whose
// content may scroll or be cut (boxes, bars).
int NeededWidth(QWidget* w) {
    // A label showing a pixmap or no text needs no particular width.
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().isEmpty() || !label->pixmap().isNull() ? 0 : label->sizeHint().width();
    if (qobject_cast<QCheckBox*>(w))
        return w->sizeHint().width();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&'))) + 8;
    return 0;
}

} // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    // The average over the Latin letters, rounded, as dialog fonts measure it.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters' advance divided by 26 is twice the average width; adding 1 and halving
    // rounds it, so 364 pixels gives (14 + 1) / 2 = 7.
    m_nBaseX = std::max(1, (fm.horizontalAdvance(letters) / 26 + 1) / 2);
    m_nBaseY = std::max(1, fm.height());
}

int CDialogUnits::X(int dlu) const {
    // With base 7 and stretch 1, 72 units give 126 pixels; the stretch widens only the horizontal
    // axis.
    return static_cast<int>(std::lround(dlu * m_nBaseX * m_dStretch / 4.0));
}

int CDialogUnits::Y(int dlu) const {
    // Rounds to nearest: 14 units at line height 16 give (224 + 4) / 8 = 28.
    return (dlu * m_nBaseY + 4) / 8;
}

void CDialogUnits::Place(QWidget* w, int x, int y, int cx, int cy) {
    m_placed.push_back({w, QRect(x, y, cx, cy)});
}

QSize CDialogUnits::Apply(int cx, int cy) {
    // Reset first so that X measures each room unstretched; a label needing 150 pixels in 126
    // gives 1.19, and the largest ratio, at most 2, is kept.
    m_dStretch = 1.0;
    for (const Placed& p : m_placed) {
        int needed = p.widget ? NeededWidth(p.widget) : 0;
        int room = X(p.dlu.width());
        if (needed > 0 && room > 0)
            m_dStretch = std::max(m_dStretch, static_cast<double>(needed) / room);
    }
    m_dStretch = std::min(m_dStretch, 2.0);
    for (const Placed& p : m_placed) {
        // A control deleted since it was placed has a null QPointer and is skipped.
        if (!p.widget)
            continue;
        int height = p.dlu.height() > 0 ? Y(p.dlu.height()) : p.widget->sizeHint().height();
        p.widget->setGeometry(X(p.dlu.x()), Y(p.dlu.y()), X(p.dlu.width()), height);
    }
    return QSize(X(cx), Y(cy));
}

} // namespace pg
