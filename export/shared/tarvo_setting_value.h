#pragma once
// The limits every stored value is held to. Values arrive from blocks that
// are outside input and leave as sizes and counts, so every conversion
// saturates and every index stays inside its range.

#include "export/shared/tarvo_requester.h"

// Truncates toward zero; NaN gives 0 and out-of-range values saturate.
int32_t SaturateToInt32(float value);
// Up to the minimum first (NaN included), then down to the maximum.
float ClampNumber(const number_value& number, float value);
int32_t ClampRangeIndex(const range_value& range, int32_t index);
// The index whose mapped value is the integer; between two mapped values
// the lower one, below every mapped value the minimum.
int32_t RangeIndexForValue(const range_value& range, int32_t value);
