#pragma once
// B-splines with knot times and control components quantised to 16 or 8 bits: any dimension
// (with a scale and an offset per component in an array) or three components (in the
// record). The knot quantisation here, a knot scale kept as the upper 16 bits of a float,
// and the per-component scale and offset rule serve the diagonal and line encodings too.

#include <cstdint>

#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_curve.h"

#pragma pack(push, 4)
// KnotsControls: the k quantised knots, then the k controls' components, knot by knot.
struct curve_data_DaK16uC16u
{
    curve_data_header CurveDataHeader;
    uint16_t OneOverKnotScaleTrunc;
    uint32_t ControlScaleOffsetCount; // twice the dimension: the scales, then the offsets
    float* ControlScaleOffsets;
    uint32_t KnotsControlCount; // knots times (dimension + 1)
    uint16_t* KnotsControls;
};

struct curve_data_DaK8uC8u
{
    curve_data_header CurveDataHeader;
    uint16_t OneOverKnotScaleTrunc;
    uint32_t ControlScaleOffsetCount;
    float* ControlScaleOffsets;
    uint32_t KnotsControlCount;
    uint8_t* KnotsControls;
};

// The diagonal D9I3 and the line D3I1 encodings share this layout.
struct curve_data_D3K16uC16u
{
    curve_data_header CurveDataHeader;
    uint16_t OneOverKnotScaleTrunc;
    float ControlScales[3];
    float ControlOffsets[3];
    uint32_t KnotsControlCount;
    uint16_t* KnotsControls;
};

struct curve_data_D3K8uC8u
{
    curve_data_header CurveDataHeader;
    uint16_t OneOverKnotScaleTrunc;
    float ControlScales[3];
    float ControlOffsets[3];
    uint32_t KnotsControlCount;
    uint8_t* KnotsControls;
};
#pragma pack(pop)

extern const TypeDefinition DaK16uC16uType[];
extern const TypeDefinition DaK8uC8uType[];
extern const TypeDefinition D3K16uC16uType[];
extern const TypeDefinition D3K8uC8uType[];

extern const curve_encoding DaK16uC16uEncoding;
extern const curve_encoding DaK8uC8uEncoding;
extern const curve_encoding D3K16uC16uEncoding;
extern const curve_encoding D3K8uC8uEncoding;

// The largest stored value Q of a width and R, the float nearest 1/Q.
template <typename Stored>
struct quantised_width;
template <>
struct quantised_width<uint16_t>
{
    static constexpr uint32_t Top = 65535;
    static constexpr float Step = 1.5259022e-05f;
};
template <>
struct quantised_width<uint8_t>
{
    static constexpr uint32_t Top = 255;
    static constexpr float Step = 0.003921569f;
};

// The upper 16 bits of top / lastKnot, and the scale they stand for (truncated toward zero).
uint16_t TruncatedKnotScaleBits(uint32_t top, float lastKnot);
float KnotScaleFromBits(uint16_t bits);
// The integer part of clamp(value, 0, top) + 0.5; NaN and everything below 0 store 0, so no
// infinity or NaN (a last knot at 0 makes the knot scale infinite) is ever made an integer.
uint32_t QuantiseClamped(float value, uint32_t top);
// time * scale truncated, held to 0 ... top: times before the start find the first knots,
// times past the end the last, never a wrapped-around one.
uint32_t QuantisedKnotKey(float time, float scale, uint32_t top);
// The scale (max - min) * step, 1.0 for a component that never changes, and the offset min
// of `count` values `stride` floats apart.
void QuantisedComponentRange(const float* values, int64_t count, int64_t stride, float step, float* scale,
                             float* offset);

template <typename Stored>
void QuantiseKnots(Stored* stored, int64_t count, const float* knots, float scale)
{
    for (int64_t i = 0; i < count; ++i)
        stored[i] = static_cast<Stored>(QuantiseClamped(knots[i] * scale, quantised_width<Stored>::Top));
}

template <typename Stored>
void DecodeKnots(float* knots, const Stored* stored, int64_t count, float scale)
{
    float inverse = 1.0f / scale;
    for (int64_t i = 0; i < count; ++i)
        knots[i] = float(stored[i]) * inverse;
}

inline int32_t FindKnotUpperQuantised(int32_t count, const uint16_t* knots, uint16_t key)
{
    return FindKnotUpper16u(count, knots, key);
}
inline int32_t FindKnotUpperQuantised(int32_t count, const uint8_t* knots, uint8_t key)
{
    return FindKnotUpper8u(count, knots, key);
}

template <typename Stored>
int32_t LocateQuantisedKnot(int32_t knotCount, const Stored* knots, float time, float scale)
{
    auto key = static_cast<Stored>(QuantisedKnotKey(time, scale, quantised_width<Stored>::Top));
    return FindKnotUpperQuantised(knotCount, knots, key);
}

// The record layout that D3K16uC16u shares with D9I3K16uC16u and D3I1K16uC16u, and the 8-bit one.
void PlanD3K16uC16uStorage(AggrBlockBuilder* block, const curve_builder* builder, void** data);
void PlanD3K8uC8uStorage(AggrBlockBuilder* block, const curve_builder* builder, void** data);
void CopyD3K16uC16u(curve2* destination, const curve2* source);
void CopyD3K8uC8u(curve2* destination, const curve2* source);
