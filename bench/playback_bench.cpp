// Playback: poses per second for CMU clip 01_03 (31 bones) fitted at the exporter's default
// settings, played on the model of its hierarchy through the direct build of world matrices
// and through accumulation into a local pose (then composed into world matrices), beside an
// Eigen peer doing forward kinematics over the raw frames (slerp and lerp between the two
// frames around each clock, float affine products), all in one run on the same clocks. Goal:
// the direct build within 2x of the peer. Then the direct build's cost per bone over the
// first 8, 16 and 31 bones (linear in bones) and per pose over the first 1/8, 1/4, 1/2 and all
// of the clip (nearly flat in clip length). 32-bit builds measure the kernels the processor
// chose and then the plain ones.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "bench/bench_timer.h"
#include "rt/anim/tarvo_animation_control.h"
#include "rt/anim/tarvo_controlled_animation.h"
#include "rt/anim/tarvo_pose.h"
#include "rt/anim/tarvo_pose_kernels.h"
#include "rt/base/tarvo_memory.h"
#include "rt/math/tarvo_kernel_select.h"
#include "tests/rt/fitted_clip.h"

namespace {

// Measures how fast poses are built at a fixed list of clocks. A player ties one control to the
// fitted clip's model and can produce world matrices by either path, while the peer interpolates
// the raw frames. PosesPerSecond runs each of them over the whole list and turns the time into a
// rate. The comparison comes first, then the sweeps over bone count and clip length, which use the
// direct path alone.
constexpr int kPoses = 20000;
constexpr int kRuns = 15;

// Steps by 0.7071 s and wraps, so the clocks jump about the clip instead of running forward. With
// a duration of 2 they are 0, 0.7071, 1.4142, 0.1213. The duration must be above zero, as fmod has
// no result otherwise.
std::vector<float> Clocks(float duration)
{
    std::vector<float> clocks(kPoses);
    for (int i = 0; i < kPoses; ++i)
        clocks[size_t(i)] = std::fmod(float(i) * 0.7071f, duration);
    return clocks;
}

// One control on the model, with a local pose and 16-byte aligned world matrices.
struct bench_player
{
    animation_control Control = {};
    animated_model Animated = {};
    control_attachment Attachment = {};
    std::vector<local_pose_entry> Entries;
    local_pose Pose = {};
    // Owned by the player: 16 floats per bone, with bone i at 16 * i.
    float* Matrices;
    world_pose World = {};
    // The identity, used as the parent matrix of root bones.
    alignas(16) float Offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Refers into the fitted clip, which must therefore outlive the player.
    const test_model& Model;

    // Control and Animated are filled before the attachment points to them, and the attachment
    // before the animation starts on it. These pointers lead into the player itself, so it has to
    // stay where it was built.
    bench_player(const fitted_clip& clip) : Entries(clip.Model->Bones.size()), Model(*clip.Model)
    {
        Control = {ActiveFlag, 0, 0, 0, 1.0f, clip.Duration(), 0, 1, 1.0f, 0, 0, {}, 0, 0, {}};
        Animated = {&Model.Model, &Model.Skeleton, nullptr};
        Attachment.Control = &Control;
        Attachment.AnimatedModel = &Animated;
        controlled_animation_start start = {};
        start.Key = {&clip.Animation->Animation,
                     0,
                     nullptr,
                     nullptr,
                     nullptr,
                     &Model.Model,
                     &Model.Model,
                     &Model.Model};
        StartControlledAnimation(&Attachment, &start);
        // No pose runs under -1: Pose starts at 0 and Accumulated raises the number before use, so
        // the first pose is number 1.
        for (local_pose_entry& e : Entries)
            e.TraversalID = -1;
        Pose = {uint32_t(Entries.size()), Entries.data(), 0.0f, 0, nullptr};
        // 64 bytes are the 16 floats of one matrix; 31 bones take 1984 bytes.
        Matrices = static_cast<float*>(TARVO_ALLOCATE(16, 64 * Entries.size(), MemoryUsageGeneral));
        World = {int32_t(Entries.size()), Matrices, nullptr};
    }
    ~bench_player()
    {
        // The animation is ended while the control, model and attachment it was started with still
        // exist.
        EndControlledAnimation(&Attachment);
        TARVO_DEALLOCATE(Matrices);
    }

