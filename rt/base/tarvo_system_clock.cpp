/*
 * Builds a microsecond clock from two platform sources: the fine counter supplies the value, and
 * the coarse tick count checks each step of it. GetSystemClock starts the shared state on its
 * first call and advances it on every valid call, while the two functions beneath it work on any
 * state and reading passed to them.
 */
#include "rt/base/tarvo_system_clock.h"

#include "rt/base/tarvo_log.h"

#include <cmath>

namespace {

constexpr int64_t kTrustedDriftMicroseconds = 200000;

// Unguarded like the rest of the clock: only the UI thread reads it.
bool g_clockStarted = false;
SystemClockState g_clock;

} // namespace

SystemClockState StartSystemClock(double frequency, SystemClockReading first)
{
    SystemClockState state{};
    state.Frequency = frequency;
    state.BaseCounter = first.Counter;
    state.LastTicks = first.Ticks;
    return state;
}

uint64_t AdvanceSystemClock(SystemClockState* state, SystemClockReading reading)
{
    double counted = static_cast<double>(static_cast<int64_t>(reading.Counter - state->BaseCounter));
    // Adding 0.5 before truncation rounds to the nearest microsecond: 25 counts at 10,000,000 per
    // second are 2.5, which gives 3.
    int64_t counterTime = static_cast<int64_t>(std::trunc(counted * 1000000.0 / state->Frequency + 0.5)) +
                          state->Offset;
    // Unsigned 32-bit subtraction keeps a wrap of the tick count harmless.
    int64_t tickTime = static_cast<int64_t>(static_cast<uint32_t>(reading.Ticks - state->LastTicks)) * 1000;
    // Compares the two steps since the last accepted reading. From 1,000,000, a 16 ms tick step
    // against a counter time of 6,000,000 gives 16,000 - 5,000,000 = -4,984,000; the correction
    // then yields 1,016,000.
    int64_t drift = tickTime - (counterTime - static_cast<int64_t>(state->LastValue));
    if (drift > kTrustedDriftMicroseconds || drift < -kTrustedDriftMicroseconds)
    {
        state->Offset += drift;
        counterTime += drift;
    }
    // A small backward step is within the tolerance and ends here. LastTicks stays unchanged, so
    // the next tick step still spans the time since LastValue.
    if (counterTime < static_cast<int64_t>(state->LastValue))
        return state->LastValue;
    state->LastTicks = reading.Ticks;
    state->LastValue = static_cast<uint64_t>(counterTime);
    return state->LastValue;
}

void GetSystemClock(uint64_t* value)
{
    if (!value)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryWindowsServices);
        return;
    }
    if (!g_clockStarted)
    {
        g_clock = StartSystemClock(PlatformClockFrequency(), ReadPlatformClock());
        g_clockStarted = true;
    }
    *value = AdvanceSystemClock(&g_clock, ReadPlatformClock());
}
