#pragma once
// The five worker threads of a run.

namespace pg {

class CDownloadJob;

struct WorkerArgs {
    CDownloadJob* pJob = nullptr;
    int nIndex = 0;
};

// One worker: claims the lowest unclaimed address of the job, fetches it,
// and repeats until the count limit, the range's end or the stop event sends
// it away, or until all five workers are idle at once. Returns 0.
int WorkerProc(WorkerArgs* args);

// Waits until every worker thread of the last RunWorkers has ended. Called
// by the run after it has set the stop event.
void JoinWorkers();

} // namespace pg
