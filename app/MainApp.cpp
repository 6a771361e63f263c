#include "app/MainApp.h"

#include "app/MainDlg.h"
#include "app/Resources.h"
#include "platform/Profile.h"

#include <QApplication>

namespace pg {

CMainApp::CMainApp(int& argc, char** argv) : m_pApp(std::make_unique<QApplication>(argc, argv)) {
    QCoreApplication::setOrganizationName(QStringLiteral("Varnok software"));
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(ApplicationName()));
    QCoreApplication::setApplicationVersion(QStringLiteral(PG_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("pagegatherer"));
    QApplication::setWindowIcon(LoadAppIcon());
}

CMainApp::~CMainApp() = default;

bool CMainApp::InitInstance(const QString& address) {
    CMainDlg dlg;
    if (!address.isEmpty()) {
        dlg.m_strUrl = address;
        dlg.UpdateData(false);
    }
    dlg.exec();
    return false;
}

} // namespace pg
