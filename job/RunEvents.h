#pragma once
// The events by which a run is stopped and a row's fetch is cancelled. Each
// job has its own, so that two runs in one process never stop or cancel
// each other. Both are manual-reset.

#include "job/RunObserver.h"
#include "platform/Event.h"

#include <array>

namespace pg {

struct CRunEvents {
    // Set while no run is under way: when the job is made (so that "Stop"
    // before the first run changes nothing), by "Stop", by a write that
    // failed and by the end of a run. Cleared by Arm, which the crawl calls
    // before it starts a run.
    CEvent stop{true};
    // One per worker row: set by the row's "Cancel"; cleared when a run
    // starts and before each fetch of the row.
    std::array<CEvent, kWorkerCount> cancel;
};

} // namespace pg
