// Playing a fitted motion-capture clip on the model of its hierarchy: through the direct build
// and through accumulation, mirrored, retargeted, on a later loop of an endless control, every
// joint lands where the clip's own forward kinematics puts it, within what the fit's measured
// errors allow. Root motion, the weight gate, the level of detail and the controlled pose on
// small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fitted_clip.h"
#include "log_capture.h"
#include "memory_failure.h"
#include "rt/anim/tarvo_animation_control.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_controlled_animation.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_mirror.h"
#include "rt/anim/tarvo_pose.h"
#include "rt/anim/tarvo_track_sampling.h"
#include "rt/base/tarvo_memory.h"
#include "track_group_test_data.h"

namespace {

// Single-precision composition over the clip's chains of up to nine joints, at up to 2 m.
constexpr double kFloatSlack = 2e-3; // cm

// Fits the clip on the first call and keeps it for the rest of the run. A failed fit is recorded
// as a test failure but does not stop the caller, and the flag stays false, so the next call tries
// again. Callers therefore assert that Model is not null before they use it.
const fitted_clip& Clip0101()
{
    static fitted_clip clip;
    static bool fitted = false;
    if (!fitted)
    {
        std::string error;
        fitted = FitBvhClip(DefaultBvhClipPaths()[0], &clip, &error);
        EXPECT_TRUE(fitted) << error << " (scripts/setup installs assimp-testmodels)";
    }
    return clip;
}

Eigen::Vector3d ToVector(const float* v) { return Eigen::Vector3d(v[0], v[1], v[2]); }

// A pose entry's sum, normalised as a player would.
rigid_placement LocalOf(const local_pose_entry& entry)
{
    const Transform& t = entry.Transform;
    // Eigen takes w first, while the engine stores x, y, z, w. The entry holds weighted sums:
    // normalising removes the weight from the rotation, and the position is divided by it. At
    // weight 0.5 a joint at 10 is stored as 5, and 5 / 0.5 gives 10 again. The weight must not be
    // zero.
    return {Eigen::Quaterniond(t.Orientation[3], t.Orientation[0], t.Orientation[1], t.Orientation[2])
                .normalized(),
            ToVector(t.Position) / double(entry.Weight)};
}

// Per joint and frame, how far the fitted curves stray from the clip's frame: the bound on a
// joint's error is, over it and its ancestors, each one's translation error plus its angle
// error times its distance from the joint.
std::vector<double> ErrorBounds(const fitted_clip& clip, int32_t frame,
                                const std::vector<rigid_placement>& placements)
{
    const bvh_clip& raw = clip.Clip;
    const track_group* group = clip.Animation->Group;
    // The same product of frame and frame time that the tests set the clock to, so the curves are
    // measured at the moment the player samples them.
    float t = float(frame) * raw.FrameTime, duration = clip.Duration();
    size_t n = raw.Joints.size();
    std::vector<double> angle(n), offset(n), bound(n);
    for (size_t j = 0; j < n; ++j)
    {
        // Tracks are looked up by name because the group need not keep them in the clip's joint
        // order. Each joint must have a track under its own name, as the index is used directly.
        int32_t track = -1;
        TrackGroupTrackIndex(group, raw.Joints[j].Name.c_str(), &track);
        const transform_track& tt = group->TransformTracks[track];
        // Serves both curves: as a quaternion it is no turn, and its first three numbers are a
        // zero translation.
        const float identity[4] = {0, 0, 0, 1};
        float q[4], p[3];
        CurveValueAtTime(4, true, false, &tt.OrientationCurve, false, duration,
                         FindCurveKnot(&tt.OrientationCurve, t), t, q, identity);
        CurveValueAtTime(3, false, false, &tt.PositionCurve, false, duration,
                         FindCurveKnot(&tt.PositionCurve, t), t, p, identity);
        const float* rq = &raw.Rotations[j][4 * size_t(frame)];
        const float* rp = &raw.Translations[j][3 * size_t(frame)];
        // The angle between two unit quaternions, in radians, which is why both are normalised
        // first. Multiplied by a distance it gives an arc length, which is at least as long as the
        // straight line the joint is displaced by.
        angle[j] = Eigen::Quaterniond(q[3], q[0], q[1], q[2])
                       .normalized()
                       .angularDistance(Eigen::Quaterniond(rq[3], rq[0], rq[1], rq[2]).normalized());
        offset[j] = (ToVector(p) - ToVector(rp)).norm();
    }
    for (size_t j = 0; j < n; ++j)
    {
        bound[j] = kFloatSlack;
        // The walk starts at the joint itself, whose angle adds nothing because its distance from
        // itself is zero, and ends after the root, whose parent is negative. An ancestor 100 cm
        // away that is 0.01 radians off adds 1 cm, plus its own translation error.
        for (int32_t a = int32_t(j); a >= 0; a = raw.Joints[size_t(a)].Parent)
            bound[j] += offset[size_t(a)] +
                        angle[size_t(a)] * (placements[j].Position - placements[size_t(a)].Position).norm();
    }
    return bound;
}

// One attachment of a control to a model, with a local pose to accumulate into and a world
// pose to build, 16-byte aligned.
struct player
{
    // Held by reference, and the attachment reaches the same model through pointers, so the model
    // must outlive the player.
    const test_model& Model;
    animation_control Control = {};
    std::vector<Transform> Scratch;
    animated_model Animated = {};
    control_attachment Attachment = {};
    std::vector<local_pose_entry> Entries;
    local_pose Pose = {};
    float* Matrices = nullptr;
    world_pose World = {};
    // The identity, with the translation in elements 12 to 14. Tests may move it; Direct applies
    // it and Accumulated does not.
    alignas(16) float Offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Remembers whether the start succeeded, so that the destructor ends only an attachment that
    // was started.
    bool Started = false;

