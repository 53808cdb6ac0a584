#pragma once
// Every animated value is a curve2: a B-spline or a list of keys whose data is held in one
// of 19 encodings. The encoded data always starts with its Format (the row of the encoding
// table) and its Degree; every operation on a curve dispatches through that row, and every
// curve is created or copied by a curve_builder, which lays the data and its arrays out as
// one block.

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

struct AggrBlockBuilder;
struct curve_builder;

// The rows of the encoding table, in Format order.
enum : int32_t
{
    CurveFormatDaKeyframes32f = 0,
    CurveFormatDaK32fC32f = 1,
    CurveFormatDaIdentity = 2,
    CurveFormatDaConstant32f = 3,
    CurveFormatD3Constant32f = 4,
    CurveFormatD4Constant32f = 5,
    CurveFormatDaK16uC16u = 6,
    CurveFormatDaK8uC8u = 7,
    CurveFormatD4nK16uC15u = 8,
    CurveFormatD4nK8uC7u = 9,
    CurveFormatD3K16uC16u = 10,
    CurveFormatD3K8uC8u = 11,
    CurveFormatD9I1K16uC16u = 12,
    CurveFormatD9I3K16uC16u = 13,
    CurveFormatD9I1K8uC8u = 14,
    CurveFormatD9I3K8uC8u = 15,
    CurveFormatD3I1K32fC32f = 16,
    CurveFormatD3I1K16uC16u = 17,
    CurveFormatD3I1K8uC8u = 18,
    CurveEncodingCount = 19,
};

// Component remapping copies a control aside, so it serves curves up to this many components.
constexpr int32_t CurveRemapMaxDimension = 16;

#pragma pack(push, 4)
struct curve_data_header
{
    uint8_t Format;
    uint8_t Degree; // keyframe, constant and identity curves are built with 0
};

struct curve2
{
    VariantReference CurveData; // the encoding's type definition and the encoded data
};

struct curve_builder
{
    uint32_t SelfAllocated; // 1: building frees the builder
    const TypeDefinition* EncodingType;
    int32_t EncodingIndex; // -1 when EncodingType is no encoding
    uint32_t Degree;
    uint32_t Dimension;
    uint32_t KnotCount;
    const float* Knots;
    const float* Controls; // Dimension floats per knot
    const curve2* CopySource;
    int32_t SampleCount; // -1 when no samples were given
    int32_t SampleDimension;
    const float* PreparedSamples;
    const float* InputSamples;
};
#pragma pack(pop)

typedef int32_t CurveDimensionOperation(const curve2* curve);
typedef int32_t CurveKnotCountOperation(const curve2* curve);
typedef int32_t CurveLocateKnotOperation(const curve2* curve, float time);
typedef int32_t CurveLocateKnotNearOperation(const curve2* curve, float time, int32_t hint);
// Knots out and controls out may each be null; the identity value is what an identity curve yields.
typedef void CurveReadKnotsOperation(const curve2* curve, int32_t firstKnot, int32_t count, float* knots,
                                     float* controls, const float* identityValue);
typedef void CurvePrepareSamplesOperation(int32_t sampleCount, int32_t dimension, float* samples);
typedef void CurveReviewSamplesOperation(curve2* curve, int32_t sampleCount, int32_t sampleDimension,
                                         const float* samples);
// Into storage that the encoding's own PlanStorage laid out for this curve.
typedef void CurveWriteKnotsOperation(curve2* curve, int32_t knotCount, int32_t dimension, const float* knots,
                                      const float* controls);
typedef void CurvePlanStorageOperation(AggrBlockBuilder* block, const curve_builder* builder, void** data);
typedef void CurveCopyFromOperation(curve2* destination, const curve2* source);
// Component c becomes old component permutation[c] times scales[c] plus offsets[c].
typedef void CurveRemapComponentsOperation(curve2* curve, int32_t dimension, const float* scales,
                                           const float* offsets, const int32_t* permutation);

struct curve_encoding
{
    const TypeDefinition* Type;
    const char* Name;
    CurveDimensionOperation* Dimension;
    CurveKnotCountOperation* KnotCount;
    CurveLocateKnotOperation* LocateKnot;
    CurveLocateKnotNearOperation* LocateKnotNear; // no dispatcher calls it
    CurveReadKnotsOperation* ReadKnots;
    CurvePrepareSamplesOperation* PrepareSamples;
    CurveReviewSamplesOperation* ReviewSamples;
    CurveWriteKnotsOperation* WriteKnots;
    CurvePlanStorageOperation* PlanStorage;
    CurveCopyFromOperation* CopyFrom;
    CurveRemapComponentsOperation* RemapComponents;
};

