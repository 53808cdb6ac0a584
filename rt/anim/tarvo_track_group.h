#pragma once
// An animation refers to track groups; a track group holds the motion of one model (or one
// mesh's morph weights): a transform track per animated bone, vector tracks of any
// dimension, timed texts, the placement it starts from and its root motion. Files store
// these records exactly as they lie in memory.

#include <bit>
#include <cstdint>

#include "rt/anim/tarvo_curve.h"
#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_record_types.h"
#include "rt/tv2/tarvo_type_system.h"

// The low half of AccumulationFlags.
enum : int32_t
{
    AccumulationConstantMotion = 1, // LoopTranslation and PeriodicLoop hold the root motion
    AccumulationTracksSorted = 2, // TransformTracks are sorted by name: the search is binary
    AccumulationVariableDelta = 4, // the root track is accumulated at run time
    AccumulationMorphWeights = 8, // the exporter's mark on the groups of mesh morph weights
};

// Larger than any measured error: "not measured yet" for level-of-detail errors, "no
// reference" for sample errors.
constexpr uint32_t UnmeasuredErrorBits = 0x7F0FFFFFu;
constexpr float UnmeasuredError = std::bit_cast<float>(UnmeasuredErrorBits); // 1.9140881e38

#pragma pack(push, 4)
struct vector_track
{
    const char* Name;
    uint32_t TrackKey; // from the names of the animated parameter and its owner; 0 for morph weights
    int32_t Dimension; // 0 when the curve has no knots
    curve2 ValueCurve;
};

struct transform_track
{
    const char* Name; // the bone's
    int32_t Flags; // bit 0: playback accumulates the orientations with sign mode 3
    curve2 OrientationCurve; // x, y, z, w
    curve2 PositionCurve;
    curve2 ScaleShearCurve; // row-major 3 by 3
};

struct text_track_entry
{
    float TimeStamp; // seconds
    const char* Text;
};

struct text_track
{
    const char* Name;
    uint32_t EntryCount;
    text_track_entry* Entries;
};

struct track_group
{
    const char* Name; // the model or mesh it animates
    uint32_t VectorTrackCount;
    vector_track* VectorTracks;
    uint32_t TransformLODErrorCount; // 0, or one per transform track
    float* TransformLODErrors;
    uint32_t TransformTrackCount;
    transform_track* TransformTracks;
    uint32_t TextTrackCount;
    text_track* TextTracks;
    Transform InitialPlacement;
    int32_t AccumulationFlags; // low half: the flags above; high half: signed component mask
    float LoopTranslation[3];
    periodic_loop* PeriodicLoop; // null when the root does not turn
    VariantReference ExtendedData;
};

struct animation
{
    const char* Name;
    float Duration; // seconds
    float TimeStep; // seconds between frames
    float Oversampling;
    uint32_t TrackGroupCount;
    track_group** TrackGroups;
    int32_t DefaultLoopCount; // 0: for ever
    int32_t Flags;
    VariantReference ExtendedData;
};
#pragma pack(pop)

// The records' definitions are declared with every record type a file holds.

// The state of a binary search over Count items from Start.
struct SearchRange
{
    int32_t Start;
    int32_t Count;
};
void SearchRangeInit(SearchRange* range, int32_t count);
bool SearchRangeHasItems(const SearchRange* range);
int32_t SearchRangeMiddle(const SearchRange* range);
void SearchRangeKeepBelow(SearchRange* range, int32_t index);
void SearchRangeKeepAbove(SearchRange* range, int32_t index);

// The index of the transform track of that name (-1 and false for none, and for a null
// group); binary when the group says its tracks are sorted.
bool TrackGroupTrackIndex(const track_group* group, const char* name, int32_t* index);
// The first transform track whose name, rewritten through the pattern's wildcards, is name.
bool TrackGroupTrackIndexByPattern(const track_group* group, const char* name, const char* pattern,
                                   int32_t* index);
bool TrackHasKeyframeCurve(const transform_track* track);

void ReadAccumulationFlags(const track_group* group, int32_t* low, int32_t* high);
void WriteAccumulationFlags(track_group* group, int32_t low, int32_t high);

// Whether every curve of the group's tracks holds data of the encoding its type names. A
// curve's operations trust its Format byte, which a file may contradict: a group read from a
// file is sampled, measured or changed only after this said yes.
bool TrackGroupCurvesMatchTheirTypes(const track_group* group);

// How far the samples (dimension floats each) stray from the reference (all zeros when null)
// and from the first sample: by distance (mode 0), or for quaternions by |1 - q . r| (mode 1).
// Without a reference the error from it is UnmeasuredError.
enum : int32_t
{
    SampleErrorDistance = 0,
    SampleErrorQuaternion = 1,
};
void MeasureSampleErrors(int32_t dimension, int32_t sampleCount, const float* samples, const float* reference,
                         int32_t mode, float* errorFromReference, float* errorFromFirst);
// True when the samples can be stored as the identity (degree 0, no knots) or a constant
// (degree 0, one knot): their error stays below the tolerance.
bool ClassifyFlatSamples(int32_t dimension, int32_t sampleCount, const float* samples, const float* reference,
                         float tolerance, int32_t mode, int32_t* degree, int32_t* knotCount);
