#pragma once
// Builds one track_group from tracks added in any order: vector tracks whole, transform and
// text tracks between a start and a finish. Each curve is copied when it is given, so the
// caller may free its own at once; names and texts are kept by pointer and must outlive the
// group. The finished group has every kind of track sorted by name and says so in its
// AccumulationFlags; the caller sets its placement and root motion afterwards.

#include <cstdint>

struct curve2;
struct MemoryArena;
struct track_group;
struct track_group_builder;

// The hints (track counts, or 0) are not used. Null when out of memory.
track_group_builder* NewTrackGroupBuilder(const char* name, int32_t vectorTrackHint,
                                          int32_t transformTrackHint, int32_t textTrackHint,
                                          bool reserveLODErrors);

// A null curve leaves the empty curve, which reads as the identity.
void TrackGroupBuilderAddVectorTrack(track_group_builder* builder, const char* name, uint32_t trackKey,
                                     const curve2* curve);

// The setters change the current transform track (nothing without one); a track is written
// only once it is finished.
void TrackGroupBuilderStartTransformTrack(track_group_builder* builder, const char* name, int32_t flags);
void TrackGroupBuilderSetPositionCurve(track_group_builder* builder, const curve2* curve);
void TrackGroupBuilderSetOrientationCurve(track_group_builder* builder, const curve2* curve);
void TrackGroupBuilderSetScaleShearCurve(track_group_builder* builder, const curve2* curve);
void TrackGroupBuilderFinishTransformTrack(track_group_builder* builder);

// Entries keep the order of the calls; a finished text track without entries is left out.
void TrackGroupBuilderStartTextTrack(track_group_builder* builder, const char* name);
void TrackGroupBuilderAddTimedText(track_group_builder* builder, float timeStamp, const char* text);
void TrackGroupBuilderFinishTextTrack(track_group_builder* builder);

// The bytes FinishInPlace needs; 0 (with the parameter check) past the 32-bit range.
int32_t TrackGroupBuilderResultSize(track_group_builder* builder);
// Both finishes free the builder, also when they fail (null). In place: one block in the
// caller's memory of ResultSize bytes, 4-byte aligned. In the arena: a block per array.
track_group* TrackGroupBuilderFinishInPlace(track_group_builder* builder, void* memory);
track_group* TrackGroupBuilderFinishInArena(track_group_builder* builder, MemoryArena* arena);
