// Playing a file's track group on a file's skeleton: bones with any parent indices, names
// and rest placements, transform tracks of curve records of any encoding (see
// fuzz/curve_input.h) that agree with their types, as a reader checks first. The group is
// bound by name, pattern or map, optionally rebased from a second model, and played under a
// control of any clock, loops, speed and weight: accumulated (plain, sparse, or mirrored by
// any partners and axes), built straight into world matrices, and asked for root motion; nothing
// may be read or written outside the records, the skeleton, the poses or the matrices.
//
// Input: flags (bit 0 patterns, bit 1 a track-to-bone map, bit 2 rebase, bit 3 mirror, bit 4
// sparse bones); bone count; per bone a parent, a name byte, a position and an orientation;
// track count; per track a name byte, flags and three curves (Format byte, row, degree,
// record); per track a map entry; the control's clock, pending time, speed, duration, loop
// index and count, weight, allowed error, root-motion mode and elapsed time; the mirror's
// axis, bone count and per bone a partner and an axis; per bone a sparse entry.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/curve_input.h"
#include "rt/anim/tarvo_animation_binding.h"
#include "rt/anim/tarvo_animation_control.h"
#include "rt/anim/tarvo_controlled_animation.h"
#include "rt/anim/tarvo_mirror.h"
#include "rt/anim/tarvo_model_records.h"
#include "rt/anim/tarvo_pose.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/base/tarvo_memory.h"

namespace {

constexpr uint32_t kMaxBones = 12;
constexpr uint32_t kMaxTracks = 4;
const char* const kNames[] = {"hips", "spine", "head", "bip_head", "arm", "bip_arm", "", "hips"};
constexpr uint32_t kNameCount = sizeof kNames / sizeof kNames[0];

struct fuzzed_skeleton
{
    std::vector<bone> Bones;
    skeleton Skeleton = {};
    model Model = {};

