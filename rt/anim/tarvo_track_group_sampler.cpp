/*
 * Stores sampled positions, orientations and scale-shears for a fixed number of tracks, as plain
 * floats. Each track has three arrays of its own, one per component, with the samples one after
 * the other. Creation allocates and clears everything, so samples read as zeros until they are
 * written. Callers either work on a track's whole array through the accessors or move one sample
 * at a time with the read and write calls, which go through the same accessors. A track index out
 * of range is logged and changes nothing.
 */
#include "rt/anim/tarvo_track_group_sampler.h"

#include <cstring>

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

struct track_group_sampler
{
    int32_t TrackCount;
    // The same for every track; sample indices run from 0 to one less than this.
    int32_t SamplesPerTrack;
    // One pointer per track, each to a separate allocation the sampler owns. The other two
    // components are held the same way.
    float** Positions;
    float** Orientations;
    float** ScaleShears;
};

namespace {

// Floats per sample, used both to size the arrays and to find a sample in them. A track of 10
// samples takes 30, 40 and 90 floats.
enum : int32_t
{
    kPositionFloats = 3,
    kOrientationFloats = 4,
    kScaleShearFloats = 9,
};

template <typename T>
T* AllocateCleared(int64_t count)
{
    // Sized in 64 bits: a 32-bit build refuses what it could not hold instead of wrapping.
    uint64_t bytes = uint64_t(count) * sizeof(T);
    void* memory = TARVO_ALLOCATE(alignof(T), bytes, MemoryUsageBuilder);
    if (memory != nullptr)
        std::memset(memory, 0, size_t(bytes));
    return static_cast<T*>(memory);
}

// Tries all three arrays even if one fails. Those that succeeded are already stored in the
// sampler, so DeleteTrackGroupSampler can free them.
bool AllocateTrack(track_group_sampler* sampler, int32_t track)
{
    // Held in 64 bits so the products below do not overflow: 300,000,000 samples of 9 floats are
    // 2,700,000,000, more than a 32-bit integer holds.
    int64_t samples = sampler->SamplesPerTrack;
    sampler->Positions[track] = AllocateCleared<float>(samples * kPositionFloats);
    sampler->Orientations[track] = AllocateCleared<float>(samples * kOrientationFloats);
    sampler->ScaleShears[track] = AllocateCleared<float>(samples * kScaleShearFloats);
    return sampler->Positions[track] != nullptr && sampler->Orientations[track] != nullptr &&
           sampler->ScaleShears[track] != nullptr;
}

// The array of one track, or null with the parameter check; the line is the caller's.
float* TrackArray(const track_group_sampler* sampler, float* const* arrays, int32_t track, int32_t line)
{
    if (track < 0 || track >= sampler->TrackCount || arrays[track] == nullptr)
    {
        // Called directly rather than through a logging macro, so that the message carries the
        // line of the accessor that was used.
        EmitLogMessage(LogSeverityError, LogCategoryTrackGroups, __FILE__, line, TARVO_PARAMETER_CHECK_TEXT);
        return nullptr;
    }
    return arrays[track];
}

// A null on either side skips the copy, so a caller can read or write just some of the three
// components by passing null for the rest.
void CopyFloats(float* to, const float* from, int32_t count)
{
    if (to != nullptr && from != nullptr)
        std::memcpy(to, from, sizeof(float) * size_t(count));
}

} // namespace