    player(const test_model& model, const controlled_animation_start& start, float duration)
        : Model(model), Scratch(model.Bones.size()), Entries(model.Bones.size())
    {
        Control.ControlFlags = ActiveFlag;
        Control.Speed = 1.0f;
        Control.LocalDuration = duration;
        Control.LoopCount = 1;
        Control.ControlWeight = 1.0f;
        // The attachment must know its control and its model before it is started, so both are
        // filled in first. Scratch already has its full size here; resizing it later would leave
        // this pointer dangling.
        Animated = {&model.Model, &model.Skeleton, Scratch.data()};
        Attachment.Control = &Control;
        Attachment.AnimatedModel = &Animated;
        Started = StartControlledAnimation(&Attachment, &start);
        // An entry belongs to a pass when its id equals the pose's. Passes count up from 1, so -1
        // matches none of them and marks an entry as not yet written.
        for (local_pose_entry& entry : Entries)
            entry.TraversalID = -1;
        Pose = {uint32_t(Entries.size()), Entries.data(), 0.0f, 0, nullptr};
        // A matrix is 16 floats, or 64 bytes. The block has room for one matrix per bone and 64
        // bytes more, on the 16-byte boundary the build needs.
        Matrices = static_cast<float*>(TARVO_ALLOCATE(16, 64 * Entries.size() + 64, MemoryUsageGeneral));
        World = {int32_t(Entries.size()), Matrices, nullptr};
    }
    ~player()
    {
        // The attachment is ended while the control, the model record and the scratch transforms
        // it points to are still alive, since members are destroyed after this body.
        if (Started)
            EndControlledAnimation(&Attachment);
        TARVO_DEALLOCATE(Matrices);
    }
    // A copy would hold an attachment pointing into the first player, and both would free the same
    // matrices.
    player(const player&) = delete;
    player& operator=(const player&) = delete;

    int32_t BoneCount() const { return int32_t(Entries.size()); }

    void At(float clock)
    {
        // Puts the control at an exact time. The pending delta is cleared because it would
        // otherwise be added to the clock at the next sampling.
        Control.LocalClock = clock;
        Control.PendingDelta = 0.0f;
    }

    // The accumulated pose's joints in model space.
    std::vector<Eigen::Vector3d> Accumulated(float allowedError = 0.0f)
    {
        // A new id makes the sums of the last pass stale, so this pass starts afresh instead of
        // adding to them.
        Pose.TraversalID += 1;
        AccumulateControlledAnimation(&Attachment, 0, BoneCount(), &Pose, allowedError, nullptr);
        std::vector<rigid_placement> world(Entries.size());
        std::vector<Eigen::Vector3d> joints(Entries.size());
        for (size_t i = 0; i < Entries.size(); ++i)
        {
            int32_t parent = Model.Bones[i].ParentIndex;
            rigid_placement local = LocalOf(Entries[i]);
            // Composes from the root outwards in a single sweep, which needs parents to stand
            // before their children in the bone array. A root has a negative parent and its local
            // placement is taken as it is.
            world[i] = parent < 0 ? local : world[size_t(parent)] * local;
            joints[i] = world[i].Position;
        }
        return joints;
    }

