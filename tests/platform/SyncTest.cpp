/*
 * Fixes the behaviour of AutoResetEvent, which holds at most one signal and loses it to the wait
 * that takes it, and of WaitForEither, which waits on two such events and tells which one it took.
 * The early tests use one thread and zero or short time-outs, so their results depend on state
 * alone. The last two add threads to check that a signal is neither lost nor given to two waiters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Sync.h"

using namespace std::chrono_literals;
using zantrel::AutoResetEvent;
using zantrel::WaitForEither;
using zantrel::WaitResult;

TEST(AutoResetEvent, SignalBeforeWaitIsKeptAndTakenOnce)
{
    AutoResetEvent event;
    event.Set();
    event.Set();  // not counted: still one signal
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(20ms));
    EXPECT_FALSE(event.TryTake());
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.TryTake());
}

TEST(WaitForEither, BothSignalledFirstWinsAndSecondKeepsItsSignal)
{
    AutoResetEvent command;
    AutoResetEvent data;
    // The second argument is signalled first, so the result below follows argument order and not
    // the order of the signals.
    data.Set();
    command.Set();
    EXPECT_EQ(WaitForEither(command, data, 0ms), WaitResult::First);
    EXPECT_TRUE(data.IsSet());
    EXPECT_EQ(WaitForEither(command, data, 0ms), WaitResult::Second);
    EXPECT_EQ(WaitForEither(command, data, 0ms), WaitResult::Timeout);
}

TEST(WaitForEither, TimesOutWithinItsBound)
{
    AutoResetEvent first;
    AutoResetEvent second;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForEither(first, second, 50ms), WaitResult::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(WaitForEither, SameEventTwiceBehavesAsOneWait)
{
    AutoResetEvent event;
    event.Set();
    EXPECT_EQ(WaitForEither(event, event, 0ms), WaitResult::First);
    EXPECT_EQ(WaitForEither(event, event, 0ms), WaitResult::Timeout);
}

// A signal from another thread wakes the waiter on the right event, whether it comes before
// or during the wait; many rounds make a lost wake-up show as a time-out.
TEST(WaitForEither, SignalsFromAnotherThreadAreNeverLost)
{
    constexpr int kRounds = 2000;
    AutoResetEvent first;
    AutoResetEvent second;
    AutoResetEvent taken;
    std::thread signaller([&] {
        for (int i = 0; i < kRounds; ++i) {
            (i % 2 == 0 ? first : second).Set();
            // Waiting here keeps the rounds in step. Without it a later Set could merge with one
            // not yet taken, or both events could be set at once, and the results would no longer
            // alternate.
            ASSERT_TRUE(taken.Wait(5s));
        }
    });
    int firsts = 0;
    int seconds = 0;
    for (int i = 0; i < kRounds; ++i) {
        const WaitResult result = WaitForEither(first, second, 5s);
        ASSERT_NE(result, WaitResult::Timeout) << "round " << i;
        EXPECT_EQ(result, i % 2 == 0 ? WaitResult::First : WaitResult::Second);
        (result == WaitResult::First ? firsts : seconds)++;
        taken.Set();
    }
    signaller.join();
    EXPECT_EQ(firsts, kRounds / 2);
    EXPECT_EQ(seconds, kRounds / 2);
}

TEST(AutoResetEvent, OneSetReleasesExactlyOneOfTwoWaiters)
{
    AutoResetEvent event;
    AutoResetEvent other;
    std::atomic<int> woken{0};
    // Each thread adds one only if it got the signal; the other runs into its 300 ms time-out and
    // adds nothing.
    std::thread plain([&] { woken += event.Wait(300ms) ? 1 : 0; });
    std::thread either([&] { woken += WaitForEither(event, other, 300ms) != WaitResult::Timeout; });
    // Gives both threads time to be waiting before the signal, well inside their 300 ms.
    std::this_thread::sleep_for(50ms);
    event.Set();
    plain.join();
    either.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_FALSE(event.IsSet());
}