track_group_sampler* NewTrackGroupSampler(int32_t trackCount, int32_t samplesPerTrack)
{
    if (trackCount < 0 || samplesPerTrack < 0)
        return nullptr;
    auto* sampler = AllocateCleared<track_group_sampler>(1);
    if (sampler == nullptr)
        return nullptr;
    // Set before the allocations because DeleteTrackGroupSampler uses it to walk the arrays, also
    // when creation stops halfway.
    sampler->TrackCount = trackCount;
    sampler->SamplesPerTrack = samplesPerTrack;
    sampler->Positions = AllocateCleared<float*>(trackCount);
    sampler->Orientations = AllocateCleared<float*>(trackCount);
    sampler->ScaleShears = AllocateCleared<float*>(trackCount);
    bool ok = sampler->Positions != nullptr && sampler->Orientations != nullptr &&
              sampler->ScaleShears != nullptr;
    // Stops at the first track that fails; the entries after it remain null from the clearing.
    for (int32_t track = 0; ok && track < trackCount; ++track)
        ok = AllocateTrack(sampler, track);
    if (!ok)
    {
        DeleteTrackGroupSampler(sampler);
        return nullptr;
    }
    return sampler;
}

// Also takes apart a half-built sampler: a missing pointer array is not walked, and tracks never
// reached hold null. The tracks' arrays go before the pointer array that leads to them.
void DeleteTrackGroupSampler(track_group_sampler* sampler)
{
    if (sampler == nullptr)
        return;
    float** arrays[] = {sampler->Positions, sampler->Orientations, sampler->ScaleShears};
    for (float** perTrack : arrays)
    {
        for (int32_t track = 0; perTrack != nullptr && track < sampler->TrackCount; ++track)
            TARVO_DEALLOCATE(perTrack[track]);
        TARVO_DEALLOCATE(perTrack);
    }
    TARVO_DEALLOCATE(sampler);
}

float* TrackGroupSamplerPositions(track_group_sampler* sampler, int32_t track)
{
    return TrackArray(sampler, sampler->Positions, track, __LINE__);
}

float* TrackGroupSamplerOrientations(track_group_sampler* sampler, int32_t track)
{
    return TrackArray(sampler, sampler->Orientations, track, __LINE__);
}

float* TrackGroupSamplerScaleShears(track_group_sampler* sampler, int32_t track)
{
    return TrackArray(sampler, sampler->ScaleShears, track, __LINE__);
}

void TrackGroupSamplerReadSample(track_group_sampler* sampler, int32_t track, int32_t sample, float* position,
                                 float* orientation, float* scaleShear)
{
    const float* positions = TrackGroupSamplerPositions(sampler, track);
    const float* orientations = TrackGroupSamplerOrientations(sampler, track);
    const float* scaleShears = TrackGroupSamplerScaleShears(sampler, track);
    // All three lookups come first, so a bad track leaves every output untouched. It is also
    // logged three times, once per accessor.
    if (positions == nullptr || orientations == nullptr || scaleShears == nullptr)
        return;
    // The offset is worked out in 64 bits. Sample 5 starts at float 15 here, at 20 in the
    // orientations and at 45 in the scale-shears.
    CopyFloats(position, positions + int64_t{sample} * kPositionFloats, kPositionFloats);
    CopyFloats(orientation, orientations + int64_t{sample} * kOrientationFloats, kOrientationFloats);
    CopyFloats(scaleShear, scaleShears + int64_t{sample} * kScaleShearFloats, kScaleShearFloats);
}

// The mirror of TrackGroupSamplerReadSample: a component passed as null keeps the values stored
// before.
void TrackGroupSamplerWriteSample(track_group_sampler* sampler, int32_t track, int32_t sample,
                                  const float* position, const float* orientation, const float* scaleShear)
{
    float* positions = TrackGroupSamplerPositions(sampler, track);
    float* orientations = TrackGroupSamplerOrientations(sampler, track);
    float* scaleShears = TrackGroupSamplerScaleShears(sampler, track);
    if (positions == nullptr || orientations == nullptr || scaleShears == nullptr)
        return;
    CopyFloats(positions + int64_t{sample} * kPositionFloats, position, kPositionFloats);
    CopyFloats(orientations + int64_t{sample} * kOrientationFloats, orientation, kOrientationFloats);
    CopyFloats(scaleShears + int64_t{sample} * kScaleShearFloats, scaleShear, kScaleShearFloats);
}
