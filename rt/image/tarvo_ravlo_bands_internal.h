#pragma once
// The coding of one transformed Ravlo plane: the band layout, the low band's predictive
// coding, the detail bands' context-modelled magnitudes with zero runs, the zero-row flags of
// the right half, and the plane block that holds the range-coded bytes and the raw bits.
//
// Points the band coding fixes for itself, which a decoder must mirror:
// - The neighbours of a detail sample depend only on its place. In the band's first row the
//   sample at p >= 1 sees left = p - 1, above-right = p - 1, above = p - 2, above-left = p - 3
//   (an index below 0 taken as 0), also after a zero run that ends inside that row. In a later
//   row the first sample sees the sample above it as left, above-left and above, and the one
//   above its right neighbour as above-right; any other sample sees its left neighbour (0 after
//   a zero run) and the three samples above-left, above and above-right of it, also after a
//   zero run.
// - The last sample of a row takes the context 2 |left| + |above-left| + |above|; in a band
//   one sample wide every sample is the last of its row, so none needs an above-right.

#include <cstddef>
#include <cstdint>

constexpr int32_t RavloBandCount = 13; // LL, then H, V, D of levels 4, 3, 2, 1
constexpr int32_t RavloLevels = 4;

// A band's samples inside its plane.
struct ravlo_band
{
    int16_t* Samples;
    int32_t Width, Height;
    ptrdiff_t Stride; // samples from one band row to the next
};

ravlo_band RavloPlaneBand(int16_t* plane, int32_t W, int32_t H, int32_t band);

// What a test may see of the last coding: each band's samples as coded (detail bands divided
// by their step), with the step the decoder multiplies by.
struct ravlo_band_view
{
    int32_t Pass, Plane, Band;
    int32_t Width, Height, Step;
    const int16_t* Samples;
    ptrdiff_t Stride;
};
struct ravlo_band_observer
{
    void (*See)(void* user, const ravlo_band_view& view);
    void* User;
};

// Where plane blocks go: writes stay below Capacity; what does not fit is counted and flagged.
struct ravlo_output
{
    uint8_t* Start;
    uint64_t Capacity;
    uint64_t Position;
    bool Overflow;
};

// Memory the band coding allocates on demand: model memory and its scratch map.
struct ravlo_coding_memory
{
    void* Models;
    size_t ModelBytes;
    // Borrowed from the caller's work memory: a band's quantised copy and one plane's raw bits.
    int16_t* Quantised;
    uint8_t* RawBits;
    size_t RawCapacity;
};
// The work memory the coding borrows: quantised copies need W x H / 4 samples, raw bits at
// most one per sample plus what every band's headers and new symbols take.
size_t RavloRawBitsBound(int32_t W, int32_t H);
void FreeRavloCodingMemory(ravlo_coding_memory* memory);

struct ravlo_plane_job
{
    int16_t* Plane;
    int32_t W, H;
    const int32_t* Steps; // per band; detail bands with a step above 1 are quantised
    const bool* Flat; // per band, of the unquantised samples
    int32_t PlaneIndex, Pass;
    const ravlo_band_observer* Observer; // may be null
};

// Writes the plane's block at the output's position and moves it on; raises *memoryBytes to
// the models' memory. False when model memory could not be allocated.
bool RavloEncodePlane(const ravlo_plane_job& job, ravlo_coding_memory* memory, ravlo_output* output,
                      uint32_t* memoryBytes);
