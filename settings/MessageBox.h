#pragma once
// Message boxes as the program shows them: modal, owned by the window that
// raises them, captioned with the application's name, plain text.

#include <QMessageBox>
#include <QString>

class QWidget;

namespace pg {

QString ApplicationCaption();

// Shows the box and returns the button that closed it. The first of buttons
// is the default one.
QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const QString& text,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

} // namespace pg
