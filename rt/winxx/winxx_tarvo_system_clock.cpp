/*
 * Supplies a raw counter and its rate per second, from the performance counter or, if that fails,
 * from the millisecond tick count.
 */
#include "rt/base/tarvo_system_clock.h"

#include <windows.h>

double PlatformClockFrequency()
{
    LARGE_INTEGER frequency;
    // 1000 per second fits the millisecond ticks that ReadPlatformClock falls back to.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        return 1000.0;
    return static_cast<double>(frequency.QuadPart);
}

SystemClockReading ReadPlatformClock()
{
    LARGE_INTEGER counter;
    SystemClockReading reading;
    if (QueryPerformanceCounter(&counter))
    {
        reading.Counter = static_cast<uint64_t>(counter.QuadPart);
    }
    else
    {
        reading.Counter = GetTickCount();
    }
    reading.Ticks = GetTickCount();
    return reading;
}
