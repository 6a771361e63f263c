/*
 * Edits the two log display settings, ShowLink and ShowThread, through check boxes 1010 and 1011
 * tied to m_bShowLink and m_bShowThread. OnInitDialog reads both settings and fills the boxes;
 * OnApply reads the boxes back and writes both.
 */
#include "settings/SetStatus.h"

#include "job/Settings.h"
#include "platform/Profile.h"
#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"

#include <QCheckBox>

namespace pg {

CSetStatus::CSetStatus() : CPropertyPage(QStringLiteral("Status"), {186, 90}) {}

void CSetStatus::CreateControls(QWidget* wnd, CDialogUnits& du) {
    auto check = [&](int id, const char* text, int x, int y, int cx, int cy) {
        auto* c = AddItem(id, new QCheckBox(QString::fromLatin1(text), wnd));
        du.Place(c, x, y, cx, cy);
        // clicked fires only on user action, so filling the boxes in OnInitDialog does not mark
        // the page modified.
        connect(c, &QCheckBox::clicked, this, [this] { SetModified(true); });
    };
    check(1010, "Show all of the found link", 7, 25, 96, 10);
    check(1011, "Show thread infomation", 7, 42, 92, 10);
}

bool CSetStatus::DoDataExchange(CDataExchange& dx) {
    return DDX_Check(dx, static_cast<QCheckBox*>(Item(1010)), m_bShowLink) &&
           DDX_Check(dx, static_cast<QCheckBox*>(Item(1011)), m_bShowThread);
}

bool CSetStatus::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_bShowLink = ReadIntSetting(ESetting::ShowLink);
    m_bShowThread = ReadIntSetting(ESetting::ShowThread);
    UpdateData(false);
    return true;
}

bool CSetStatus::OnApply() {
    UpdateData(true);
    WriteIntSetting(ESetting::ShowLink, m_bShowLink);
    WriteIntSetting(ESetting::ShowThread, m_bShowThread);
    return CPropertyPage::OnApply();
}

} // namespace pg