    // Takes the other route to the same joints: the matrices are built straight from the
    // attachment without a local pose, with Offset applied.
    std::vector<Eigen::Vector3d> Direct(float allowedError = 0.0f)
    {
        BuildControlledAnimationWorldPose(&Attachment, BoneCount(), Offset, &World, allowedError);
        std::vector<Eigen::Vector3d> joints;
        // A joint's place is its matrix's translation, floats 12 to 14 of its 16.
        for (int32_t i = 0; i < BoneCount(); ++i)
            joints.push_back(ToVector(&Matrices[16 * i + 12]));
        return joints;
    }
};

controlled_animation_start StartOn(const animation& animation, const test_model& target,
                                   const test_model& from, int32_t rootMotion = RootMotionNone,
                                   const mirror_specification* mirror = nullptr)
{
    controlled_animation_start start = {};
    // The target model is named twice and the model the animation was made for once. When all
    // three are the same object no retargeter is used; when the source is another object one is,
    // even if its bones are equal.
    start.Key = {&animation, 0, nullptr, nullptr, nullptr, &target.Model, &from.Model, &target.Model};
    start.RootMotionMode = rootMotion;
    start.Mirror = mirror;
    return start;
}

// Each joint at most its bound away from where the placements put it, reflected in x when
// asked, and from its partner's placement.
void ExpectJointsWithin(const std::vector<Eigen::Vector3d>& joints,
                        const std::vector<rigid_placement>& expected, const std::vector<double>& bounds,
                        const std::vector<int32_t>& partners, bool reflect, const std::string& what,
                        int32_t* failures)
{
    // The count is shared by all frames of a test, so a broken build reports five joints in all
    // instead of every joint of every frame.
    for (size_t j = 0; j < joints.size() && *failures < 5; ++j)
    {
        // The partner supplies both the place and the bound: a mirrored joint plays the other
        // side's motion, so the fit errors that reach it are those of the other side's chain.
        size_t p = size_t(partners[j]);
        Eigen::Vector3d want = expected[p].Position;
        if (reflect)
            want.x() = -want.x();
        double error = (joints[j] - want).norm();
        if (error > bounds[p])
        {
            ++*failures;
            ADD_FAILURE() << what << ", joint " << j << ": " << error << " cm from the clip, bound "
                          << bounds[p];
        }
    }
}

// Every joint is its own partner, for the checks that do not mirror.
std::vector<int32_t> Identity(size_t n)
{
    std::vector<int32_t> partners(n);
    for (size_t i = 0; i < n; ++i)
        partners[i] = int32_t(i);
    return partners;
}

// Left and right joints by name.
std::vector<int32_t> LeftRightPartners(const bvh_clip& clip)
{
    // All names are collected before any is paired, so a partner is found whether it comes earlier
    // or later in the clip.
    std::map<std::string, int32_t> byName;
    for (size_t j = 0; j < clip.Joints.size(); ++j)
        byName[clip.Joints[j].Name] = int32_t(j);
    std::vector<int32_t> partners = Identity(clip.Joints.size());
    for (size_t j = 0; j < clip.Joints.size(); ++j)
    {
        std::string name = clip.Joints[j].Name;
        // Only the start of the name counts. LeftArm looks for RightArm and the other way round; a
        // joint without such a counterpart, like one on the spine, stays its own partner.
        for (auto [from, to] : {std::pair<std::string, std::string>{"Left", "Right"}, {"Right", "Left"}})
            if (name.compare(0, from.size(), from) == 0 && byName.count(to + name.substr(from.size())))
                partners[j] = byName[to + name.substr(from.size())];
    }
    return partners;
}

} // namespace

