/*
 * Builds the Advanced page from the settings table: PageRows picks the rows marked for this page,
 * the constructor sizes the page from their count, and CreateControls lays one control per row
 * with ids counting up from kFirstId. OnInitDialog reads every row's value into m_values, then
 * UpdateData(false) moves them into the controls through DoDataExchange, which finds each control
 * by id and picks how to exchange it by its widget type. OnApply runs the reverse exchange and
 * writes each value back. m_values must be as long as m_rows, or the exchange does nothing.
 */
#include "settings/SetAdvanced.h"

#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>

namespace pg {
namespace {

// Dialog units of one row and of the page's margins.
constexpr int kMargin = 7;
constexpr int kRowHeight = 18;
constexpr int kLabelWidth = 118;
constexpr int kFieldX = kMargin + kLabelWidth + 4;
constexpr int kFieldWidth = 130;
constexpr int kBrowseWidth = 44;
// The field column starts at 7 + 118 + 4 = 129 and ends at 259, so with the right margin the page
// is 266 units wide.
constexpr int kPageWidth = kFieldX + kFieldWidth + kMargin;
// Row i's control gets id kFirstId + i, and DoDataExchange finds it again by that id alone.
constexpr int kFirstId = 2000;

// The constructor calls this twice, once for the height and once for m_rows, and gets the same
// rows in table order both times.
std::vector<const CSetting*> PageRows() {
    std::vector<const CSetting*> rows;
    for (const CSetting& row : SettingsTable())
        if (row.page == ESettingPage::kAdvanced)
            rows.push_back(&row);
    return rows;
}

// Keeps a double bound inside int range before the cast, so a bound like 1e12 becomes INT_MAX
// rather than an out-of-range conversion.
int ClampedInt(double d) {
    return static_cast<int>(std::clamp(d, double(INT_MIN), double(INT_MAX)));
}

// A null label or key gives an empty string.
QString Text(const char* s) {
    return QString::fromUtf8(s ? s : "");
}

} // namespace

// Height is two margins plus one 18-unit row per setting; three rows give 14 + 54 = 68 units.
CSetAdvanced::CSetAdvanced()
    : CPropertyPage(QStringLiteral("Advanced"),
                    {kPageWidth, kMargin * 2 + kRowHeight * int(PageRows().size())}),
      m_rows(PageRows()) {}

void CSetAdvanced::CreateControls(QWidget* wnd, CDialogUnits& du) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const CSetting& row = *m_rows[i];
        const int id = kFirstId + int(i);
        const int y = kMargin + kRowHeight * int(i);
        QWidget* field = nullptr;
        // A check box carries its own text across the whole row, so it needs no label, buddy or
        // field placement, and the rest of the loop is skipped.
        if (row.kind == ESettingKind::Bool) {
            auto* check = AddItem(id, new QCheckBox(Text(row.label), wnd));
            du.Place(check, kMargin, y + 2, kPageWidth - 2 * kMargin, 10);
            connect(check, &QCheckBox::clicked, this, [this] { SetModified(true); });
            check->setObjectName(Text(row.key));
            continue;
        }
        auto* label = new QLabel(Text(row.label), wnd);
        du.Place(label, kMargin, y + 3, kLabelWidth, 8);
        int width = kFieldWidth;
        if (row.kind == ESettingKind::Int) {
            auto* spin = AddItem(id, new QSpinBox(wnd));
            spin->setRange(ClampedInt(row.min), ClampedInt(row.max));
            connect(spin, &QSpinBox::valueChanged, this, [this] { SetModified(true); });
            field = spin;
            // Number boxes take 60 of the 130 units of the field column.
            width = 60;
        } else if (row.kind == ESettingKind::Decimal) {
            auto* spin = AddItem(id, new QDoubleSpinBox(wnd));
            spin->setDecimals(3);
            spin->setRange(row.min, row.max);
            connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { SetModified(true); });
            field = spin;
            width = 60;
        } else {
            auto* edit = AddItem(id, new QLineEdit(wnd));
            connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(true); });
            field = edit;
            if (row.kind == ESettingKind::File || row.kind == ESettingKind::Folder) {
                // A path box shrinks to 130 - 44 - 3 = 83 units, leaving a 3-unit gap before the
                // Browse button.
                width = kFieldWidth - kBrowseWidth - 3;
                auto* browse = new QPushButton(QStringLiteral("Browse..."), wnd);
                du.Place(browse, kFieldX + width + 3, y, kBrowseWidth, 14);
                const bool folder = row.kind == ESettingKind::Folder;
                connect(browse, &QPushButton::clicked, this, [this, edit, folder, label] {
                    // The row's label becomes the dialog caption and the box's text the start
                    // path; a cancelled dialog returns an empty string and changes nothing.
                    const QString caption = label->text();
                    const QString chosen =
                        folder ? QFileDialog::getExistingDirectory(Window(), caption, edit->text())
                               : QFileDialog::getOpenFileName(Window(), caption, edit->text());
                    if (chosen.isEmpty())
                        return;
                    edit->setText(chosen);
                    SetModified(true);
                });
            }
        }
        field->setObjectName(Text(row.key));
        // setBuddy makes the label's mnemonic move focus to its field.
        label->setBuddy(field);
        du.Place(field, kFieldX, y, width, 14);
    }
}

bool CSetAdvanced::DoDataExchange(CDataExchange& dx) {
    // Before OnInitDialog fills m_values, indexing it would run past its end, so the exchange
    // reports success and touches nothing.
    if (m_values.size() != m_rows.size())
        return true;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        QWidget* field = Item(kFirstId + int(i));
        SettingValue& value = m_values[i];
        if (auto* check = qobject_cast<QCheckBox*>(field)) {
            // A check box's value is held as an int; a value of any other type starts as 0,
            // unchecked, and is stored back as an int.
            int n = std::holds_alternative<int>(value) ? std::get<int>(value) : 0;
            DDX_Check(dx, check, n);
            value = n;
        } else if (auto* spin = qobject_cast<QSpinBox*>(field)) {
            QSignalBlocker quiet(spin); // filling the box is no change
            // Saving reads the box; loading sets it only when the stored value already has the
            // matching type, and otherwise the box keeps what it shows.
            if (dx.SaveAndValidate())
                value = spin->value();
            else if (const int* n = std::get_if<int>(&value))
                spin->setValue(*n);
        } else if (auto* decimal = qobject_cast<QDoubleSpinBox*>(field)) {
            QSignalBlocker quiet(decimal);
            if (dx.SaveAndValidate())
                value = decimal->value();
            else if (const double* d = std::get_if<double>(&value))
                decimal->setValue(*d);
        } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            // A text field shows any stored type through SettingText, and saving always stores a
            // string.
            QString text = QString::fromStdString(SettingText(value));
            DDX_Text(dx, edit, text);
            if (dx.SaveAndValidate())
                value = text.toStdString();
        }
    }
    return true;
}

bool CSetAdvanced::OnInitDialog() {
    // Cleared first, so opening the page again does not append a second set of values after the
    // first.
    m_values.clear();
    for (const CSetting* row : m_rows)
        m_values.push_back(ReadSetting(*row));
    UpdateData(false);
    return true;
}

bool CSetAdvanced::OnApply() {
    // A failed exchange stops Apply before any setting is written.
    if (!UpdateData(true))
        return false;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        WriteSetting(*m_rows[i], m_values[i]);
    return CPropertyPage::OnApply();
}

} // namespace pg
