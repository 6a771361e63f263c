#pragma once
// "Download range": the count limit and the window of list positions.

#include "settings/PropertySheet.h"

namespace pg {

class CMaximizableCount : public CPropertyPage {
    Q_OBJECT
public:
    CMaximizableCount();

    int m_nMaxCount = 0;
    int m_nRangeFrom = 0;
    int m_nRangeTo = 0;

    bool OnApply() override;

protected:
    void CreateControls(QWidget* wnd, CDialogUnits& du) override;
    bool DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
};

} // namespace pg