TEST(ControlledAnimation, TheFittedClipPlaysAsItsForwardKinematicsDirectlyAndAccumulated)
{
    const fitted_clip& clip = Clip0101();
    // Without a fitted clip there is nothing to play, so the test stops here instead of following
    // null pointers.
    ASSERT_NE(clip.Model, nullptr);
    const test_model& model = *clip.Model;
    player play(model, StartOn(clip.Animation->Animation, model, model), clip.Duration());
    ASSERT_TRUE(play.Started);
    player endless(model, StartOn(clip.Animation->Animation, model, model), clip.Duration());
    // A loop count of zero lets the control run on without end, which the third-loop check below
    // needs.
    endless.Control.LoopCount = 0;
    std::vector<int32_t> same = Identity(model.Bones.size());
    int32_t failures = 0;
    for (int32_t f = 0; f < clip.Clip.FrameCount; ++f)
    {
        std::vector<rigid_placement> fk = BvhForwardKinematics(clip.Clip, f);
        std::vector<double> bounds = ErrorBounds(clip, f, fk);
        float t = float(f) * clip.Clip.FrameTime;
        play.At(t);
        ExpectJointsWithin(play.Direct(), fk, bounds, same, false, "direct, frame " + std::to_string(f),
                           &failures);
        // The clock is set again so that the second build does not depend on the state the first
        // one left in the control.
        play.At(t);
        ExpectJointsWithin(play.Accumulated(), fk, bounds, same, false,
                           "accumulated, frame " + std::to_string(f), &failures);
        // Two loops on, away from the ends, where a looping curve reads across the seam.
        if (f < clip.Clip.FrameCount / 3 || f > 2 * clip.Clip.FrameCount / 3 || f % 7 != 0)
            continue;
        // Clock and loop index go back to the start each time, because a build moves the loop
        // index on. The whole distance is left as pending time: with a duration of 2 and t at 0.5
        // the delta is 4.5, which wraps to 0.5 on loop index 2.
        endless.At(0.0f);
        endless.Control.LoopIndex = 0;
        endless.Control.PendingDelta = 2.0f * clip.Duration() + t;
        ExpectJointsWithin(endless.Direct(), fk, bounds, same, false,
                           "third loop, frame " + std::to_string(f), &failures);
        EXPECT_EQ(endless.Control.LoopIndex, 2);
    }
}

TEST(ControlledAnimation, MirroredLeftAndRightTradeReflectedPlaces)
{
    const fitted_clip& clip = Clip0101();
    ASSERT_NE(clip.Model, nullptr);
    const test_model& model = *clip.Model;
    std::vector<int32_t> partners = LeftRightPartners(clip.Clip);
    // If no names paired up, the test would check the reflection alone and not the exchange of
    // sides.
    ASSERT_NE(partners, Identity(partners.size())) << "the clip names its left and right joints";
    std::vector<uint16_t> partnerBones(partners.begin(), partners.end());
    std::vector<uint8_t> axes(partners.size(), 0);
    // The specification points into the two arrays, which are declared before the player and so
    // outlive it. Joint indices are used as bone indices, so the model's bones must be in the
    // clip's joint order. The zeros go with the reflection in x that is checked below.
    mirror_specification mirror = {0, int32_t(partners.size()), partnerBones.data(), axes.data()};
    player play(model, StartOn(clip.Animation->Animation, model, model, RootMotionNone, &mirror),
                clip.Duration());
    ASSERT_TRUE(play.Started);
    EXPECT_TRUE(ControlledAnimationUsesMirror(&play.Attachment));
    int32_t failures = 0;
    for (int32_t f = 0; f < clip.Clip.FrameCount; f += 5)
    {
        std::vector<rigid_placement> fk = BvhForwardKinematics(clip.Clip, f);
        play.At(float(f) * clip.Clip.FrameTime);
        ExpectJointsWithin(play.Accumulated(), fk, ErrorBounds(clip, f, fk), partners, true,
                           "mirrored, frame " + std::to_string(f), &failures);
    }
}

