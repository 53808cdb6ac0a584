/*
 * Generates named sets of motion samples from one seed, each set a flat array with Dimension
 * floats per sample. One random engine is passed by reference through the generators that need it,
 * so the order of the calls, and of the draws inside them, decides the values. Rotations are
 * computed in double as rotation vectors, turned into quaternions and narrowed to float when
 * appended. Sign alignment runs on a finished array, because it compares neighbouring samples.
 */
#include "sample_motion.h"

#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Uniform in [lo, hi) from the engine's raw output, the same on every standard library.
struct random_source
{
    std::mt19937 Engine;
    // The engine gives 32 bits, so the fraction is below 1. A raw value of 2147483648 is 0.5, and
    // Uniform(0.5, 4.0) then returns 2.25.
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (double(Engine()) / 4294967296.0); }
};

struct quaternion
{
    double X, Y, Z, W;
};

// The Hamilton product: as a rotation, the result applies b first and then a.
quaternion Multiply(const quaternion& a, const quaternion& b)
{
    return {a.W * b.X + a.X * b.W + a.Y * b.Z - a.Z * b.Y, a.W * b.Y - a.X * b.Z + a.Y * b.W + a.Z * b.X,
            a.W * b.Z + a.X * b.Y - a.Y * b.X + a.Z * b.W, a.W * b.W - a.X * b.X - a.Y * b.Y - a.Z * b.Z};
}

// The rotation by |v| radians about v.
quaternion ExpMap(double x, double y, double z)
{
    double angle = std::sqrt(x * x + y * y + z * z);
    // A zero vector has no axis, and the division below would give NaN, so tiny angles become the
    // identity.
    if (angle < 1e-12)
        return {0.0, 0.0, 0.0, 1.0};
    // Dividing by the angle normalises the vector in the same step. For (0, pi, 0), s is 1 / pi
    // and the result is (0, 1, 0, 0), a half turn about y.
    double s = std::sin(angle / 2.0) / angle;
    return {x * s, y * s, z * s, std::cos(angle / 2.0)};
}

void Append(std::vector<float>* samples, const quaternion& q)
{
    samples->insert(samples->end(), {float(q.X), float(q.Y), float(q.Z), float(q.W)});
}

// Consecutive quaternions in one hemisphere, as the exporter aligns them.
void AlignSigns(std::vector<float>* samples)
{
    // Starts at the second sample and compares with the one before, which is already aligned, so a
    // flip carries forward. For q, -q, q only the middle sample is negated.
    for (size_t i = 4; i < samples->size(); i += 4)
    {
        double dot = 0.0;
        for (size_t c = 0; c < 4; ++c)
            dot += double((*samples)[i + c]) * (*samples)[i - 4 + c];
        if (dot < 0.0)
            for (size_t c = 0; c < 4; ++c)
                (*samples)[i + c] = -(*samples)[i + c];
    }
}

// Each amplitude stays below 1.2, so the rotation vector is shorter than about 2.08 radians and no
// sample reaches a half turn.
motion_samples ExpMapSines(random_source& r, int32_t count)
{
    double rate[3], phase[3], amplitude[3];
    for (int32_t c = 0; c < 3; ++c)
    {
        rate[c] = r.Uniform(0.5, 4.0);
        phase[c] = r.Uniform(0.0, 2.0 * kPi);
        amplitude[c] = r.Uniform(0.2, 1.2);
    }
    motion_samples m{"exp-map sines", motion_kind::Orientation, 4, 1.0f / 30.0f, {}};
    for (int32_t i = 0; i < count; ++i)
    {
        double t = i / 30.0, v[3];
        for (int32_t c = 0; c < 3; ++c)
            v[c] = amplitude[c] * std::sin(rate[c] * t + phase[c]);
        Append(&m.Samples, ExpMap(v[0], v[1], v[2]));
    }
    AlignSigns(&m.Samples);
    return m;
}

