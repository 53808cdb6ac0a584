/*
 * Evaluates B-spline curves of degree 0 to 3, and basis weights for higher degrees too, at one
 * time within one knot span. The knot pointer stands at the span's upper knot and the control
 * pointer at the last control that takes part, so both are read backwards from there. Weights
 * turns the knots and the time into degree + 1 weights; a kernel blends that many controls with
 * them and may normalise the sum. Tables indexed by degree and dimension pick the kernel, and a
 * generic one serves the dimensions they lack. The FindKnotUpper functions find the span's upper
 * knot.
 */
#include "rt/anim/tarvo_bspline.h"

#include <cmath>
#include <cstring>

#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"

namespace {

// A vector not longer than this normalises to zero rather than to a quotient by nothing.
constexpr float kShortestSquaredLength = 1e-10f;

// Knots that leave the span without width (equal last knots, as 8-bit knots often give, or
// the clamped start of a curve) would divide 0 by 0, and the NaN would pass every tolerance
// test downstream; such a span holds control j alone. Only a span of zero width makes any of
// the denominators below zero when the knots are in order.
inline bool SpanHasNoWidth(const float* p) { return p[0] == p[-1]; }

// w[m] belongs to control j - Degree + m.
template <int Degree>
inline void SpanWeights(const float* p, float t, float* w);

template <>
inline void SpanWeights<0>(const float*, float, float* w)
{
    w[0] = 1.0f;
}

template <>
inline void SpanWeights<1>(const float* p, float t, float* w)
{
    float u = (t - p[-1]) / (p[0] - p[-1]);
    w[0] = 1.0f - u;
    w[1] = u;
}

// Reads p[-2] to p[1]. The weights sum to 1 by construction, since 1 - s equals (1 - a)(1 - b).
// For knots 0, 1, 2, 3 and t = 1.5, a = 0.75, b = 0.5 and c = 0.25 give 0.125, 0.75 and 0.125.
template <>
inline void SpanWeights<2>(const float* p, float t, float* w)
{
    float a = (t - p[-2]) / (p[0] - p[-2]);
    float b = (t - p[-1]) / (p[0] - p[-1]);
    float c = (t - p[-1]) / (p[1] - p[-1]);
    float s = a + b - a * b;
    w[0] = 1.0f - s;
    w[1] = s - b * c;
    w[2] = b * c;
}

// Reads six knots, p[-3] to p[2], so that many must exist around the span.
template <>
inline void SpanWeights<3>(const float* p, float t, float* w)
{
    CubicBasisValues(p[-3], p[-2], p[-1], p[0], p[1], p[2], t, &w[0], &w[1], &w[2], &w[3]);
}

template <int Degree>
inline void Weights(const float* p, float t, float* w)
{
    // Degree 0 skips the test because its weight needs no knots, so p is not read at all.
    if (Degree > 0 && SpanHasNoWidth(p))
    {
        for (int m = 0; m < Degree; ++m)
            w[m] = 0.0f;
        w[Degree] = 1.0f;
        return;
    }
    SpanWeights<Degree>(p, t, w);
}

// The limit applies to the squared length, so vectors up to a length of 1e-5 get the factor 0.
inline float InverseLength(float squaredLength)
{
    return squaredLength > kShortestSquaredLength ? 1.0f / std::sqrt(squaredLength) : 0.0f;
}

enum Normalisation
{
    kPlain,
    kFirstOrder, // (3 - |v|^2) / 2: 1/|v| near length 1, without a root
    kExact,
};

// The sum is built in v and written to out at the end, so out may overlap the controls.
template <int Degree, int Dimension, Normalisation Normalise>
void Kernel(const float* knots, const float* controls, float t, float* out)
{
    float w[Degree + 1];
    Weights<Degree>(knots, t, w);
    // Steps back to the earliest control that takes part: 12 floats for degree 3 and dimension 4.
    const float* first = controls - Degree * Dimension;
    float v[Dimension];
    for (int c = 0; c < Dimension; ++c)
    {
        float sum = w[0] * first[c];
        for (int m = 1; m <= Degree; ++m)
            sum += w[m] * first[m * Dimension + c];
        v[c] = sum;
    }
    float factor = 1.0f;
    if constexpr (Normalise != kPlain)
    {
        float squared = 0.0f;
        for (int c = 0; c < Dimension; ++c)
            squared += v[c] * v[c];
        // For a squared length of 0.96 the first-order factor is 1.02, where the exact one is
        // about 1.0206. The further the blend is from unit length, the worse the shortcut gets.
        factor = Normalise == kFirstOrder ? (3.0f - squared) * 0.5f : InverseLength(squared);
    }
    for (int c = 0; c < Dimension; ++c)
        out[c] = Normalise != kPlain ? v[c] * factor : v[c];
}

// The dimension is known only at run time, so sums go straight into out, which must not overlap
// controls still to be read. Normalising here takes the exact root, for dimension 3 as well.
template <int Degree>
void GenericKernel(const float* knots, const float* controls, int32_t dimension, bool normalise, float t,
                   float* out)
{
    float w[Degree + 1];
    Weights<Degree>(knots, t, w);
    const float* first = controls - Degree * dimension;
    float squared = 0.0f;
    for (int32_t c = 0; c < dimension; ++c)
    {
        float sum = w[0] * first[c];
        for (int m = 1; m <= Degree; ++m)
            sum += w[m] * first[m * dimension + c];
        out[c] = sum;
        squared += sum * sum;
    }
    if (!normalise)
        return;
    float factor = InverseLength(squared);
    for (int32_t c = 0; c < dimension; ++c)
        out[c] *= factor;
}

template <int Degree, int Dimension>
constexpr BSplineKernel* Plain = Kernel<Degree, Dimension, kPlain>;
template <int Degree>
constexpr BSplineKernel* Rotation3 = Kernel<Degree, 3, kFirstOrder>;
// Four-component results are normalised with the root, so they reach unit length even when the
// controls lie far apart, unless the blend nearly vanishes.
template <int Degree>
constexpr BSplineKernel* Rotation4 = Kernel<Degree, 4, kExact>;

// Knots are read through `knot`, which returns the value to compare with the key.
template <typename Key, typename Knot>
int32_t FindUpper(int32_t count, Key key, Knot knot)
{
    // The result is the index of the first knot greater than the key, held to the last index. In
    // 0, 1, 2, 3 the key 1.5 gives 2, and so does nothing below 1; the key 3 gives 3 because no
    // knot is greater. No knots give -1.
    if (count == 0)
        return -1;
    if (count < 0)
        return 0;
    // Halving without branches on the comparison: random times defeat branch prediction.
    int32_t base = 0;
    int32_t remaining = count;
    // The answer stays within base to base + remaining. The range shrinks by half whichever way
    // the comparison goes, so the number of rounds depends on count alone.
    while (remaining > 1)
    {
        int32_t half = remaining / 2;
        base = key >= knot(base + half) ? base + half : base;
        remaining -= half;
    }
    int32_t upper = base + (key >= knot(base) ? 1 : 0);
    return upper < count ? upper : count - 1;
}

// Copying the bytes reads the representation without breaking the aliasing rules, as a pointer
// cast would.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The recurrence for any degree, on the span (p[-1], p[0]]: the triangle of Cox and de Boor.
void GeneralBasisValues(int32_t degree, const float* p, float t, float* w)
{
    float left[BSplineMaxBasisDegree + 1];
    float right[BSplineMaxBasisDegree + 1];
    w[0] = 1.0f;
    // Round r raises the weights in place from degree r - 1 to degree r. Between knots 2 and 4 at
    // t = 2.5, the first round has left 0.5, right 1.5 and term 0.5, giving 0.75 and 0.25 as the
    // linear case does.
    for (int32_t r = 1; r <= degree; ++r)
    {
        left[r] = t - p[-r];
        right[r] = p[r - 1] - t;
        float saved = 0.0f;
        for (int32_t s = 0; s < r; ++s)
        {
            // The divisor equals p[s] - p[s - r], a stretch that contains the current span, so it
            // is positive when the knots are in order and the span has width.
            float term = w[s] / (right[s + 1] + left[r - s]);
            w[s] = saved + right[s + 1] * term;
            // The share that belongs to the next control is carried over, because w[s + 1] still
            // holds the lower-degree weight the next step needs.
            saved = left[r - s] * term;
        }
        w[r] = saved;
    }
}

} // namespace

