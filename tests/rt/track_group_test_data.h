/*
 * Builds sample curves, feeds them to a track group builder and compares two groups track by
 * track. A sample_curves object owns its curves and passes them on as plain pointers, some of them
 * to several tracks, and frees each one once. The group comparison walks both groups by index,
 * checking counts before it reads elements, and hands each pair of curves to a comparison of their
 * decoded values. Groups held at different addresses can therefore still match.
 */
#pragma once
// Curves of the kinds transform and vector tracks hold, and a track group fed with every kind
// of track, shared by the track-group, sampling and written-file tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <cstdint>
#include <vector>

#include "curve_test_data.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_builder.h"

inline curve2* BuildCurve(const TypeDefinition* type, int32_t degree, int32_t dimension,
                          const std::vector<float>& knots, const std::vector<float>& controls)
{
    curve_builder builder;
    // The control count follows from the array: 27 floats of dimension 3 are 9 controls. A
    // dimension of 0 divides by 1 instead, which avoids a division by zero.
    InitCurveBuilder(&builder, type, degree, dimension,
                     int32_t(controls.size()) / (dimension > 0 ? dimension : 1));
    // An empty vector's data() may or may not be null, so missing knots or controls are passed as
    // a definite null.
    CurveBuilderSetKnots(&builder, knots.empty() ? nullptr : knots.data());
    CurveBuilderSetControls(&builder, controls.empty() ? nullptr : controls.data());
    // The caller owns the result and releases it with FreeCurve.
    return CurveBuilderFinish(&builder);
}

// An identity curve has a dimension but no knots or controls, so neither is set before finishing.
inline curve2* BuildIdentityCurve(int32_t dimension)
{
    curve_builder builder;
    InitCurveBuilder(&builder, DaIdentityType, 0, dimension, 0);
    return CurveBuilderFinish(&builder);
}

// Unit quaternions turning smoothly about a tilted axis, sign-continuous.
inline std::vector<float> TurningQuaternions(int32_t count, float rate = 0.6f)
{
    std::vector<float> controls;
    for (int32_t i = 0; i < count; ++i)
    {
        // The angle is not wrapped, which keeps the signs continuous. At the default rate the
        // ninth sample has an angle of 4.8, and its w of cos(2.4), about -0.74, stays negative.
        float angle = rate * float(i);
        float axis[3] = {0.3f, std::cos(0.2f * float(i)), 0.5f};
        // The fixed 0.3 and 0.5 keep the length above 0.58, whatever the cosine gives.
        float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        float s = std::sin(angle * 0.5f) / length;
        controls.insert(controls.end(), {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle * 0.5f)});
    }
    return controls;
}

// One of each curve a track group's tests need, freed together.
struct sample_curves
{
    curve2* PositionSpline; // D3K16uC16u
    curve2* PositionFloat; // DaK32fC32f, cubic
    curve2* PositionConstant; // D3Constant32f
    curve2* PositionKeys; // DaKeyframes32f
    curve2* OrientationQuantised; // D4nK16uC15u
    curve2* OrientationFloat; // DaK32fC32f, cubic
    curve2* OrientationConstant; // D4Constant32f
    curve2* ScaleShear; // D9I3K16uC16u
    curve2* Vector; // DaK32fC32f of 5 components
    curve2* Identity3;
    curve2* Identity4;
    curve2* Identity9;

    sample_curves()
    {
        PositionSpline = BuildCurveSample(CurveSampleFor(CurveFormatD3K16uC16u));
        PositionFloat = BuildCurve(DaK32fC32fType, 3, 3, SampleKnots(9), SampleControls(9, 3));
        PositionConstant = BuildCurve(D3Constant32fType, 0, 3, {}, {1.0f, 2.0f, 3.0f});
        PositionKeys = BuildCurveSample(CurveSampleFor(CurveFormatDaKeyframes32f));
        OrientationQuantised = BuildCurveSample(CurveSampleFor(CurveFormatD4nK16uC15u));
        OrientationFloat = BuildCurve(DaK32fC32fType, 3, 4, SampleKnots(9), TurningQuaternions(9));
        // 0.6 and 0.8 make a unit quaternion, since 0.36 + 0.64 = 1.
        OrientationConstant = BuildCurve(D4Constant32fType, 0, 4, {}, {0.0f, 0.6f, 0.0f, 0.8f});
        ScaleShear = BuildCurveSample(CurveSampleFor(CurveFormatD9I3K16uC16u));
        Vector = BuildCurve(DaK32fC32fType, 1, 5, SampleKnots(6), SampleControls(6, 5));
        Identity3 = BuildIdentityCurve(3);
        Identity4 = BuildIdentityCurve(4);
        Identity9 = BuildIdentityCurve(9);
    }
    ~sample_curves()
    {
        // A curve member added to the struct must be listed here as well, or it leaks.
        for (curve2* curve :
             {PositionSpline, PositionFloat, PositionConstant, PositionKeys, OrientationQuantised,
              OrientationFloat, OrientationConstant, ScaleShear, Vector, Identity3, Identity4, Identity9})
            FreeCurve(curve);
    }
    // A copy would hold the same pointers, and the second destructor would free the curves again.
    sample_curves(const sample_curves&) = delete;
    sample_curves& operator=(const sample_curves&) = delete;
};

