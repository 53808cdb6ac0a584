#pragma once
// IEEE 754 binary16 conversions for Real16 values. Encoding rounds half up in magnitude
// (a tie goes away from zero), which is what stored files were written with.

#include <cstdint>

uint32_t EncodeHalfFloat(float value); // the half's 16 bits
// A null out logs the parameter check and writes nothing.
void DecodeHalfFloat(uint16_t half, float* out);
