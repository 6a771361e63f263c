#pragma once
// What the window tests share: a process of their own with its settings in a
// temporary folder, and an answerer for message boxes, so that no test waits
// for a human.

#include "platform/Profile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace pg::test {

// Settings, trash and home in a fresh temporary folder; no proxy; the
// offscreen platform unless one was chosen. Returns the folder.
inline std::string PrepareAppTestProcess() {
    std::string dir = (std::filesystem::temp_directory_path() / "pg-apptest-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        std::abort();
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return dir;
}

// Forgets every stored setting.
inline void ClearProfile() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral("Varnok software"),
                       QString::fromStdString(ApplicationName()));
    settings.clear();
    settings.sync();
}

// A message box as it was shown.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QWidget* owner;
    QMessageBox::StandardButtons buttons;
};

// Watches for message boxes while it lives and answers each one: with the
// policy's button, or by default OK, else No.
class BoxAnswerer : public QObject {
public:
    using Policy = std::function<QMessageBox::StandardButton(const SeenBox&)>;

    explicit BoxAnswerer(Policy policy = {}) : m_policy(std::move(policy)) {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::Poll);
        m_timer.start(10);
    }
    void SetPolicy(Policy policy) { m_policy = std::move(policy); }
    // Boxes for which dismiss returns true are left to it (it may press Esc
    // on them or close them) instead of being answered by a button.
    void SetDismiss(std::function<bool(QMessageBox*, const SeenBox&)> dismiss) {
        m_dismiss = std::move(dismiss);
    }
    const std::vector<SeenBox>& Seen() const { return m_seen; }
    // The texts of the boxes seen so far, in order.
    QStringList Texts() const {
        QStringList out;
        for (const SeenBox& b : m_seen)
            out << b.text;
        return out;
    }

private:
    void Poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            SeenBox seen{box->windowTitle(), box->text(), box->icon(), box->parentWidget(),
                         box->standardButtons()};
            m_seen.push_back(seen);
            if (m_dismiss && m_dismiss(box, seen))
                continue;
            QMessageBox::StandardButton answer = m_policy ? m_policy(seen) : QMessageBox::NoButton;
            if (answer == QMessageBox::NoButton)
                answer = seen.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::No;
            if (QAbstractButton* button = box->button(answer))
                button->click(); // closes it: it is not seen twice
            else
                box->reject();
        }
    }

    Policy m_policy;
    std::function<bool(QMessageBox*, const SeenBox&)> m_dismiss;
    QTimer m_timer;
    std::vector<SeenBox> m_seen;
};

} // namespace pg::test

// main() for a window test program: Class is the QTest object.
#define PG_APP_TEST_MAIN(Class)                                                                    \
    int main(int argc, char** argv) {                                                              \
        std::string dir = pg::test::PrepareAppTestProcess();                                       \
        int rc;                                                                                    \
        {                                                                                          \
            QApplication app(argc, argv);                                                          \
            Class tc;                                                                              \
            rc = QTest::qExec(&tc, argc, argv);                                                    \
        }                                                                                          \
        std::error_code ec;                                                                        \
        std::filesystem::remove_all(dir, ec);                                                      \
        return rc;                                                                                 \
    }
