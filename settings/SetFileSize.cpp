/*
 * Edits the FileSize setting, a kilobyte limit where zero means none, through one text box (id
 * 1006) exchanged as an int with m_nFileSize. OnInitDialog loads the setting and fills the box;
 * OnApply reads the box back and writes it.
 */
#include "settings/SetFileSize.h"

#include "job/Settings.h"
#include "platform/Profile.h"
#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"

#include <QLabel>
#include <QLineEdit>

namespace pg {

CSetFileSize::CSetFileSize() : CPropertyPage(QStringLiteral("File size"), {186, 90}) {}

void CSetFileSize::CreateControls(QWidget* wnd, CDialogUnits& du) {
    auto* edit = AddItem(1006, new QLineEdit(wnd));
    du.Place(edit, 7, 20, 40, 14);
    // Only user edits emit textEdited, so the fill done by OnInitDialog does not mark the page
    // modified.
    connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(true); });
    auto* label = new QLabel(QStringLiteral("Do not download files whose size exceed:"), wnd);
    du.Place(label, 7, 7, 134, 8);
    auto* unit = new QLabel(QStringLiteral("KB(zero means no limit)"), wnd);
    du.Place(unit, 53, 22, 75, 8);
}

bool CSetFileSize::DoDataExchange(CDataExchange& dx) {
    return DDX_Text(dx, static_cast<QLineEdit*>(Item(1006)), m_nFileSize);
}

bool CSetFileSize::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_nFileSize = ReadIntSetting(ESetting::FileSize);
    UpdateData(false);
    return true;
}

bool CSetFileSize::OnApply() {
    UpdateData(true);
    WriteIntSetting(ESetting::FileSize, m_nFileSize);
    return CPropertyPage::OnApply();
}

} // namespace pg
