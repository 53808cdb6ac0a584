/*
 * Turns one animation of the tool's scene into an exported animation: it samples bones and
 * parameters over time, has curves fitted to the samples and packs the curves into track groups.
 * ExportAnimation takes these steps in a fixed order over one shared animation_export, with one
 * slot per model. Jobs point straight into the sample buffers, so those must stay alive until the
 * fitting workers are done. ExportMorphAnimation works on the record ExportAnimation returned and
 * appends the morph weight groups. Exported data lives in the context's arena, while working
 * buffers are freed before returning.
 */
#include "export/tarvo_animation_export.h"

#include <algorithm>
#include <cstring>

#include "export/shared/tarvo_progress.h"
#include "export/tarvo_curve_jobs.h"
#include "export/tarvo_fitting_workers.h"
#include "export/tarvo_root_motion.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_builder.h"
#include "rt/anim/tarvo_track_group_sampler.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/math/tarvo_math.h"

namespace {

// The ids named First are bases of consecutive runs that the code reaches by adding an index: 158
// to 160 and 161 to 163 for the axes, 179 to 184 for the root motion components.
enum : uint32_t
{
    DefaultLoopCountSettingId = 284,
    OversamplingSettingId = 173,
    SyntheticOversamplingSettingId = 260,
    FramesOnlyVectorTracksSettingId = 245,
    IncludeVectorTracksSettingId = 261,
    ProtectConstantTracksSettingId = 252,
    FirstPositionToleranceSettingId = 158, // x, y, z
    FirstRotationToleranceSettingId = 161, // x, y, z
    MoveToOriginSettingId = 97,
    RootMotionTypeSettingId = 185,
    AccumulatorNeighbourhoodSettingId = 229,
    NoRootMotionOption = 176,
    ConstantMotionOption = 177,
    VariableDeltaOption = 178,
    FirstRootMotionComponentSettingId = 179, // six, inside the selected option
};

constexpr int32_t kMostOversampling = 8;
// A parameter with more components gets no sample buffer, hence no job and no track.
constexpr uint32_t kMostParameterComponents = 16;
constexpr int32_t kBoneCurves = 3; // position, orientation, scale-shear

// When the samples of one animation are taken, and how far apart.
struct animation_timing
{
    int32_t Oversampling; // O
    int32_t LastSample; // N = frames x O
    int32_t SampleCount; // S = N + 1
    float TimeStep; // of bone curves
    bool Synthetic; // samples between frames are blended from the frames
    bool VectorsOnFrames; // vector tracks take one sample a frame
    int32_t VectorSampleCount;
    float VectorTimeStep;
};

// The working state of one model while its animation is exported.
struct model_slot
{
    node_group* Group;
    settings_item* Item;
    track_group_sampler* Sampler; // null when the model's data is not exported
    // Sized for all nodes but filled by track number, which counts included nodes only, so the
    // unused -1 entries gather at the end.
    int32_t* BoneJobs; // three per node record, -1 without a job
    float** ParameterSamples; // one per parameter record; null when vector tracks are not exported
    int32_t* ParameterJobs;
    // Set only once both parameter arrays exist; at 0 no loop touches them.
    uint32_t ParameterCount;
    Transform InitialPlacement;
    float LoopTranslation[3];
    // Meaningful only while HasLoop is true.
    periodic_loop Loop;
    bool HasLoop;
};

// The state the export steps hand to each other. The morph export uses it without slots and gives
// it a new job list for each morph record.
struct animation_export
{
    max_tool_interface* Tool;
    animation_record* Record;
    parse_context* Context;
    progress_window* Progress;
    animation* Exported;
    animation_timing Timing;
    uint32_t SlotCount;
    model_slot* Slots;
    job_list* Jobs;
    // An upper bound used to size the job list: it counts three jobs per node, even for nodes that
    // are excluded and queue none.
    int32_t JobCount;
    bool AnythingToSample;
};

template <class T>
T* AllocateWorking(uint64_t count)
{
    // An empty request still gets one element, so a null result means out of memory and not
    // "nothing to store". The memory is not cleared.
    if (count == 0)
        count = 1;
    return static_cast<T*>(TARVO_ALLOCATE(alignof(T), count * sizeof(T), MemoryUsageWorking));
}

// Track numbers are made by counting the nodes that pass this test. Each walk that counts tracks
// must therefore use the same test in the same node order, or curves end up on the wrong bones.
bool IsNodeIncluded(const node_record* node) { return IsItemDataIncluded(node->BoneAnimationSettingsItem); }

// Works out the sample grid once for all models. With 30 frames of 1/30 s and an oversampling of
// 4, LastSample is 120, SampleCount 121 and TimeStep 1/120 s; vector tracks limited to frames take
// 31 samples, 1/30 s apart. An animation without frames still gets one sample.
animation_timing ReadTiming(animation_record* record)
{
    const settings_item* item = record->SettingsItem;
    animation_timing timing = {};
    const int32_t frames = std::max(ToolCountAnimationFrames(record), 0);
    // The lower limit of 1 matters because the value is later used as a divisor and in remainders.
    timing.Oversampling = std::clamp(GetItemSettingInt(item, OversamplingSettingId), 1, kMostOversampling);
    timing.LastSample = frames * timing.Oversampling;
    timing.SampleCount = timing.LastSample + 1;
    const float frameDuration = ToolGetAnimationFrameDuration(record);
    timing.TimeStep = frameDuration / float(timing.Oversampling);
    timing.Synthetic = GetItemSettingBool(item, SyntheticOversamplingSettingId);
    timing.VectorsOnFrames = GetItemSettingBool(item, FramesOnlyVectorTracksSettingId);
    timing.VectorSampleCount = timing.VectorsOnFrames ? frames + 1 : timing.SampleCount;
    timing.VectorTimeStep = timing.VectorsOnFrames ? frameDuration : timing.TimeStep;
    return timing;
}

// ------------------------------------------------------------------ the record and its models

animation* NewAnimationRecord(animation_export* run)
{
    // The record enters the file root before any sampling, so it stays there even when fitting
    // fails later on.
    parse_context* context = run->Context;
    animation* exported = static_cast<animation*>(MemoryArenaAlloc(context->Arena, sizeof(animation)));
    if (exported == nullptr)
        return nullptr;
    ClearTypedObject(AnimationType, exported);
    file_root* root = &context->Root;
    // The root's array is expected to hold one entry per animation of the graph.
    TARVO_ASSERT(root->AnimationCount < context->Graph->AnimationCount);
    root->Animations[root->AnimationCount++] = exported;
    const animation_timing& timing = run->Timing;
    exported->Name = ToolGetAnimationName(run->Tool, run->Record, context->Strings);
    // The last sample lies exactly at the end: 120 steps of 1/120 s make 1 s, although there are
    // 121 samples.
    exported->Duration = float(timing.LastSample) * timing.TimeStep;
    exported->TimeStep = timing.TimeStep;
    exported->Oversampling = float(timing.Oversampling);
    // Room for one group per model only, which is why morph groups later need a new array.
    // AddToFile checks for null in case the arena had no memory.
    exported->TrackGroups = static_cast<track_group**>(MemoryArenaAlloc(
        context->Arena, int64_t(std::max(context->Graph->GroupCount, 1u)) * int64_t(sizeof(void*))));
    exported->DefaultLoopCount = GetItemSettingInt(run->Record->SettingsItem, DefaultLoopCountSettingId);
    exported->Flags = 1;
    return exported;
}

bool AllocateSlots(animation_export* run)
{
    run->SlotCount = run->Context->Graph->GroupCount;
    run->Slots = AllocateWorking<model_slot>(run->SlotCount);
    if (run->Slots == nullptr)
        return false;
    // Zeroed slots let FreeSlots run after any partial preparation, and they start with no loop
    // and no loop translation.
    std::memset(run->Slots, 0, sizeof(model_slot) * std::max(run->SlotCount, 1u));
    group_iterator groups;
    uint32_t k = 0;
    for (node_group* group = FirstNodeGroup(&groups, run->Context->Graph);
         group != nullptr && k < run->SlotCount; group = NextNodeGroup(&groups), ++k)
    {
        model_slot& slot = run->Slots[k];
        slot.Group = group;
        slot.Item = group->TrackGroupSettingsItem;
        ResetTransform(&slot.InitialPlacement);
    }
    // Lowered to the slots really filled, so later loops never meet a slot without a group.
    run->SlotCount = k;
    return true;
}

// Makes the sampler and the job table of one model. The sampler has room for all nodes, but only
// the first tracks, one per included node, are written.
void PrepareBones(animation_export* run, model_slot* slot)
{
    const uint32_t nodes = slot->Group->NodeCount;
    slot->Sampler = NewTrackGroupSampler(int32_t(nodes), run->Timing.SampleCount);
    slot->BoneJobs = AllocateWorking<int32_t>(uint64_t(kBoneCurves) * nodes);
    if (slot->Sampler == nullptr || slot->BoneJobs == nullptr)
    {
        // Without a sampler the later steps skip this model's bone and parameter curves. A job
        // table that was allocated stays in the slot for FreeSlots.
        DeleteTrackGroupSampler(slot->Sampler);
        slot->Sampler = nullptr;
        return;
    }
    std::fill(slot->BoneJobs, slot->BoneJobs + kBoneCurves * nodes, -1);
    run->JobCount += int32_t(kBoneCurves * nodes);
    for (node_iterator it = FirstGroupNodeRecord(slot->Group); it.Current != nullptr; NextNodeRecord(&it))
        run->AnythingToSample = run->AnythingToSample || IsNodeIncluded(it.Current);
}

bool HasSampledComponentCount(const parameter_record* parameter)
{
    return parameter->ComponentCount >= 1 && parameter->ComponentCount <= kMostParameterComponents;
}

// Gives each usable parameter its own zeroed sample buffer. The index k counts every parameter
// record, also the skipped ones, and the later parameter walks rely on that; bone tracks are
// numbered differently, by included nodes only.
void PrepareParameters(animation_export* run, model_slot* slot)
{
    const uint32_t count = slot->Group->ParameterCount;
    slot->ParameterSamples = AllocateWorking<float*>(count);
    slot->ParameterJobs = AllocateWorking<int32_t>(count);
    if (slot->ParameterSamples == nullptr || slot->ParameterJobs == nullptr)
    {
        // Both arrays or neither: later code tests ParameterSamples alone and then uses
        // ParameterJobs as well.
        TARVO_DEALLOCATE(slot->ParameterJobs);
        TARVO_DEALLOCATE(slot->ParameterSamples);
        slot->ParameterSamples = nullptr;
        slot->ParameterJobs = nullptr;
        return;
    }
    slot->ParameterCount = count;
    uint32_t k = 0;
    for (parameter_iterator it = FirstGroupParameterRecord(slot->Group); it.Current != nullptr && k < count;
         NextParameterRecord(&it), ++k)
    {
        slot->ParameterJobs[k] = -1;
        slot->ParameterSamples[k] = nullptr;
        if (!HasSampledComponentCount(it.Current))
            continue;
        // One row of components per sample: 3 components over 31 samples take 93 floats. The
        // factors are widened first so that the product is formed in 64 bits.
        const uint64_t floats = uint64_t(it.Current->ComponentCount) *
                                uint64_t(run->Timing.VectorSampleCount);
        slot->ParameterSamples[k] = AllocateWorking<float>(floats);
        if (slot->ParameterSamples[k] == nullptr)
            continue;
        std::memset(slot->ParameterSamples[k], 0, floats * sizeof(float));
        ++run->JobCount;
        run->AnythingToSample = true;
    }
}

void PrepareModels(animation_export* run)
{
    for (uint32_t k = 0; k < run->SlotCount; ++k)
    {
        model_slot* slot = &run->Slots[k];
        if (!IsItemDataIncluded(slot->Item))
            continue;
        PrepareBones(run, slot);
        // Parameters are prepared only beside a working sampler, because QueueJobs passes over a
        // slot without one.
        if (slot->Sampler != nullptr && GetItemSettingBool(slot->Item, IncludeVectorTracksSettingId))
            PrepareParameters(run, slot);
    }
}

// ------------------------------------------------------------------ sampling

void SampleBones(animation_export* run, model_slot* slot, int32_t sample)
{
    // Advances only for included nodes, so the number matches the track that QueueModelBoneJobs
    // and AddBoneTracks count out.
    int32_t track = 0;
    for (node_iterator it = FirstGroupNodeRecord(slot->Group); it.Current != nullptr; NextNodeRecord(&it))
    {
        if (!IsNodeIncluded(it.Current))
            continue;
        float position[3], orientation[4], scaleShear[9], world[16];
        // The call also fills a second, world-space set of 3 + 4 + 9 floats; here that set is only
        // scratch space.
        ToolGetNodeTransforms(run->Tool, it.Current, position, orientation, scaleShear, world, world + 3,
                              world + 7);
        TrackGroupSamplerWriteSample(slot->Sampler, track++, sample, position, orientation, scaleShear);
    }
}

// Writes one row into each parameter buffer. The index is a frame number when vector tracks are
// limited to frames, else a sample number; with 3 components, index 2 starts at float 6.
void SampleParameters(animation_export* run, model_slot* slot, int32_t index)
{
    uint32_t k = 0;
    for (parameter_iterator it = FirstGroupParameterRecord(slot->Group);
         it.Current != nullptr && k < slot->ParameterCount; NextParameterRecord(&it), ++k)
    {
        if (float* samples = slot->ParameterSamples[k])
            ToolSampleParameter(samples + uint64_t(index) * it.Current->ComponentCount, run->Tool,
                                it.Current);
    }
}

// Time is the outer loop, so the scene is set to each sample time once and then read for all
// models.
void TakeSamples(animation_export* run)
{
    ProgressSetItem(run->Progress, "Sampling bones");
    if (!run->AnythingToSample)
        return;
    const animation_timing& timing = run->Timing;
    for (int32_t s = 0; s <= timing.LastSample; ++s)
    {
        const bool onFrame = s % timing.Oversampling == 0;
        // Leaves the rows between frames unwritten; SynthesiseSamples must fill them before any
        // job reads them.
        if (timing.Synthetic && !onFrame)
            continue;
        ToolSetAnimationSampleTime(run->Tool, run->Record, uint32_t(s), timing.LastSample);
        for (uint32_t k = 0; k < run->SlotCount; ++k)
        {
            model_slot* slot = &run->Slots[k];
            if (slot->Sampler != nullptr)
                SampleBones(run, slot, s);
            // On a frame the division is exact: with an oversampling of 4, sample 8 goes into row
            // 2.
            if (slot->ParameterSamples != nullptr && (!timing.VectorsOnFrames || onFrame))
                SampleParameters(run, slot, timing.VectorsOnFrames ? s / timing.Oversampling : s);
        }
    }
}

Transform ReadSampleTransform(track_group_sampler* sampler, int32_t track, int32_t sample)
{
    float position[3], orientation[4], scaleShear[9];
    TrackGroupSamplerReadSample(sampler, track, sample, position, orientation, scaleShear);
    Transform transform;
    AssignTransform(&transform, position, orientation, scaleShear);
    return transform;
}

// Between the frame samples a and b, at t of the way; orientations the short way round.
void BlendBoneSample(track_group_sampler* sampler, int32_t track, int32_t a, int32_t b, float t,
                     int32_t sample)
{
    const Transform from = ReadSampleTransform(sampler, track, a);
    Transform to = ReadSampleTransform(sampler, track, b);
    float dot = 0.0f;
    for (int i = 0; i < 4; ++i)
        dot += from.Orientation[i] * to.Orientation[i];
    // A quaternion and its negative are the same rotation, and a negative dot product means the
    // two lie on opposite sides. Only the local copy is flipped; the stored frame sample keeps its
    // sign.
    if (dot < 0.0f)
    {
        for (float& value : to.Orientation)
            value = -value;
    }
    Transform blended;
    BlendTransforms(&blended, &from, t, &to);
    TrackGroupSamplerWriteSample(sampler, track, sample, blended.Position, blended.Orientation,
                                 &blended.ScaleShear[0][0]);
}

// Fills one in-between row of each parameter. With 3 components, a = 0, b = 4, t = 0.5 and sample
// 2, floats 6 to 8 become the midpoint of floats 0 to 2 and 12 to 14.
void BlendParameterSamples(const model_slot* slot, int32_t a, int32_t b, float t, int32_t sample)
{
    uint32_t k = 0;
    for (parameter_iterator it = FirstGroupParameterRecord(slot->Group);
         it.Current != nullptr && k < slot->ParameterCount; NextParameterRecord(&it), ++k)
    {
        float* samples = slot->ParameterSamples[k];
        const uint32_t width = it.Current->ComponentCount;
        // From a towards b: a value that does not change between the frames stays exactly
        // itself, so that a constant parameter is still found constant.
        for (uint32_t c = 0; samples != nullptr && c < width; ++c)
        {
            const float from = samples[a * width + c];
            samples[sample * width + c] = from + t * (samples[b * width + c] - from);
        }
    }
}

void BlendModelSample(animation_export* run, model_slot* slot, int32_t a, float t, int32_t sample)
{
    // The next frame always exists: LastSample is a multiple of the oversampling, so a sample
    // between frames has a frame after it.
    const int32_t b = a + run->Timing.Oversampling;
    if (slot->Sampler != nullptr)
    {
        int32_t track = 0;
        for (node_iterator it = FirstGroupNodeRecord(slot->Group); it.Current != nullptr; NextNodeRecord(&it))
        {
            if (IsNodeIncluded(it.Current))
                BlendBoneSample(slot->Sampler, track++, a, b, t, sample);
        }
    }
    // Buffers with one row per frame have no gaps to fill.
    if (slot->ParameterSamples != nullptr && !run->Timing.VectorsOnFrames)
        BlendParameterSamples(slot, a, b, t, sample);
}

// Fills the samples TakeSamples left out, so it must run after it. Frame samples are read but
// never written, which makes the order of the blends irrelevant. With an oversampling of 4, sample
// 6 gives r = 2 and is blended halfway between samples 4 and 8.
void SynthesiseSamples(animation_export* run)
{
    const animation_timing& timing = run->Timing;
    if (!run->AnythingToSample || !timing.Synthetic || timing.Oversampling < 2)
        return;
    for (int32_t s = 0; s <= timing.LastSample; ++s)
    {
        const int32_t r = s % timing.Oversampling;
        if (r == 0)
            continue;
        const float t = float(r) / float(timing.Oversampling);
        for (uint32_t k = 0; k < run->SlotCount; ++k)
            BlendModelSample(run, &run->Slots[k], s - r, t, s);
    }
}

// ------------------------------------------------------------------ jobs

int32_t QueueJob(job_list* list, const fitting_job& settings)
{
    fitting_job* job = NewFittingJob(list);
    if (job == nullptr)
        return -1;
    // The assignment below overwrites the whole job, so the index the list gave out is saved and
    // put back, and the link is cleared before the job is pushed. The index is also what JobCurve
    // later uses to find the result.
    const int64_t index = job->Index;
    *job = settings;
    job->Index = index;
    job->Next = nullptr;
    PushFittingJob(list, job);
    return int32_t(index);
}

// What the root of a model does with its motion.
struct root_motion
{
    node_record* Root;
    bool MoveToOrigin;
    // The id of the selected option: NoRootMotionOption, ConstantMotionOption or
    // VariableDeltaOption.
    uint32_t Type;
    float PositionTolerances[3];
    float RotationTolerances[3];
};

root_motion ReadRootMotion(animation_export* run, const model_slot* slot)
{
    root_motion motion = {};
    motion.Root = ToolFindGroupRoot(run->Tool, slot->Group);
    motion.MoveToOrigin = GetItemSettingBool(slot->Item, MoveToOriginSettingId);
    motion.Type = GetItemComboboxSelection(slot->Item, RootMotionTypeSettingId);
    for (uint32_t k = 0; k < 3; ++k)
    {
        motion.PositionTolerances[k] = GetItemSettingFloat(slot->Item, FirstPositionToleranceSettingId + k);
        // The settings are in degrees, one per axis, while ExtractConstantMotion is given
        // tolerances for quaternion values.
        motion.RotationTolerances[k] = QuaternionToleranceForDegrees(
            GetItemSettingFloat(slot->Item, FirstRotationToleranceSettingId + k));
    }
    return motion;
}

// Changes the root's samples in place inside the sampler, so the curves are fitted to the altered
// motion. What was taken out is kept in the slot, and SetRootMotion writes it to the track group.
void PrepareRootSamples(animation_export* run, model_slot* slot, const root_motion& motion, float* positions,
                        float* orientations)
{
    const uint32_t count = uint32_t(run->Timing.SampleCount);
    if (motion.MoveToOrigin)
        slot->InitialPlacement = MoveSamplesToOrigin(slot->Item, count, positions, orientations);
    // Sign flips between neighbouring samples mean no rotation, but a curve fitted through them
    // would swing across. They are removed before constant motion is extracted, since that step
    // reads the same orientations.
    AlignQuaternionSigns(count, orientations);
    // A variable delta leaves the samples alone here; it only sets flags in SetRootMotion.
    if (motion.Type == ConstantMotionOption)
        slot->HasLoop = ExtractConstantMotion(run->Exported->Duration, count, positions, orientations,
                                              motion.PositionTolerances, motion.RotationTolerances,
                                              slot->LoopTranslation, &slot->Loop);
}

// Queues position, orientation and scale-shear for one bone. The order of the curves must agree
// with the FittingJob constants, because AddTransformTrack uses those to index the same three
// entries.
void QueueBoneJobs(animation_export* run, model_slot* slot, node_record* node, int32_t track, int32_t* jobs)
{
    float* curves[kBoneCurves] = {TrackGroupSamplerPositions(slot->Sampler, track),
                                  TrackGroupSamplerOrientations(slot->Sampler, track),
                                  TrackGroupSamplerScaleShears(slot->Sampler, track)};
    fitting_job job = {};
    job.Name = ToolGetBoneName(run->Tool, node, run->Context->Strings);
    job.SampleCount = run->Timing.SampleCount;
    job.TimeStep = run->Timing.TimeStep;
    for (int32_t kind = 0; kind < kBoneCurves; ++kind)
    {
        SetBoneCurveJob(&job, node->BoneAnimationSettingsItem, kind);
        // Points into the sampler without copying, so the sampler may be deleted only after the
        // workers have run.
        job.Samples = curves[kind];
        jobs[kind] = QueueJob(run->Jobs, job);
    }
}

void QueueModelBoneJobs(animation_export* run, model_slot* slot)
{
    const root_motion motion = ReadRootMotion(run, slot);
    int32_t track = 0, record = 0;
    for (node_iterator it = FirstGroupNodeRecord(slot->Group); it.Current != nullptr;
         NextNodeRecord(&it), ++record)
    {
        if (!IsNodeIncluded(it.Current))
            continue;
        // When the root node itself is excluded this branch is never taken, and the slot keeps its
        // reset placement and no loop.
        if (it.Current == motion.Root)
            PrepareRootSamples(run, slot, motion, TrackGroupSamplerPositions(slot->Sampler, track),
                               TrackGroupSamplerOrientations(slot->Sampler, track));
        else
            AlignQuaternionSigns(uint32_t(run->Timing.SampleCount),
                                 TrackGroupSamplerOrientations(slot->Sampler, track));
        // Track 2, for example, owns entries 6 to 8.
        QueueBoneJobs(run, slot, it.Current, track, slot->BoneJobs + kBoneCurves * track);
        ++track;
    }
}

// A parameter of a bone's object takes the bone's curve settings, one of a material the model's.
const settings_item* ParameterCurveItem(const model_slot* slot, const parameter_record* parameter)
{
    // A parameter with neither owner yields null and therefore gets no job.
    if (parameter->OwnerNode != nullptr)
        return parameter->OwnerNode->BoneAnimationSettingsItem;
    return parameter->OwnerMaterial != nullptr ? slot->Item : nullptr;
}

void QueueParameterJobs(animation_export* run, model_slot* slot)
{
    // One job is reused for all parameters, which works because QueueJob copies it into the list.
    fitting_job job = {};
    job.SampleCount = run->Timing.VectorSampleCount;
    job.TimeStep = run->Timing.VectorTimeStep;
    uint32_t k = 0;
    for (parameter_iterator it = FirstGroupParameterRecord(slot->Group);
         it.Current != nullptr && k < slot->ParameterCount; NextParameterRecord(&it), ++k)
    {
        const settings_item* item = ParameterCurveItem(slot, it.Current);
        if (slot->ParameterSamples[k] == nullptr || item == nullptr)
            continue;
        SetVectorCurveJob(&job, item, int32_t(it.Current->ComponentCount), false);
        job.Samples = slot->ParameterSamples[k];
        slot->ParameterJobs[k] = QueueJob(run->Jobs, job);
    }
}

void QueueJobs(animation_export* run)
{
    ProgressSetItem(run->Progress, "Compressing bones");
    // SampleCount covers the vector jobs as well: their own count is either the same or one sample
    // per frame, which is never more.
    run->Jobs = NewFittingJobList(run->Timing.SampleCount, run->JobCount);
    // Without a list the export goes on: JobCurve then returns null for every job, and note text
    // can still be assembled.
    if (run->Jobs == nullptr)
        return;
    for (uint32_t k = 0; k < run->SlotCount; ++k)
    {
        model_slot* slot = &run->Slots[k];
        if (slot->Sampler == nullptr)
            continue;
        QueueModelBoneJobs(run, slot);
        if (slot->ParameterSamples != nullptr)
            QueueParameterJobs(run, slot);
    }
}

// ------------------------------------------------------------------ assembly

const curve2* JobCurve(const animation_export* run, int32_t job)
{
    // Null stands for several cases alike: the curve was never queued, there is no job list, or
    // the job has no result.
    return job >= 0 && run->Jobs != nullptr ? run->Jobs->Results[job] : nullptr;
}

void AddTransformTrack(const animation_export* run, node_record* node, const int32_t* jobs, bool hasText,
                       track_group_builder* builder)
{
    const curve2* position = JobCurve(run, jobs[FittingJobPosition]);
    const curve2* orientation = JobCurve(run, jobs[FittingJobOrientation]);
    const curve2* scaleShear = JobCurve(run, jobs[FittingJobScaleShear]);
    // A bone with neither note text nor a curve gets no track. With note text it gets one even if
    // all three curves are null.
    if (!hasText && position == nullptr && orientation == nullptr && scaleShear == nullptr)
        return;
    const int32_t flags =
        GetItemSettingBool(node->BoneAnimationSettingsItem, AccumulatorNeighbourhoodSettingId) ? 1 : 0;
    TrackGroupBuilderStartTransformTrack(builder, ToolGetBoneName(run->Tool, node, run->Context->Strings),
                                         flags);
    TrackGroupBuilderSetPositionCurve(builder, position);
    TrackGroupBuilderSetOrientationCurve(builder, orientation);
    TrackGroupBuilderSetScaleShearCurve(builder, scaleShear);
    TrackGroupBuilderFinishTransformTrack(builder);
}

// Writes the note text and the transform track of each included bone. It also runs for a model
// without a sampler, which then contributes text only.
void AddBoneTracks(animation_export* run, const model_slot* slot, track_group_builder* builder)
{
    int32_t track = 0;
    for (node_iterator it = FirstGroupNodeRecord(slot->Group); it.Current != nullptr; NextNodeRecord(&it))
    {
        node_record* node = it.Current;
        if (!IsNodeIncluded(node))
            continue;
        ProgressSetItem(run->Progress, ToolGetBoneName(run->Tool, node, run->Context->Strings));
        // Text tracks are started and finished before the transform track is started, so the two
        // never overlap in the builder.
        const bool hasText = AddNoteTextTracks(run->Context, node, run->Record, builder);
        if (slot->Sampler != nullptr)
            AddTransformTrack(run, node, slot->BoneJobs + kBoneCurves * track, hasText, builder);
        ++track;
    }
}

void AddVectorTracks(animation_export* run, const model_slot* slot, track_group_builder* builder)
{
    const bool protect = GetItemSettingBool(slot->Item, ProtectConstantTracksSettingId);
    uint32_t k = 0;
    for (parameter_iterator it = FirstGroupParameterRecord(slot->Group);
         it.Current != nullptr && k < slot->ParameterCount; NextParameterRecord(&it), ++k)
    {
        const curve2* curve = JobCurve(run, slot->ParameterJobs[k]);
        if (curve == nullptr)
            continue;
        // Fewer than two knots means the curve is constant. Such a track is dropped unless the
        // model protects constant tracks or the tool always keeps this parameter.
        if (CountCurveKnots(curve) < 2 && !protect && !ToolIsParameterAlwaysKept(run->Tool, it.Current))
            continue;
        TrackGroupBuilderAddVectorTrack(builder,
                                        ToolGetParameterName(run->Tool, it.Current, run->Context->Strings),
                                        ToolGetParameterTrackKey(run->Tool, it.Current), curve);
    }
}

track_group* FinishTrackGroup(track_group_builder* builder, MemoryArena* arena)
{
    // With a positive size the group goes into one arena block of that size; otherwise, or when
    // that block cannot be had, the builder allocates from the arena by itself.
    const int32_t size = TrackGroupBuilderResultSize(builder);
    void* memory = size > 0 ? MemoryArenaAlloc(arena, size) : nullptr;
    return memory != nullptr ? TrackGroupBuilderFinishInPlace(builder, memory)
                             : TrackGroupBuilderFinishInArena(builder, arena);
}

// Records on the group what PrepareRootSamples took out of the root and how the motion is to be
// accumulated.
void SetRootMotion(const model_slot* slot, track_group* group, MemoryArena* arena)
{
    group->InitialPlacement = slot->InitialPlacement;
    Vec3Copy(group->LoopTranslation, slot->LoopTranslation);
    int32_t low = 0, high = 0;
    // The flags are read, extended and written back, so bits the builder has set survive.
    ReadAccumulationFlags(group, &low, &high);
    const uint32_t type = GetItemComboboxSelection(slot->Item, RootMotionTypeSettingId);
    if (type == ConstantMotionOption)
        low |= AccumulationConstantMotion;
    else if (type == VariableDeltaOption)
    {
        low |= AccumulationVariableDelta;
        // The high part carries one bit for each root motion component that is switched on.
        high = int32_t(GetRootMotionComponentMask(slot->Item));
    }
    WriteAccumulationFlags(group, low, high);
    group->PeriodicLoop = nullptr;
    if (slot->HasLoop)
    {
        // The loop is copied into the arena because the slot holding it is freed at the end of the
        // export.
        group->PeriodicLoop = static_cast<periodic_loop*>(MemoryArenaAlloc(arena, sizeof(periodic_loop)));
        if (group->PeriodicLoop != nullptr)
            *group->PeriodicLoop = slot->Loop;
    }
}

bool HasTracks(const track_group* group)
{
    return group->VectorTrackCount + group->TransformTrackCount + group->TextTrackCount > 0;
}

void AddToFileRoot(const animation_export* run, track_group* group)
{
    file_root* root = &run->Context->Root;
    const tool_node_graph* graph = run->Context->Graph;
    // Models and morph records each add at most one group per animation: 3 models, 2 morphs and 4
    // animations need room for 20.
    TARVO_ASSERT(root->TrackGroupCount < (graph->MorphCount + graph->GroupCount) * graph->AnimationCount);
    root->TrackGroups[root->TrackGroupCount++] = group;
}

void AddToFile(animation_export* run, track_group* group)
{
    AddToFileRoot(run, group);
    animation* exported = run->Exported;
    // Each slot adds at most one group, so the array of one entry per model cannot overflow.
    if (exported->TrackGroups != nullptr)
        exported->TrackGroups[exported->TrackGroupCount++] = group;
}

// Builds one model's track group from the fitted curves. It runs for every slot, so a model whose
// data is excluded can still deliver note text.
void AssembleModel(animation_export* run, model_slot* slot)
{
    track_group_builder* builder = NewTrackGroupBuilder(
        ToolGetModelName(run->Tool, slot->Group, run->Context->Strings), 0, 0, 0, false);
    if (builder != nullptr)
    {
        AddBoneTracks(run, slot, builder);
        if (slot->ParameterSamples != nullptr)
            AddVectorTracks(run, slot, builder);
    }
    // The samples are no longer needed once the curves are in the builder. Clearing the pointer
    // keeps FreeSlots from deleting the sampler a second time.
    DeleteTrackGroupSampler(slot->Sampler);
    slot->Sampler = nullptr;
    if (builder == nullptr)
        return;
    MemoryArena* arena = run->Context->Arena;
    track_group* group = FinishTrackGroup(builder, arena);
    if (group == nullptr)
        return;
    SetRootMotion(slot, group, arena);
    // Only a group with at least one track, from a model whose reference is included, is linked
    // into the file.
    if (IsItemReferenceIncluded(slot->Item) && HasTracks(group))
        AddToFile(run, group);
}

// Releases whatever was prepared, also after a failure halfway. The check on Slots covers a failed
// slot allocation, where SlotCount is already set.
void FreeSlots(animation_export* run)
{
    for (uint32_t k = 0; run->Slots != nullptr && k < run->SlotCount; ++k)
    {
        model_slot& slot = run->Slots[k];
        DeleteTrackGroupSampler(slot.Sampler);
        TARVO_DEALLOCATE(slot.BoneJobs);
        for (uint32_t p = 0; p < slot.ParameterCount; ++p)
            TARVO_DEALLOCATE(slot.ParameterSamples[p]);
        TARVO_DEALLOCATE(slot.ParameterSamples);
        TARVO_DEALLOCATE(slot.ParameterJobs);
    }
    TARVO_DEALLOCATE(run->Slots);
}

// False when a worker faulted: nothing is assembled then.
bool SampleAndFit(animation_export* run)
{
    // The order is fixed: buffers before sampling, frames before the blends that read them, all
    // samples before the jobs, and the fitted curves before assembly.
    PrepareModels(run);
    TakeSamples(run);
    SynthesiseSamples(run);
    QueueJobs(run);
    if (run->Jobs != nullptr && !RunFittingWorkers(run->Jobs))
        return false;
    for (uint32_t k = 0; k < run->SlotCount; ++k)
        AssembleModel(run, &run->Slots[k]);
    return true;
}

// ------------------------------------------------------------------ morph weights

// One morph record's channel weights, channel after channel, every sample of a channel
// together; null when out of memory.
float* SampleMorphWeights(animation_export* run, int32_t record, int32_t channels)
{
    // The tool delivers all channels for one moment, while each fitting job wants one channel over
    // all time, so the values are transposed. With 121 samples, channel 2 at sample 5 lands at 2 x
    // 121 + 5 = 247. Every sample is taken from the scene here, even when synthetic oversampling
    // is on.
    const int32_t samples = run->Timing.SampleCount;
    float* weights = AllocateWorking<float>(uint64_t(channels) * uint64_t(samples));
    float* sample = AllocateWorking<float>(uint64_t(channels));
    if (weights == nullptr || sample == nullptr)
    {
        TARVO_DEALLOCATE(sample);
        TARVO_DEALLOCATE(weights);
        return nullptr;
    }
    for (int32_t s = 0; s < samples; ++s)
    {
        ToolSetAnimationSampleTime(run->Tool, run->Record, uint32_t(s), run->Timing.LastSample);
        ToolSampleMorphRecordWeights(sample, run->Tool, run->Context->Graph, record);
        for (int32_t c = 0; c < channels; ++c)
            weights[int64_t(c) * samples + s] = sample[c];
    }
    TARVO_DEALLOCATE(sample);
    return weights;
}

void QueueMorphJobs(animation_export* run, const settings_item* item, float* weights, int32_t channels,
                    int32_t* jobs)
{
    fitting_job job = {};
    job.SampleCount = run->Timing.SampleCount;
    job.TimeStep = run->Timing.TimeStep;
    for (int32_t c = 0; c < channels; ++c)
    {
        SetVectorCurveJob(&job, item, 1, true);
        // Each job reads its own stretch of the shared buffer, which must stay allocated until the
        // workers are done.
        job.Samples = weights + int64_t(c) * job.SampleCount;
        jobs[c] = QueueJob(run->Jobs, job);
    }
}

// Every channel with a curve, constant or not, under the plain name of the mesh's node.
track_group* AssembleMorphGroup(animation_export* run, int32_t record, const int32_t* jobs, int32_t channels)
{
    max_tool_interface* tool = run->Tool;
    tool_node_graph* graph = run->Context->Graph;
    StringTable* strings = run->Context->Strings;
    track_group_builder* builder = NewTrackGroupBuilder(
        ToolGetMorphRecordName(tool, graph, strings, record, 0), 0, 0, 0, false);
    if (builder == nullptr)
        return nullptr;
    for (int32_t c = 0; c < channels; ++c)
    {
        // A channel whose job was not queued or gave no curve is left out of the group.
        if (const curve2* curve = JobCurve(run, jobs[c]))
            TrackGroupBuilderAddVectorTrack(
                builder, ToolGetMorphRecordChannelName(tool, graph, record, strings, c), 0, curve);
    }
    track_group* group = FinishTrackGroup(builder, run->Context->Arena);
    if (group == nullptr)
        return nullptr;
    ResetTransform(&group->InitialPlacement);
    Vec3Zero(group->LoopTranslation);
    // Assigned outright and not merged as in SetRootMotion, since a morph group has no root
    // motion.
    group->AccumulationFlags = AccumulationMorphWeights;
    group->PeriodicLoop = nullptr;
    return group;
}

// False when a worker faulted.
bool ExportMorphRecord(animation_export* run, int32_t record, track_group** groups, uint32_t* groupCount)
{
    // Samples, fits and assembles one morph record with a job list of its own. A true result only
    // says that no worker faulted: an excluded record and a lack of memory also return true,
    // without adding a group.
    const morph_record* morph = GetMorphRecord(run->Context->Graph, uint32_t(record));
    if (morph == nullptr || !IsItemDataIncluded(morph->SettingsItem))
        return true;
    const int32_t channels = std::max(ToolCountMorphRecordChannels(run->Tool, run->Context->Graph, record),
                                      0);
    float* weights = SampleMorphWeights(run, record, channels);
    int32_t* jobs = AllocateWorking<int32_t>(uint64_t(channels));
    run->Jobs = weights != nullptr && jobs != nullptr ? NewFittingJobList(run->Timing.SampleCount, channels)
                                                      : nullptr;
    bool fitted = true;
    if (run->Jobs != nullptr)
    {
        // Entries start at -1 so that JobCurve reads an unqueued channel as having no curve.
        std::fill(jobs, jobs + channels, -1);
        QueueMorphJobs(run, morph->SettingsItem, weights, channels, jobs);
        fitted = RunFittingWorkers(run->Jobs);
        track_group* group = fitted ? AssembleMorphGroup(run, record, jobs, channels) : nullptr;
        if (group != nullptr)
        {
            AddToFileRoot(run, group);
            groups[(*groupCount)++] = group;
        }
    }
    // Freed only after assembly, which reads the curves through the list. The pointer is then
    // cleared so that the next record starts without one.
    FreeFittingJobList(run->Jobs);
    run->Jobs = nullptr;
    TARVO_DEALLOCATE(jobs);
    TARVO_DEALLOCATE(weights);
    return fitted;
}

// The animation's model groups, then its morph groups.
void AppendTrackGroups(animation* exported, track_group* const* groups, uint32_t count, MemoryArena* arena)
{
    // The animation's own array has room for model groups only, so both sets are copied into a new
    // one: 3 model groups and 2 morph groups give 5 entries. If that allocation fails, the
    // animation keeps its model groups as they were.
    const uint32_t total = exported->TrackGroupCount + count;
    track_group** all = static_cast<track_group**>(
        MemoryArenaAlloc(arena, int64_t(std::max(total, 1u)) * int64_t(sizeof(void*))));
    if (all == nullptr)
        return;
    std::copy(exported->TrackGroups, exported->TrackGroups + exported->TrackGroupCount, all);
    std::copy(groups, groups + count, all + exported->TrackGroupCount);
    exported->TrackGroups = all;
    exported->TrackGroupCount = total;
}

} // namespace

