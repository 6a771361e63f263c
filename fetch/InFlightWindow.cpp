/*
 * Keeps a count of requests in flight that widens on fast answers and halves on slow answers,
 * overload or stream resets. Answered folds each first-byte time into a running minimum and a
 * smoothed average. Narrow halves the size, restarts the smoothing and sets a drain count. Each
 * event advances m_sinceNarrowed before the Draining check, so the drained answers use up that
 * count.
 */
#include "fetch/InFlightWindow.h"

#include <algorithm>
#include <cstdio>

namespace pg {

namespace {

// The weight of the newest answer in the smoothed time.
constexpr double kNewest = 0.25;

// Whole milliseconds: 0.0123 seconds gives "12 ms".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    return text;
}

} // namespace

CInFlightWindow::CInFlightWindow(int ceiling)
    : m_ceiling(std::max(1, ceiling)), m_size(std::min(kOpening, m_ceiling)) {}

void CInFlightWindow::SetCeiling(int ceiling) {
    m_ceiling = std::max(1, ceiling);
    m_size = std::min(m_size, m_ceiling);
}

std::string CInFlightWindow::Answered(double firstByteSeconds) {
    const double t = std::max(0.0, firstByteSeconds);
    // The best time counts every answer, drained ones too.
    m_best = m_best < 0 ? t : std::min(m_best, t);
    ++m_sinceNarrowed;
    if (Draining())
        return std::string();
    // From 40 ms, an answer of 80 ms smooths to 40 + 0.25 * 40 = 50 ms.
    m_smoothed = m_smoothed < 0 ? t : m_smoothed + kNewest * (t - m_smoothed);
    ++m_samples;
    // A best of 1 ms gives max(2, 6) = 6 ms; a best of 20 ms gives 40 ms.
    const double limit = std::max(2 * m_best, m_best + kSlackSeconds);
    if (m_smoothed > limit) {
        if (m_samples < kMinSamples)
            return std::string();
        return Narrow("the server answers slower (first byte after " + Seconds(m_smoothed) +
                      ", at best " + Seconds(m_best) + ")");
    }
    if (m_size >= m_ceiling)
        return std::string();
    // Once narrowed, a window of 8 widens only after 8 answers.
    if (!m_narrowed || ++m_growth >= m_size) {
        m_growth = 0;
        ++m_size;
    }
    return std::string();
}

std::string CInFlightWindow::Overloaded(int status) {
    ++m_sinceNarrowed;
    if (Draining())
        return std::string();
    return Narrow("the server asks to be spared (status " + std::to_string(status) + ")");
}

std::string CInFlightWindow::StreamReset() {
    ++m_sinceNarrowed;
    if (Draining())
        return std::string();
    return Narrow("the server reset a stream");
}

std::string CInFlightWindow::Narrow(const std::string& why) {
    m_narrowed = true;
    m_sinceNarrowed = 0;
    m_growth = 0;
    const int before = m_size;
    m_size = std::max(1, m_size / 2);
    // Up to the wider window's requests were in flight, the one answered
    // just now among them; the smoothed time starts again after theirs.
    m_drain = before - 1;
    m_smoothed = -1;
    m_samples = 0;
    // A window of 1 stays at 1: its state still resets and drains, but nothing is reported.
    if (m_size == before)
        return std::string();
    return "Requests in flight " + std::to_string(before) + " -> " + std::to_string(m_size) + ": " +
           why + ".";
}

} // namespace pg
