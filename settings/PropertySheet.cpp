/*
 * Runs a set of pages inside a tabbed dialog: the sheet keeps one holder widget per tab, creates a
 * page's window in its holder the first time the page is activated in an opening, and destroys all
 * page windows when it closes. Tab switches, Apply and OK go through the pages' OnKillActive and
 * OnApply, which use UpdateData to run DoDataExchange against the controls. A page's Modified
 * signal enables Apply while the sheet is open.
 */
#include "settings/PropertySheet.h"

#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pg {

CPropertyPage::CPropertyPage(QString caption, QSize size)
    : m_strCaption(std::move(caption)), m_size(size) {}

CPropertyPage::~CPropertyPage() {
    DestroyWindow();
}

QWidget* CPropertyPage::Item(int id) const {
    auto it = m_items.find(id);
    // An id never registered, or a control already deleted (its QPointer is null), gives null.
    return it == m_items.end() ? nullptr : it->second.data();
}

bool CPropertyPage::UpdateData(bool saveAndValidate) {
    if (!m_pWnd)
        return false;
    CDataExchange dx(m_pWnd, saveAndValidate);
    return DoDataExchange(dx);
}

void CPropertyPage::SetModified(bool changed) {
    emit Modified(changed);
}

void CPropertyPage::Create(QWidget* parent) {
    if (m_pWnd)
        return;
    m_pWnd = new QWidget(parent);
    CDialogUnits du(m_pWnd->font());
    CreateControls(m_pWnd, du);
    // Controls are placed before the window is sized, and OnInitDialog runs only once they exist
    // so the exchange finds them.
    m_pWnd->setFixedSize(du.Apply(m_size.width(), m_size.height()));
    OnInitDialog();
    m_pWnd->show();
}

void CPropertyPage::DestroyWindow() {
    delete m_pWnd.data();
    // Clearing the ids makes Item return null until the next Create; deleting a null window does
    // nothing.
    m_items.clear();
}

QSize CPropertyPage::MeasureSize() {
    QWidget scratch;
    CDialogUnits du(scratch.font());
    // The scratch controls register themselves through AddItem; setting the real ids aside and
    // restoring them drops those entries, and the controls go with scratch at return.
    auto items = std::move(m_items);
    CreateControls(&scratch, du);
    m_items = std::move(items);
    return du.Apply(m_size.width(), m_size.height());
}

bool CPropertyPage::OnKillActive() {
    return UpdateData(true);
}

bool CPropertyPage::OnApply() {
    return true;
}

bool CPropertyPage::OnInitDialog() {
    UpdateData(false);
    return true;
}

CPropertySheet::CPropertySheet(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_pTabs = new QTabWidget(this);
    m_pTabs->setUsesScrollButtons(false); // every tab in view
    auto* buttons = new QDialogButtonBox(this);
    m_pOk = buttons->addButton(QDialogButtonBox::Ok);
    m_pCancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_pApply = buttons->addButton(QDialogButtonBox::Apply);
    m_pOk->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_pOk, &QPushButton::clicked, this, &CPropertySheet::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CPropertySheet::reject);
    connect(m_pApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
}

CPropertySheet::~CPropertySheet() {
    for (CPropertyPage* page : m_pages)
        page->DestroyWindow();
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    m_pages.push_back(page);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    m_holders.push_back(holder);
    {
        // Adding a tab can change the current index; the blocker keeps that from reaching
        // OnTabChanged.
        QSignalBlocker block(m_pTabs);
        m_pTabs->addTab(holder, page->Caption());
    }
    connect(page, &CPropertyPage::Modified, this, [this](bool changed) {
        // Reports while the sheet is closed, or with changed false, leave Apply as it is.
        if (m_bOpen && changed)
            m_pApply->setEnabled(true);
    });
}

void CPropertySheet::SetTitle(const QString& title) {
    setWindowTitle(title);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

void CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return;
    if (!m_bOpen) {
        m_nStartPage = index;
        return;
    }
    // This raises currentChanged, so OnTabChanged validates the page being left.
    m_pTabs->setCurrentIndex(index);
}

void CPropertySheet::Open() {
    if (m_bOpen)
        return;
    m_bOpen = true;
    m_nActive = -1;
    // Room for every page before its window exists, so that the sheet keeps
    // one size whichever pages come to the front.
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        m_holders[i]->setMinimumSize(m_pages[i]->MeasureSize());
    m_pApply->setEnabled(false);
    {
        QSignalBlocker block(m_pTabs);
        // Blocked so the change does not go through OnTabChanged; the start page is activated
        // directly, with m_nActive at -1 so no page is validated.
        m_pTabs->setCurrentIndex(m_nStartPage);
    }
    Activate(m_nStartPage);
    setModal(true);
    show();
}

int CPropertySheet::DoModal() {
    Open();
    return exec();
}

void CPropertySheet::Activate(int index) {
    m_nActive = index;
    CPropertyPage* page = GetPage(index);
    // A window is created once per opening; coming back to the page reuses it with the values its
    // controls hold.
    if (page && !page->Window()) {
        page->Create(m_holders[index]);
        m_holders[index]->layout()->addWidget(page->Window());
    }
}

void CPropertySheet::OnTabChanged(int index) {
    if (!m_bOpen || index == m_nActive)
        return;
    // The tab has switched already: put the page being left back in front
    // before anything is painted, and let it go only once it validates.
    CPropertyPage* leaving = GetPage(m_nActive);
    if (leaving && leaving->Window()) {
        {
            QSignalBlocker block(m_pTabs);
            m_pTabs->setCurrentIndex(m_nActive);
        }
        // On a refusal the leaving page's tab stays current and the new page is not activated.
        if (!leaving->OnKillActive())
            return;
        QSignalBlocker block(m_pTabs);
        m_pTabs->setCurrentIndex(index);
    }
    Activate(index);
}

bool CPropertySheet::Apply() {
    if (!m_bOpen)
        return false;
    CPropertyPage* front = GetPage(m_nActive);
    if (front && front->Window() && !front->OnKillActive())
        return false;
    // Pages never brought to the front in this opening have no window and are skipped; the first
    // refusal stops the loop with Apply left enabled.
    for (CPropertyPage* page : m_pages)
        if (page->Window() && !page->OnApply())
            return false;
    m_pApply->setEnabled(false);
    return true;
}

void CPropertySheet::accept() {
    if (Apply())
        QDialog::accept();
}

void CPropertySheet::done(int result) {
    QDialog::done(result);
    // The pages' windows exist only while the sheet is open; the next
    // opening reads the stored values afresh.
    m_bOpen = false;
    // done runs for OK and Cancel alike, so a cancelled page's unapplied edits go with its window.
    for (CPropertyPage* page : m_pages)
        page->DestroyWindow();
    m_nActive = -1;
}

} // namespace pg