    // Sets the clock outright instead of advancing it, so poses can be asked for in any order. A
    // smaller bone count builds only the first bones of the model.
    void Direct(float clock, int32_t bones)
    {
        Control.LocalClock = clock;
        BuildControlledAnimationWorldPose(&Attachment, bones, Offset, &World, 0.0f);
    }

    void Accumulated(float clock)
    {
        Control.LocalClock = clock;
        // Each pose gets a new number, since the entries are not reset here between poses.
        Pose.TraversalID += 1;
        AccumulateControlledAnimation(&Attachment, 0, int32_t(Entries.size()), &Pose, 0.0f, nullptr);
        for (size_t i = 0; i < Entries.size(); ++i)
        {
            // A bone reads its parent's finished matrix, so parents must come before their
            // children in the bone order.
            int32_t parent = Model.Bones[i].ParentIndex;
            BuildBoneWorldMatrix(&Entries[i].Transform, parent < 0 ? Offset : Matrices + 16 * parent,
                                 Matrices + 16 * i);
        }
    }
};

// The raw frames, frame by frame, for the peer.
struct peer_clip
{
    int32_t Joints, Frames;
    float FrameTime;
    std::vector<int32_t> Parents;
    std::vector<Eigen::Quaternionf> Rotations;
    std::vector<Eigen::Vector3f> Translations;
    std::vector<Eigen::Affine3f> World;

    // World is sized from the member Joints, which works because Joints is declared, and so
    // initialised, before it. The frames are stored one after another: with 31 joints, joint 5 of
    // frame 2 is at 2 * 31 + 5 = 67.
    explicit peer_clip(const bvh_clip& clip)
        : Joints(int32_t(clip.Joints.size())), Frames(clip.FrameCount), FrameTime(clip.FrameTime),
          World(Joints)
    {
        for (int32_t f = 0; f < Frames; ++f)
            for (int32_t j = 0; j < Joints; ++j)
            {
                const float* q = &clip.Rotations[size_t(j)][4 * size_t(f)];
                const float* t = &clip.Translations[size_t(j)][3 * size_t(f)];
                // Eigen's constructor takes w first, while the clip stores it last.
                Rotations.emplace_back(q[3], q[0], q[1], q[2]);
                Translations.emplace_back(t[0], t[1], t[2]);
            }
        for (const bvh_joint& joint : clip.Joints)
            Parents.push_back(joint.Parent);
    }

