/*
 * Describes the animation records to the type system and answers questions about a track group in
 * memory: where a named transform track lies, whether the curves' data agree with their types, and
 * how nearly constant a run of samples is. Lookups end in an index, -1 for none, and a bool that
 * says the same. Classifying samples first measures their errors, then picks the smallest form
 * that stays below the tolerance. Nothing is kept between calls.
 */
#include "rt/anim/tarvo_track_group.h"

#include <cmath>

#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/base/tarvo_string.h"
#include "rt/base/tarvo_wildcard.h"
#include "rt/tv2/tarvo_basic_types.h"

// Entries follow the packed struct field by field, because files hold the records as they lie in
// memory; a change to the struct has to be repeated here.
constinit const TypeDefinition VectorTrackType[] = {
    Member(StringMember, "Name"),
    Member(UInt32Member, "TrackKey"),
    Member(Int32Member, "Dimension"),
    Member(InlineMember, "ValueCurve", Curve2Type),
    EndOfMembers(),
};

constinit const TypeDefinition TransformTrackType[] = {
    Member(StringMember, "Name"),
    Member(Int32Member, "Flags"),
    Member(InlineMember, "OrientationCurve", Curve2Type),
    Member(InlineMember, "PositionCurve", Curve2Type),
    Member(InlineMember, "ScaleShearCurve", Curve2Type),
    EndOfMembers(),
};

constinit const TypeDefinition TextTrackEntryType[] = {
    Member(Real32Member, "TimeStamp"),
    Member(StringMember, "Text"),
    EndOfMembers(),
};

constinit const TypeDefinition TextTrackType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceToArrayMember, "Entries", TextTrackEntryType),
    EndOfMembers(),
};

// A count and the pointer after it share one entry: VectorTrackCount and VectorTracks are the
// single VectorTracks member.
constinit const TypeDefinition TrackGroupType[] = {
    Member(StringMember, "Name"),
    Member(ReferenceToArrayMember, "VectorTracks", VectorTrackType),
    Member(ReferenceToArrayMember, "TransformLODErrors", Real32Type),
    Member(ReferenceToArrayMember, "TransformTracks", TransformTrackType),
    Member(ReferenceToArrayMember, "TextTracks", TextTrackType),
    Member(TransformMember, "InitialPlacement"),
    Member(Int32Member, "AccumulationFlags"),
    Member(Real32Member, "LoopTranslation", nullptr, 3),
    Member(ReferenceMember, "PeriodicLoop", PeriodicLoopType),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};

constinit const TypeDefinition AnimationType[] = {
    Member(StringMember, "Name"),
    Member(Real32Member, "Duration"),
    Member(Real32Member, "TimeStep"),
    Member(Real32Member, "Oversampling"),
    Member(ArrayOfReferencesMember, "TrackGroups", TrackGroupType),
    Member(Int32Member, "DefaultLoopCount"),
    Member(Int32Member, "Flags"),
    Member(VariantReferenceMember, "ExtendedData"),
    EndOfMembers(),
};

namespace {

// What a wildcard may capture of a track name.
constexpr uint32_t kCaptureCapacity = 512;

bool Found(int32_t* index, int32_t value)
{
    *index = value;
    return value >= 0;
}

int32_t LinearTrackSearch(const track_group* group, const char* name)
{
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
        if (StringsMatchWithOverride(name, group->TransformTracks[i].Name))
            return int32_t(i);
    return -1;
}

// Needs the tracks in the order of CompareStringsWithOverride, or it can miss a name that is
// there. Of 5 tracks it tries index 2 first; a name sorting before that leaves indices 0 and 1,
// and 1 is next.
int32_t BinaryTrackSearch(const track_group* group, const char* name)
{
    SearchRange range;
    SearchRangeInit(&range, int32_t(group->TransformTrackCount));
    while (SearchRangeHasItems(&range))
    {
        int32_t i = SearchRangeMiddle(&range);
        int32_t order = CompareStringsWithOverride(name, group->TransformTracks[i].Name);
        if (order == 0)
            return i;
        if (order < 0)
            SearchRangeKeepBelow(&range, i);
        else
            SearchRangeKeepAbove(&range, i);
    }
    return -1;
}

// An empty curve (no data) reads as the identity and touches nothing.
bool CurveMatchesItsType(const curve2* curve)
{
    const auto* header = static_cast<const curve_data_header*>(curve->CurveData.Object);
    if (header == nullptr)
        return true;
    // The type gives the encoding and the data's own Format must repeat its index. A type that is
    // no known encoding gives a negative index and fails whatever Format says.
    int32_t index = FindCurveEncodingIndex(curve->CurveData.Type);
    return index >= 0 && header->Format == index;
}

float SquaredDistance(int32_t dimension, const float* a, const float* b)
{
    float sum = 0.0f;
    for (int32_t d = 0; d < dimension; ++d)
    {
        float difference = a[d] - (b != nullptr ? b[d] : 0.0f);
        sum += difference * difference;
    }
    return sum;
}

// The sign counts: unit quaternions that are equal give 0, but one and its negative give 2,
// although both are the same rotation. A null b gives 1.
float QuaternionError(int32_t dimension, const float* a, const float* b)
{
    float dot = 0.0f;
    for (int32_t d = 0; d < dimension; ++d)
        dot += a[d] * (b != nullptr ? b[d] : 0.0f);
    return std::fabs(1.0f - dot);
}

} // namespace

void SearchRangeInit(SearchRange* range, int32_t count)
{
    range->Start = 0;
    range->Count = count > 0 ? count : 0;
}

