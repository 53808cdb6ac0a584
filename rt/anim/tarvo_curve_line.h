#pragma once
// Position curves whose controls lie on one straight line: one parameter per control along a
// line found by a principal-axis fit, decoded as parameter * ControlScales + ControlOffsets.

#include <cstdint>

#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_quantised.h"

#pragma pack(push, 4)
// KnotsControls: the k knot times, then the k parameters, all as floats.
struct curve_data_D3I1K32fC32f
{
    curve_data_header CurveDataHeader;
    uint16_t Padding;
    float ControlScales[3];
    float ControlOffsets[3];
    uint32_t KnotsControlCount; // 2 per knot
    float* KnotsControls;
};
#pragma pack(pop)

// Quantised parameters, with the layout of the three-component quantised curves; their
// ControlScales already hold the factor 1/Q.
typedef curve_data_D3K16uC16u curve_data_D3I1K16uC16u;
typedef curve_data_D3K8uC8u curve_data_D3I1K8uC8u;

extern const TypeDefinition D3I1K32fC32fType[];
extern const TypeDefinition D3I1K16uC16uType[];
extern const TypeDefinition D3I1K8uC8uType[];

extern const curve_encoding D3I1K32fC32fEncoding;
extern const curve_encoding D3I1K16uC16uEncoding;
extern const curve_encoding D3I1K8uC8uEncoding;

// The line through the first three floats of `count` points `stride` floats apart: its
// direction in scale and a point in offset. With fitRange, scale spans the points' extent
// along the line and offset is where parameter 0 lies; points that all project alike give
// the first point and scale (1, 1, 1).
void PrincipalAxisLineFit(int32_t count, const float* points, int32_t stride, float* offset, float* scale,
                          bool fitRange);
