/*
 * Turns BVH motion into an animation and a model that playback tests can run. FitBvhClip reads and
 * trims the clip, then FitBvhFrames builds the model from the joint hierarchy and has FitJoints
 * compress each joint's rotations and translations into one track group. BvhForwardKinematics goes
 * round the fitting and computes the joints' placements from the raw frames, as a reference to
 * compare with.
 */
#include "fitted_clip.h"

#include "fit_candidates.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_compress_curve.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/base/tarvo_memory.h"

namespace {

// The exporter's defaults: position 0.01 cm, orientation 0.1 degree, jump tolerances 20 times
// those, fit flags 0x31 for orientations and 0x30 for positions, the quantised candidates.
constexpr float kPositionTolerance = 0.01f;
constexpr float kOrientationDegrees = 0.1f;
constexpr float kJumpFactor = 20.0f;

// The samples hold dimension floats per frame, so the frame count is their number divided by
// dimension. Options come by value, because the jump tolerance is filled in here from the
// tolerance of the kind: 0.01 for positions gives 0.2.
curve2* Fit(spline_fitter* fitter, uint32_t flags, curve_fit_options options,
            const std::vector<float>& samples, int32_t dimension, float timeStep)
{
    options.JumpTolerance = options.Tolerance * kJumpFactor;
    bool achieved = false;
    return CompressSampledCurve(fitter, flags, &options, samples.data(), dimension,
                                int32_t(samples.size()) / dimension, timeStep, &achieved);
}

track_group_builder* FitJoints(const bvh_clip& clip)
{
    // The initialiser goes by position, and the counts after the candidate lists must match
    // fit_candidates.h: 3 orientation encodings here, 6 position encodings below.
    const curve_fit_options rotation = {2,
                                        1,
                                        1,
                                        QuaternionToleranceForDegrees(kOrientationDegrees),
                                        0.0f,
                                        0.0f,
                                        OrientationCandidates,
                                        3,
                                        D4Constant32fType,
                                        DaIdentityType,
                                        IdentityQuaternion};
    const curve_fit_options translation = {2,
                                           1,
                                           1,
                                           kPositionTolerance,
                                           0.0f,
                                           0.0f,
                                           PositionCandidates,
                                           6,
                                           D3Constant32fType,
                                           DaIdentityType,
                                           ZeroValue};
    // One fitter, sized for the clip's frame count, serves both fits of every joint and is freed
    // once after the loop.
    spline_fitter* fitter = NewSplineFitter(3, clip.FrameCount, FittingWorkerMaxDimension);
    track_group_builder* builder = NewTrackGroupBuilder("clip", 0, int32_t(clip.Joints.size()), 0, false);
    for (size_t j = 0; j < clip.Joints.size(); ++j)
    {
        curve2* q = Fit(fitter, 0x31, rotation, clip.Rotations[j], 4, clip.FrameTime);
        curve2* p = Fit(fitter, 0x30, translation, clip.Translations[j], 3, clip.FrameTime);
        TrackGroupBuilderStartTransformTrack(builder, clip.Joints[j].Name.c_str(), 0);
        TrackGroupBuilderSetPositionCurve(builder, p);
        TrackGroupBuilderSetOrientationCurve(builder, q);
        TrackGroupBuilderFinishTransformTrack(builder);
        // The builder was given these curves as pointers, so they are freed only after the track
        // is finished.
        FreeResultMemory(q);
        FreeResultMemory(p);
    }
    FreeSplineFitter(fitter);
    return builder;
}

} // namespace

bool FitBvhClip(const std::string& path, fitted_clip* fitted, std::string* error)
{
    bvh_clip raw;
    if (!ReadBvhClip(path, &raw, error))
        return false;
    // Frame 0 of the kept clip is the first motion frame of the file. A failed read returned
    // above, before fitted was touched.
    fitted->Clip = ResampledBvhClip(raw, BvhFirstMotionFrame, 1);
    FitBvhFrames(fitted);
    return true;
}

// Needs fitted->Clip filled in first: the hierarchy, the frames and the duration all come from it.
// 61 frames make 60 intervals, so at 1/60 s a frame they last one second.
void FitBvhFrames(fitted_clip* fitted)
{
    const bvh_clip& clip = fitted->Clip;
    std::vector<bone_spec> bones;
    for (const bvh_joint& joint : clip.Joints)
        bones.push_back({joint.Name, joint.Parent, {joint.Offset[0], joint.Offset[1], joint.Offset[2]}});
    fitted->Model = std::make_unique<test_model>(bones, "clip");
    fitted->Animation = std::make_unique<test_animation>(FitJoints(clip), fitted->Duration(), clip.FrameTime);
}

// One pass is enough only because parents come before their children in clip.Joints: world[parent]
// must be set before it is used.
std::vector<rigid_placement> BvhForwardKinematics(const bvh_clip& clip, int32_t frame,
                                                  double extraOffsetScale)
{
    std::vector<rigid_placement> world(clip.Joints.size());
    for (size_t j = 0; j < clip.Joints.size(); ++j)
    {
        const float* q = &clip.Rotations[j][4 * size_t(frame)];
        const float* t = &clip.Translations[j][3 * size_t(frame)];
        const float* o = clip.Joints[j].Offset;
        // The clip stores x, y, z, w, while Eigen's constructor takes w first.
        rigid_placement local = {Eigen::Quaterniond(q[3], q[0], q[1], q[2]).normalized(),
                                 Eigen::Vector3d(t[0] + extraOffsetScale * o[0],
                                                 t[1] + extraOffsetScale * o[1],
                                                 t[2] + extraOffsetScale * o[2])};
        int32_t parent = clip.Joints[j].Parent;
        world[j] = parent < 0 ? local : world[size_t(parent)] * local;
    }
    return world;
}
