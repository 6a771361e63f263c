// The settings sheet and its six pages: what they show, what they store,
// and when they refuse.

#include "AppTest.h"

#include "app/MainDlg.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "settings/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <climits>
#include <memory>

using namespace pg;
using pg::test::BoxAnswerer;

namespace {

// Checks the key in the "Settings/" group of the same native settings store that ClearProfile
// empties, so a test can tell a key that was never written from one written as 0.
bool Stored(const char* key) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral("Varnok software"),
                       QString::fromStdString(ApplicationName()));
    return settings.contains(QStringLiteral("Settings/") + QLatin1String(key));
}

// INT_MIN is the fallback passed to GetProfileInt, and no test stores it, so an absent key fails
// the comparison instead of reading as 0.
int StoredInt(const char* key) {
    return GetProfileInt(keys::kSection, key, INT_MIN);
}

} // namespace

// Item finds a control by page index and id; Edit, Check and Combo cast it with qobject_cast, so
// they give null when the control is of another type or cannot be found, which directoryLevel
// relies on once the sheet is closed.
class SettingsSheetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CMainDlg> dlg;
    // The sheet belongs to dlg, so it is reachable only between init and cleanup.
    CPropertySheet& Sheet() { return dlg->Sheet(); }
    QWidget* Item(int page, int id) { return Sheet().GetPage(page)->Item(id); }
    QLineEdit* Edit(int page, int id) { return qobject_cast<QLineEdit*>(Item(page, id)); }
    QCheckBox* Check(int page, int id) { return qobject_cast<QCheckBox*>(Item(page, id)); }
    QComboBox* Combo() { return qobject_cast<QComboBox*>(Item(3, 1007)); }
    // The active page is set before Open so the sheet comes up on that tab; a failing QVERIFY here
    // returns only from this helper, and the calling test goes on.
    void OpenAt(int page) {
        Sheet().SetActivePage(page);
        Sheet().Open();
        QVERIFY(QTest::qWaitForWindowExposed(&Sheet()));
    }

