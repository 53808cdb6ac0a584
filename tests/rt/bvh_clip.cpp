/*
 * Turns the text of a BVH file into per-joint tracks of quaternions and translations, and thins
 * such clips to fewer frames. ReadBvhClip parses in file order: ReadJoint walks the hierarchy
 * recursively, filling the joint list and one flat channel list, then ReadMotion reads each
 * frame's numbers against that list and ApplyFrame appends them to the tracks. The helpers share
 * one stream and one error string through parser, and a false return ends the whole read.
 */
#include "bvh_clip.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Entry i of the channel list says which joint and axis the i-th number of a motion row drives, so
// the list must keep the file's order.
struct channel
{
    int32_t Joint;
    char Axis; // 'X', 'Y' or 'Z'
    bool Rotation;
};

struct parser
{
    std::istream& In;
    std::string* Error;

    // Always returns false, so a caller can set the reason and leave in one statement; a later
    // call replaces an earlier reason.
    bool Fail(const std::string& why)
    {
        *Error = why;
        return false;
    }

    bool Expect(const std::string& word)
    {
        std::string token;
        return (In >> token && token == word) || Fail("expected " + word);
    }
};

bool ReadChannels(parser& p, int32_t joint, std::vector<channel>* channels, bool* positions)
{
    int32_t count = 0;
    if (!(p.In >> count) || count < 0 || count > 6)
        return p.Fail("bad channel count");
    for (int32_t i = 0; i < count; ++i)
    {
        std::string name;
        p.In >> name;
        // The length test comes first and also catches a failed read, which leaves the name empty.
        // Nine characters are an axis letter plus "rotation" or "position".
        if (name.size() != 9 || (name[0] != 'X' && name[0] != 'Y' && name[0] != 'Z'))
            return p.Fail("unknown channel " + name);
        bool rotation = name.compare(1, 8, "rotation") == 0;
        if (!rotation && name.compare(1, 8, "position") != 0)
            return p.Fail("unknown channel " + name);
        *positions |= !rotation;
        channels->push_back({joint, name[0], rotation});
    }
    return true;
}

bool ReadOffset(parser& p, float* offset)
{
    if (!p.Expect("OFFSET"))
        return false;
    for (int32_t c = 0; c < 3; ++c)
    {
        double value = 0.0;
        if (!(p.In >> value))
            return p.Fail("bad offset");
        offset[c] = float(value * BvhUnitCentimetres);
    }
    return true;
}

// After "ROOT name" or "JOINT name": the braced body with its children.
bool ReadJoint(parser& p, const std::string& name, int32_t parent, bvh_clip* clip,
               std::vector<channel>* channels)
{
    // The joint is addressed by index from here on, since children pushed during the recursion can
    // reallocate the vector. Pushing it before them gives each parent a lower index than its
    // children.
    int32_t index = int32_t(clip->Joints.size());
    clip->Joints.push_back({name, parent, {0.0f, 0.0f, 0.0f}, false});
    float offset[3];
    if (!p.Expect("{") || !ReadOffset(p, offset) || !p.Expect("CHANNELS"))
        return false;
    std::copy(offset, offset + 3, clip->Joints[size_t(index)].Offset);
    bool positions = false;
    if (!ReadChannels(p, index, channels, &positions))
        return false;
    clip->Joints[size_t(index)].HasPositionChannels = positions;
    for (std::string token; p.In >> token;)
    {
        if (token == "}")
            return true;
        if (token == "JOINT")
        {
            std::string child;
            p.In >> child;
            if (!ReadJoint(p, child, index, clip, channels))
                return false;
        }
        else if (token == "End")
        {
            // An end site has an offset but no channels; it is parsed only to move past it and
            // adds no joint.
            float ignored[3];
            if (!p.Expect("Site") || !p.Expect("{") || !ReadOffset(p, ignored) || !p.Expect("}"))
                return false;
        }
        else
        {
            return p.Fail("unexpected " + token);
        }
    }
    return p.Fail("unterminated joint " + name);
}

// Consecutive quaternions never differ in sign (q and -q are the same rotation).
void AlignSigns(float* quaternion, const float* previous)
{
    double dot = 0.0;
    for (int32_t c = 0; c < 4; ++c)
        dot += double(previous[c]) * quaternion[c];
    // After (0, 0, 0, 1), the value (0, 0, 0, -1) gives a dot product of -1 and is flipped to (0,
    // 0, 0, 1).
    if (dot < 0.0)
        for (int32_t c = 0; c < 4; ++c)
            quaternion[c] = -quaternion[c];
}

struct quaternion
{
    double X, Y, Z, W;
};

// Hamilton product: as a rotation, a * b applies b first and then a.
quaternion Multiply(const quaternion& a, const quaternion& b)
{
    return {a.W * b.X + a.X * b.W + a.Y * b.Z - a.Z * b.Y, a.W * b.Y - a.X * b.Z + a.Y * b.W + a.Z * b.X,
            a.W * b.Z + a.X * b.Y - a.Y * b.X + a.Z * b.W, a.W * b.W - a.X * b.X - a.Y * b.Y - a.Z * b.Z};
}

