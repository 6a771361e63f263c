#pragma once
// The one surface through which the engine reports: the page-title text and
// the log text, and five worker rows of a label and a progress bar. The
// window, the console front end and the tests each derive from it and show
// it in their own way.
//
// Everything here may be called from the run thread and the workers. The two
// texts only grow during a run; every append and every copy goes through one
// guard. Front ends are told that something changed and pull what they show,
// at their own pace: a fetch can change its row after every 1024-byte chunk.

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace pg {

constexpr int kWorkerCount = 5;
constexpr int kTitleBox = 1002; // "&Page title:"
constexpr int kLogBox = 1003;   // "&Analyze result:"

// The semantics of the platform's progress bar that the fetch relies on:
// range 0..100 and step 10 by default, positions clamped to the range, and a
// step past the top wraps to the bottom.
class CProgressBar {
public:
    void SetPos(int pos);
    void SetRange32(int low, int high);
    void StepIt();
    int Low() const { return m_nLow; }
    int High() const { return m_nHigh; }
    int Pos() const { return m_nPos; }
    int Step() const { return m_nStep; }

private:
    int m_nLow = 0;
    int m_nHigh = 100;
    int m_nPos = 0;
    int m_nStep = 10;
};

struct CWorkerRow {
    std::string label;
    CProgressBar bar;
};

// The run's questions to the user.
enum class EQuestion {
    Resume, // "This website has been downloaded, do you want to continue ..."
    View,   // "Download finish. Do you want to view the download files?"
};

class CProgressSurface {
public:
    CProgressSurface() = default;
    virtual ~CProgressSurface() = default;
    CProgressSurface(const CProgressSurface&) = delete;
    CProgressSurface& operator=(const CProgressSurface&) = delete;

    // The texts. Touch them only through the members below while a run may
    // be going on.
    std::string m_strTitle;
    std::string m_strLog;

    void AppendTitle(std::string_view text);
    void AppendLog(std::string_view text);
    // Empties both texts; only between runs.
    void ClearTexts();
    // A whole copy of the box's text (the title for kTitleBox, else the log).
    std::string CopyText(int boxId) const;
    // The text of the box from byte offset on; "" when offset is at or past
    // its end. Lets a front end take only what was appended since it looked.
    std::string CopyTextFrom(int boxId, std::size_t offset) const;
    std::size_t TextLength(int boxId) const;

    // Rows, 0 to 4. Out-of-range rows are ignored.
    void SetRowLabel(int row, std::string_view text);
    void SetBarPos(int row, int pos);
    void SetBarRange32(int row, int low, int high);
    void StepBar(int row);
    // The bar's range as (low, high).
    std::pair<int, int> GetBarRange(int row) const;
    CWorkerRow Row(int row) const;

    // Front ends. Called on the engine's threads, without any lock of the
    // engine held; must not block for long.
    // The box's text changed and should be shown whole, scrolled to its end.
    virtual void BoxChanged(int boxId) = 0;
    // A row's label or bar changed.
    virtual void RowChanged(int row) = 0;
    // A question of the run; true for Yes. May block until answered.
    virtual bool AskYesNo(EQuestion question, const std::string& text) = 0;
    // Open the copy: a page in the browser (isPage) or the folder in the file
    // manager. path is absolute.
    virtual void ViewCopy(const std::string& path, bool isPage) = 0;

private:
    mutable std::mutex m_textGuard;
    mutable std::mutex m_rowGuard;
    std::array<CWorkerRow, kWorkerCount> m_rows;
};

} // namespace pg