TEST(ControlledAnimation, RetargetedOntoLongerBonesOrAnEqualModel)
{
    const fitted_clip& clip = Clip0101();
    ASSERT_NE(clip.Model, nullptr);
    const test_model& model = *clip.Model;
    // Two copies of the clip's skeleton, one with each offset scaled by 1.5. The equal one is
    // still a separate object, which is what brings in the retargeter, and it must then change
    // nothing.
    std::vector<bone_spec> longer, equal;
    for (const bvh_joint& joint : clip.Clip.Joints)
    {
        equal.push_back({joint.Name, joint.Parent, {joint.Offset[0], joint.Offset[1], joint.Offset[2]}});
        longer.push_back({joint.Name,
                          joint.Parent,
                          {1.5f * joint.Offset[0], 1.5f * joint.Offset[1], 1.5f * joint.Offset[2]}});
    }
    struct Case
    {
        const char* What;
        test_model Target;
        // The share of a joint's offset that the target has beyond the clip's, 1.5 - 1 = 0.5. A
        // bone of 20 cm becomes 30, so 10 is added to the clip's translation and not multiplied
        // into it.
        double ExtraOffset;
    };
    Case cases[] = {{"onto bones half as long again", test_model(longer), 0.5},
                    {"onto an equal model", test_model(equal), 0.0}};
    // By reference, since the player keeps a reference to the target model for as long as it
    // lives.
    for (Case& k : cases)
    {
        SCOPED_TRACE(k.What);
        player play(k.Target, StartOn(clip.Animation->Animation, k.Target, model), clip.Duration());
        ASSERT_TRUE(play.Started);
        EXPECT_TRUE(ControlledAnimationUsesRetargeter(&play.Attachment));
        int32_t failures = 0;
        for (int32_t f = 0; f < clip.Clip.FrameCount; f += 5)
        {
            std::vector<rigid_placement> fk = BvhForwardKinematics(clip.Clip, f, k.ExtraOffset);
            play.At(float(f) * clip.Clip.FrameTime);
            // The bounds are computed from the target's placements, so on longer bones an angle
            // error is allowed a proportionally larger displacement.
            ExpectJointsWithin(play.Accumulated(), fk, ErrorBounds(clip, f, fk), Identity(fk.size()), false,
                               k.What + (", frame " + std::to_string(f)), &failures);
        }
    }
}

namespace {

// The clip's root translation on a root that does not turn, and a bone above it that holds
// still, for root motion and the level of detail.
struct walker
{
    // Members are initialised in this order and it matters: Fed, which makes the input for
    // Animation, reads both Clip and Still.
    const fitted_clip& Clip = Clip0101();
    // A constant curve without knots, whose value equals the Spine's offset in the model below, so
    // the bone stays at its rest place.
    curve2* Still = BuildCurve(D3Constant32fType, 0, 3, {}, {0.0f, 10.0f, 0.0f});
    test_animation Animation{Fed(), Clip.Duration(), Clip.Clip.FrameTime};
    test_model Model{{{"Hips", -1, {0, 0, 0}}, {"Spine", 0, {0, 10, 0}}}};

    track_group_builder* Fed()
    {
        // Room for two transform tracks, each of which is started, given its curve and finished
        // before the next one starts. Neither gets an orientation curve, which is why the root
        // does not turn.
        track_group_builder* builder = NewTrackGroupBuilder("walker", 0, 2, 0, false);
        int32_t hips = -1;
        TrackGroupTrackIndex(Clip.Animation->Group, "Hips", &hips);
        TrackGroupBuilderStartTransformTrack(builder, "Hips", 0);
        TrackGroupBuilderSetPositionCurve(builder,
                                          &Clip.Animation->Group->TransformTracks[hips].PositionCurve);
        TrackGroupBuilderFinishTransformTrack(builder);
        TrackGroupBuilderStartTransformTrack(builder, "Spine", 0);
        TrackGroupBuilderSetPositionCurve(builder, Still);
        TrackGroupBuilderFinishTransformTrack(builder);
        return builder;
    }
    ~walker() { FreeCurve(Still); }

    // The clip's root displacement from its first frame to its last.
    Eigen::Vector3d Displacement() const
    {
        const std::vector<float>& t = Clip.Clip.Translations[0];
        // Translations are stored flat, three floats a frame, so the last frame begins three
        // floats before the end. Index 0 is the root joint.
        return ToVector(&t[t.size() - 3]) - ToVector(&t[0]);
    }
};

struct root_motion
{
    float Weight = 0.0f;
    float Translation[3] = {};
    float Rotation[3] = {};
};

root_motion LoopMotionOver(player* play, float elapsed)
{
    // Starts from zero because the call adds to what it is given. The results stay weighted; the
    // expectations carry the weight instead of dividing it out.
    root_motion sums;
    play->Control.PendingDelta = elapsed;
    AddControlledAnimationLoopMotion(&play->Attachment, elapsed, &sums.Weight, sums.Translation,
                                     sums.Rotation, false);
    return sums;
}

void ExpectVector(const float* got, const Eigen::Vector3d& expected, double tolerance, const char* what)
{
    // The tolerance is on the length of the difference, not on its single components.
    EXPECT_LT((ToVector(got) - expected).norm(), tolerance)
        << what << ": " << ToVector(got).transpose() << ", expected " << expected.transpose();
}

} // namespace

