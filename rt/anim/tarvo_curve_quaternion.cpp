/*
 * Gives one set of templates two storage widths, 16 and 8 bits, and gathers each instance into an
 * encoding row of function pointers. WriteKnots goes over the controls twice: once to find the
 * range of each kept component, which settles the selectors, and once to quantise against them.
 * ReadKnots undoes this, and RemapComponents edits the stored integers directly. All three depend
 * on the bit layout in PackControl, so it can only change together with both decoders. The stored
 * integers mean nothing without the selectors and the knot scale.
 */
#include "rt/anim/tarvo_curve_quaternion.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "rt/anim/tarvo_curve_encoding.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/tv2/tarvo_basic_types.h"

// Members follow the order of the struct's fields; the single array reference stands for both the
// count and the pointer.
constinit const TypeDefinition D4nK16uC15uType[] = {
    Member(InlineMember, "CurveDataHeader_D4nK16uC15u", CurveDataHeaderType),
    Member(UInt16Member, "ScaleOffsetTableEntries"),
    Member(Real32Member, "OneOverKnotScale"),
    Member(ReferenceToArrayMember, "KnotsControls", UInt16Type),
    EndOfMembers(),
};

constinit const TypeDefinition D4nK8uC7uType[] = {
    Member(InlineMember, "CurveDataHeader_D4nK8uC7u", CurveDataHeaderType),
    Member(UInt16Member, "ScaleOffsetTableEntries"),
    Member(Real32Member, "OneOverKnotScale"),
    Member(ReferenceToArrayMember, "KnotsControls", UInt8Type),
    EndOfMembers(),
};

