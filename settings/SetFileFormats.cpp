/*
 * Edits the five int settings for the kinds of files a run fetches through check boxes.
 * OnInitDialog reads the settings into the m_b fields and pushes them into the boxes. OnApply
 * pulls the boxes back, refuses when text, image and other files are all off, and otherwise writes
 * all five.
 */
#include "settings/SetFileFormats.h"

#include "job/Settings.h"
#include "platform/Profile.h"
#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"
#include "settings/MessageBox.h"

#include <QCheckBox>
#include <QLabel>

namespace pg {

CSetFileFormats::CSetFileFormats() : CPropertyPage(QStringLiteral("File formats"), {186, 90}) {}

void CSetFileFormats::CreateControls(QWidget* wnd, CDialogUnits& du) {
    // Each box created here calls SetModified(true) when the user clicks it; its id is the number
    // DoDataExchange uses to find it.
    auto check = [&](int id, const char* text, int x, int y, int cx, int cy) {
        auto* c = AddItem(id, new QCheckBox(QString::fromLatin1(text), wnd));
        du.Place(c, x, y, cx, cy);
        connect(c, &QCheckBox::clicked, this, [this] { SetModified(true); });
    };
    check(1010, "text file", 7, 20, 39, 10);
    check(1011, "&image file", 7, 34, 46, 10);
    auto* label =
        new QLabel(QStringLiteral("Please specify the file formats you want to download:"), wnd);
    du.Place(label, 7, 7, 173, 8);
    check(1012, "&others(lick zip, rar, movie and so on ...)", 7, 47, 143, 10);
    // Placed beside the image box at x 77, nearly on its line (y 35 against 34).
    check(1028, "include from other sites", 77, 35, 91, 10);
    check(1029, "&page parts (styles, scripts, pictures and fonts of saved pages)", 7, 61, 173, 10);
}

bool CSetFileFormats::DoDataExchange(CDataExchange& dx) {
    // The exchanges are chained with &&, so the first failing one skips the rest and the whole
    // exchange reports failure.
    return DDX_Check(dx, static_cast<QCheckBox*>(Item(1011)), m_bImage) &&
           DDX_Check(dx, static_cast<QCheckBox*>(Item(1012)), m_bOthers) &&
           DDX_Check(dx, static_cast<QCheckBox*>(Item(1010)), m_bText) &&
           DDX_Check(dx, static_cast<QCheckBox*>(Item(1028)), m_bDiffRoot) &&
           DDX_Check(dx, static_cast<QCheckBox*>(Item(1029)), m_bRequisites);
}

bool CSetFileFormats::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_bText = ReadIntSetting(ESetting::Text);
    m_bImage = ReadIntSetting(ESetting::Image);
    m_bOthers = ReadIntSetting(ESetting::Others);
    m_bDiffRoot = ReadIntSetting(ESetting::DiffRoot);
    m_bRequisites = ReadIntSetting(ESetting::Requisites);
    UpdateData(false);
    return true;
}

bool CSetFileFormats::OnApply() {
    UpdateData(true);
    // Images of other sites alone fetch nothing: one of the three kinds
    // must be chosen.
    if (!m_bText && !m_bImage && !m_bOthers) {
        ShowMessageBox(Window(), QStringLiteral("Must select one of the file format."),
                       QMessageBox::NoIcon);
        // Returning here leaves all five settings unwritten.
        return false;
    }
    WriteIntSetting(ESetting::Text, m_bText);
    WriteIntSetting(ESetting::Image, m_bImage);
    WriteIntSetting(ESetting::Others, m_bOthers);
    WriteIntSetting(ESetting::DiffRoot, m_bDiffRoot);
    WriteIntSetting(ESetting::Requisites, m_bRequisites);
    return CPropertyPage::OnApply();
}

} // namespace pg