// Indexed by degree, then dimension. A null entry means no fixed-size kernel exists, which
// BSplineValue answers with the generic one.
constinit BSplineKernel* const BSplineKernels[BSplineMaxDegree + 1][BSplineKernelDimensions] = {
    {nullptr, Plain<0, 1>, Plain<0, 2>, Plain<0, 3>, Plain<0, 4>, nullptr, nullptr, nullptr, nullptr,
     Plain<0, 9>},
    {nullptr, Plain<1, 1>, Plain<1, 2>, Plain<1, 3>, Plain<1, 4>, nullptr, nullptr, nullptr, nullptr,
     Plain<1, 9>},
    {nullptr, Plain<2, 1>, Plain<2, 2>, Plain<2, 3>, Plain<2, 4>, nullptr, nullptr, nullptr, nullptr,
     Plain<2, 9>},
    {nullptr, Plain<3, 1>, Plain<3, 2>, Plain<3, 3>, Plain<3, 4>, nullptr, nullptr, nullptr, nullptr,
     Plain<3, 9>},
};

// Degree 0 only copies a control, so it has nothing to normalise.
constinit BSplineKernel* const NormalisingBSplineKernels[BSplineMaxDegree + 1][BSplineKernelDimensions] = {
    {nullptr, Plain<0, 1>, Plain<0, 2>, Plain<0, 3>, Plain<0, 4>, nullptr, nullptr, nullptr, nullptr,
     Plain<0, 9>},
    {nullptr, nullptr, nullptr, Rotation3<1>, Rotation4<1>, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, Rotation3<2>, Rotation4<2>, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, Rotation3<3>, Rotation4<3>, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Has an entry for each degree, so the fallback in BSplineValue needs no null test.
constinit GenericBSplineKernel* const GenericBSplineKernels[BSplineMaxDegree + 1] = {
    GenericKernel<0>, GenericKernel<1>, GenericKernel<2>, GenericKernel<3>};

void CubicBasisValues(float tm3, float tm2, float tm1, float t0, float t1, float t2, float t, float* bm3,
                      float* bm2, float* bm1, float* b0)
{
    // Repeated here because this function can be called directly, without the test in Weights.
    if (t0 == tm1)
    {
        *bm3 = *bm2 = *bm1 = 0.0f;
        *b0 = 1.0f;
        return;
    }
    float a = (t - tm1) / (t0 - tm1);
    float b = (t - tm1) / (t1 - tm1);
    float c = (t - tm2) / (t0 - tm2);
    float e = (t - tm1) / (t2 - tm1);
    float f = (t - tm2) / (t1 - tm2);
    float g = (t - tm3) / (t0 - tm3);
    // P, Q + R and a * b are the quadratic weights; f, g and e then split them among four
    // controls. For knots -2 to 3 and t = 0.5 the results are 1/48, 23/48, 23/48 and 1/48.
    float P = (1.0f - c) * (1.0f - a);
    float Q = (1.0f - a) * c;
    float R = (1.0f - b) * a;
    *bm3 = (1.0f - g) * P;
    *bm2 = Q * (1.0f - f) + P * g + R * (1.0f - f);
    *bm1 = (R + Q) * f + (1.0f - e) * a * b;
    *b0 = a * b * e;
}

// The out pointer stands at the last weight, and the function writes out[-degree] to out[0]: for
// degree 2, w[0] lands in out[-2]. A degree out of range is logged and writes nothing.
void BasisValuesAt(int32_t degree, const float* knots, float t, float* out)
{
    if (degree < 0 || degree > BSplineMaxBasisDegree)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryBSplines);
        return;
    }
    float w[BSplineMaxBasisDegree + 1];
    switch (degree)
    {
    case 0:
        Weights<0>(knots, t, w);
        break;
    case 1:
        Weights<1>(knots, t, w);
        break;
    case 2:
        Weights<2>(knots, t, w);
        break;
    case 3:
        Weights<3>(knots, t, w);
        break;
    default:
        // GeneralBasisValues has no test of its own for an empty span, so it is made here.
        if (SpanHasNoWidth(knots))
        {
            std::memset(w, 0, sizeof(float) * static_cast<size_t>(degree));
            w[degree] = 1.0f;
        }
        else
        {
            GeneralBasisValues(degree, knots, t, w);
        }
    }
    for (int32_t m = 0; m <= degree; ++m)
        out[m - degree] = w[m];
}

