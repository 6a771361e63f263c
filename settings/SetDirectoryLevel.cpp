/*
 * Shows the directory level as an editable combo box with two fixed choices, whose index is the
 * stored Level setting. DoDataExchange only attaches m_comboLevel to control 1007. OnInitDialog
 * adds the items and selects the stored level. OnApply writes SelectedLevel, which is -1 when the
 * field does not show one of the items.
 */
#include "settings/SetDirectoryLevel.h"

#include "job/Settings.h"
#include "platform/Profile.h"
#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace pg {

CSetDirectoryLevel::CSetDirectoryLevel()
    : CPropertyPage(QStringLiteral("Directory level"), {186, 90}) {}

void CSetDirectoryLevel::CreateControls(QWidget* wnd, CDialogUnits& du) {
    auto* combo = AddItem(1007, new QComboBox(wnd));
    combo->setEditable(true);
    // Typing must not add items: the list holds the two choices only.
    combo->setInsertPolicy(QComboBox::NoInsert);
    du.Place(combo, 7, 38, 109, 0); // its own height: the list drops below
    auto* label = new QLabel(QStringLiteral("Directory level compare to the first page:"), wnd);
    du.Place(label, 7, 24, 133, 8);
}

bool CSetDirectoryLevel::DoDataExchange(CDataExchange&) {
    m_comboLevel = static_cast<QComboBox*>(Item(1007));
    return true;
}

bool CSetDirectoryLevel::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Kept in sorted order, so "Entire site" is 0 and "Same directory" 1.
    m_comboLevel->addItem(QStringLiteral("Entire site"));
    m_comboLevel->addItem(QStringLiteral("Same directory"));
    int level = ReadIntSetting(ESetting::Level);
    // A stored level out of range, such as 5 or -1, leaves no item selected.
    m_comboLevel->setCurrentIndex(level >= 0 && level < m_comboLevel->count() ? level : -1);
    return true;
}

int CSetDirectoryLevel::SelectedLevel() const {
    if (!m_comboLevel || !Window())
        return -1;
    int index = m_comboLevel->currentIndex();
    // Text typed over the selection, such as "Entire" while index 0 is current, does not match the
    // item's text and counts as no choice.
    if (index < 0 || m_comboLevel->currentText() != m_comboLevel->itemText(index))
        return -1;
    return index;
}

bool CSetDirectoryLevel::OnApply() {
    WriteIntSetting(ESetting::Level, SelectedLevel());
    return CPropertyPage::OnApply();
}

} // namespace pg