bool SearchRangeHasItems(const SearchRange* range) { return range->Count > 0; }

int32_t SearchRangeMiddle(const SearchRange* range) { return range->Start + range->Count / 2; }

void SearchRangeKeepBelow(SearchRange* range, int32_t index) { range->Count = index - range->Start; }

void SearchRangeKeepAbove(SearchRange* range, int32_t index)
{
    // Uses the old Start, so it must come before the next line. With Start 3, Count 4 and index 5,
    // Count becomes 4 + 3 - 5 - 1 = 1 and Start 6, the last item.
    range->Count = range->Count + range->Start - index - 1;
    range->Start = index + 1;
}

bool TrackGroupTrackIndex(const track_group* group, const char* name, int32_t* index)
{
    if (group == nullptr)
        return Found(index, -1);
    if ((group->AccumulationFlags & AccumulationTracksSorted) == 0)
        return Found(index, LinearTrackSearch(group, name));
    return Found(index, BinaryTrackSearch(group, name));
}

bool TrackGroupTrackIndexByPattern(const track_group* group, const char* name, const char* pattern,
                                   int32_t* index)
{
    if (group == nullptr)
        return Found(index, -1);
    char captured[kCaptureCapacity];
    // Sorting does not help here, since the captured text is compared and not the track's name:
    // with the pattern Left*, the name Hand finds the track LeftHand. The walk is linear and the
    // first match wins.
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
    {
        // Emptied for each track, so that a match capturing nothing does not leave the previous
        // track's text to be compared.
        captured[0] = '\0';
        // What the wildcards took counts even when the whole name did not match.
        MatchWildcardPattern(group->TransformTracks[i].Name, pattern, captured, kCaptureCapacity);
        if (StringsMatch(name, captured))
            return Found(index, int32_t(i));
    }
    return Found(index, -1);
}

bool TrackHasKeyframeCurve(const transform_track* track)
{
    return IsKeyframeCurve(&track->PositionCurve) || IsKeyframeCurve(&track->OrientationCurve) ||
           IsKeyframeCurve(&track->ScaleShearCurve);
}

void ReadAccumulationFlags(const track_group* group, int32_t* low, int32_t* high)
{
    // The int16_t cast below gives the high half its sign back: 0xFFFF0001 reads as low 1 and high
    // -1.
    uint32_t flags = uint32_t(group->AccumulationFlags);
    *low = int32_t(flags & 0xFFFFu);
    *high = int32_t(int16_t(flags >> 16));
}

void WriteAccumulationFlags(track_group* group, int32_t low, int32_t high)
{
    // The low value goes in unmasked and must lie within 0 to 0xFFFF, or it would disturb the high
    // half. High -1 and low 2 give 0xFFFF0002.
    group->AccumulationFlags = int32_t((uint32_t(high) << 16) | uint32_t(low));
}

bool TrackGroupCurvesMatchTheirTypes(const track_group* group)
{
    if (group == nullptr)
        return true;
    for (uint32_t i = 0; i < group->VectorTrackCount; ++i)
        if (!CurveMatchesItsType(&group->VectorTracks[i].ValueCurve))
            return false;
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
    {
        const transform_track& track = group->TransformTracks[i];
        if (!CurveMatchesItsType(&track.PositionCurve) || !CurveMatchesItsType(&track.OrientationCurve) ||
            !CurveMatchesItsType(&track.ScaleShearCurve))
            return false;
    }
    return true;
}

void MeasureSampleErrors(int32_t dimension, int32_t sampleCount, const float* samples, const float* reference,
                         int32_t mode, float* errorFromReference, float* errorFromFirst)
{
    float fromReference = 0.0f, fromFirst = 0.0f;
    const float* first = samples;
    for (int32_t s = 0; s < sampleCount; ++s)
    {
        const float* sample = samples + int64_t{s} * dimension;
        bool quaternions = mode == SampleErrorQuaternion;
        float toFirst = quaternions ? QuaternionError(dimension, sample, first)
                                    : SquaredDistance(dimension, sample, first);
        float toReference = quaternions ? QuaternionError(dimension, sample, reference)
                                        : SquaredDistance(dimension, sample, reference);
        fromReference = std::fmax(fromReference, toReference);
        fromFirst = std::fmax(fromFirst, toFirst);
    }
    // Distances were kept squared so far, and the root of the largest square is the largest
    // distance: one-dimensional samples 2 and 5 give 9, then 3. Quaternion errors are not squares.
    if (mode == SampleErrorDistance)
    {
        fromReference = std::sqrt(fromReference);
        fromFirst = std::sqrt(fromFirst);
    }
    *errorFromReference = reference != nullptr ? fromReference : UnmeasuredError;
    *errorFromFirst = fromFirst;
}

// Leaves degree and knotCount untouched when it returns false.
bool ClassifyFlatSamples(int32_t dimension, int32_t sampleCount, const float* samples, const float* reference,
                         float tolerance, int32_t mode, int32_t* degree, int32_t* knotCount)
{
    float fromReference, fromFirst;
    MeasureSampleErrors(dimension, sampleCount, samples, reference, mode, &fromReference, &fromFirst);
    // Tried first because no knots is smaller than one. A null reference gives UnmeasuredError,
    // which rules this form out for ordinary tolerances, so a caller whose identity is zero must
    // pass zeros. Samples 0.3 from the reference but within 0.01 of the first become one knot at
    // tolerance 0.05.
    if (fromReference < tolerance)
        *knotCount = 0;
    else if (fromFirst < tolerance)
        *knotCount = 1;
    else
        return false;
    *degree = 0;
    return true;
}
