/*
 * Sets the application's organization, name, version, desktop file and icon, then shows the main
 * window modally, handing it the command line's address, overrides and answers to the resume and
 * view questions.
 */
#include "app/MainApp.h"

#include "app/MainDlg.h"
#include "app/Resources.h"
#include "console/ConsoleOptions.h"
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

bool CMainApp::InitInstance(const CConsoleOptions& options) {
    CMainDlg dlg;
    // Absent or empty, the box keeps the address the window read from its history.
    if (options.address && !options.address->empty()) {
        dlg.m_strUrl = QString::fromLocal8Bit(*options.address);
        dlg.UpdateData(false);
    }
    dlg.Crawl().SetOverrides(options.overrides);
    // --update wins over --resume and --fresh; with none, the window asks.
    if (options.update)
        dlg.m_givenResume = EResumeAnswer::Update;
    else if (options.resume)
        dlg.m_givenResume = *options.resume ? EResumeAnswer::Continue : EResumeAnswer::Fresh;
    dlg.m_givenView = options.view;
    dlg.exec();
    return false;
}

} // namespace pg
