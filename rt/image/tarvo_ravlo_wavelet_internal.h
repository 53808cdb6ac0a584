#pragma once
// The forward wavelet of Ravlo planes: four levels of the CDF 9/7 analysis filters (the Haar
// pair on short sides) in 16.16 fixed point on 16-bit samples, in place.
//
// Level k (1 to 4) works on the samples of rows 2^(k-1) apart and columns 0 to
// (W >> (k-1)) - 1: first the columns, low-pass results staying in the even rows and high-pass
// results in the odd ones, then the rows, low-pass results to the left half and high-pass
// results to the right half.

#include <cstdint>

// The work buffer holds (W >> (level - 1)) x (H >> (level - 1)) samples.
void RavloTransformLevel(int16_t* plane, int32_t W, int32_t H, int32_t level, int16_t* work);
// Levels 1 to 4 in turn; the work buffer holds W x H samples.
void RavloTransformPlane(int16_t* plane, int32_t W, int32_t H, int16_t* work);
