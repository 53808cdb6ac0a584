/*
 * Makes small repeatable curves and reads them back. CurveSampleFor picks the degree, dimension,
 * knots and controls for a format number, BuildCurveSample feeds them to the curve builder in the
 * order init, knots, controls, finish, and DecodeCurve turns a curve back into plain arrays that
 * can be compared with the sample. The values are sines of the indices and no random numbers are
 * drawn, so a format gives the same sample in each test that asks for it.
 */
#pragma once
// A curve for every encoding, with values that encoding can hold (unit quaternions for the
// quaternion forms, pure scales for the diagonal ones, points on a line for the line ones),
// shared by the curve tests and the written-file tests.

#include <cmath>
#include <cstdint>
#include <vector>

#include "rt/anim/tarvo_curve.h"

struct curve_sample
{
    // Also the index into CurveEncodingTable when the curve is built, so it must be a valid entry
    // there.
    int32_t Format;
    int32_t Degree;
    int32_t Dimension;
    int32_t KnotCount;
    std::vector<float> Knots; // empty: built without a knot array
    std::vector<float> Controls; // empty: built without controls
};

// The loop raises i before it adds the step, so the steps run 0.375, 0.5, 0.25 and repeat: the
// times are 0, 0.375, 0.875, 1.125, 1.5. They rise strictly, unevenly spaced, and are exact in
// binary.
inline std::vector<float> SampleKnots(int32_t count)
{
    std::vector<float> knots;
    float t = 0.0f;
    for (int32_t i = 0; i < count; ++i, t += 0.25f + 0.125f * float(i % 3))
        knots.push_back(t);
    return knots;
}

// Component c stays within 1 + 0.5 * c either way: 1 for the first, 2 for the third.
inline float SampleWave(int32_t i, int32_t c)
{
    return std::sin(0.7f * float(i) + 1.3f * float(c)) * (1.0f + 0.5f * float(c));
}

inline std::vector<float> SampleControls(int32_t count, int32_t dimension)
{
    std::vector<float> controls;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < dimension; ++c)
            controls.push_back(SampleWave(i, c));
    return controls;
}

// Unit quaternions that drop each component in turn, some with a negative dropped one.
inline std::vector<float> SampleQuaternions(int32_t count)
{
    std::vector<float> controls;
    for (int32_t i = 0; i < count; ++i)
    {
        // These stay at or below 0.45 in size, so the component that the next line sets to 1 or -1
        // is the largest one. Of nine knots, the first, fourth and seventh get -1, in x, w and z.
        float q[4] = {0.2f * SampleWave(i, 0), 0.3f * SampleWave(i, 1), 0.1f * SampleWave(i, 2), 0.15f};
        q[i % 4] = i % 3 == 0 ? -1.0f : 1.0f;
        float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float v : q)
            controls.push_back(v / length);
    }
    return controls;
}

// 3 by 3 scale matrices, row by row; uniform ones have one value on the whole diagonal.
inline std::vector<float> SampleScales(int32_t count, bool uniform)
{
    std::vector<float> controls;
    for (int32_t i = 0; i < count; ++i)
    {
        float m[9] = {};
        // Indices 0, 4 and 8 are the diagonal. The wave of component 0 gives factors from 0.5 to
        // 1.5, that of component 2 from 0 to 2.
        for (int32_t j = 0; j < 3; ++j)
            m[4 * j] = 1.0f + 0.5f * SampleWave(i, uniform ? 0 : j);
        controls.insert(controls.end(), m, m + 9);
    }
    return controls;
}

inline std::vector<float> SampleLinePoints(int32_t count)
{
    std::vector<float> controls;
    for (int32_t i = 0; i < count; ++i)
    {
        // One parameter moves all three coordinates, so each point lies on the line through (1, 0,
        // 3) along (2, -0.5, 0.25).
        float t = SampleWave(i, 0);
        const float p[] = {1.0f + 2.0f * t, -0.5f * t, 3.0f + 0.25f * t};
        controls.insert(controls.end(), p, p + 3);
    }
    return controls;
}

inline curve_sample CurveSampleFor(int32_t format)
{
    const int32_t knots = 9;
    switch (format)
    {
    case CurveFormatDaKeyframes32f:
        return {format, 0, 3, 10, {}, SampleControls(10, 3)};
    case CurveFormatDaK32fC32f:
        return {format, 3, 5, knots, SampleKnots(knots), SampleControls(knots, 5)};
    case CurveFormatDaIdentity:
        return {format, 0, 4, 0, {}, {}};
    case CurveFormatDaConstant32f:
        return {format, 0, 6, 1, {0.0f}, SampleControls(1, 6)};
    case CurveFormatD3Constant32f:
        return {format, 0, 3, 1, {0.0f}, SampleControls(1, 3)};
    case CurveFormatD4Constant32f:
        return {format, 0, 4, 1, {}, SampleControls(1, 4)};
    case CurveFormatDaK16uC16u:
    case CurveFormatDaK8uC8u:
        return {format, 3, 5, knots, SampleKnots(knots), SampleControls(knots, 5)};
    case CurveFormatD4nK16uC15u:
    case CurveFormatD4nK8uC7u:
        return {format, 3, 4, knots, SampleKnots(knots), SampleQuaternions(knots)};
    case CurveFormatD3K16uC16u:
    case CurveFormatD3K8uC8u:
        return {format, 2, 3, knots, SampleKnots(knots), SampleControls(knots, 3)};
    case CurveFormatD9I1K16uC16u:
    case CurveFormatD9I1K8uC8u:
        return {format, 1, 9, knots, SampleKnots(knots), SampleScales(knots, true)};
    case CurveFormatD9I3K16uC16u:
    case CurveFormatD9I3K8uC8u:
        return {format, 3, 9, knots, SampleKnots(knots), SampleScales(knots, false)};
    // A format without a case above ends up here and gets points on a line.
    default:
        return {format, 3, 3, knots, SampleKnots(knots), SampleLinePoints(knots)};
    }
}

inline curve2* BuildCurveSample(const curve_sample& sample)
{
    curve_builder builder;
    InitCurveBuilder(&builder, CurveEncodingTable[sample.Format]->Type, sample.Degree, sample.Dimension,
                     sample.KnotCount);
    // An empty array is passed as null, which is how a sample asks for a curve without knots or
    // controls.
    CurveBuilderSetKnots(&builder, sample.Knots.empty() ? nullptr : sample.Knots.data());
    CurveBuilderSetControls(&builder, sample.Controls.empty() ? nullptr : sample.Controls.data());
    return CurveBuilderFinish(&builder);
}

// Every knot's time and control as the curve decodes them.
struct decoded_curve
{
    std::vector<float> Knots;
    std::vector<float> Controls;
};

// Controls come out knot by knot, dimension floats each. A curve that counts no knots gives two
// empty arrays and is not read; identityValue is only handed on to ReadCurveKnots.
inline decoded_curve DecodeCurve(const curve2* curve, const float* identityValue = nullptr)
{
    int32_t count = CountCurveKnots(curve);
    int32_t dimension = GetCurveDimension(curve);
    decoded_curve decoded{std::vector<float>(size_t(count)), std::vector<float>(size_t(count * dimension))};
    if (count > 0)
        ReadCurveKnots(curve, 0, count, decoded.Knots.data(), decoded.Controls.data(), identityValue);
    return decoded;
}
