#pragma once
// "Advanced": every row of the settings table marked for this page, each
// with the field its kind calls for (a check box, a number box with the
// row's range, a text box, a path box with "Browse..."), so that a new row
// is all a new setting needs to appear here.

#include "job/Settings.h"
#include "settings/PropertySheet.h"

#include <vector>

namespace pg {

class CSetAdvanced : public CPropertyPage {
    Q_OBJECT
public:
    CSetAdvanced();

    // The page's rows, in table order, and their values while it is open.
    std::vector<const CSetting*> m_rows;
    std::vector<SettingValue> m_values;

    bool OnApply() override;

protected:
    void CreateControls(QWidget* wnd, CDialogUnits& du) override;
    bool DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
};

} // namespace pg
