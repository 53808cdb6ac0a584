// A monotonic microsecond clock. The high-resolution counter is trusted only to within
// 0.2 s of the coarse tick count, so a counter that jumps (power states, processor moves)
// cannot make time leap or run backwards.
#pragma once

#include <cstdint>

// Microseconds since the first call in the process; never decreases.
void GetSystemClock(uint64_t* value);

// One reading of the two platform time sources.
struct SystemClockReading
{
    uint64_t Counter; // high-resolution counter, in counts of the frequency
    uint32_t Ticks; // coarse tick count in milliseconds; wraps
};

struct SystemClockState
{
    double Frequency; // counts per second
    uint64_t BaseCounter; // counter at the first reading
    uint32_t LastTicks; // tick count at the last accepted reading
    uint64_t LastValue; // last value returned, microseconds
    int64_t Offset; // drift correction, microseconds
};

// The state as the first reading leaves it.
SystemClockState StartSystemClock(double frequency, SystemClockReading first);

// The clock's value for a new reading, with the drift correction applied to the state.
uint64_t AdvanceSystemClock(SystemClockState* state, SystemClockReading reading);

// Platform back end: counts per second, and both sources read together.
double PlatformClockFrequency();
SystemClockReading ReadPlatformClock();
