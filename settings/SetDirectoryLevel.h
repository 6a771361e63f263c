#pragma once
// "Directory level": whether links are followed over the entire site or
// only within the first page's directory.

#include "settings/PropertySheet.h"

class QComboBox;

namespace pg {

class CSetDirectoryLevel : public CPropertyPage {
    Q_OBJECT
public:
    CSetDirectoryLevel();

    // Attached to box 1007 while the page has a window.
    QComboBox* m_comboLevel = nullptr;

    // The index of the item the box shows, -1 when its field holds anything
    // else (typed text, or nothing).
    int SelectedLevel() const;
    bool OnApply() override;

protected:
    void CreateControls(QWidget* wnd, CDialogUnits& du) override;
    bool DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
};

} // namespace pg