    void Finish(float scale)
    {
        for (bone& b : Bones)
            for (float& p : b.Transform.Position)
                p *= scale;
        Skeleton.BoneCount = uint32_t(Bones.size());
        Skeleton.Bones = Bones.empty() ? nullptr : Bones.data();
        Model.Skeleton = &Skeleton;
        ResetTransform(&Model.InitialPlacement);
    }
};

void ReadBones(fuzz_input* in, fuzzed_skeleton* s)
{
    uint32_t count = in->Take<uint8_t>() % (kMaxBones + 1);
    s->Bones.resize(count);
    for (bone& b : s->Bones)
    {
        b = bone{};
        b.ParentIndex = in->Take<int32_t>();
        b.Name = kNames[in->Take<uint8_t>() % kNameCount];
        ResetTransform(&b.Transform);
        in->Bytes(b.Transform.Position, sizeof b.Transform.Position);
        in->Bytes(b.Transform.Orientation, sizeof b.Transform.Orientation);
        UpdateTransformFlags(&b.Transform);
        for (int k = 0; k < 4; ++k)
            b.InverseWorldTransform[5 * k] = 1.0f;
    }
}

// The matrices of a world pose, 16-byte aligned and of their exact size.
struct aligned_matrices
{
    float* Matrices;
    explicit aligned_matrices(uint32_t count)
        : Matrices(
              static_cast<float*>(TARVO_ALLOCATE(16, 64 * uint64_t(count ? count : 1), MemoryUsageGeneral)))
    {}
    ~aligned_matrices() { TARVO_DEALLOCATE(Matrices); }
};

void Play(control_attachment* attachment, uint32_t bones, float allowedError, float elapsed,
          const int32_t* sparse)
{
    std::vector<local_pose_entry> entries(bones);
    for (local_pose_entry& e : entries)
        e.TraversalID = -1;
    local_pose pose = {bones, entries.empty() ? nullptr : entries.data(), 0.0f, 1, nullptr};
    AccumulateControlledAnimation(attachment, 0, int32_t(bones), &pose, allowedError, sparse);
    aligned_matrices matrices(bones);
    world_pose world = {int32_t(bones), matrices.Matrices, nullptr};
    alignas(16) const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    BuildControlledAnimationWorldPose(attachment, int32_t(bones) + 2, offset, &world, allowedError);
    float weight = 0.0f, translation[3] = {}, rotation[3] = {};
    AddControlledAnimationLoopMotion(attachment, elapsed, &weight, translation, rotation, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in(data, size);
    uint8_t flags = in.Take<uint8_t>();
    fuzzed_skeleton target, source;
    ReadBones(&in, &target);
    source.Bones = target.Bones;
    target.Finish(1.0f);
    source.Finish(1.5f);

    uint32_t trackCount = in.Take<uint8_t>() % (kMaxTracks + 1);
    std::vector<fuzzed_record> records(3 * trackCount);
    std::vector<transform_track> tracks(trackCount);
    for (uint32_t t = 0; t < trackCount; ++t)
    {
        tracks[t].Name = kNames[in.Take<uint8_t>() % kNameCount];
        tracks[t].Flags = in.Take<int32_t>();
        curve2 curves[3];
        for (int k = 0; k < 3; ++k)
        {
            uint8_t format = in.Take<uint8_t>(), row = in.Take<uint8_t>(), degree = in.Take<uint8_t>();
            curves[k] = FillCurve(format, row, degree, &in, &records[3 * t + uint32_t(k)]);
        }
        tracks[t].PositionCurve = curves[0];
        tracks[t].OrientationCurve = curves[1];
        tracks[t].ScaleShearCurve = curves[2];
    }
    std::vector<int32_t> map(trackCount);
    for (int32_t& m : map)
        m = in.Take<int32_t>();
    track_group group = {};
    group.Name = "fuzzed";
    group.TransformTrackCount = trackCount;
    group.TransformTracks = tracks.empty() ? nullptr : tracks.data();
    ResetTransform(&group.InitialPlacement);
    if (!TrackGroupCurvesMatchTheirTypes(&group))
        return 0;

    animation_control control = {};
    control.ControlFlags = ActiveFlag;
    control.LocalClock = in.Take<float>();
    control.PendingDelta = in.Take<float>();
    control.Speed = in.Take<float>();
    control.LocalDuration = in.Take<float>();
    control.LoopIndex = in.Take<int32_t>();
    control.LoopCount = in.Take<int32_t>();
    control.ControlWeight = in.Take<float>();
    float allowedError = in.Take<float>();
    int32_t rootMotion = in.Take<uint8_t>() % 3;
    float elapsed = in.Take<float>();
    track_group* groups[1] = {&group};
    animation animation = {"fuzzed", control.LocalDuration, in.Take<float>(), 1.0f, 1, groups, 0, 0, {}};

    uint32_t bones = target.Skeleton.BoneCount;
    mirror_specification mirror = {in.Take<int32_t>(), in.Take<int32_t>() % int32_t(kMaxBones + 2), nullptr,
                                   nullptr};
    std::vector<uint16_t> partners(bones);
    std::vector<uint8_t> axes(bones);
    for (uint32_t b = 0; b < bones; ++b)
    {
        partners[b] = in.Take<uint16_t>() % uint16_t(bones + 1);
        axes[b] = in.Take<uint8_t>() % 5;
    }
    mirror.PartnerBones = partners.empty() ? nullptr : partners.data();
    mirror.BoneMirrorAxes = axes.empty() ? nullptr : axes.data();
    std::vector<int32_t> sparse(bones);
    for (int32_t& s : sparse)
        s = in.Take<int8_t>();

    controlled_animation_start start = {};
    start.Key = {&animation,
                 0,
                 flags & 1 ? "*" : nullptr,
                 flags & 1 ? "bip_*" : nullptr,
                 flags & 2 ? map.data() : nullptr,
                 &target.Model,
                 flags & 4 ? &source.Model : &target.Model,
                 &target.Model};
    start.RootMotionMode = rootMotion;
    start.Mirror = flags & 8 ? &mirror : nullptr;
    std::vector<Transform> scratch(bones);
    animated_model animated = {&target.Model, &target.Skeleton, scratch.empty() ? nullptr : scratch.data()};
    control_attachment attachment = {};
    attachment.Control = &control;
    attachment.AnimatedModel = &animated;
    if (!StartControlledAnimation(&attachment, &start))
        return 0;
    float position[3], turn[3];
    AnimationBindingRootMotion(attachment.State.Animation.Binding, position, turn);
    Play(&attachment, bones, allowedError, elapsed, flags & 16 ? sparse.data() : nullptr);
    EndControlledAnimation(&attachment);
    return 0;
}
