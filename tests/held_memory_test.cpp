// The budget of pages held in memory: fetches wait for room, the one
// holding longest never does, and a cancel or stop ends a wait.

#include "job/HeldMemory.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pg {
namespace {

TEST(HeldMemory, ALaterHolderWaitsForRoomAndTheFirstNeverDoes) {
    CHeldMemory memory(100);
    CEvent cancel, stop;
    CHold first, second;
    ASSERT_TRUE(memory.Take(first, 60, cancel, stop));
    ASSERT_TRUE(memory.Take(second, 30, cancel, stop));
    // Past the budget, but it has held longest: it goes on.
    ASSERT_TRUE(memory.Take(first, 50, cancel, stop));
    EXPECT_EQ(memory.Held(), 140u);

    std::atomic<bool> taken{false};
    std::thread later([&] { taken = memory.Take(second, 20, cancel, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load());
    memory.Give(first);
    later.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(memory.Held(), 50u);
    memory.Give(second);
    EXPECT_EQ(memory.Held(), 0u);
}

TEST(HeldMemory, CancelOrStopEndsAWaitWithNothingTaken) {
    for (const bool byStop : {false, true}) {
        CHeldMemory memory(10);
        CEvent cancel, stop;
        CHold first, second;
        ASSERT_TRUE(memory.Take(first, 10, cancel, stop));
        std::atomic<int> result{-1};
        std::thread waiting([&] { result = memory.Take(second, 5, cancel, stop) ? 1 : 0; });
        (byStop ? stop : cancel).Set();
        waiting.join();
        EXPECT_EQ(result.load(), 0) << byStop;
        EXPECT_EQ(memory.Held(), 10u);
    }
}

} // namespace
} // namespace pg