// The set calls name no track: they apply to the one opened by the start call, so they must stay
// between start and finish.
inline void AddTransformTrack(track_group_builder* builder, const char* name, int32_t flags,
                              const curve2* position, const curve2* orientation, const curve2* scaleShear)
{
    TrackGroupBuilderStartTransformTrack(builder, name, flags);
    TrackGroupBuilderSetPositionCurve(builder, position);
    TrackGroupBuilderSetOrientationCurve(builder, orientation);
    TrackGroupBuilderSetScaleShearCurve(builder, scaleShear);
    TrackGroupBuilderFinishTransformTrack(builder);
}

// Every kind of track, added out of name order; one transform name twice.
inline void FeedSampleGroup(track_group_builder* builder, const sample_curves& c)
{
    TrackGroupBuilderAddVectorTrack(builder, "morph_smile", 0, c.Vector);
    TrackGroupBuilderAddVectorTrack(builder, "light_intensity", 0x1234u, c.PositionFloat);
    // SampleTransformNames lists the names of these five transform tracks in sorted order, so a
    // track added, removed or renamed here must be changed there too.
    AddTransformTrack(builder, "spine", 0, c.PositionSpline, c.OrientationQuantised, c.Identity9);
    AddTransformTrack(builder, "hips", 1, c.PositionFloat, c.OrientationFloat, c.ScaleShear);
    AddTransformTrack(builder, "head", 0, c.Identity3, c.OrientationConstant, c.Identity9);
    AddTransformTrack(builder, "arm", 0, c.PositionKeys, c.Identity4, c.Identity9);
    // The second "hips" differs from the first in its flags and its curves, so the two can still
    // be told apart in a finished group.
    AddTransformTrack(builder, "hips", 0, c.PositionConstant, c.Identity4, c.Identity9);
    TrackGroupBuilderStartTextTrack(builder, "notes");
    // The entries are added at 2, 1 and 3 seconds, out of time order on purpose of the sample.
    TrackGroupBuilderAddTimedText(builder, 2.0f, "jump");
    TrackGroupBuilderAddTimedText(builder, 1.0f, "step");
    TrackGroupBuilderAddTimedText(builder, 3.0f, "land");
    TrackGroupBuilderFinishTextTrack(builder);
    // A text track with no entries covers a count of zero.
    TrackGroupBuilderStartTextTrack(builder, "empty");
    TrackGroupBuilderFinishTextTrack(builder);
    TrackGroupBuilderStartTextTrack(builder, "cues");
    TrackGroupBuilderAddTimedText(builder, 0.5f, "sound");
    TrackGroupBuilderFinishTextTrack(builder);
}

// The transform tracks' names in the order the finished group holds them.
inline std::vector<const char*> SampleTransformNames() { return {"arm", "head", "hips", "hips", "spine"}; }