private slots:
    // The profile is emptied before the window is built, so the window and its sheet read nothing
    // a previous test stored.
    void init() {
        test::ClearProfile();
        dlg = std::make_unique<CMainDlg>();
        dlg->show();
    }
    // A sheet left open by a test that stopped early is rejected before dlg, which owns it, is
    // destroyed.
    void cleanup() {
        if (Sheet().isVisible())
            Sheet().done(QDialog::Rejected);
        dlg.reset();
    }

    // Leading blanks and tabs are skipped, a sign must be followed at once by a digit, trailing
    // text is ignored, and overflow clamps to INT_MAX or INT_MIN. Only 63 characters are read:
    // with 62 blanks the '5' is the 63rd character and counts, with 63 it is cut off, and after 60
    // blanks only "123" of "12345" is read.
    void leadingInteger_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("value");
        QTest::newRow("rest ignored") << QByteArray("12abc") << true << 12;
        QTest::newRow("blank then sign") << QByteArray(" -3") << true << -3;
        QTest::newRow("plus") << QByteArray("\t+7 KB") << true << 7;
        QTest::newRow("letter first") << QByteArray("abc") << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << 0;
        QTest::newRow("sign alone") << QByteArray("-") << false << 0;
        QTest::newRow("sign then blank") << QByteArray("- 3") << false << 0;
        QTest::newRow("too large") << QByteArray("99999999999") << true << INT_MAX;
        QTest::newRow("too small") << QByteArray("-99999999999") << true << INT_MIN;
        QTest::newRow("digit at 63") << QByteArray(62, ' ') + "5" << true << 5;
        QTest::newRow("digit at 64") << QByteArray(63, ' ') + "5" << false << 0;
        QTest::newRow("cut at 63") << QByteArray(60, ' ') + "12345" << true << 123;
    }
    // The parser is called directly, with no window; the value is compared only for accepted rows.
    void leadingInteger() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QFETCH(int, value);
        std::optional<int> n = ParseLeadingInt(std::string_view(text.constData(), text.size()));
        QCOMPARE(n.has_value(), accepted);
        if (accepted)
            QCOMPARE(*n, value);
    }

    // With an empty profile the page 0 edits show 0, only the "text file" box is checked, the
    // level box shows the first of its two entries, and both status boxes are off.
    void nothingStoredShowsTheDefaultsAndCancelWritesNothing() {
        OpenAt(0);
        QCOMPARE(Sheet().windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(Sheet().Tabs()->count(), 6);
        for (int id : {1006, 1008, 1009})
            QCOMPARE(Edit(0, id)->text(), QStringLiteral("0"));
        Sheet().Tabs()->setCurrentIndex(1);
        QVERIFY(Check(1, 1010)->isChecked());
        for (int id : {1011, 1012, 1028})
            QVERIFY(!Check(1, id)->isChecked());
        Sheet().Tabs()->setCurrentIndex(2);
        QCOMPARE(Edit(2, 1006)->text(), QStringLiteral("0"));
        Sheet().Tabs()->setCurrentIndex(3);
        QCOMPARE(Combo()->currentIndex(), 0);
        QCOMPARE(Combo()->currentText(), QStringLiteral("Entire site"));
        QCOMPARE(Combo()->count(), 2);
        Sheet().Tabs()->setCurrentIndex(4);
        QVERIFY(!Check(4, 1010)->isChecked());
        QVERIFY(!Check(4, 1011)->isChecked());
        // Apply starts disabled: loading the stored or default values is not a change.
        QVERIFY(!Sheet().ApplyButton()->isEnabled());

        // Cancel stores nothing, not even the defaults of the pages that were shown.
        Sheet().CancelButton()->click();
        QVERIFY(!Sheet().isVisible());
        for (const char* key : {"MaxCount", "RangeFrom", "RangeTo", "text", "image", "others",
                                "diff root", "file size", "level", "show link", "show thread"})
            QVERIFY2(!Stored(key), key);
        // The windows are gone with the sheet; the next opening makes them anew.
        QVERIFY(!Sheet().GetPage(0)->Window());
    }

    // Each row is typed into the page 0 edit whose value is stored as "RangeFrom".
    void integerBoxes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("stored");
        QTest::newRow("12abc") << QStringLiteral("12abc") << true << 12;
        QTest::newRow("blank -3") << QStringLiteral(" -3") << true << -3;
        QTest::newRow("abc") << QStringLiteral("abc") << false << 0;
        QTest::newRow("empty") << QString() << false << 0;
    }
    void integerBoxes() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, stored);
        BoxAnswerer boxes;
        OpenAt(0);
        Edit(0, 1008)->setText(typed);
        // When accepted, OK closes the sheet and also writes the untouched "MaxCount" (0). When
        // refused, one box appears, the sheet stays open on page 0 with focus back in the bad
        // edit, and no key of the page is written.
        Sheet().OkButton()->click();
        if (accepted) {
            QVERIFY(boxes.Seen().empty());
            QVERIFY(!Sheet().isVisible());
            QCOMPARE(StoredInt("RangeFrom"), stored);
            QCOMPARE(StoredInt("MaxCount"), 0);
            return;
        }
        // The answerer only finds boxes on its 10 ms timer, so the count is awaited with QTRY
        // instead of being checked at once.
        QTRY_COMPARE(boxes.Seen().size(), size_t(1));
        const test::SeenBox& box = boxes.Seen()[0];
        QCOMPARE(box.text, QStringLiteral("Please enter an integer."));
        QCOMPARE(box.caption, QString::fromStdString(ApplicationName()));
        QVERIFY(Sheet().isVisible());
        QCOMPARE(Sheet().Tabs()->currentIndex(), 0);
        QCOMPARE(Sheet().focusWidget(), Edit(0, 1008));
        QVERIFY(!Stored("RangeFrom"));
        QVERIFY(!Stored("MaxCount"));
    }

    // Switching tabs checks the page being left: "x1" is refused, the tab stays on 2 and page 4's
    // window is never built. With "300" the switch succeeds, and OK then writes page 2's value and
    // page 4's default ("show link" 0).
    void leavingAPageValidatesIt() {
        BoxAnswerer boxes;
        OpenAt(2);
        Edit(2, 1006)->setText(QStringLiteral("x1"));
        Sheet().Tabs()->setCurrentIndex(4);
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Please enter an integer.")});
        QCOMPARE(Sheet().Tabs()->currentIndex(), 2);
        QVERIFY(!Sheet().GetPage(4)->Window());

        Edit(2, 1006)->setText(QStringLiteral("300"));
        Sheet().Tabs()->setCurrentIndex(4);
        QCOMPARE(Sheet().Tabs()->currentIndex(), 4);
        QVERIFY(Sheet().GetPage(4)->Window());
        Sheet().OkButton()->click();
        QCOMPARE(StoredInt("file size"), 300);
        QCOMPARE(StoredInt("show link"), 0);
    }

    // Unchecking "text file" leaves no kind selected, since 1028 does not count as one. The
    // refusal is a box with no icon, owned by the page's window, and it stores nothing; the Cancel
    // that follows stores nothing either.
    void fileFormatsRefuseNoKindAtAll() {
        BoxAnswerer boxes;
        OpenAt(1);
        QTest::mouseClick(Check(1, 1010), Qt::LeftButton); // "text file" off
        QTest::mouseClick(Check(1, 1028), Qt::LeftButton); // other sites do not count
        QVERIFY(Sheet().ApplyButton()->isEnabled());
        Sheet().OkButton()->click();
        QTRY_COMPARE(boxes.Seen().size(), size_t(1));
        const test::SeenBox& box = boxes.Seen()[0];
        QCOMPARE(box.text, QStringLiteral("Must select one of the file format."));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.owner, Sheet().GetPage(1)->Window());
        QVERIFY(Sheet().isVisible());
        for (const char* key : {"text", "image", "others", "diff root"})
            QVERIFY2(!Stored(key), key);

        Sheet().CancelButton()->click();
        QVERIFY(!Sheet().isVisible());
        QVERIFY(!Stored("text"));
    }

    // Only page 2 was brought to the front, so OK writes its "file size" even unchanged, and the
    // keys of the five unseen pages stay absent.
    void onlyPagesBroughtToTheFrontWrite() {
        OpenAt(2);
        QCOMPARE(Sheet().Tabs()->count(), 6);
        QCOMPARE(Sheet().Tabs()->currentIndex(), 2);
        Sheet().OkButton()->click(); // no change: still written
        QCOMPARE(StoredInt("file size"), 0);
        for (const char* key : {"MaxCount", "RangeFrom", "RangeTo", "text", "image", "others",
                                "diff root", "level", "show link", "show thread"})
            QVERIFY2(!Stored(key), key);
    }

    // Typing "5" after the stored "7" gives 75. The edit's change report enables Apply; Apply
    // stores the value, leaves the sheet open and disables itself again.
    void applyFollowsTheChangeReports() {
        WriteProfileInt(keys::kSection, "MaxCount", 7);
        OpenAt(0);
        QCOMPARE(Edit(0, 1006)->text(), QStringLiteral("7"));
        QVERIFY(!Sheet().ApplyButton()->isEnabled());
        Edit(0, 1006)->setFocus();
        QTest::keyClick(Edit(0, 1006), Qt::Key_End);
        QTest::keyClicks(Edit(0, 1006), "5");
        QVERIFY(Sheet().ApplyButton()->isEnabled());
        Sheet().ApplyButton()->click();
        QCOMPARE(StoredInt("MaxCount"), 75);
        QVERIFY(Sheet().isVisible());
        QVERIFY(!Sheet().ApplyButton()->isEnabled());

        // Another selection in the level box is no change report, yet OK
        // stores it.
        Sheet().Tabs()->setCurrentIndex(3);
        Combo()->setCurrentIndex(1);
        QVERIFY(!Sheet().ApplyButton()->isEnabled());
        Sheet().OkButton()->click();
        QCOMPARE(StoredInt("level"), 1);
    }

    // A stored 1 shows "Same directory" and stays 1. Stored 2 or -1 match no entry and show empty
    // text, and OK then stores -1. Text typed over "Entire site" that matches neither entry is
    // stored as -1 as well.
    void directoryLevel_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("stored");
        QTest::newRow("stored 2") << 2 << QString() << QString() << -1;
        QTest::newRow("stored -1") << -1 << QString() << QString() << -1;
        QTest::newRow("stored 1") << 1 << QString() << QStringLiteral("Same directory") << 1;
        QTest::newRow("typed text")
            << 0 << QStringLiteral("deep") << QStringLiteral("Entire site") << -1;
    }
    void directoryLevel() {
        QFETCH(int, level);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, stored);
        WriteProfileInt(keys::kSection, "level", level);
        OpenAt(3);
        QCOMPARE(Combo()->currentText(), shown);
        QCOMPARE(Combo()->count(), 2);
        if (!typed.isEmpty()) {
            Combo()->lineEdit()->selectAll();
            QTest::keyClicks(Combo()->lineEdit(), typed);
        }
        Sheet().OkButton()->click();
        QCOMPARE(StoredInt("level"), stored);
        // After OK the page's window is gone, so the lookup finds no control.
        QVERIFY(!Combo()); // closed: no window, no box
    }

    // A stored 5 lies outside what the check box shows: it opens unchecked and OK writes 0, while
    // 1 opens checked and is written back as 1.
    void checkBoxesShowOnlyZeroToTwo() {
        WriteProfileInt(keys::kSection, "show link", 5);
        WriteProfileInt(keys::kSection, "show thread", 1);
        OpenAt(4);
        QVERIFY(!Check(4, 1010)->isChecked());
        QVERIFY(Check(4, 1011)->isChecked());
        Sheet().OkButton()->click();
        QCOMPARE(StoredInt("show link"), 0);
        QCOMPARE(StoredInt("show thread"), 1);
    }

    // The sixth page is made from the table's rows: each has the field of
    // its kind, shows the stored value, and OK stores what was edited.
    void advancedPageIsMadeFromTheTable() {
        // The user agent is stored first so the test can see a field loaded from the store and
        // then overwritten.
        const CSetting& agent = Setting(ESetting::UserAgent);
        WriteSetting(agent, std::string("Stored/1"));
        OpenAt(5);
        QCOMPARE(Sheet().Tabs()->tabText(5), QStringLiteral("Advanced"));
        QWidget* page = Sheet().GetPage(5)->Window();
        int rows = 0;
        // Every table row marked for the advanced page must have a child named by its key, of the
        // widget type for its kind (any kind not listed uses a line edit). A row for another page
        // must have no field here.
        for (const CSetting& row : SettingsTable()) {
            QWidget* field = page->findChild<QWidget*>(QString::fromUtf8(row.key));
            if (row.page != ESettingPage::kAdvanced) {
                QVERIFY2(!field, row.key);
                continue;
            }
            ++rows;
            QVERIFY2(field, row.key);
            switch (row.kind) {
            case ESettingKind::Bool:
                QVERIFY(qobject_cast<QCheckBox*>(field));
                break;
            case ESettingKind::Int:
                QVERIFY(qobject_cast<QSpinBox*>(field));
                break;
            case ESettingKind::Decimal:
                QVERIFY(qobject_cast<QDoubleSpinBox*>(field));
                break;
            default:
                QVERIFY(qobject_cast<QLineEdit*>(field));
                break;
            }
        }
        // This fails a table that has no advanced rows, where the loop would check nothing.
        QVERIFY(rows > 0);
        auto* edit = page->findChild<QLineEdit*>(QStringLiteral("user agent"));
        QCOMPARE(edit->text(), QStringLiteral("Stored/1"));
        // Filling the fields from the store leaves Apply disabled; only the typing that follows
        // enables it.
        QVERIFY(!Sheet().ApplyButton()->isEnabled());
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Typed/2"));
        QVERIFY(Sheet().ApplyButton()->isEnabled());
        Sheet().OkButton()->click();
        QVERIFY(!Sheet().isVisible());
        QCOMPARE(std::get<std::string>(ReadSetting(agent)), std::string("Typed/2"));
    }

    void eachMenuItemOpensItsPage_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("page");
        QTest::newRow("range") << int(kCmdSettingsRange) << 0;
        QTest::newRow("formats") << int(kCmdSettingsFormats) << 1;
        QTest::newRow("size") << int(kCmdSettingsSize) << 2;
        QTest::newRow("level") << int(kCmdSettingsLevel) << 3;
        QTest::newRow("status") << int(kCmdSettingsStatus) << 4;
        QTest::newRow("advanced") << int(kCmdSettingsAdvanced) << 5;
    }
    // Each command is preceded by a different one (Status, or Range when Status is tested), so a
    // page left at the front by the last opening cannot make the test pass.
    void eachMenuItemOpensItsPage() {
        QFETCH(int, command);
        QFETCH(int, page);
        // Open from another item first: the start page follows the item.
        for (int cmd :
             {command == kCmdSettingsStatus ? int(kCmdSettingsRange) : int(kCmdSettingsStatus),
              command}) {
            int front = -1;
            bool modal = false;
            // trigger blocks in the sheet's modal loop, so this zero-delay timer fires inside it.
            // The lambda records the front tab and whether the sheet is the active modal widget,
            // then cancels, which lets trigger return; the captured locals outlive the call.
            QTimer::singleShot(0, this, [&] {
                front = Sheet().Tabs()->currentIndex();
                modal = QApplication::activeModalWidget() == &Sheet();
                Sheet().CancelButton()->click();
            });
            dlg->Command(cmd)->trigger(); // returns when the sheet is closed
            QVERIFY(modal);
            if (cmd == command)
                QCOMPARE(front, page);
        }
    }
};

// main prepares a separate settings folder, runs the tests and then deletes the folder.
PG_APP_TEST_MAIN(SettingsSheetTest)
#include "settings_sheet_test.moc"
