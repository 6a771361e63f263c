#include "app/AboutDlg.h"

#include "app/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

namespace pg {

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Pagegatherer"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    CDialogUnits du(font());
    setFixedSize(du.X(235), du.Y(55));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("icon"));
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setGeometry(du.X(11), du.Y(17), 32, 32);
    auto* text = new QLabel(QStringLiteral("Pagegatherer Version 1.0"), this);
    text->setTextFormat(Qt::PlainText);
    du.Place(text, 40, 10, 119, 8);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    du.Place(ok, 178, 7, 50, 16);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace pg