// Compares curves by encoding and decoded values; curves may be copies (or a file's).
inline void ExpectSameCurve(const curve2& a, const curve2& b, const std::string& what)
{
    const auto* headerA = static_cast<const curve_data_header*>(a.CurveData.Object);
    const auto* headerB = static_cast<const curve_data_header*>(b.CurveData.Object);
    // Curve data must be absent from both or from neither. A failed ASSERT leaves only this
    // function, so ExpectSameGroup still goes on to the next curve.
    ASSERT_EQ(headerA == nullptr, headerB == nullptr) << what;
    if (headerA == nullptr)
        return;
    EXPECT_EQ(headerA->Format, headerB->Format) << what;
    EXPECT_EQ(GetCurveDegree(&a), GetCurveDegree(&b)) << what;
    EXPECT_EQ(GetCurveDimension(&a), GetCurveDimension(&b)) << what;
    // Both decodes get the same identity values, so these cannot cause a difference. The 1 at
    // index 3 is the w of an x, y, z, w quaternion.
    const float identity[16] = {0.0f, 0.0f, 0.0f, 1.0f};
    decoded_curve da = DecodeCurve(&a, identity), db = DecodeCurve(&b, identity);
    // Knots and controls must match exactly, with no tolerance, so a curve that was fitted or
    // quantised again would fail.
    EXPECT_EQ(da.Knots, db.Knots) << what;
    EXPECT_EQ(da.Controls, db.Controls) << what;
}

// The records are 4-byte packed: members are copied out, never bound by reference.
template <typename T>
T Copied(const T& packed)
{
    // Copying bytes needs a trivially copyable T. For a curve the copy is shallow: its CurveData
    // still points at the group's data, which must outlive it.
    T value;
    std::memcpy(&value, &packed, sizeof value);
    return value;
}

// A file's pointer arrays lie 4-byte aligned: their elements are read through their address.
template <typename T>
T LoadUnaligned(const T* at)
{
    // Reading *at directly would assume T's natural alignment, which is 8 for a 64-bit pointer;
    // memcpy assumes none.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline void ExpectSameGroup(const track_group* a, const track_group* b)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->Name, b->Name);
    EXPECT_EQ(a->AccumulationFlags, b->AccumulationFlags);
    // An ASSERT, because the loop indexes both arrays up to a's count and would run past the end
    // of a shorter b.
    ASSERT_EQ(a->VectorTrackCount, b->VectorTrackCount);
    for (uint32_t i = 0; i < a->VectorTrackCount; ++i)
    {
        const vector_track &va = a->VectorTracks[i], &vb = b->VectorTracks[i];
        EXPECT_STREQ(va.Name, vb.Name);
        EXPECT_EQ(va.TrackKey, vb.TrackKey);
        EXPECT_EQ(va.Dimension, vb.Dimension);
        // The name is appended to a string here, so it must not be null, although EXPECT_STREQ
        // accepts null.
        ExpectSameCurve(Copied(va.ValueCurve), Copied(vb.ValueCurve), std::string("vector ") + va.Name);
    }
    ASSERT_EQ(a->TransformTrackCount, b->TransformTrackCount);
    for (uint32_t i = 0; i < a->TransformTrackCount; ++i)
    {
        // Tracks are paired by position, not by name, so two tracks sharing a name cause no
        // confusion, but a different order counts as a difference.
        const transform_track &ta = a->TransformTracks[i], &tb = b->TransformTracks[i];
        EXPECT_STREQ(ta.Name, tb.Name);
        EXPECT_EQ(ta.Flags, tb.Flags);
        std::string name = std::string("transform ") + ta.Name;
        ExpectSameCurve(Copied(ta.PositionCurve), Copied(tb.PositionCurve), name + " position");
        ExpectSameCurve(Copied(ta.OrientationCurve), Copied(tb.OrientationCurve), name + " orientation");
        ExpectSameCurve(Copied(ta.ScaleShearCurve), Copied(tb.ScaleShearCurve), name + " scale-shear");
    }
    ASSERT_EQ(a->TransformLODErrorCount, b->TransformLODErrorCount);
    for (uint32_t i = 0; i < a->TransformLODErrorCount; ++i)
        EXPECT_EQ(a->TransformLODErrors[i], b->TransformLODErrors[i]);
    ASSERT_EQ(a->TextTrackCount, b->TextTrackCount);
    for (uint32_t i = 0; i < a->TextTrackCount; ++i)
    {
        const text_track &xa = a->TextTracks[i], &xb = b->TextTracks[i];
        EXPECT_STREQ(xa.Name, xb.Name);
        // A mismatch here ends the whole comparison, so the text tracks after this one are not
        // checked.
        ASSERT_EQ(xa.EntryCount, xb.EntryCount);
        for (uint32_t e = 0; e < xa.EntryCount; ++e)
        {
            // Times are compared exactly and entry by entry, so the order of the entries matters
            // too.
            EXPECT_EQ(xa.Entries[e].TimeStamp, xb.Entries[e].TimeStamp);
            EXPECT_STREQ(xa.Entries[e].Text, xb.Entries[e].Text);
        }
    }
}
