/*
 * Fits incoming numbers to an integer or to a setting's own limits, giving a value in place of an
 * error.
 */
#include "export/shared/tarvo_setting_value.h"

int32_t SaturateToInt32(float value)
{
    // NaN alone differs from itself. It would fail both tests below and reach the cast, which is
    // undefined for it.
    if (value != value)
        return 0;
    // INT32_MAX has no exact float; 2^31 is the first float too large for the cast.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)value;
}

float ClampNumber(const number_value& number, float value)
{
    // Written as a negation so that NaN, which fails the comparison, is replaced as well.
    if (!(value >= number.Minimum))
        value = number.Minimum;
    if (value > number.Maximum)
        value = number.Maximum;
    return value;
}

int32_t ClampRangeIndex(const range_value& range, int32_t index)
{
    if (index < range.Minimum)
        return range.Minimum;
    if (index > range.Maximum)
        return range.Maximum;
    return index;
}

int32_t RangeIndexForValue(const range_value& range, int32_t value)
{
    if (range.Mapping == IdentityMapping || !range.Mapping)
        return ClampRangeIndex(range, value);
    int32_t chosen = range.Minimum;
    // A 64-bit index, because a 32-bit one would overflow after a Maximum of INT32_MAX.
    for (int64_t index = range.Minimum; index <= range.Maximum; ++index)
    {
        int32_t mapped = range.Mapping((int32_t)index);
        if (mapped == value)
            return (int32_t)index;
        // Counts on a mapping that rises with the index. If indices 0 to 3 map to 1, 2, 4 and 8,
        // the value 5 leaves chosen at 2.
        if (mapped < value)
            chosen = (int32_t)index;
    }
    return chosen;
}
