#pragma once
// The About box: the icon, the name and version, and OK.

#include <QDialog>
#include <QIcon>

namespace pg {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const QIcon& icon, QWidget* parent = nullptr);
};

} // namespace pg
