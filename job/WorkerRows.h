#pragma once
// The five worker rows of a run: what each worker fetches and how far it
// got. The fetch drives a row as it would drive a progress bar; every change
// goes to the run's observer as the row's new value.

#include "job/RunObserver.h"

#include <array>
#include <mutex>
#include <string_view>
#include <utility>

namespace pg {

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

class CWorkerRows {
public:
    // Who hears of each change (not owned; null: nobody).
    void SetObserver(IRunObserver* observer);

    // Rows 0 to kWorkerCount - 1; others are ignored. Each row is driven by
    // one thread at a time (its worker, or the run between its workers), so
    // that the observer hears of its changes in their order.
    void SetLabel(int row, std::string_view text);
    void SetPos(int row, int pos);
    void SetRange(int row, int low, int high);
    void Step(int row);
    // The bar's range as (low, high).
    std::pair<int, int> Range(int row) const;
    CRowProgress Row(int row) const;

private:
    struct CRow {
        std::string label;
        CProgressBar bar;
    };
    // Changes row under the guard, then tells the observer without it.
    template <class Change> void Update(int row, Change change);
    mutable std::mutex m_guard;
    std::array<CRow, kWorkerCount> m_rows;
    IRunObserver* m_pObserver = nullptr;
};

} // namespace pg
