#pragma once
// B-spline evaluation. A curve of degree d has n knots t0 <= ... <= tn-1 and one control per
// knot; the span that ends at knot j covers (tj-1, tj] and depends on controls j-d ... j and
// knots j-d ... j+d-1. A kernel receives a knot pointer at tj (it reads p[-d] ... p[d-1]) and
// a control pointer at control j (it reads the d+1 controls that end there).

#include <cstdint>

typedef void BSplineKernel(const float* knots, const float* controls, float t, float* out);
typedef void GenericBSplineKernel(const float* knots, const float* controls, int32_t dimension,
                                  bool normalise, float t, float* out);

constexpr int32_t BSplineMaxDegree = 3;
constexpr int32_t BSplineKernelDimensions = 10; // table columns; only 1 to 4 and 9 are filled

// [degree][dimension]; null where no straight-line kernel exists.
extern BSplineKernel* const BSplineKernels[BSplineMaxDegree + 1][BSplineKernelDimensions];
// Degree 0 copies like the plain table; degrees 1 to 3 normalise dimensions 3 (to first
// order, exact at length 1) and 4 (exactly).
extern BSplineKernel* const NormalisingBSplineKernels[BSplineMaxDegree + 1][BSplineKernelDimensions];
// Any dimension; with normalise set the value is divided by its length.
extern GenericBSplineKernel* const GenericBSplineKernels[BSplineMaxDegree + 1];

// The highest degree BasisValuesAt serves (the fitter may ask above 3).
constexpr int32_t BSplineMaxBasisDegree = 15;

// The d+1 basis values of the span ending at p[0], written backwards: out[0] belongs to
// control j, out[-d] to control j-d. A span of zero width gives control j alone.
void BasisValuesAt(int32_t degree, const float* knots, float t, float* out);
void CubicBasisValues(float tm3, float tm2, float tm1, float t0, float t1, float t2, float t, float* bm3,
                      float* bm2, float* bm1, float* b0);

// A degree outside 0 to 3 is refused with the parameter check and leaves out untouched.
void BSplineValue(int32_t degree, int32_t dimension, bool normalise, const float* knots,
                  const float* controls, float t, float* out);
// The caller guarantees that the table entry exists.
void BSplineValueUnchecked(int32_t degree, int32_t dimension, const float* knots, const float* controls,
                           float t, float* out);
void BSplineValueNormalisedUnchecked(int32_t degree, int32_t dimension, const float* knots,
                                     const float* controls, float t, float* out);

// The index of the first knot greater than key, count-1 past the last knot, -1 for no knots
// and 0 for a negative count. Float knots compare as bit patterns, the key's sign cleared,
// which orders knots of 0 or more like their values.
int32_t FindKnotUpper32f(int32_t count, const float* knots, float key);
int32_t FindKnotUpper16u(int32_t count, const uint16_t* knots, uint16_t key);
int32_t FindKnotUpper8u(int32_t count, const uint8_t* knots, uint8_t key);
// The hint is ignored.
inline int32_t FindKnotUpper32f(int32_t count, const float* knots, float key, int32_t)
{
    return FindKnotUpper32f(count, knots, key);
}
inline int32_t FindKnotUpper16u(int32_t count, const uint16_t* knots, uint16_t key, int32_t)
{
    return FindKnotUpper16u(count, knots, key);
}
inline int32_t FindKnotUpper8u(int32_t count, const uint8_t* knots, uint8_t key, int32_t)
{
    return FindKnotUpper8u(count, knots, key);
}
