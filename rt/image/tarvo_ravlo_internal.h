#pragma once
// The seam through which tests watch the encoder: RavloCompress that hands each band of every
// coding pass, as coded, to an observer.

#include <cstdint>

#include "rt/image/tarvo_ravlo.h"
#include "rt/image/tarvo_ravlo_bands_internal.h"

uint64_t RavloCompressObserved(void* output, uint64_t capacity, uint64_t targetBytes, int16_t* const* planes,
                               const double* weights, int32_t planeCount, int32_t W, int32_t H, void* work,
                               uint64_t workSize, ravlo_failure* failure,
                               const ravlo_band_observer* observer);