namespace {

struct scale_offset
{
    // Negative in entries 8 to 15, where the interval runs downwards from Offset.
    float Scale;
    float Offset;
};

// The intervals [Offset, Offset + Scale] a kept component is quantised within; entry 8 + e
// reads entry e negated, which is how remapping flips a component's sign without requantising.
constexpr scale_offset kScaleOffsetTable[16] = {
    {1.4142135f, -0.70710677f},   {0.70710677f, -0.35355338f}, {0.35355338f, -0.53033006f},
    {0.35355338f, -0.17677669f},  {0.35355338f, 0.17677669f},  {0.17677669f, -0.17677669f},
    {0.17677669f, -0.088388346f}, {0.17677669f, 0.0f},         {-1.4142135f, 0.70710677f},
    {-0.70710677f, 0.35355338f},  {-0.35355338f, 0.53033006f}, {-0.35355338f, 0.17677669f},
    {-0.35355338f, -0.17677669f}, {-0.17677669f, 0.17677669f}, {-0.17677669f, 0.088388346f},
    {-0.17677669f, -0.0f},
};
// Applied with exclusive or, so negating twice returns to the first entry: 7 becomes 15, and 15
// becomes 7.
constexpr uint32_t kNegatedEntry = 8;

template <typename Stored>
struct kept_width;
template <>
struct kept_width<uint16_t>
{
    // One bit of the stored value is taken by Flag, so a component has 15 bits left; Step is 1 /
    // Top.
    static constexpr uint32_t Top = 32767;
    static constexpr float Step = 3.051851e-05f;
    static constexpr uint16_t Flag = 0x8000;
};
template <>
struct kept_width<uint8_t>
{
    static constexpr uint32_t Top = 127;
    static constexpr float Step = 0.007874016f;
    static constexpr uint8_t Flag = 0x80;
};

void Normalise(const float* control, float* q)
{
    float length = std::sqrt(control[0] * control[0] + control[1] * control[1] + control[2] * control[2] +
                             control[3] * control[3]);
    // A control too short to have a direction becomes the identity, as does one whose length is
    // not a number, since the comparison then fails.
    if (length > 1e-05f)
    {
        for (int c = 0; c < 4; ++c)
            q[c] = control[c] / length;
        return;
    }
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
}

// Ties keep the lower index.
int32_t LargestComponent(const float* q)
{
    int32_t largest = 0;
    for (int32_t c = 1; c < 4; ++c)
        if (std::fabs(q[c]) > std::fabs(q[largest]))
            largest = c;
    return largest;
}

// With entries 0x0052, component 0 gives 2 and component 1 gives 5.
uint32_t Selector(uint16_t entries, int32_t component) { return (entries >> (4 * component)) & 15u; }

// The table entry whose interval holds [lowest, highest], the narrowest tried first.
uint32_t PickEntry(float lowest, float highest)
{
    // A range of 0.01 to 0.15 fits entry 7 at once; -0.1 to 0.2 fails 7 down to 2 and takes entry
    // 1, -0.354 to 0.354. Entry 0 needs no test: a component that is not the largest of a unit
    // quaternion is at most 0.7071 in size, which that entry spans.
    for (int32_t entry = 7; entry > 0; --entry)
    {
        const scale_offset& e = kScaleOffsetTable[entry];
        if (!(e.Offset > lowest) && e.Offset + e.Scale >= highest)
            return uint32_t(entry);
    }
    return 0;
}

template <typename Data>
constexpr CurveKnotCountOperation* KnotCount = KnotsControlsKnotCount<Data, 4>;

template <typename Data>
int32_t LocateKnot(const curve2* curve, float time)
{
    const Data* data = CurveDataAs<Data>(curve);
    return LocateQuantisedKnot(KnotCount<Data>(curve), data->KnotsControls, time, data->OneOverKnotScale);
}

template <typename Data>
void ComponentTables(const Data* data, float* scales, float* offsets)
{
    for (int32_t c = 0; c < 4; ++c)
    {
        const scale_offset& entry = kScaleOffsetTable[Selector(data->ScaleOffsetTableEntries, c)];
        // Folding the step into the scale leaves one multiplication and one addition per component
        // when decoding. A negated entry keeps its sign here.
        scales[c] = entry.Scale * kept_width<StoredOf<Data>>::Step;
        offsets[c] = entry.Offset;
    }
}

template <typename Data>
void ReadKnots(const curve2* curve, int32_t first, int32_t count, float* knots, float* controls, const float*)
{
    using Stored = StoredOf<Data>;
    constexpr Stored flag = kept_width<Stored>::Flag;
    const Data* data = CurveDataAs<Data>(curve);
    if (knots != nullptr)
        DecodeKnots(knots, data->KnotsControls + first, count, data->OneOverKnotScale);
    if (controls == nullptr)
        return;
    float scales[4], offsets[4];
    ComponentTables(data, scales, offsets);
    // The controls start after all the knots, not after the ones asked for, and take three values
    // each.
    const Stored* values = data->KnotsControls + KnotCount<Data>(curve) + 3 * int64_t{first};
    for (int32_t i = 0; i < count; ++i, values += 3, controls += 4)
    {
        // With the flag set in the second value and clear in the third, component 2 was dropped,
        // and the three values belong to components 3, 0 and 1.
        int32_t dropped = (values[1] & flag ? 2 : 0) + (values[2] & flag ? 1 : 0);
        float squares = 0.0f;
        for (int32_t m = 0; m < 3; ++m)
        {
            int32_t c = (dropped + 1 + m) & 3;
            // The flag has to be masked off first, or it would count as the highest bit of the
            // component.
            controls[c] = float(values[m] & Stored(~flag)) * scales[c] + offsets[c];
            squares += controls[c] * controls[c];
        }
        // Kept components that decode a little long must not take the root of a negative number.
        float rest = std::sqrt(std::fmax(0.0f, 1.0f - squares));
        controls[dropped] = values[0] & flag ? -rest : rest;
    }
}

// The kept values must not exceed Top, or they would run into the flags. Dropping a negative
// component 2 stores kept[3] with the flag, kept[0] with the flag and kept[1] without;
// kept[dropped] is not read.
template <typename Stored>
void PackControl(Stored* values, const uint32_t* kept, int32_t dropped, bool negative)
{
    constexpr Stored flag = kept_width<Stored>::Flag;
    values[0] = Stored(kept[(dropped + 1) & 3] | (negative ? flag : 0));
    values[1] = Stored(kept[(dropped + 2) & 3] | (dropped & 2 ? flag : 0));
    values[2] = Stored(kept[(dropped + 3) & 3] | (dropped & 1 ? flag : 0));
}

template <typename Data>
void WriteKnots(curve2* curve, int32_t, int32_t, const float* knots, const float* controls)
{
    using Stored = StoredOf<Data>;
    Data* data = MutableCurveDataAs<Data>(curve);
    int64_t knotCount = KnotCount<Data>(curve);
    if (knotCount == 0)
        return;
    // Knots carry no flag, so they use the full width of the stored type, and the last knot maps
    // to its top value.
    data->OneOverKnotScale = float(quantised_width<Stored>::Top) / knots[knotCount - 1];
    QuantiseKnots(data->KnotsControls, knotCount, knots, data->OneOverKnotScale);

    // Both starting values lie outside the -1 to 1 of a unit quaternion, so a component that no
    // knot kept can still be told apart below.
    float lowest[4] = {2.0f, 2.0f, 2.0f, 2.0f};
    float highest[4] = {-2.0f, -2.0f, -2.0f, -2.0f};
    for (int64_t i = 0; i < knotCount; ++i)
    {
        float q[4];
        Normalise(controls + 4 * i, q);
        int32_t dropped = LargestComponent(q);
        for (int32_t c = 0; c < 4; ++c)
        {
            if (c == dropped)
                continue;
            lowest[c] = q[c] < lowest[c] ? q[c] : lowest[c];
            highest[c] = q[c] > highest[c] ? q[c] : highest[c];
        }
    }
    float scales[4], offsets[4];
    uint16_t entries = 0;
    for (int32_t c = 0; c < 4; ++c)
    {
        scales[c] = 1.0f;
        offsets[c] = 0.0f;
        if (lowest[c] == 2.0f && highest[c] == -2.0f)
            continue; // dropped at every knot
        uint32_t entry = PickEntry(lowest[c], highest[c]);
        entries = uint16_t(entries | (entry << (4 * c)));
        scales[c] = kScaleOffsetTable[entry].Scale * kept_width<Stored>::Step;
        offsets[c] = kScaleOffsetTable[entry].Offset;
    }
    data->ScaleOffsetTableEntries = entries;

    Stored* values = data->KnotsControls + knotCount;
    // The selectors are shared by the whole curve, so quantising has to wait until all knots have
    // been measured. Normalising and choosing the dropped component again gives the same result as
    // in the first pass.
    for (int64_t i = 0; i < knotCount; ++i, values += 3)
    {
        float q[4];
        Normalise(controls + 4 * i, q);
        int32_t dropped = LargestComponent(q);
        uint32_t kept[4] = {};
        // With entry 7, a component of 0.1 lies 0.1 / 0.17677669 x 127, about 71.8 steps, into the
        // interval at the 8-bit width. The clamp keeps rounding at the ends of the interval from
        // reaching the flag bit.
        for (int32_t c = 0; c < 4; ++c)
            if (c != dropped)
                kept[c] = QuantiseClamped((q[c] - offsets[c]) / scales[c], kept_width<Stored>::Top);
        PackControl(values, kept, dropped, q[dropped] < 0.0f);
    }
}

template <typename Data>
void CopyFrom(curve2* destination, const curve2* source)
{
    Data* to = MutableCurveDataAs<Data>(destination);
    const Data* from = CurveDataAs<Data>(source);
    // The array is copied as stored, so the selectors and the knot scale it was quantised with
    // must go along.
    to->ScaleOffsetTableEntries = from->ScaleOffsetTableEntries;
    to->OneOverKnotScale = from->OneOverKnotScale;
    CopyArray(to->KnotsControls, from->KnotsControls,
              SmallerCount(to->KnotsControlCount, from->KnotsControlCount));
}

// A signed permutation of the components, applied to the selectors and the stored values
// without requantising: only the signs of the scales count.
template <typename Data>
void RemapComponents(curve2* curve, int32_t, const float* scales, const float*, const int32_t* permutation)
{
    using Stored = StoredOf<Data>;
    constexpr Stored flag = kept_width<Stored>::Flag;
    Data* data = MutableCurveDataAs<Data>(curve);
    uint16_t oldEntries = data->ScaleOffsetTableEntries;
    uint16_t entries = 0;
    for (int32_t c = 0; c < 4; ++c)
    {
        // Component c of the result comes from permutation[c] and takes over its interval. If
        // selector 7 is negated to 15, a stored 127 that read as 0.1768 now reads as -0.1768.
        uint32_t entry = Selector(oldEntries, permutation[c]) ^ (scales[c] < 0.0f ? kNegatedEntry : 0u);
        entries = uint16_t(entries | (entry << (4 * c)));
    }
    data->ScaleOffsetTableEntries = entries;

    Stored* values = data->KnotsControls + KnotCount<Data>(curve);
    for (int64_t i = 0; i < KnotCount<Data>(curve); ++i, values += 3)
    {
        int32_t dropped = (values[1] & flag ? 2 : 0) + (values[2] & flag ? 1 : 0);
        bool negative = (values[0] & flag) != 0;
        uint32_t old[4] = {};
        for (int32_t m = 0; m < 3; ++m)
            old[(dropped + 1 + m) & 3] = values[m] & Stored(~flag);
        // Finds where the dropped component ends up. With x and y swapped, the permutation is 1,
        // 0, 2, 3 and a dropped 0 moves to 1. Counting down lets the lowest match win.
        int32_t moved = dropped;
        for (int32_t c = 3; c >= 0; --c)
            if (permutation[c] == dropped)
                moved = c;
        // The dropped component has no stored value for its selector to negate; its sign is only
        // in the flag.
        if (scales[moved] < 0.0f)
            negative = !negative;
        uint32_t kept[4];
        for (int32_t c = 0; c < 4; ++c)
            kept[c] = old[permutation[c]];
        PackControl(values, kept, moved, negative);
    }
}

template <typename Data>
constexpr curve_encoding Row(const TypeDefinition* type, const char* name)
{
    // The functions share the Data type, so one row cannot mix the two widths.
    return EncodingRow<LocateKnot<Data>>(type, name, ReturnFour, KnotCount<Data>, ReadKnots<Data>,
                                         WriteKnots<Data>, PlanKnotsControls<Data, 4>, CopyFrom<Data>,
                                         RemapComponents<Data>);
}

} // namespace

constinit const curve_encoding D4nK16uC15uEncoding = Row<curve_data_D4nK16uC15u>(D4nK16uC15uType,
                                                                                 "D4nK16uC15u");
constinit const curve_encoding D4nK8uC7uEncoding = Row<curve_data_D4nK8uC7u>(D4nK8uC7uType, "D4nK8uC7u");
