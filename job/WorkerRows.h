#pragma once
// The five worker rows of a run: what the fetches of each row fetch and how
// far they got. A row may be shared by several fetches in flight at once
// (over a connection that multiplexes them); it shows the oldest of its
// share, and its "Cancel" cancels that one. The fetch drives its place on a
// row as it would drive a progress bar; every change to what a row shows
// goes to the run's observer as the row's new value.

#include "job/RunObserver.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pg {

class CEvent;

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

// A fetch's place on a row. A ticket of no row (row -1) changes nothing.
struct CRowTicket {
    int row = -1;
    std::size_t slot = 0;
    std::uint64_t id = 0;
};

class CWorkerRows {
public:
    // Who hears of each change (not owned; null: nobody).
    void SetObserver(IRunObserver* observer);

    // A fetch takes its place on row (0 to kWorkerCount - 1; others give a
    // ticket of no row), after the fetches already there. cancel is what
    // the row's Cancel sets while the row shows this fetch; it must outlive
    // the ticket's Leave.
    CRowTicket Join(int row, CEvent* cancel);
    // The fetch leaves its row. A row that showed it shows the next oldest
    // as it stands; a row left empty keeps showing its last fetch.
    void Leave(const CRowTicket& ticket);
    // The same on the row with the fewest fetches (the first of them).
    CRowTicket JoinLeastShared(CEvent* cancel);
    // How many fetches are on row.
    int Share(int row) const;
    // Cancels the fetch row shows; false when none is on it.
    bool CancelShown(int row);

    // A fetch's own label and bar; the row's observer hears of them while
    // the row shows that fetch.
    void SetLabel(const CRowTicket& ticket, std::string_view text);
    void SetPos(const CRowTicket& ticket, int pos);
    void SetRange(const CRowTicket& ticket, int low, int high);
    void Step(const CRowTicket& ticket);
    // The fetch's bar's range as (low, high).
    std::pair<int, int> Range(const CRowTicket& ticket) const;
    // What row shows.
    CRowProgress Row(int row) const;
    // Before a run: every row shows no fetch, its bar at the start.
    void Clear();

private:
    // A fetch's place; a free one (id 0) is taken again by the next fetch
    // of the row, its label's room with it, so that a fetch costs no
    // allocation here once the row has had as many at once.
    struct CEntry {
        std::uint64_t id = 0; // 0: free
        CEvent* cancel = nullptr;
        std::string label;
        CProgressBar bar;
    };
    struct CRow {
        std::vector<CEntry> places;
        int share = 0;    // places taken
        int shown = -1;   // the slot of the oldest fetch, -1 when none
        CRowProgress now; // what the row shows
    };
    CRowTicket JoinLocked(int row, CEvent* cancel);
    CEntry* Find(const CRowTicket& ticket);
    const CEntry* Find(const CRowTicket& ticket) const;
    // Changes the ticket's entry under the guard; when the row shows it,
    // tells the observer, still under the guard, so that the observer hears
    // of a row's changes in their order whichever fetch's thread made them.
    template <class Change> void Update(const CRowTicket& ticket, Change change);
    void ShowLocked(int row, const CEntry& entry);
    mutable std::mutex m_guard;
    std::array<CRow, kWorkerCount> m_rows;
    std::uint64_t m_nextId = 1;
    IRunObserver* m_pObserver = nullptr;
};

} // namespace pg
