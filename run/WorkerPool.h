#pragma once
// The five worker threads of a run.

namespace pg {

class CDownloadJob;

// Worker me of job: claims the lowest unclaimed address of the job, fetches
// it, and repeats until the count limit, the range's end or the stop event
// sends it away, or until all five workers are idle at once.
void WorkerProc(CDownloadJob& job, int me);

} // namespace pg
