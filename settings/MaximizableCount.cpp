/*
 * Builds the "Download range" page: three labelled integer boxes inside a frame, registered under
 * their template ids, and moves the count limit and range bounds between those boxes, the page's
 * members and the stored settings.
 */
#include "settings/MaximizableCount.h"

#include "job/Settings.h"
#include "platform/Profile.h"
#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace pg {

CMaximizableCount::CMaximizableCount()
    : CPropertyPage(QStringLiteral("Download range"), {203, 86}) {}

void CMaximizableCount::CreateControls(QWidget* wnd, CDialogUnits& du) {
    auto label = [&](const char* text, int x, int y, int cx, int cy) {
        auto* l = new QLabel(QString::fromLatin1(text), wnd);
        du.Place(l, x, y, cx, cy);
        return l;
    };
    auto edit = [&](int id, int x, int y, int cx, int cy) {
        auto* e = AddItem(id, new QLineEdit(wnd));
        du.Place(e, x, y, cx, cy);
        // textEdited fires only for the user's typing, not for setText, so filling the boxes from
        // the members does not mark the page modified.
        connect(e, &QLineEdit::textEdited, this, [this] { SetModified(true); });
        return e;
    };
    label("Maximal file count:", 9, 18, 72, 8);
    edit(1006, 83, 16, 102, 14);
    label("Download range from:", 10, 38, 72, 8);
    edit(1008, 83, 35, 101, 14);
    label("Range To:", 46, 58, 34, 8);
    edit(1009, 83, 56, 102, 14);
    auto* group = new QGroupBox(QStringLiteral("Zero means no limit"), wnd);
    du.Place(group, 7, 7, 189, 69);
    // The group box is created last and so lies above its siblings until lowered.
    group->lower(); // a frame behind the boxes, not over them
}

bool CMaximizableCount::DoDataExchange(CDataExchange& dx) {
    // The && stops at the first refused box, so the members after it keep their values.
    return DDX_Text(dx, static_cast<QLineEdit*>(Item(1006)), m_nMaxCount) &&
           DDX_Text(dx, static_cast<QLineEdit*>(Item(1008)), m_nRangeFrom) &&
           DDX_Text(dx, static_cast<QLineEdit*>(Item(1009)), m_nRangeTo);
}

bool CMaximizableCount::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // The base call has already filled the boxes from the members as they were; these reads
    // replace them and are pushed into the boxes again.
    m_nMaxCount = ReadIntSetting(ESetting::MaxCount);
    m_nRangeFrom = ReadIntSetting(ESetting::RangeFrom);
    m_nRangeTo = ReadIntSetting(ESetting::RangeTo);
    UpdateData(false);
    return true;
}

bool CMaximizableCount::OnApply() {
    // The three members are read from the boxes before being written to the stored settings.
    UpdateData(true);
    WriteIntSetting(ESetting::MaxCount, m_nMaxCount);
    WriteIntSetting(ESetting::RangeFrom, m_nRangeFrom);
    WriteIntSetting(ESetting::RangeTo, m_nRangeTo);
    return CPropertyPage::OnApply();
}

} // namespace pg
