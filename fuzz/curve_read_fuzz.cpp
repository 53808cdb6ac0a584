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

#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_curve.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class input
{
public:
    input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    void Bytes(void* to, size_t count)
    {
        auto* out = static_cast<uint8_t*>(to);
        for (size_t i = 0; i < count; ++i)
            out[i] = m_at < m_size ? m_data[m_at++] : 0;
    }
    template <typename T>
    T Take()
    {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The record and each of its arrays in allocations of their exact size, so that the
// sanitizer sees every read past one.
struct fuzzed_record
{
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Arrays;
};

void Fill(const TypeDefinition* type, uint8_t format, uint8_t degree, input* in, fuzzed_record* out)
{
    out->Record.resize(TypeObjectSize(type));
    uint8_t* at = out->Record.data();
    at[0] = format;
    at[1] = degree;
    at += MemberSize(type);
    out->Arrays.reserve(4);
    for (const MemberDefinition* member = type + 1; member->MemberKind != EndMember; ++member)
    {
        if (member->MemberKind == ReferenceToArrayMember)
        {
            uint32_t count = in->Take<uint16_t>() % 2048u;
            out->Arrays.emplace_back(count * TypeObjectSize(member->ElementType));
            in->Bytes(out->Arrays.back().data(), out->Arrays.back().size());
            uint8_t* array = count != 0 ? out->Arrays.back().data() : nullptr;
            std::memcpy(at, &count, sizeof count);
            std::memcpy(at + 4, &array, sizeof array);
        }
        else
        {
            in->Bytes(at, MemberSize(member));
        }
        at += MemberSize(member);
    }
}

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
    input in(data, size);
    uint8_t format = in.Take<uint8_t>();
    uint8_t row = in.Take<uint8_t>() % CurveEncodingCount;
    uint8_t degree = in.Take<uint8_t>();
    uint8_t flags = in.Take<uint8_t>();
    float t = in.Take<float>();
    int32_t knotIndex = in.Take<int32_t>();
    float duration = in.Take<float>();
    const TypeDefinition* type = CurveEncodingTable[format < CurveEncodingCount ? format : row]->Type;
    fuzzed_record record;
    Fill(type, format, degree, &in, &record);
    curve2 curve = {{type, record.Record.data()}};
    Exercise(&curve, flags, t, knotIndex, duration);
    return 0;
}