// Returns null only when the animation record itself cannot be allocated. The failed flag is set
// to true on a worker fault and never cleared, so the caller must initialise it; the record is
// returned in that case too, but without track groups.
animation* ExportAnimation(max_tool_interface* tool, animation_record* record, parse_context* context,
                           progress_window* progress, bool* failed)
{
    animation_export run = {};
    run.Tool = tool;
    run.Record = record;
    run.Context = context;
    run.Progress = progress;
    run.Timing = ReadTiming(record);
    run.Exported = NewAnimationRecord(&run);
    if (run.Exported == nullptr)
        return nullptr;
    if (AllocateSlots(&run) && !SampleAndFit(&run))
        *failed = true;
    // The job list and the sample buffers go last, after assembly has used the curves.
    FreeFittingJobList(run.Jobs);
    FreeSlots(&run);
    return run.Exported;
}

// Adds the morph weights to an animation that ExportAnimation has already made, and does nothing
// without one. The timing is read again from the same record, so the morph curves share the sample
// grid of the bones.
void ExportMorphAnimation(max_tool_interface* tool, animation_record* record, animation* exported,
                          parse_context* context, progress_window* progress, bool* failed)
{
    const uint32_t count = ToolCountMorphRecords(tool, context->Graph);
    if (count == 0 || exported == nullptr)
        return;
    ProgressSetItem(progress, "Compressing morphs");
    // One entry per morph record is enough, because each record yields at most one group.
    track_group** groups = static_cast<track_group**>(
        MemoryArenaAlloc(context->Arena, int64_t(count) * int64_t(sizeof(void*))));
    if (groups == nullptr)
        return;
    animation_export run = {};
    run.Tool = tool;
    run.Record = record;
    run.Context = context;
    run.Progress = progress;
    run.Exported = exported;
    run.Timing = ReadTiming(record);
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!ExportMorphRecord(&run, int32_t(i), groups, &made))
        {
            *failed = true;
            return;
        }
    }
    AppendTrackGroups(exported, groups, made, context->Arena);
}