TEST(ControlledAnimation, RootMotionSampledOverALoopOrConstantOverHalfOne)
{
    walker w;
    ASSERT_NE(w.Clip.Model, nullptr);
    const float duration = w.Clip.Duration();
    // Two fitted positions, each within the position tolerance of the clip.
    const double fitted = 0.025;
    for (float speed : {1.0f, -1.0f})
    {
        SCOPED_TRACE(speed);
        player sampled(w.Model, StartOn(w.Animation.Animation, w.Model, w.Model, RootMotionSampled),
                       duration);
        ASSERT_TRUE(sampled.Started);
        // Endless, so that a whole duration from clock 0 crosses the seam in either direction
        // instead of stopping at an end.
        sampled.Control.LoopCount = 0;
        sampled.Control.ControlWeight = 0.5f;
        sampled.Control.Speed = speed;
        root_motion m = LoopMotionOver(&sampled, duration);
        EXPECT_FLOAT_EQ(m.Weight, 0.5f);
        // The elapsed time is positive in both rounds, so the sign has to come from the control's
        // speed. At weight 0.5 a clip that travels 100 along an axis gives 50 forwards and -50
        // backwards.
        ExpectVector(m.Translation, 0.5 * speed * w.Displacement(), fitted, "one sampled loop");
        ExpectVector(m.Rotation, Eigen::Vector3d::Zero(), 1e-6, "a root that does not turn");
        // A span of more loops than an i32 counts is held to that range, not converted past it.
        LoopMotionOver(&sampled, 1e30f);

        // The pose keeps no root motion of its own: the root stays at the model's origin.
        sampled.At(duration / 2);
        std::vector<Eigen::Vector3d> joints = sampled.Accumulated();
        // Halfway through the clip the root's own curve has moved on, so a joint at the origin
        // shows that the travel was taken out of the pose.
        EXPECT_LT(joints[0].norm(), 1e-6);
        EXPECT_LT((joints[1] - Eigen::Vector3d(0, 10, 0)).norm(), 1e-5)
            << joints[1].transpose() << " w " << sampled.Entries[1].Weight << " c "
            << sampled.Entries[1].Count;
        sampled.Offset[12] = 7.0f;
        joints = sampled.Direct();
        // With the root motion removed, the root's matrix is the offset alone.
        EXPECT_LT((joints[0] - Eigen::Vector3d(7, 0, 0)).norm(), 1e-5);

        player constant(w.Model, StartOn(w.Animation.Animation, w.Model, w.Model, RootMotionConstant),
                        duration);
        ASSERT_TRUE(constant.Started);
        constant.Control.LoopCount = 0;
        constant.Control.ControlWeight = 0.5f;
        constant.Control.Speed = speed;
        // Backwards playback starts at the end, so that half a duration stays inside one loop in
        // both directions.
        constant.At(speed > 0 ? 0.0f : duration);
        const float loop[3] = {40.0f, 0.0f, -12.0f};
        // Written after the player was started, so the value must be read when the motion is taken
        // and not remembered from the start.
        Vec3Copy(w.Animation.Group->LoopTranslation, loop);
        m = LoopMotionOver(&constant, duration / 2);
        EXPECT_FLOAT_EQ(m.Weight, 0.5f);
        // The factor is the weight times the share of the loop, 0.5 * 0.5 = 0.25, so (40, 0, -12)
        // gives (10, 0, -3) forwards. The weight itself is added whole, whatever the elapsed time.
        ExpectVector(m.Translation, 0.25 * speed * ToVector(loop), 1e-4, "half a loop of constant motion");
    }
}

