#pragma once
// The event by which a run is stopped. Each job has its own, so that two
// runs in one process never stop each other; each fetch has its own cancel,
// which its row's "Cancel" sets (job/WorkerRows.h).

#include "job/RunObserver.h"
#include "platform/Event.h"

namespace pg {

struct CRunEvents {
    // Set while no run is under way: when the job is made (so that "Stop"
    // before the first run changes nothing), by "Stop", by a write that
    // failed and by the end of a run. Cleared by Arm, which the crawl calls
    // before it starts a run.
    CEvent stop{true};
};

} // namespace pg
