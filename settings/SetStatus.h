/*
 * Declares the Status page, whose two int flags carry the check boxes' states between
 * OnInitDialog, DoDataExchange and OnApply.
 */
#pragma once
// "Status": what the log shows.

#include "settings/PropertySheet.h"

namespace pg {

class CSetStatus : public CPropertyPage {
    Q_OBJECT
public:
    CSetStatus();

    int m_bShowLink = 0;
    int m_bShowThread = 0;

    bool OnApply() override;

protected:
    void CreateControls(QWidget* wnd, CDialogUnits& du) override;
    bool DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
};

} // namespace pg
