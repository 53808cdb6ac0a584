#pragma once
// The store of every animated bone's samples before they are fitted: per track, one array of
// positions (3 floats a sample), one of orientations (4) and one of scale-shears (9), all zero
// at the start. A track's arrays go to curve fitting as they are.

#include <cstdint>

struct track_group_sampler;

// Null when any allocation fails, and for negative counts.
track_group_sampler* NewTrackGroupSampler(int32_t trackCount, int32_t samplesPerTrack);
void DeleteTrackGroupSampler(track_group_sampler* sampler); // null is ignored

// A track index outside the sampler logs the parameter check and gives null.
float* TrackGroupSamplerPositions(track_group_sampler* sampler, int32_t track);
float* TrackGroupSamplerOrientations(track_group_sampler* sampler, int32_t track);
float* TrackGroupSamplerScaleShears(track_group_sampler* sampler, int32_t track);

// The sample index is the caller's to keep below the samples per track. A bad track index is
// reported and copies nothing.
void TrackGroupSamplerReadSample(track_group_sampler* sampler, int32_t track, int32_t sample, float* position,
                                 float* orientation, float* scaleShear);
void TrackGroupSamplerWriteSample(track_group_sampler* sampler, int32_t track, int32_t sample,
                                  const float* position, const float* orientation, const float* scaleShear);