TEST(ControlledAnimation, WeightGateLevelOfDetailAndChecks)
{
    walker w;
    ASSERT_NE(w.Clip.Model, nullptr);
    const float duration = w.Clip.Duration(), clock = duration / 2;
    player play(w.Model, StartOn(w.Animation.Animation, w.Model, w.Model), duration);
    ASSERT_TRUE(play.Started);
    EXPECT_FALSE(ControlledAnimationUsesRetargeter(&play.Attachment));
    EXPECT_FALSE(ControlledAnimationUsesMirror(&play.Attachment));
    // The gate is strict: a weight of exactly 0.001 adds nothing, and the next value just passes.
    for (float weight : {0.001f, 0.0011f})
    {
        play.Control.ControlWeight = weight;
        play.At(clock);
        // Taken before the call, which raises the id itself. The joints it returns are ignored
        // here and only the stamp on the root's entry is examined.
        int32_t pass = play.Pose.TraversalID + 1;
        play.Accumulated();
        EXPECT_EQ(play.Entries[0].TraversalID == pass, weight > 0.001f) << weight;
    }
    play.Control.ControlWeight = 1.0f;

    // The root's sample at the clock, and its stand-in, the transform at its first knot.
    bone_track_binding& root = play.Attachment.State.Animation.Binding->BoneTracks[0];
    play.At(clock);
    Eigen::Vector3d sample = play.Accumulated()[0], standIn = ToVector(root.LODTransform.Position);
    // The two must lie clearly apart, or the cases below could not tell one from the other or from
    // a blend.
    ASSERT_GT((sample - standIn).norm(), 1.0);
    struct Case
    {
        float TrackError, AllowedError;
        double TowardsStandIn;
    };
    const Case cases[] = {{0.0f, 0.0f, 1.0}, {0.0f, 5.0f, 1.0}, {0.9f, 1.0f, 0.5},
                          {0.8f, 1.0f, 1.0}, {1.0f, 1.0f, 0.0}, {2.0f, 1.0f, 0.0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "track error " << k.TrackError << ", allowed " << k.AllowedError);
        root.LODError = k.TrackError;
        Eigen::Vector3d expected = sample + k.TowardsStandIn * (standIn - sample);
        play.At(clock);
        EXPECT_LT((play.Accumulated(k.AllowedError)[0] - expected).norm(), 1e-4);
        play.At(clock);
        EXPECT_LT((play.Direct(k.AllowedError)[0] - expected).norm(), 1e-4);
    }

    // Nothing written through an offset matrix off 16 bytes or for a range outside the
    // skeleton; no more matrices than the world pose holds.
    LogCapture log;
    // A marker that no build would leave there, compared exactly after the refused calls.
    play.Matrices[0] = 42.0f;
    // Twenty floats, so that the pointer one float in is off the 16-byte boundary but still has a
    // full matrix behind it.
    alignas(16) float offset[20] = {};
    BuildControlledAnimationWorldPose(&play.Attachment, 2, offset + 1, &play.World, 0.0f);
    BuildControlledAnimationWorldPose(&play.Attachment, 2, nullptr, &play.World, 0.0f);
    EXPECT_EQ(play.Matrices[0], 42.0f);
    play.Pose.TraversalID += 1;
    // The skeleton has two bones, so two from index 1 run past its end. The whole range is
    // refused, including bone 1, which does exist.
    AccumulateControlledAnimation(&play.Attachment, 1, 2, &play.Pose, 0.0f, nullptr);
    AccumulateControlledAnimation(&play.Attachment, -1, 1, &play.Pose, 0.0f, nullptr);
    EXPECT_NE(play.Entries[1].TraversalID, play.Pose.TraversalID);
    // One message for each of the four refused calls, and none from the calls before them.
    ASSERT_EQ(log.Messages().size(), 4u);
    for (const CapturedMessage& m : log.Messages())
        EXPECT_EQ(m.Category, LogCategoryControlledAnimation);
    // Exactly one matrix of memory for a build that asks for two bones; a second matrix would be
    // written outside the block.
    float* one = static_cast<float*>(TARVO_ALLOCATE(16, 64, MemoryUsageGeneral));
    world_pose short_ = {1, one, nullptr};
    BuildControlledAnimationWorldPose(&play.Attachment, 2, play.Offset, &short_, 0.0f);
    TARVO_DEALLOCATE(one);

    // A key whose binding cannot be made starts nothing and leaves the state clear.
    control_attachment failed = play.Attachment;
    controlled_animation_start start = StartOn(w.Animation.Animation, w.Model, w.Model, RootMotionSampled);
    // Makes the key differ from the one already playing, so that a binding made for that key does
    // not serve this one.
    start.Key.TrackNamePattern = "other";
    {
        FailingAllocations failing;
        EXPECT_FALSE(StartControlledAnimation(&failed, &start));
    }
    EXPECT_EQ(failed.State.Animation.Binding, nullptr);
    // Sampled root motion was asked for, so this value shows that the request did not survive the
    // failure.
    EXPECT_EQ(failed.State.Animation.RootMotionMode, RootMotionNone);
}

