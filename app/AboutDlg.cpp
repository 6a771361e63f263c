/*
 * Builds the About box: the icon, name and version, and a default OK that accepts, each at
 * template positions in dialog units turned to pixels, in a fixed-size window.
 */
#include "app/AboutDlg.h"

#include "settings/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

namespace pg {

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Pagegatherer"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Units come from the dialog's own font, so everything scales with it.
    CDialogUnits du(font());

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("icon"));
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setAlignment(Qt::AlignCenter);
    du.Place(picture, 11, 17, 20, 20);
    auto* text = new QLabel(QStringLiteral("Pagegatherer Version 1.0"), this);
    text->setTextFormat(Qt::PlainText);
    du.Place(text, 40, 10, 119, 8);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    du.Place(ok, 178, 7, 50, 16);
    setFixedSize(du.Apply(235, 55));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace pg
