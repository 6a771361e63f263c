#pragma once
// A tabbed settings sheet with OK, Cancel and Apply, and the pages it shows.
//
// A page object lives as long as its owner; its window exists only while the
// sheet is open, from the moment the page first comes to the front in that
// opening. Leaving a page (another tab, OK, Apply) validates it first, and a
// refusal keeps it in front. OK and Apply let every page whose window exists
// apply; a page that refuses keeps the sheet open. A page's change report
// enables Apply.

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>

#include <map>
#include <vector>

class QPushButton;
class QTabWidget;

namespace pg {

class CDataExchange;
class CDialogUnits;
class CPropertySheet;

class CPropertyPage : public QObject {
    Q_OBJECT
public:
    // caption: the tab's text; size: the page template's, in dialog units.
    CPropertyPage(QString caption, QSize size);
    ~CPropertyPage() override;

    const QString& Caption() const { return m_strCaption; }
    // The page template's size in dialog units.
    QSize TemplateSize() const { return m_size; }
    // The size in pixels that the page's window will have.
    QSize MeasureSize();
    // The page's window, or null while it has none.
    QWidget* Window() const { return m_pWnd; }
    // A control of the page's window by its id; null without a window.
    QWidget* Item(int id) const;

    // Moves members into the controls (false) or the controls' values into
    // the members with validation (true); false when a value was refused.
    bool UpdateData(bool saveAndValidate);
    // Tells the sheet that the page has changes to apply.
    void SetModified(bool changed = true);

    // Called by the sheet.
    // Creates the page's window inside parent and runs OnInitDialog.
    void Create(QWidget* parent);
    void DestroyWindow();
    // The page is being left: validates it. false keeps it in front.
    virtual bool OnKillActive();
    // OK or Apply: true when the page's values are stored, false to keep the
    // sheet open.
    virtual bool OnApply();

signals:
    void Modified(bool changed);

protected:
    // Builds the template's controls, in template order, on the new window.
    virtual void CreateControls(QWidget* wnd, CDialogUnits& du) = 0;
    virtual bool DoDataExchange(CDataExchange& dx) = 0;
    // After the controls exist: the base moves the members into them.
    virtual bool OnInitDialog();
    // Registers a control under its template id.
    template <class W> W* AddItem(int id, W* w) {
        m_items[id] = w;
        return w;
    }

private:
    QString m_strCaption;
    QSize m_size;
    QPointer<QWidget> m_pWnd;
    std::map<int, QPointer<QWidget>> m_items;
};

class CPropertySheet : public QDialog {
    Q_OBJECT
public:
    explicit CPropertySheet(QWidget* owner = nullptr);
    ~CPropertySheet() override;

    // Pages are not owned; add them before the first opening.
    void AddPage(CPropertyPage* page);
    void SetTitle(const QString& title);
    // While closed: the page to show first at the next opening. While open:
    // brings that page to the front, leaving the current one as a tab
    // click would.
    void SetActivePage(int index);
    int GetActiveIndex() const { return m_nActive; }
    CPropertyPage* GetPage(int index) const;
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }

    // Opens the sheet without waiting (the window is modal to its owner);
    // DoModal opens it and returns when it closes.
    void Open();
    int DoModal();

    QTabWidget* Tabs() const { return m_pTabs; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QPushButton* ApplyButton() const { return m_pApply; }

    // OK and Apply: validate the front page, then let every page with a
    // window apply. true when all of them stored their values.
    bool Apply();

public slots:
    void accept() override; // OK
    void done(int result) override;

private:
    void OnTabChanged(int index);
    void Activate(int index);

    std::vector<CPropertyPage*> m_pages;
    std::vector<QWidget*> m_holders;
    QTabWidget* m_pTabs;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    QPushButton* m_pApply;
    int m_nStartPage = 0;
    int m_nActive = -1;
    bool m_bOpen = false;
};

} // namespace pg
