#pragma once
// Seeded, uniformly timed samples of the kinds of motion curve fitting meets, and the edges
// it must survive: exponential-map sines, a turning walk, constants, the identity, negative
// zeros, steps, corners, jitter, shear, quaternions that flip sign, turns near 180 degrees
// per sample, a long clip, and vectors of 1 to 15 components.

#include <cstdint>
#include <string>
#include <vector>

enum class motion_kind
{
    Position, // 3 floats
    Orientation, // quaternions x, y, z, w
    ScaleShear, // 3 by 3 matrices, row by row
    Vector, // any dimension
};

struct motion_samples
{
    std::string Name;
    motion_kind Kind;
    int32_t Dimension;
    float TimeStep;
    std::vector<float> Samples;

    int32_t Count() const { return int32_t(Samples.size()) / Dimension; }
};

std::vector<motion_samples> GenerateMotionSamples(uint32_t seed);