    void Pose(float clock)
    {
        float at = clock / FrameTime;
        // Frame k + 1 must exist, so k stops at the last but one. With 5 frames, a clock exactly
        // on the last gives at = 4, k = 3 and u = 1, which yields the last frame. At least two
        // frames are needed.
        int32_t k = std::min(int32_t(at), Frames - 2);
        float u = at - float(k);
        size_t a = size_t(k) * size_t(Joints), b = a + size_t(Joints);
        for (int32_t j = 0; j < Joints; ++j)
        {
            Eigen::Quaternionf q = Rotations[a + size_t(j)].slerp(u, Rotations[b + size_t(j)]);
            Eigen::Vector3f p = (1.0f - u) * Translations[a + size_t(j)] + u * Translations[b + size_t(j)];
            Eigen::Affine3f local = Eigen::Translation3f(p) * q;
            // The parent's World entry was written earlier in this same loop, so joints must be
            // listed parents first.
            World[size_t(j)] = Parents[size_t(j)] < 0 ? local : World[size_t(Parents[size_t(j)])] * local;
        }
    }
};

template <typename Pose>
double PosesPerSecond(const std::vector<float>& clocks, Pose&& pose)
{
    // One run is the full list of clocks, so a time of 0.01 s for 20000 clocks means 2,000,000
    // poses per second.
    double seconds = BestSeconds(kRuns, [&] {
        for (float clock : clocks)
            pose(clock);
    });
    return double(clocks.size()) / seconds;
}

void CompareWithPeer(const fitted_clip& clip, const char* kernels)
{
    bench_player player(clip);
    peer_clip peer(clip.Clip);
    // The factor keeps the clocks short of the clip's end. All three contenders get this same
    // list.
    std::vector<float> clocks = Clocks(clip.Duration() * 0.999f);
    int32_t bones = int32_t(clip.Model->Bones.size());
    double direct = PosesPerSecond(clocks, [&](float c) {
        player.Direct(c, bones);
        // Element 12 is the x translation of the first bone's matrix; using a result after each
        // pose gives the work a visible effect.
        KeepResult(player.Matrices[12]);
    });
    double accumulated = PosesPerSecond(clocks, [&](float c) {
        player.Accumulated(c);
        KeepResult(player.Matrices[12]);
    });
    double reference = PosesPerSecond(clocks, [&](float c) {
        peer.Pose(c);
        KeepResult(peer.World[1]);
    });
    std::printf("%s kernels, %d bones:\n", kernels, bones);
    // Rates are compared, not times, so taking twice the peer's time shows as 0.5x.
    std::printf("  direct build   %10.0f poses/s  %.2fx the peer (goal: at least 0.5x)\n", direct,
                direct / reference);
    std::printf("  accumulation   %10.0f poses/s  %.2fx the peer\n", accumulated, accumulated / reference);
    std::printf("  Eigen peer     %10.0f poses/s\n", reference);
}

void CostInBones(const fitted_clip& clip)
{
    bench_player player(clip);
    std::vector<float> clocks = Clocks(clip.Duration() * 0.999f);
    std::printf("Direct build by bones (cost per bone should stay level):\n");
    for (int32_t bones : {8, 16, int32_t(clip.Model->Bones.size())})
    {
        double rate = PosesPerSecond(clocks, [&](float c) {
            player.Direct(c, bones);
            KeepResult(player.Matrices[12]);
        });
        // Nanoseconds per pose divided by bones: 1,000,000 poses/s over 8 bones is 125 ns per
        // bone.
        std::printf("  %2d bones  %10.0f poses/s  %6.1f ns per bone\n", bones, rate, 1e9 / (rate * bones));
    }
}

void CostInClipLength(const std::string& path)
{
    bvh_clip whole;
    std::string error;
    // Reads the raw clip again because the frames have to be cut before fitting. If that fails,
    // this section is left out without a message.
    if (!ReadBvhClip(path, &whole, &error))
        return;
    std::printf("Direct build by clip length (should stay nearly level):\n");
    int32_t frames = whole.FrameCount - BvhFirstMotionFrame;
    for (int32_t part : {8, 4, 2, 1})
    {
        fitted_clip clip;
        // Each part starts at the first motion frame and is fitted afresh. The division drops the
        // remainder: 1001 frames in eighths give 125.
        clip.Clip = ResampledBvhClip(whole, BvhFirstMotionFrame, 1, frames / part);
        FitBvhFrames(&clip);
        bench_player player(clip);
        std::vector<float> clocks = Clocks(clip.Duration() * 0.999f);
        int32_t bones = int32_t(clip.Model->Bones.size());
        double rate = PosesPerSecond(clocks, [&](float c) {
            player.Direct(c, bones);
            KeepResult(player.Matrices[12]);
        });
        std::printf("  1/%d of the clip (%5d frames)  %10.0f poses/s\n", part, clip.Clip.FrameCount, rate);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = argc > 1 ? argv[1] : DefaultBvhClipPaths()[1];
    fitted_clip clip;
    std::string error;
    if (!FitBvhClip(path, &clip, &error))
    {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %d frames at %.0f Hz, fitted at the default settings\n", path.c_str(),
                clip.Clip.FrameCount, 1.0 / clip.Clip.FrameTime);
#if TARVO_KERNEL_SELECTION
    CompareWithPeer(clip, "Chosen");
    // The chosen kernels must be measured before this point: the stores replace them in the shared
    // table and nothing here puts them back, so the sweeps below run on the plain ones too.
    PoseKernelTable.PositionOrientation.store(PoseKernelPositionOrientation);
    PoseKernelTable.Transform.store(PoseKernelTransform);
    CompareWithPeer(clip, "Plain");
#else
    CompareWithPeer(clip, "Native");
#endif
    CostInBones(clip);
    CostInClipLength(path);
    return 0;
}