void BSplineValue(int32_t degree, int32_t dimension, bool normalise, const float* knots,
                  const float* controls, float t, float* out)
{
    if (degree < 0 || degree > BSplineMaxDegree)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryBSplines);
        return;
    }
    // The range is checked before the table is indexed. Dimension 5 goes to the generic kernel, as
    // does a normalised dimension 9 above degree 0.
    if (dimension >= 0 && dimension < BSplineKernelDimensions)
    {
        BSplineKernel* kernel = (normalise ? NormalisingBSplineKernels : BSplineKernels)[degree][dimension];
        if (kernel != nullptr)
        {
            kernel(knots, controls, t, out);
            return;
        }
    }
    GenericBSplineKernels[degree](knots, controls, dimension, normalise, t, out);
}

// There is no generic fallback, so the caller must keep to dimensions 1 to 4 and 9.
void BSplineValueUnchecked(int32_t degree, int32_t dimension, const float* knots, const float* controls,
                           float t, float* out)
{
    TARVO_ASSERT(degree >= 0 && degree <= BSplineMaxDegree && dimension > 0 &&
                 dimension < BSplineKernelDimensions && BSplineKernels[degree][dimension] != nullptr);
    BSplineKernels[degree][dimension](knots, controls, t, out);
}

// Above degree 0 only dimensions 3 and 4 have a kernel here, and dimension 3 is normalised only
// approximately.
void BSplineValueNormalisedUnchecked(int32_t degree, int32_t dimension, const float* knots,
                                     const float* controls, float t, float* out)
{
    TARVO_ASSERT(degree >= 0 && degree <= BSplineMaxDegree && dimension > 0 &&
                 dimension < BSplineKernelDimensions &&
                 NormalisingBSplineKernels[degree][dimension] != nullptr);
    NormalisingBSplineKernels[degree][dimension](knots, controls, t, out);
}

// Clearing the sign bit also makes a key of -0.0 search as 0; its raw bits would rank above those
// of all the non-negative knots.
int32_t FindKnotUpper32f(int32_t count, const float* knots, float key)
{
    // Bit patterns of knots of 0 or more order like their values; a negative key is searched
    // as its magnitude.
    return FindUpper(count, FloatBits(key) & 0x7FFFFFFFu, [knots](int32_t i) { return FloatBits(knots[i]); });
}

// The key must be in the same integer units as the knots.
int32_t FindKnotUpper16u(int32_t count, const uint16_t* knots, uint16_t key)
{
    return FindUpper(count, key, [knots](int32_t i) { return knots[i]; });
}

// Equal knots are passed as a group: in 5, 5, 5, 9 the key 5 gives index 3, whose span has width.
// In 1, 5, 5 it is held to index 2, an empty span that Weights gives to one control.
int32_t FindKnotUpper8u(int32_t count, const uint8_t* knots, uint8_t key)
{
    return FindUpper(count, key, [knots](int32_t i) { return knots[i]; });
}