TEST(ControlledPose, AddsTheBonesItsPoseHasAndBuildsTheirWorldMatrices)
{
    test_model model{{{"root", -1, {0, 0, 0}}, {"arm", 0, {1, 0, 0}}, {"hand", 1, {1, 0, 0}}}};
    // A source pose of two bones played on three.
    std::vector<local_pose_entry> sourceEntries(2);
    const float up[3] = {0, 5, 0}, side[3] = {2, 0, 0}, still[4] = {0, 0, 0, 1};
    sourceEntries[0].Transform = RestTransform(up, still);
    sourceEntries[1].Transform = RestTransform(side, still);
    local_pose source = {2, sourceEntries.data(), 0.0f, 0, nullptr};
    controlled_pose_start start = {&source, nullptr};
    animation_control control = {};
    control.ControlFlags = ActiveFlag;
    control.ControlWeight = 1.0f;
    animated_model animated = {&model.Model, &model.Skeleton, nullptr};
    control_attachment attachment = {};
    attachment.Control = &control;
    attachment.AnimatedModel = &animated;
    ASSERT_TRUE(ControlledPoseCallbacks.StartAttachment(&attachment, &start));
    EXPECT_EQ(attachment.AttachmentKind, ControlledPoseKind);
    EXPECT_EQ(ControlledPoseCallbacks.ControlledPoseOf(&attachment), &attachment.State);
    EXPECT_EQ(ControlledPoseCallbacks.ControlledAnimationOf(&attachment), nullptr);
    // A fixed pose has no travel to add, and the table says so with a null entry that callers must
    // test for.
    EXPECT_EQ(ControlledPoseCallbacks.AddLoopMotion, nullptr);

    std::vector<local_pose_entry> entries(3);
    for (local_pose_entry& e : entries)
        e.TraversalID = -1;
    local_pose pose = {3, entries.data(), 0.0f, 1, nullptr};
    // Three bones are asked for but the source has two, so the third entry keeps its -1.
    ControlledPoseCallbacks.AccumulateAttachment(&attachment, 0, 3, &pose, 0.0f, nullptr);
    EXPECT_EQ(entries[0].TraversalID, 1);
    EXPECT_EQ(entries[1].TraversalID, 1);
    EXPECT_EQ(entries[2].TraversalID, -1);
    // A sparse entry beyond the source pose has nothing to add.
    const int32_t sparse[3] = {1, 7, -3};
    pose.TraversalID = 2;
    ControlledPoseCallbacks.AccumulateAttachment(&attachment, 0, 3, &pose, 0.0f, sparse);
    EXPECT_EQ(entries[0].TraversalID, 2);
    EXPECT_FLOAT_EQ(entries[0].Transform.Position[0], 2.0f);
    EXPECT_EQ(entries[1].TraversalID, 1);

    // Room for two matrices although the build below asks for three bones; the world pose's own
    // count limits what is written.
    float* matrices = static_cast<float*>(TARVO_ALLOCATE(16, 2 * 64, MemoryUsageGeneral));
    world_pose world = {2, matrices, nullptr};
    alignas(16) const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ControlledPoseCallbacks.BuildWorldDirect(&attachment, 3, offset, &world, 0.0f);
    // The second matrix belongs to the arm. Its place is the root's (0, 5, 0) plus its own (2, 0,
    // 0), so x is 2 and y is 5.
    EXPECT_FLOAT_EQ(matrices[16 + 12], 2.0f);
    EXPECT_FLOAT_EQ(matrices[16 + 13], 5.0f);
    LogCapture log;
    ControlledPoseCallbacks.BuildWorldDirect(&attachment, -1, offset, &world, 0.0f);
    EXPECT_EQ(log.Messages().size(), 1u);
    TARVO_DEALLOCATE(matrices);
}
