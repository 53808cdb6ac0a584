#pragma once
// Scale-shear curves (3 by 3 matrices, row by row) that are pure scales: one quantised value
// for the whole diagonal (uniform) or one for each diagonal element. The off-diagonal
// elements decode as 0; the compressor, not these encodings, judges what that drops.

#include <cstdint>

#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_quantised.h"

#pragma pack(push, 4)
// KnotsControls: the k quantised knots, then one value per knot.
struct curve_data_D9I1K16uC16u
{
    curve_data_header CurveDataHeader;
    uint16_t OneOverKnotScaleTrunc;
    float ControlScale;
    float ControlOffset;
    uint32_t KnotsControlCount; // 2 per knot
    uint16_t* KnotsControls;
};

struct curve_data_D9I1K8uC8u
{
    curve_data_header CurveDataHeader;
    uint16_t OneOverKnotScaleTrunc;
    float ControlScale;
    float ControlOffset;
    uint32_t KnotsControlCount;
    uint8_t* KnotsControls;
};
#pragma pack(pop)

// The three diagonal elements, with the layout of the three-component quantised curves.
typedef curve_data_D3K16uC16u curve_data_D9I3K16uC16u;
typedef curve_data_D3K8uC8u curve_data_D9I3K8uC8u;

extern const TypeDefinition D9I1K16uC16uType[];
extern const TypeDefinition D9I3K16uC16uType[];
extern const TypeDefinition D9I1K8uC8uType[];
extern const TypeDefinition D9I3K8uC8uType[];

extern const curve_encoding D9I1K16uC16uEncoding;
extern const curve_encoding D9I3K16uC16uEncoding;
extern const curve_encoding D9I1K8uC8uEncoding;
extern const curve_encoding D9I3K8uC8uEncoding;
