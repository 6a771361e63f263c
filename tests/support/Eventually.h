#pragma once
// Waits for what a run does on other threads; the bound only keeps a broken
// run from hanging the tests.

#include <chrono>
#include <thread>

namespace pg::test {

template <class Condition> bool Eventually(Condition condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace pg::test
