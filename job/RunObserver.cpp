#include "job/RunObserver.h"

#include <utility>

namespace pg {

namespace {

// Rates are measured over about this many seconds: long enough to smooth
// the pauses between pages, short enough to follow a change of pace.
constexpr double kRateWindow = 10;
// Over a shorter stretch of samples the queue's trend says too little for
// an estimate.
constexpr double kEstimateAfter = 5;

} // namespace

CRunTotals CTotalsMeter::Measure(CRunTotals counts, double seconds) {
    CRunTotals t = std::move(counts);
    t.elapsed = seconds;
    const CSample now{seconds, t.Finished(), t.bytes, t.queued};
    m_samples.push_back(now);
    // The oldest sample kept is the newest one at least a window old.
    while (m_samples.size() > 2 && now.seconds - m_samples[1].seconds >= kRateWindow)
        m_samples.pop_front();
    t.bytesPerSecond = t.filesPerSecond = 0;
    t.secondsLeft = -1;
    if (t.phase == ERunPhase::Ended) {
        if (seconds > 0) {
            t.bytesPerSecond = static_cast<double>(t.bytes) / seconds;
            t.filesPerSecond = static_cast<double>(t.Finished()) / seconds;
        }
        return t;
    }
    const CSample& base = m_samples.front();
    const double span = now.seconds - base.seconds;
    if (span <= 0)
        return t;
    t.bytesPerSecond = static_cast<double>(now.bytes - base.bytes) / span;
    t.filesPerSecond = static_cast<double>(now.finished - base.finished) / span;
    // The queue shrinks by what is fetched and grows by what the pages
    // name: only its net shrinking says when it will be empty. A queue that
    // grows or holds still gives no estimate.
    if (span >= kEstimateAfter && now.queued > 0) {
        const double drain = static_cast<double>(base.queued - now.queued) / span;
        if (drain > 0)
            t.secondsLeft = static_cast<double>(now.queued) / drain;
    }
    return t;
}

const char* OutcomeName(EFetchOutcome outcome) {
    switch (outcome) {
    case EFetchOutcome::Saved:
        return "saved";
    case EFetchOutcome::Skipped:
        return "skipped";
    case EFetchOutcome::Failed:
        return "failed";
    case EFetchOutcome::Cancelled:
        return "cancelled";
    case EFetchOutcome::Stopped:
        return "stopped";
    case EFetchOutcome::Unchanged:
        return "unchanged";
    case EFetchOutcome::Gone:
        return "gone";
    }
    return "unknown";
}

EResumeAnswer IRunObserver::AskResume(const std::string& text) {
    return AskYesNo(EQuestion::Resume, text) ? EResumeAnswer::Continue : EResumeAnswer::Fresh;
}

} // namespace pg
