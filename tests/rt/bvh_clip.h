#pragma once
// A small reader of BVH motion-capture clips, for the curve-fitting tests and benchmark: the
// joint hierarchy with its offsets and, per joint and frame, the local rotation (the file's
// Euler angles composed in the file's channel order, as quaternions kept sign-continuous) and
// the local translation (the offset plus any position channels). Lengths are converted to
// centimetres: one unit of the CMU clips is 1/0.45 inch.

#include <cstdint>
#include <string>
#include <vector>

constexpr double BvhUnitCentimetres = 2.54 / 0.45; // 5.6444 cm: hips about 1 m high

struct bvh_joint
{
    std::string Name;
    int32_t Parent; // -1 for the root; parents come before their children
    float Offset[3]; // cm
    bool HasPositionChannels;
};

struct bvh_clip
{
    std::vector<bvh_joint> Joints;
    int32_t FrameCount = 0;
    float FrameTime = 0.0f; // seconds
    // Per joint: FrameCount quaternions (x, y, z, w), and FrameCount translations in cm.
    std::vector<std::vector<float>> Rotations;
    std::vector<std::vector<float>> Translations;
};

// False with a reason in *error when the file cannot be read or is not a clip it understands.
bool ReadBvhClip(const std::string& path, bvh_clip* clip, std::string* error);

// Frames first, first + step, first + 2 step, ... of the `count` frames from `first` (all
// when count is 0), at the frame time they then stand apart.
bvh_clip ResampledBvhClip(const bvh_clip& clip, int32_t first, int32_t step, int32_t count = 0);

// Frame 0 of the CMU clips is the calibration pose (every angle 0), not part of the motion.
constexpr int32_t BvhFirstMotionFrame = 1;

// The two CMU clips of Debian's assimp-testmodels (120 Hz, 31 joints).
std::vector<std::string> DefaultBvhClipPaths();
