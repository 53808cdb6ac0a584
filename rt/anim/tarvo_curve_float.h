#pragma once
// The encodings that store 32-bit floats: keys one per frame, B-splines of any dimension
// with float knots and controls (the form every fit is first computed in), the identity,
// which stores only its dimension, and the constants, one value for all time.

#include <cstdint>

#include "rt/anim/tarvo_curve.h"

#pragma pack(push, 4)
struct curve_data_DaKeyframes32f
{
    curve_data_header CurveDataHeader;
    int16_t Dimension;
    uint32_t ControlCount; // keys times Dimension
    float* Controls;
};

// Without knots it stands for keys (with controls) or for the identity (without).
struct curve_data_DaK32fC32f
{
    curve_data_header CurveDataHeader;
    int16_t Padding;
    uint32_t KnotCount;
    float* Knots;
    uint32_t ControlCount; // knots times the dimension
    float* Controls;
};

struct curve_data_DaIdentity
{
    curve_data_header CurveDataHeader;
    int16_t Dimension;
};

// The one knot of a constant is at time 0 and is not stored.
struct curve_data_DaConstant32f
{
    curve_data_header CurveDataHeader;
    int16_t Padding;
    uint32_t ControlCount;
    float* Controls;
};

struct curve_data_D3Constant32f
{
    curve_data_header CurveDataHeader;
    int16_t Padding;
    float Controls[3];
};

struct curve_data_D4Constant32f
{
    curve_data_header CurveDataHeader;
    int16_t Padding;
    float Controls[4];
};
#pragma pack(pop)

extern const TypeDefinition DaKeyframes32fType[];
extern const TypeDefinition DaK32fC32fType[];
extern const TypeDefinition DaIdentityType[];
extern const TypeDefinition DaConstant32fType[];
extern const TypeDefinition D3Constant32fType[];
extern const TypeDefinition D4Constant32fType[];

extern const curve_encoding DaKeyframes32fEncoding;
extern const curve_encoding DaK32fC32fEncoding;
extern const curve_encoding DaIdentityEncoding;
extern const curve_encoding DaConstant32fEncoding;
extern const curve_encoding D3Constant32fEncoding;
extern const curve_encoding D4Constant32fEncoding;

// Identity curves of dimensions 0 to 16 that copies point at (with DaIdentityType) instead
// of holding data of their own. Nothing writes through them.
constexpr int32_t IdentityCurveDataCount = 17;
extern const curve_data_DaIdentity IdentityCurveData[IdentityCurveDataCount];
