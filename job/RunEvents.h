#pragma once
// The events by which a run is stopped, a row's fetches are cancelled and the
// end of the work is detected. All are manual-reset.

#include "job/ProgressSurface.h"
#include "platform/Event.h"

#include <array>

namespace pg {

// Set while no run is under way: by "Stop", by the end of a run and after a
// failed run; reset by each accepted "Download". Signalled at start-up, so
// that "Stop" before the first run changes nothing.
extern CEvent g_hStopEvent;
// One per worker: set by the row's "Cancel"; cleared when a run starts.
extern std::array<CEvent, kWorkerCount> g_hCancelEvents;
// One per worker: set while the worker is idle or gone; cleared when a run
// starts and before each fetch.
extern std::array<CEvent, kWorkerCount> g_hDoneEvents;

} // namespace pg