// A figure walking and turning: the hips' position (cm) and heading.
std::vector<motion_samples> TurningWalk(random_source& r, int32_t count)
{
    motion_samples position{"turning walk position", motion_kind::Position, 3, 1.0f / 120.0f, {}};
    motion_samples heading{"turning walk heading", motion_kind::Orientation, 4, 1.0f / 120.0f, {}};
    double turnRate = r.Uniform(0.2, 0.8), x = 0.0, z = 0.0, yaw = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        double t = i / 120.0;
        // Yaw and position are summed step by step, 1/120 s at a time, and stored after the step.
        // The first stored x is therefore about 1.17 (140 / 120), not 0.
        yaw += turnRate * std::sin(0.3 * t) / 120.0;
        double speed = 140.0 * (1.0 + 0.15 * std::sin(2.0 * kPi * 1.8 * t));
        x += speed * std::cos(yaw) / 120.0;
        z += speed * std::sin(yaw) / 120.0;
        double bob = 95.0 + 3.0 * std::sin(2.0 * kPi * 1.8 * t);
        position.Samples.insert(position.Samples.end(), {float(x), float(bob), float(z)});
        quaternion sway = ExpMap(0.05 * std::sin(2.0 * kPi * 0.9 * t), 0.0,
                                 0.03 * std::cos(2.0 * kPi * 1.8 * t));
        // The sway is applied first, in the figure's own frame, and then the heading. Turning by
        // -yaw about y takes +x to (cos yaw, 0, sin yaw), which is the direction x and z travel in
        // above.
        Append(&heading.Samples, Multiply(ExpMap(0.0, -yaw, 0.0), sway));
    }
    AlignSigns(&heading.Samples);
    return {position, heading};
}

std::vector<motion_samples> Constants(int32_t count)
{
    motion_samples vector{"constant vector", motion_kind::Vector, 5, 1.0f / 30.0f, {}};
    motion_samples position{"constant position", motion_kind::Position, 3, 1.0f / 30.0f, {}};
    motion_samples identity{"identity orientation", motion_kind::Orientation, 4, 1.0f / 30.0f, {}};
    motion_samples origin{"origin", motion_kind::Position, 3, 1.0f / 30.0f, {}};
    motion_samples unit{"identity scale", motion_kind::ScaleShear, 9, 1.0f / 30.0f, {}};
    motion_samples negativeZero{"negative zeros", motion_kind::Position, 3, 1.0f / 30.0f, {}};
    motion_samples negativeZeroQ{
        "identity with negative zeros", motion_kind::Orientation, 4, 1.0f / 30.0f, {}};
    for (int32_t i = 0; i < count; ++i)
    {
        vector.Samples.insert(vector.Samples.end(), {1.5f, -2.0f, 0.25f, 7.0f, -0.125f});
        position.Samples.insert(position.Samples.end(), {12.5f, 96.0f, -3.0f});
        identity.Samples.insert(identity.Samples.end(), {0.0f, 0.0f, 0.0f, 1.0f});
        origin.Samples.insert(origin.Samples.end(), {0.0f, 0.0f, 0.0f});
        unit.Samples.insert(unit.Samples.end(), {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f});
        // The middle component alternates between -0 and +0. The two compare equal but differ in
        // their bits, so the curve is constant by value and not by bit pattern.
        float z = i % 2 == 0 ? -0.0f : 0.0f;
        negativeZero.Samples.insert(negativeZero.Samples.end(), {-0.0f, z, -0.0f});
        negativeZeroQ.Samples.insert(negativeZeroQ.Samples.end(), {-0.0f, z, -0.0f, 1.0f});
    }
    return {vector, position, identity, origin, unit, negativeZero, negativeZeroQ};
}

std::vector<motion_samples> StepsCornersJitter(random_source& r, int32_t count)
{
    motion_samples steps{"steps", motion_kind::Position, 3, 1.0f / 30.0f, {}};
    motion_samples corners{"corners", motion_kind::Position, 3, 1.0f / 30.0f, {}};
    motion_samples jitter{"jitter", motion_kind::Vector, 3, 1.0f / 30.0f, {}};
    double level[3] = {0.0, 10.0, -5.0}, slope[3] = {1.0, -0.5, 0.25}, value[3] = {0.0, 0.0, 0.0};
    for (int32_t i = 0; i < count; ++i)
    {
        // Index 0 counts too, so the levels move away from their starting values before the first
        // sample. With 200 samples the later jumps fall at 37, 74, 111, 148 and 185.
        if (i % 37 == 0)
            for (double& l : level)
                l += r.Uniform(-20.0, 20.0);
        // Only the slope is redrawn while value carries on, so the curve bends here without
        // jumping.
        if (i % 23 == 0)
            for (double& s : slope)
                s = r.Uniform(-2.0, 2.0);
        for (int32_t c = 0; c < 3; ++c)
        {
            value[c] += slope[c];
            steps.Samples.push_back(float(level[c]));
            corners.Samples.push_back(float(value[c]));
            // Takes one draw per component and sample, between the draws for levels and slopes, so
            // a change to count or to either interval shifts the random values that follow.
            jitter.Samples.push_back(float(std::sin(0.05 * i + c) + r.Uniform(-0.02, 0.02)));
        }
    }
    return {steps, corners, jitter};
}

