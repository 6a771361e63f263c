#pragma once
// "File formats": which kinds of files a run fetches.

#include "settings/PropertySheet.h"

namespace pg {

class CSetFileFormats : public CPropertyPage {
    Q_OBJECT
public:
    CSetFileFormats();

    int m_bImage = 0;
    int m_bOthers = 0;
    int m_bText = 0;
    int m_bDiffRoot = 0;
    int m_bRequisites = 1;

    bool OnApply() override;

protected:
    void CreateControls(QWidget* wnd, CDialogUnits& du) override;
    bool DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
};

} // namespace pg
