// Curves as a file may hold them: a record of one encoding whose arrays match their counts,
// with any Format byte (19 or more too), degree, stored dimension, counts, knot times and
// values (NaN and infinity among them). Every query, every read, the evaluation at any time
// and knot index, copying, rewriting and remapping must stay inside the record and its
// arrays, and no float that is not finite may be made an integer.
//
// Input: the Format byte; the row whose layout the record has (used when the Format names
// none); the degree; evaluation flags; a time, a knot index and a loop duration; then, member
// by member of that row's type, a 16-bit count and the elements of each array, or the bytes
// of each other member.

#include "fuzz/curve_input.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_curve.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Exercise(curve2* curve, uint8_t flags, float t, int32_t knotIndex, float duration)
{
    static const float identity[CurveValueMaxDimension] = {0.0f, 0.0f, 0.0f, 1.0f};
    (void)IsKeyframeCurve(curve);
    (void)IsFlatNonIdentityCurve(curve);
    int32_t knots = CountCurveKnots(curve);
    int32_t dimension = GetCurveDimension(curve);
    size_t width = dimension > 0 ? size_t(dimension) : 0;
    std::vector<float> times(static_cast<size_t>(knots));
    std::vector<float> controls(static_cast<size_t>(knots) * width);
    if (knots > 0)
        ReadCurveKnots(curve, 0, knots, times.data(), controls.data(), identity);
    for (int32_t i = 0; i < knots; ++i)
        ReadCurveKnot(curve, i, controls.data() + size_t(i) * width, identity);
    int32_t located = FindCurveKnot(curve, t);

    float out[CurveValueMaxDimension];
    bool normalise = flags & 1, before = flags & 2, after = flags & 4;
    for (int32_t index : {located, knotIndex})
    {
        CurveValueAtTime(dimension, normalise, before, curve, after, duration, index, t, out, identity);
        CurveValueAtTime(1 + flags / 16, normalise, before, curve, after, duration, index, t, out, identity);
    }

    curve2* copy = CurveBuilderFinish(NewCurveBuilderFromCurve(curve));
    if (copy == nullptr)
        return;
    (void)GetCurveCopySize(copy);
    // The curve's own values written back re-encode them, NaN and all.
    if (knots > 0)
        WriteCurveKnots(copy, knots, GetCurveControlDimension(copy), times.data(), controls.data());
    if (dimension > 0 && dimension <= CurveRemapMaxDimension)
    {
        float scales[CurveRemapMaxDimension], offsets[CurveRemapMaxDimension];
        int32_t permutation[CurveRemapMaxDimension];
        for (int32_t c = 0; c < dimension; ++c)
        {
            scales[c] = c % 2 ? -1.0f : 2.0f;
            offsets[c] = float(c);
            permutation[c] = (c + 1) % dimension;
        }
        RemapCurveComponents(copy, dimension, scales, offsets, permutation);
    }
    CurveValueAtTime(dimension, normalise, before, copy, after, duration, located, t, out, identity);
    FreeCurve(copy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in(data, size);
    uint8_t format = in.Take<uint8_t>();
    uint8_t row = in.Take<uint8_t>() % CurveEncodingCount;
    uint8_t degree = in.Take<uint8_t>();
    uint8_t flags = in.Take<uint8_t>();
    float t = in.Take<float>();
    int32_t knotIndex = in.Take<int32_t>();
    float duration = in.Take<float>();
    fuzzed_record record;
    curve2 curve = FillCurve(format, row, degree, &in, &record);
    Exercise(&curve, flags, t, knotIndex, duration);
    return 0;
}