quaternion AxisRotation(char axis, double degrees)
{
    // Half the angle, in radians: 90 degrees gives pi / 4, so an X rotation becomes about (0.707,
    // 0, 0, 0.707).
    double half = degrees * 3.14159265358979323846 / 360.0;
    double s = std::sin(half), c = std::cos(half);
    return {axis == 'X' ? s : 0.0, axis == 'Y' ? s : 0.0, axis == 'Z' ? s : 0.0, c};
}

// One frame's values: the rotations compose in channel order (the first listed is outermost).
void ApplyFrame(const std::vector<channel>& channels, const std::vector<double>& values, int32_t frame,
                bvh_clip* clip)
{
    std::vector<quaternion> rotations(clip->Joints.size(), quaternion{0.0, 0.0, 0.0, 1.0});
    std::vector<double> positions(3 * clip->Joints.size(), 0.0);
    for (size_t i = 0; i < channels.size(); ++i)
    {
        const channel& c = channels[i];
        // Each new rotation goes on the right, so channels listed Z, Y, X give Z * Y * X.
        if (c.Rotation)
            rotations[size_t(c.Joint)] = Multiply(rotations[size_t(c.Joint)],
                                                  AxisRotation(c.Axis, values[i]));
        else
            positions[size_t(c.Joint) * 3 + size_t(c.Axis - 'X')] = values[i] * BvhUnitCentimetres;
    }
    for (size_t j = 0; j < clip->Joints.size(); ++j)
    {
        quaternion q = rotations[j];
        double length = std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W);
        float out[4] = {float(q.X / length), float(q.Y / length), float(q.Z / length), float(q.W / length)};
        std::vector<float>& track = clip->Rotations[j];
        // Reads the end of the track as the previous call left it, so frames must be applied in
        // order from 0.
        if (frame > 0)
            AlignSigns(out, &track[size_t(frame - 1) * 4]);
        track.insert(track.end(), out, out + 4);
        for (int32_t c = 0; c < 3; ++c)
            clip->Translations[j].push_back(float(clip->Joints[j].Offset[c] + positions[j * 3 + size_t(c)]));
    }
}

bool ReadMotion(parser& p, const std::vector<channel>& channels, bvh_clip* clip)
{
    double frameTime = 0.0;
    // The Fail below replaces whatever message Expect left. Written as !(frameTime > 0.0), the
    // test refuses NaN as well as zero and negative times.
    if (!p.Expect("MOTION") || !p.Expect("Frames:") || !(p.In >> clip->FrameCount) || !p.Expect("Frame") ||
        !p.Expect("Time:") || !(p.In >> frameTime) || clip->FrameCount < 1 || !(frameTime > 0.0))
        return p.Fail("bad motion header");
    clip->FrameTime = float(frameTime);
    clip->Rotations.assign(clip->Joints.size(), {});
    clip->Translations.assign(clip->Joints.size(), {});
    std::vector<double> values(channels.size());
    for (int32_t frame = 0; frame < clip->FrameCount; ++frame)
    {
        for (double& v : values)
            if (!(p.In >> v))
                return p.Fail("frame " + std::to_string(frame) + " is short");
        ApplyFrame(channels, values, frame, clip);
    }
    return true;
}

} // namespace

bool ReadBvhClip(const std::string& path, bvh_clip* clip, std::string* error)
{
    std::ifstream file(path);
    if (!file)
    {
        *error = "cannot open " + path;
        return false;
    }
    *clip = bvh_clip();
    parser p{file, error};
    std::vector<channel> channels;
    std::string root;
    return p.Expect("HIERARCHY") && p.Expect("ROOT") && (file >> root) &&
           ReadJoint(p, root, -1, clip, &channels) && ReadMotion(p, channels, clip);
}

// Needs first >= 0 and step >= 1: first indexes the tracks directly, and the loop advances only by
// step.
bvh_clip ResampledBvhClip(const bvh_clip& clip, int32_t first, int32_t step, int32_t count)
{
    bvh_clip out;
    out.Joints = clip.Joints;
    out.FrameTime = clip.FrameTime * float(step);
    // The count limits source frames, not output frames: with 100 frames, first 1, step 4 and
    // count 10, end is 11 and frames 1, 5 and 9 are taken.
    int32_t end = count > 0 && first + count < clip.FrameCount ? first + count : clip.FrameCount;
    out.Rotations.resize(clip.Joints.size());
    out.Translations.resize(clip.Joints.size());
    for (int32_t f = first; f < end; f += step)
    {
        for (size_t j = 0; j < clip.Joints.size(); ++j)
        {
            float q[4];
            std::copy_n(&clip.Rotations[j][size_t(f) * 4], 4, q);
            // Neighbours here were step frames apart in the source, so their signs can disagree
            // although the source is aligned frame to frame. FrameCount goes up only after all
            // joints are done, so until then it counts the finished output frames.
            if (out.FrameCount > 0)
                AlignSigns(q, &out.Rotations[j][size_t(out.FrameCount - 1) * 4]);
            const float* t = &clip.Translations[j][size_t(f) * 3];
            out.Rotations[j].insert(out.Rotations[j].end(), q, q + 4);
            out.Translations[j].insert(out.Translations[j].end(), t, t + 3);
        }
        ++out.FrameCount;
    }
    return out;
}

std::vector<std::string> DefaultBvhClipPaths()
{
    return {"/usr/share/assimp/models/BVH/01_01.bvh", "/usr/share/assimp/models/BVH/01_03.bvh"};
}