// Indexed by Format. The rows live with their encoding families.
extern const curve_encoding* const CurveEncodingTable[CurveEncodingCount];

extern const TypeDefinition CurveDataHeaderType[];
extern const TypeDefinition Curve2Type[];

// The first row whose type equals `type` by structure and member names, so that the copy of
// a definition that a file holds is recognised; -1 for none (and for null).
int32_t FindCurveEncodingIndex(const TypeDefinition* type);

// Queries. A curve whose data pointer is null, or whose Format names no row (a file can say
// anything), reads as the identity of no components.
bool IsKeyframeCurve(const curve2* curve);
bool IsIdentityCurve(const curve2* curve);
bool IsFlatCurve(const curve2* curve);
bool IsFlatNonIdentityCurve(const curve2* curve);
int32_t CountCurveKnots(const curve2* curve);
int32_t GetCurveDimension(const curve2* curve);
int32_t GetCurveControlDimension(const curve2* curve); // 0 for a curve without knots
int32_t GetCurveDegree(const curve2* curve);
struct curve_data_DaK32fC32f;
const curve_data_DaK32fC32f* GetDaK32fC32fCurveData(const curve2* curve); // null unless Format 1
int32_t FindCurveKnot(const curve2* curve, float time);
void ReadCurveKnots(const curve2* curve, int32_t firstKnot, int32_t count, float* knots, float* controls,
                    const float* identityValue);
// The knot's time (0.0 when the encoding stores none); its control goes to controls.
float ReadCurveKnot(const curve2* curve, int32_t knotIndex, float* controls, const float* identityValue);
// Re-encodes in place with knots and controls of the curve's own shape.
void WriteCurveKnots(curve2* curve, int32_t knotCount, int32_t dimension, const float* knots,
                     const float* controls);
// Curves of more than CurveRemapMaxDimension components are refused and left as they are.
void RemapCurveComponents(curve2* curve, int32_t dimension, const float* scales, const float* offsets,
                          const int32_t* permutation);
int32_t GetCurveCopySize(const curve2* curve); // a curve2 record and its data, as CurveBuilderFinish makes

// The fitter's hook on its own copy of the samples.
void PrepareSamplesForEncoding(const TypeDefinition* type, int32_t dimension, int32_t sampleCount,
                               float* samples);

// The builder points at the caller's arrays, which must stay valid until the curve is built.
void InitCurveBuilder(curve_builder* builder, const TypeDefinition* type, int32_t degree, int32_t dimension,
                      int32_t knotCount);
void InitCurveBuilderFromCurve(curve_builder* builder, const curve2* curve);
// Allocated builders free themselves when they are built (or fail to be).
curve_builder* NewCurveBuilder(const TypeDefinition* type, int32_t degree, int32_t dimension,
                               int32_t knotCount);
curve_builder* NewCurveBuilderFromCurve(const curve2* curve);
void CurveBuilderSetKnots(curve_builder* builder, const float* knots);
void CurveBuilderSetControls(curve_builder* builder, const float* controls);
void CurveBuilderSetSamples(curve_builder* builder, int32_t sampleCount, int32_t sampleDimension,
                            const float* preparedSamples, const float* inputSamples);
int32_t CurveBuilderResultSize(const curve_builder* builder); // the curve2 record and its data
int32_t CurveBuilderResultDataSize(const curve_builder* builder); // the data alone
// One block holding the record and its data, freed with FreeCurve; null on failure.
curve2* CurveBuilderFinish(curve_builder* builder);
// Builds the data into caller memory of CurveBuilderResultDataSize bytes and points curveOut
// at it; curveOut, or null (with curveOut cleared) on failure.
curve2* CurveBuilderFinishData(curve_builder* builder, curve2* curveOut, void* memory);
void FreeCurveBuilder(curve_builder* builder); // only a self-allocated one; null is ignored
void FreeCurve(curve2* curve);

// Typed access to a curve's encoded data, for the encodings and their readers.
template <typename Data>
const Data* CurveDataAs(const curve2* curve)
{
    return static_cast<const Data*>(curve->CurveData.Object);
}
template <typename Data>
Data* MutableCurveDataAs(curve2* curve)
{
    return static_cast<Data*>(curve->CurveData.Object);
}
