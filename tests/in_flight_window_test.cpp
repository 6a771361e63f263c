// The window of requests in flight on a multiplexed connection: how it
// widens while the server keeps its pace and narrows when it does not.

#include "fetch/InFlightWindow.h"

#include <gtest/gtest.h>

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

TEST(InFlightWindow, HalvesWhenTheServerSlowsAndOnlyOnceAWindow) {
    CInFlightWindow window(100);
    AnswerMany(window, 0.050, 35); // 40 in flight
    ASSERT_EQ(window.Size(), 40);
    // The first slow answer keeps the smoothed time under twice the best
    // (one more in flight); the second passes it.
    EXPECT_EQ(window.Answered(0.200), "");
    EXPECT_EQ(window.Answered(0.200),
              "Requests in flight 41 -> 20: the server answers slower (first byte after 116 ms, "
              "at best 50 ms).");
    // The answers still on their way were sent into the wider window: a
    // window's worth of them narrows it no further.
    EXPECT_EQ(AnswerMany(window, 0.200, 19), "");
    EXPECT_EQ(window.Size(), 20);
    EXPECT_NE(window.Answered(0.200), "");
    EXPECT_EQ(window.Size(), 10);
}

TEST(InFlightWindow, AfterNarrowingWidensByOneAWindow) {
    CInFlightWindow window(100);
    AnswerMany(window, 0.050, 15); // 20
    window.Overloaded(503);        // 10
    ASSERT_EQ(window.Size(), 10);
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
        for (int i = 0; i < 19; ++i)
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
