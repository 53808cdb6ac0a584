#pragma once
// A BVH clip played back: its motion frames fitted at the exporter's default settings into an
// animation of one track group (a transform track per joint, named for it), the model built
// from its hierarchy (rest placements at the joints' offsets), and the clip's own forward
// kinematics in double precision, from the frames as they were read.

#include <Eigen/Geometry>

#include <memory>
#include <string>
#include <vector>

#include "bvh_clip.h"
#include "playback_fixture.h"

struct fitted_clip
{
    bvh_clip Clip; // the motion frames, the calibration frame left out
    std::unique_ptr<test_animation> Animation;
    std::unique_ptr<test_model> Model;

    float Duration() const { return float(Clip.FrameCount - 1) * Clip.FrameTime; }
};

// False with a reason when the clip cannot be read.
bool FitBvhClip(const std::string& path, fitted_clip* fitted, std::string* error);
// Fits the frames already in fitted->Clip and builds their model.
void FitBvhFrames(fitted_clip* fitted);

// A rigid placement; kept as a rotation and a position, which compose in a fraction of the
// work of matrices in unoptimised test builds.
struct rigid_placement
{
    Eigen::Quaterniond Rotation;
    Eigen::Vector3d Position;

    rigid_placement operator*(const rigid_placement& local) const
    {
        return {Rotation * local.Rotation, Rotation * local.Position + Position};
    }
};

// Model-space joint placements at a frame of the raw clip, each joint's local translation
// moved by extraOffsetScale times its offset (0: the clip as it is).
std::vector<rigid_placement> BvhForwardKinematics(const bvh_clip& clip, int32_t frame,
                                                  double extraOffsetScale = 0.0);
