#pragma once
// Orientation curves (quaternions x, y, z, w) in three stored values per control: each
// control is normalised, its largest component dropped and rebuilt from the unit length on
// reading, and the three kept ones quantised within an interval picked per component from a
// fixed table.

#include <cstdint>

#include "rt/anim/tarvo_curve.h"

#pragma pack(push, 4)
// KnotsControls: the k quantised knots, then (a, b, c) per knot: the components d+1, d+2 and
// d+3 (mod 4) around the dropped one, d. The top bit of a says the dropped component is
// negative; those of b and c hold bits 1 and 0 of d.
struct curve_data_D4nK16uC15u
{
    curve_data_header CurveDataHeader;
    uint16_t ScaleOffsetTableEntries; // four 4-bit selectors, x in the lowest bits
    float OneOverKnotScale; // 65535 / the last knot, not truncated
    uint32_t KnotsControlCount; // 4 per knot
    uint16_t* KnotsControls;
};

struct curve_data_D4nK8uC7u
{
    curve_data_header CurveDataHeader;
    uint16_t ScaleOffsetTableEntries;
    float OneOverKnotScale; // 255 / the last knot
    uint32_t KnotsControlCount;
    uint8_t* KnotsControls;
};
#pragma pack(pop)

extern const TypeDefinition D4nK16uC15uType[];
extern const TypeDefinition D4nK8uC7uType[];

extern const curve_encoding D4nK16uC15uEncoding;
extern const curve_encoding D4nK8uC7uEncoding;
