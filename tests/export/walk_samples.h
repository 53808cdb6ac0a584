#pragma once
// Seeded samples of a walk cycle for curve fitting: per bone a position that sways (the root
// also moves forward with a bob), an orientation that swings about a bone-specific axis, and
// a scale-shear that stays the identity, at oversampling 2 over F frames of a 30 fps clip.
// The same seed gives the same floats on one platform.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct walk_bone_samples
{
    std::vector<float> Positions; // 3 a sample
    std::vector<float> Orientations; // 4 a sample, consecutive ones in one hemisphere
    std::vector<float> ScaleShears; // 9 a sample
};

struct walk_samples
{
    int32_t SampleCount;
    float TimeStep;
    std::vector<walk_bone_samples> Bones;
};

inline walk_samples MakeWalkSamples(uint32_t seed, int32_t bones, int32_t frames, int32_t oversampling = 2)
{
    std::mt19937 engine(seed);
    auto uniform = [&engine](double lo, double hi) {
        return lo + (hi - lo) * (double(engine()) / 4294967296.0);
    };
    walk_samples walk;
    walk.SampleCount = frames * oversampling + 1;
    walk.TimeStep = float(1.0 / (30.0 * oversampling));
    const double cycle = 1.2; // seconds a step pair takes
    for (int32_t b = 0; b < bones; ++b)
    {
        walk_bone_samples bone;
        const double phase = uniform(0.0, 6.283), swing = uniform(0.1, 0.6), sway = uniform(0.0, 2.0);
        double axis[3] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]) + 1e-9;
        double previous[4] = {0, 0, 0, 1};
        for (int32_t s = 0; s < walk.SampleCount; ++s)
        {
            const double t = s * double(walk.TimeStep), w = 6.283185307 * t / cycle + phase;
            const double forward = b == 0 ? 1.4 * t : 0.0, bob = b == 0 ? 2.0 * std::sin(2 * w) : 0.0;
            bone.Positions.insert(bone.Positions.end(),
                                  {float(sway * std::sin(w)), float(10.0 * b + forward), float(40.0 + bob)});
            const double angle = swing * std::sin(w), half = angle / 2;
            double q[4] = {axis[0] / length * std::sin(half), axis[1] / length * std::sin(half),
                           axis[2] / length * std::sin(half), std::cos(half)};
            const double dot = q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] +
                               q[3] * previous[3];
            for (int c = 0; c < 4; ++c)
            {
                q[c] = dot < 0 ? -q[c] : q[c];
                previous[c] = q[c];
                bone.Orientations.push_back(float(q[c]));
            }
            bone.ScaleShears.insert(bone.ScaleShears.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1});
        }
        walk.Bones.push_back(std::move(bone));
    }
    return walk;
}
