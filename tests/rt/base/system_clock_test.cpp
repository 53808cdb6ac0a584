#include <gtest/gtest.h>

#include "log_capture.h"
#include "rt/base/tarvo_system_clock.h"

namespace {

// A counter of 1 MHz so that counts read as microseconds.
SystemClockState StartAt(uint64_t counter, uint32_t ticks)
{
    return StartSystemClock(1e6, SystemClockReading{counter, ticks});
}

} // namespace

TEST(SystemClock, CounterIsTrustedOnlyWithinTwoTenthsOfTheTicks)
{
    struct Case
    {
        const char* what;
        uint64_t counterStep;
        uint32_t tickStep;
        uint64_t expected;
    };
    const Case cases[] = {
        {"agreeing sources", 1000000, 1000, 1000000},
        {"small drift is the counter's", 1150000, 1000, 1150000},
        {"counter jumps ahead 5 s in 1 s", 5000000, 1000, 1000000},
        {"counter stalls for 1 s", 0, 1000, 1000000},
    };
    for (const Case& c : cases)
    {
        SystemClockState state = StartAt(0, 0);
        EXPECT_EQ(AdvanceSystemClock(&state, SystemClockReading{c.counterStep, c.tickStep}), c.expected)
            << c.what;
    }
}

TEST(SystemClock, CorrectionCarriesOverAndTimeNeverRunsBack)
{
    SystemClockState state = StartAt(500, 0xFFFFFF00u); // the tick count wraps below
    EXPECT_EQ(AdvanceSystemClock(&state, {500 + 5000000, 0xFFFFFF00u + 1000}), 1000000u);
    // The correction of -4 s stays: the next second is one second on.
    EXPECT_EQ(AdvanceSystemClock(&state, {500 + 6000000, 0xFFFFFF00u + 2000}), 2000000u);
    // A counter that steps back a little is held at the last value.
    EXPECT_EQ(AdvanceSystemClock(&state, {500 + 5900000, 0xFFFFFF00u + 2000}), 2000000u);
}

TEST(SystemClock, SuccessiveReadingsDoNotDecrease)
{
    uint64_t previous = 0;
    for (int i = 0; i < 1000; ++i)
    {
        uint64_t now = 0;
        GetSystemClock(&now);
        EXPECT_GE(now, previous);
        previous = now;
    }
    LogCapture capture;
    GetSystemClock(nullptr);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Category, LogCategoryWindowsServices);
}
