/*
 * Converts between the settings pages' members and their Qt controls, in the direction the
 * exchange's SaveAndValidate flag gives: integer boxes are parsed by ParseLeadingInt and refused
 * with a warning when they start with no number, text boxes are copied as they stand, and check
 * boxes map to 0 or 1.
 */
#include "settings/DataExchange.h"

#include "settings/MessageBox.h"

#include <QCheckBox>
#include <QLineEdit>

#include <climits>

namespace pg {

std::optional<int> ParseLeadingInt(std::string_view text) {
    text = text.substr(0, 63);
    std::size_t i = 0;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        // The running value stops at INT_MAX + 1 so it cannot overflow and so "-2147483648"
        // negates to exactly INT_MIN; "99999999999" stops at 2147483648 and is clamped to INT_MAX
        // below.
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1; // the clamp below takes it from here
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

bool DDX_Text(CDataExchange& dx, QLineEdit* box, int& value) {
    if (!dx.SaveAndValidate()) {
        box->setText(QString::number(value));
        return true;
    }
    // The text passes through the local 8-bit encoding first; only its leading number counts, so
    // "12abc" stores 12.
    std::optional<int> n = ParseLeadingInt(box->text().toLocal8Bit().toStdString());
    if (!n) {
        ShowMessageBox(dx.Owner(), QStringLiteral("Please enter an integer."),
                       QMessageBox::Warning);
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        return false;
    }
    value = *n;
    return true;
}

bool DDX_Text(CDataExchange& dx, QLineEdit* box, QString& value) {
    if (dx.SaveAndValidate())
        value = box->text();
    else
        box->setText(value);
    return true;
}

bool DDX_Check(CDataExchange& dx, QCheckBox* box, int& value) {
    if (dx.SaveAndValidate()) {
        value = box->isChecked() ? 1 : 0;
        return true;
    }
    // Saving only ever yields 0 or 1, while loading keeps 2 as checked.
    if (value < 0 || value > 2)
        value = 0;
    box->setChecked(value != 0);
    return true;
}

} // namespace pg
