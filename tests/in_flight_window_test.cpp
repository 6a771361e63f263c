// The window of requests in flight on a multiplexed connection: how it
// widens while the server keeps its pace and narrows when it does not.

#include "fetch/InFlightWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

namespace pg {
namespace {

// Answers of seconds each until the window stops changing or count answers
// have come; the last narrowing's text.
std::string AnswerMany(CInFlightWindow& window, double seconds, int count) {
    std::string said;
    for (int i = 0; i < count; ++i)
        if (std::string why = window.Answered(seconds); !why.empty())
            said = why;
    return said;
}

TEST(InFlightWindow, OpensSmallAndWidensToItsCeilingWhileThePaceHolds) {
    CInFlightWindow window(100);
    EXPECT_EQ(window.Size(), 5);
    // One more for every answer: a round trip's answers double it.
    AnswerMany(window, 0.050, 5);
    EXPECT_EQ(window.Size(), 10);
    EXPECT_EQ(AnswerMany(window, 0.050, 500), "");
    EXPECT_EQ(window.Size(), 100);
    // Never above its ceiling, which the server may lower.
    window.SetCeiling(30);
    EXPECT_EQ(window.Size(), 30);
    EXPECT_EQ(CInFlightWindow(3).Size(), 3);
    EXPECT_EQ(CInFlightWindow(0).Size(), 1);
}

TEST(InFlightWindow, HalvesWhenTheServerSlowsAndOnlyOnceForABurst) {
    CInFlightWindow window(100);
    AnswerMany(window, 0.050, 35); // 40 in flight
    ASSERT_EQ(window.Size(), 40);
    // The first slow answer keeps the smoothed time under twice the best
    // (one more in flight); the second passes it.
    EXPECT_EQ(window.Answered(0.200), "");
    EXPECT_EQ(window.Answered(0.200),
              "Requests in flight 41 -> 20: the server answers slower (first byte after 116 ms, "
              "at best 50 ms).");
    // The answers still on their way were sent into the wider window: the
    // other 40 of them narrow it no further.
    EXPECT_EQ(AnswerMany(window, 0.200, 40), "");
    EXPECT_EQ(window.Size(), 20);
    // Then a few answers of the narrower window are a trend: still slow,
    // it halves again.
    EXPECT_EQ(AnswerMany(window, 0.200, CInFlightWindow::kMinSamples - 1), "");
    EXPECT_NE(window.Answered(0.200), "");
    EXPECT_EQ(window.Size(), 10);
}

// A server whose answers take longer the more requests it has at once
// (10 ms and 2 ms more for each), answering in the order they were sent:
// the window settles where they take about twice the best seen, and the
// answers sent into a wider window do not halve it down to one request.
TEST(InFlightWindow, SettlesWhereAServerUnderLoadKeepsTwiceItsPace) {
    CInFlightWindow window(100);
    const auto answerTime = [](std::size_t inFlight) { return 0.010 + 0.002 * inFlight; };
    std::deque<double> inFlight; // the answer time of each request sent
    double best = 1;
    int fewest = 100, most = 0;
    for (int i = 0; i < 5000; ++i) {
        while (inFlight.size() < static_cast<std::size_t>(window.Size()))
            inFlight.push_back(answerTime(inFlight.size() + 1));
        best = std::min(best, inFlight.front());
        window.Answered(inFlight.front());
        inFlight.pop_front();
        if (i >= 1000) {
            fewest = std::min(fewest, window.Size());
            most = std::max(most, window.Size());
        }
    }
    EXPECT_GE(fewest, 3);
    // At most a request past twice the best.
    EXPECT_LE(answerTime(static_cast<std::size_t>(most)), 2 * best + 0.002)
        << most << " in flight, best " << best;
}

TEST(InFlightWindow, AfterNarrowingWidensByOneAWindow) {
    CInFlightWindow window(100);
    AnswerMany(window, 0.050, 15); // 20
    window.Overloaded(503);        // 10
    ASSERT_EQ(window.Size(), 10);
    // The answers sent into the wider window widen it no more.
    AnswerMany(window, 0.050, 19);
    EXPECT_EQ(window.Size(), 10);
    AnswerMany(window, 0.050, 9);
    EXPECT_EQ(window.Size(), 10);
    AnswerMany(window, 0.050, 1);
    EXPECT_EQ(window.Size(), 11);
    AnswerMany(window, 0.050, 11);
    EXPECT_EQ(window.Size(), 12);
}

TEST(InFlightWindow, OverloadAndResetsHalveOnceForABurst) {
    struct Case {
        const char* name;
        std::string (*hit)(CInFlightWindow&);
        const char* said;
    } cases[] = {
        {"503", [](CInFlightWindow& w) { return w.Overloaded(503); },
         "Requests in flight 40 -> 20: the server asks to be spared (status 503)."},
        {"reset", [](CInFlightWindow& w) { return w.StreamReset(); },
         "Requests in flight 40 -> 20: the server reset a stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInFlightWindow window(100);
        AnswerMany(window, 0.050, 35);
        ASSERT_EQ(window.Size(), 40);
        EXPECT_EQ(c.hit(window), c.said);
        // The rest of the burst: the answers sent into the wider window.
        for (int i = 0; i < 39; ++i)
            EXPECT_EQ(c.hit(window), "");
        EXPECT_EQ(window.Size(), 20);
        EXPECT_NE(c.hit(window), "");
        EXPECT_EQ(window.Size(), 10);
    }
    // At one request it can narrow no further, and says nothing.
    CInFlightWindow one(1);
    EXPECT_EQ(one.Overloaded(429), "");
    EXPECT_EQ(one.Size(), 1);
}

TEST(InFlightWindow, AServerOnTheSameMachineIsNotSlowForItsJitter) {
    // A tenth of a millisecond at best, then a few milliseconds now and
    // then: jitter, not load.
    CInFlightWindow window(100);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(window.Answered(i % 10 == 0 ? 0.004 : 0.0001), "");
    EXPECT_EQ(window.Size(), 100);
}

} // namespace
} // namespace pg