motion_samples Shear(int32_t count)
{
    motion_samples m{"shear", motion_kind::ScaleShear, 9, 1.0f / 30.0f, {}};
    for (int32_t i = 0; i < count; ++i)
    {
        double t = i / 30.0;
        double sx = 1.0 + 0.3 * std::sin(1.1 * t), sy = 1.0 + 0.2 * std::cos(0.7 * t), sz = 0.9;
        double shear = 0.25 * std::sin(0.5 * t);
        // Row by row this is an upper triangular matrix, with shear in the first row and half of
        // it in the second. Its determinant is sx * sy * sz, at least 0.7 * 0.8 * 0.9 = 0.504, so
        // it stays invertible.
        m.Samples.insert(m.Samples.end(), {float(sx), float(shear), 0.0f, 0.0f, float(sy), float(shear * 0.5),
                                           0.0f, 0.0f, float(sz)});
    }
    return m;
}

// Smooth rotations whose every other sample is stored negated, and turns close to half a
// revolution from one sample to the next.
std::vector<motion_samples> HardRotations(random_source& r, int32_t count)
{
    motion_samples flips{"q/-q flips", motion_kind::Orientation, 4, 1.0f / 30.0f, {}};
    motion_samples halfTurns{"near 180-degree turns", motion_kind::Orientation, 4, 1.0f / 30.0f, {}};
    // The fixed z of 1 keeps the length at 1 or more, so the divisions by it below cannot fail.
    double axis[3] = {r.Uniform(-1, 1), r.Uniform(-1, 1), 1.0};
    double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (int32_t i = 0; i < count; ++i)
    {
        quaternion q = ExpMap(0.6 * std::sin(0.1 * i), 0.3 * std::cos(0.07 * i), 0.2);
        // -q is the same rotation as q. This set is left out of the alignment below, which would
        // undo the negation.
        if (i % 2 == 1)
            q = {-q.X, -q.Y, -q.Z, -q.W};
        Append(&flips.Samples, q);
        // Each sample turns 179.5 degrees further and the angle is not wrapped. Neighbouring
        // quaternions then have a dot product of cos(89.75 degrees), about 0.004, barely on the
        // positive side.
        double angle = i * kPi * (179.5 / 180.0);
        Append(&halfTurns.Samples,
               ExpMap(axis[0] / length * angle, axis[1] / length * angle, axis[2] / length * angle));
    }
    AlignSigns(&halfTurns.Samples);
    return {flips, halfTurns};
}

motion_samples LongClip(int32_t count)
{
    motion_samples m{"long clip", motion_kind::Position, 3, 1.0f / 120.0f, {}};
    for (int32_t i = 0; i < count; ++i)
    {
        double t = i / 120.0;
        m.Samples.insert(m.Samples.end(), {float(30.0 * std::sin(0.9 * t) + 5.0 * std::sin(5.1 * t)),
                                           float(90.0 + 4.0 * std::cos(3.3 * t)), float(20.0 * t)});
    }
    return m;
}

// The rates are radians per sample, not per second. Amplitude grows with the component index, from
// 1.0 for the first to 2.4 for the fifteenth, so components can be told apart by size.
motion_samples Vector(random_source& r, int32_t dimension, int32_t count)
{
    motion_samples m{
        "vector of " + std::to_string(dimension), motion_kind::Vector, dimension, 1.0f / 30.0f, {}};
    std::vector<double> rate(static_cast<size_t>(dimension)), phase(static_cast<size_t>(dimension));
    for (int32_t c = 0; c < dimension; ++c)
    {
        rate[size_t(c)] = r.Uniform(0.02, 0.1);
        phase[size_t(c)] = r.Uniform(0.0, 6.0);
    }
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < dimension; ++c)
            m.Samples.push_back(float(std::sin(rate[size_t(c)] * i + phase[size_t(c)]) * (1.0 + 0.1 * c)));
    return m;
}

} // namespace

std::vector<motion_samples> GenerateMotionSamples(uint32_t seed)
{
    // The engine is shared by the calls below, so adding, removing or reordering one that draws
    // changes the later random sets. Constants, Shear and LongClip draw nothing and can move
    // freely.
    random_source r{std::mt19937(seed)};
    std::vector<motion_samples> sets;
    auto add = [&](std::vector<motion_samples> more) { sets.insert(sets.end(), more.begin(), more.end()); };
    sets.push_back(ExpMapSines(r, 240));
    add(TurningWalk(r, 600));
    add(Constants(40));
    add(StepsCornersJitter(r, 200));
    sets.push_back(Shear(150));
    add(HardRotations(r, 90));
    // At 1/120 s per sample this clip lasts 100 seconds, and its z climbs steadily to almost 2000.
    sets.push_back(LongClip(12000));
    for (int32_t dimension = 1; dimension <= 15; ++dimension)
        sets.push_back(Vector(r, dimension, 90));
    return sets;
}