int32_t CountAnimationProgressSteps(max_tool_interface* tool, const parse_context* context)
{
    // Must agree with the ProgressSetItem calls: one for sampling, one for compressing bones, a
    // third for morphs if there are any, and one per included node from AddBoneTracks. With morphs
    // and 40 included nodes the total is 43.
    int32_t steps = ToolCountMorphRecords(tool, context->Graph) > 0 ? 3 : 2;
    for (node_iterator it = FirstNodeRecord(context->Graph); it.Current != nullptr; NextNodeRecord(&it))
    {
        if (IsNodeIncluded(it.Current))
            ++steps;
    }
    return steps;
}

// Writes a node's note tracks as text tracks and tells whether at least one was started, which
// AddTransformTrack uses to decide if the bone needs a track of its own.
bool AddNoteTextTracks(parse_context* context, node_record* node, animation_record* record,
                       track_group_builder* builder)
{
    max_tool_interface* tool = context->Tool;
    bool started = false;
    const int32_t tracks = ToolCountNoteTracks(tool, node);
    for (int32_t i = 0; i < tracks; ++i)
    {
        const int32_t keys = ToolCountNoteKeys(tool, node, i);
        if (keys <= 0)
            continue;
        TrackGroupBuilderStartTextTrack(builder, ToolGetNoteTrackName(tool, context->Strings, node, i));
        started = true;
        for (int32_t k = 0; k < keys; ++k)
        {
            float seconds = 0.0f;
            // A key without text is skipped, but its track is still finished and counts as
            // started.
            if (const char* text = ToolGetNoteKey(tool, node, record, context->Strings, i, k, &seconds))
                TrackGroupBuilderAddTimedText(builder, seconds, text);
        }
        TrackGroupBuilderFinishTextTrack(builder);
    }
    return started;
}

// Bit k stands for setting 179 + k inside the selected root motion option. With only the first and
// the last of the six switched on, the mask is 1 + 32 = 33.
uint32_t GetRootMotionComponentMask(const settings_item* item)
{
    uint32_t mask = 0;
    for (uint32_t k = 0; k < 6; ++k)
    {
        if (GetItemOptionSettingBool(item, RootMotionTypeSettingId, FirstRootMotionComponentSettingId + k))
            mask |= 1u << k;
    }
    return mask;
}
