#pragma once
// "File size": the largest file a run fetches, in kilobytes.

#include "settings/PropertySheet.h"

namespace pg {

class CSetFileSize : public CPropertyPage {
    Q_OBJECT
public:
    CSetFileSize();

    int m_nFileSize = 0;

    bool OnApply() override;

protected:
    void CreateControls(QWidget* wnd, CDialogUnits& du) override;
    bool DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
};

} // namespace pg
