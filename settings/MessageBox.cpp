#include "settings/MessageBox.h"

#include "platform/Profile.h"

namespace pg {

QString ApplicationCaption() {
    return QString::fromLocal8Bit(ApplicationName());
}

QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const QString& text,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, ApplicationCaption(), text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    // The leftmost button answers Enter, as on the desktop the program comes
    // from: Yes for the questions, OK for the notices.
    for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::Ok})
        if (buttons.testFlag(b)) {
            box.setDefaultButton(b);
            break;
        }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace pg
