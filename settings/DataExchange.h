#pragma once
// Moves values between a window's members and its controls, in either
// direction, with the validation the integer boxes need.

#include <QString>

#include <optional>
#include <string_view>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace pg {

// The number at the start of text: leading white space, an optional sign
// and decimal digits, whatever follows ignored; only the first 63 characters
// are read. Values beyond the int range are clamped to it. Empty when the
// text does not begin with a number.
std::optional<int> ParseLeadingInt(std::string_view text);

class CDataExchange {
public:
    // owner: the window whose boxes are exchanged; owns the refusal boxes.
    CDataExchange(QWidget* owner, bool saveAndValidate)
        : m_pOwner(owner), m_bSaveAndValidate(saveAndValidate) {}
    bool SaveAndValidate() const { return m_bSaveAndValidate; }
    QWidget* Owner() const { return m_pOwner; }

private:
    QWidget* m_pOwner;
    bool m_bSaveAndValidate;
};

// Each returns false when the box's text was refused: the user has been told
// "Please enter an integer.", the focus is back in the box and value is left
// as it was.
bool DDX_Text(CDataExchange& dx, QLineEdit* box, int& value);
bool DDX_Text(CDataExchange& dx, QLineEdit* box, QString& value);
// value is the check state: 0 unchecked, 1 checked. Into the box, 2 shows as
// checked and anything else outside 0 to 2 is first set to 0.
bool DDX_Check(CDataExchange& dx, QCheckBox* box, int& value);

} // namespace pg
