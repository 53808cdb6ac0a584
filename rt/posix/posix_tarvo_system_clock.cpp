#include "rt/base/tarvo_system_clock.h"

#include <time.h>

namespace {

uint64_t Nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

double PlatformClockFrequency() { return 1e9; }

// The raw clock stands for the performance counter and the boot-time clock for the tick
// count: two independent sources, as on Windows.
SystemClockReading ReadPlatformClock()
{
    SystemClockReading reading;
    reading.Counter = Nanoseconds(CLOCK_MONOTONIC_RAW);
    reading.Ticks = static_cast<uint32_t>(Nanoseconds(CLOCK_BOOTTIME) / 1000000u);
    return reading;
}
