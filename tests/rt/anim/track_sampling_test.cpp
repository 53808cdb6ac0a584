// Transform-track sampling: the direct sampler chosen for each of the 27 kinds of track
// agrees with the general one and with a double-precision composition; keys are held to the
// keys there are; looped windows agree with scipy; and curves a file pairs with the wrong
// part are refused rather than read past.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bspline_fixtures.h"
#include "log_capture.h"
#include "math_reference.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_sampling.h"
#include "rt/math/tarvo_math.h"
#include "track_group_test_data.h"

namespace {

const float kZeros[3] = {};
const float kIdentityQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kIdentityMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Wraps an entry of the shared IdentityCurveData table, picked by dimension, as a curve. The
// const_cast only satisfies the pointer type: the entry is static data, so a curve made here must
// not be handed to FreeCurve.
curve2 SharedIdentity(int32_t dimension)
{
    return curve2{{DaIdentityType, const_cast<curve_data_DaIdentity*>(&IdentityCurveData[dimension])}};
}

// A parent world matrix that turns, scales a little and moves.
void ParentMatrix(float* parent)
{
    Transform t;
    ResetTransform(&t);
    // The axis is (1, 2, 3) / sqrt(14), already of unit length, since 1 / 3.7417 = 0.26726.
    const float axis[3] = {0.26726124f, 0.53452248f, 0.80178373f};
    QuaternionFromAxisAngle(t.Orientation, axis, 0.7f);
    t.Position[0] = 1.5f;
    t.Position[1] = -2.0f;
    t.Position[2] = 0.25f;
    t.ScaleShear[0][0] = 1.2f;
    t.ScaleShear[1][1] = 0.9f;
    t.ScaleShear[0][1] = 0.1f;
    t.Flags = PositionFlag | OrientationFlag | ScaleShearFlag;
    TransformToMatrix4x4(&t, parent);
}

// world = local x parent in double precision, the local part as its row-vector matrix.
Matrix4d ReferenceWorld(const float* position, const float* orientation, const float* scaleShear,
                        const float* parent)
{
    // The rotation and scale-shear are multiplied in column-vector form, scale-shear first on the
    // vector, and transposed below. The transpose is needed because the world matrices here
    // multiply row vectors, which also puts the translation in the bottom row.
    Matrix3d linear = ToQuaterniond(orientation).normalized().toRotationMatrix() * ToMatrix3d(scaleShear);
    Matrix4d local = Matrix4d::Identity();
    local.topLeftCorner<3, 3>() = linear.transpose();
    local.block<1, 3>(3, 0) = Eigen::RowVector3d(position[0], position[1], position[2]);
    return local * ToMatrix4d(parent);
}

struct kinds_of_curves
{
    // The row is the part (0 position, 1 orientation, 2 scale-shear) and the column the kind.
    // MakeTrack splits the track index into these columns, so reordering either breaks
    // ExpectedSampler.
    const curve2* Kinds[3][3]; // [part][identity, flat, spline]
};

struct track_case
{
    transform_track Track;
    bone_track_binding Binding;
    int32_t Index; // 9 x position + 3 x orientation + scale-shear kind
};

track_case MakeTrack(const kinds_of_curves& curves, int32_t index)
{
    track_case c = {};
    c.Index = index;
    c.Track.Name = "bone";
    // The index is read as three base-3 digits. For example 21 gives 21 / 9 = 2, a spline
    // position; 21 / 3 % 3 = 1, a flat orientation; and 21 % 3 = 0, an identity scale-shear.
    c.Track.PositionCurve = *curves.Kinds[0][index / 9];
    c.Track.OrientationCurve = *curves.Kinds[1][index / 3 % 3];
    c.Track.ScaleShearCurve = *curves.Kinds[2][index % 3];
    c.Binding.Track = &c.Track;
    ClassifyBoneTrackCurves(&c.Binding);
    return c;
}

// The seven indices with a sampler of their own are multiples of 3, so their scale-shear is the
// identity. Multiples 3 and 6, an identity position under a turning orientation, still go to the
// general sampler, as does each index with a scale-shear.
TrackSampler* ExpectedSampler(int32_t index)
{
    switch (index)
    {
    case 0:
        return SampleIdentityTrack;
    case 9:
        return SampleConstantPositionTrack;
    case 12:
        return SampleConstantPoseTrack;
    case 15:
        return SampleConstantPositionSplineOrientationTrack;
    case 18:
        return SampleSplinePositionTrack;
    case 21:
        return SampleSplinePositionConstantOrientationTrack;
    case 24:
        return SampleSplinePoseTrack;
    default:
        return SampleTrackGeneral;
    }
}

// Sets both loop fields from the one argument, then lets SampleContextSetFrame replace the frame
// index of 0. With the default step of 1/30, a clock of 0.77 falls in frame 23, as 0.77 x 30 =
// 23.1.
sample_context Context(float clock, float duration, bool loop, float timeStep = 1.0f / 30.0f)
{
    sample_context context = {clock, duration, loop, loop, 0};
    SampleContextSetFrame(&context, clock, duration, timeStep);
    return context;
}

// The local parts as SampleTrackCurve gives them, composed in double precision.
Matrix4d ReferenceForTrack(const sample_context& context, const transform_track& track, const float* parent)
{
    // The curve values come from SampleTrackCurve itself, so this reference checks how the parts
    // are composed and not how a curve is evaluated. The scipy test below compares the evaluated
    // values with an outside source.
    float position[3], orientation[4], scaleShear[9];
    SampleTrackCurve(&context, 3, &track.PositionCurve, position, kZeros, false);
    SampleTrackCurve(&context, 4, &track.OrientationCurve, orientation, kIdentityQuaternion, true);
    SampleTrackCurve(&context, 9, &track.ScaleShearCurve, scaleShear, kIdentityMatrix, false);
    return ReferenceWorld(position, orientation, scaleShear, parent);
}

// Compares a row-major float matrix with the reference; element 7 is row 1, column 3. The
// tolerance grows with the expected value, so 1e-5 allows 3e-5 at an element of 2.0 and 1e-5 near
// zero. A tolerance of 0 asks for equal values.
void ExpectMatrixNear(const float* got, const Matrix4d& expected, double tolerance, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], expected(i / 4, i % 4), tolerance * (1.0 + std::fabs(expected(i / 4, i % 4))))
            << what << " element " << i;
}

} // namespace

TEST(TrackSampling, EachOfTheTwentySevenKindsMatchesTheGeneralSamplerAndTheReference)
{
    sample_curves curves;
    curve2* flatScale = BuildCurve(DaConstant32fType, 0, 9, {0.0f},
                                   {1.1f, 0.1f, 0, 0, 0.9f, 0, 0, 0.2f, 1.3f});
    // Quantised and float B-splines alike.
    for (bool quantised : {false, true})
    {
        // Only the position and orientation splines change between the two passes. The flat
        // curves, the identities and the scale-shear spline are the same in both.
        kinds_of_curves kinds = {{{curves.Identity3, curves.PositionConstant,
                                   quantised ? curves.PositionSpline : curves.PositionFloat},
                                  {curves.Identity4, curves.OrientationConstant,
                                   quantised ? curves.OrientationQuantised : curves.OrientationFloat},
                                  {curves.Identity9, flatScale, curves.ScaleShear}}};
        // The splines are built on the same sample knots, so the last of them serves as the loop
        // length and as the clock at the seam.
        float duration = SampleKnots(9).back();
        float parent[16];
        ParentMatrix(parent);
        for (int32_t index = 0; index < 27; ++index)
        {
            track_case c = MakeTrack(kinds, index);
            // The choice depends on the track alone, not on the clock, so it is made once and the
            // sampler is reused for all 18 pairs of loop setting and clock.
            TrackSampler* sampler = ChooseTrackSampler(&c.Track);
            EXPECT_EQ(sampler, ExpectedSampler(index)) << index;
            // Clocks before 0, exactly at the duration and beyond it are tried with and without
            // looping, because the direct samplers must wrap or hold the clock just as the general
            // one does.
            for (bool loop : {false, true})
                for (float clock : {-0.3f, 0.0f, 0.1f, 0.77f, 1.3f, duration * 0.5f, duration - 0.01f,
                                    duration, duration + 0.4f})
                {
                    std::string what = "kind " + std::to_string(index) + (loop ? " looped" : "") + " at " +
                                       std::to_string(clock) + (quantised ? " quantised" : "");
                    sample_context context = Context(clock, duration, loop);
                    float direct[16], general[16];
                    sampler(&context, &c.Track, &c.Binding, nullptr, parent, direct);
                    SampleTrackGeneral(&context, &c.Track, &c.Binding, nullptr, parent, general);
                    // The direct sampler is held to the general one, and the general one to the
                    // double-precision reference after it. A mismatch in the first check alone
                    // points at the specialised sampler, one in the second at the shared
                    // composition.
                    for (int i = 0; i < 16; ++i)
                        EXPECT_NEAR(direct[i], general[i], 1e-5f * (1.0f + std::fabs(general[i]))) << what;
                    ExpectMatrixNear(general, ReferenceForTrack(context, c.Track, parent), 1e-5, what);
                }
        }
    }
    FreeCurve(flatScale);
}

TEST(TrackSampling, TracksWithKeysOrCurvesTheSpecialisedSamplersCannotTakeUseTheGeneralOne)
{
    sample_curves curves;
    // Keys, and a scale-shear of any kind but the identity.
    transform_track keys = {"keys", 0, *curves.Identity4, *curves.PositionKeys, *curves.Identity9};
    // The initialiser takes the orientation curve before the position curve, the reverse of the
    // order used by the track index. Swapping them here would pair each curve with the wrong part.
    transform_track scaled = {"scaled", 0, *curves.OrientationFloat, *curves.PositionFloat,
                              *curves.ScaleShear};
    // A quartic, and a position curve of four components, as a file may hold them.
    curve2* quartic = BuildCurve(DaK32fC32fType, 4, 3, SampleKnots(9), SampleControls(9, 3));
    // Everything but the degree suits a position: it has three components and valid knots. So the
    // degree alone must send this track to the general sampler.
    transform_track steep = {"steep", 0, *curves.Identity4, *quartic, *curves.Identity9};
    transform_track wide = {"wide", 0, *curves.Identity4, *curves.OrientationFloat, *curves.Identity9};
    // Index 6: an identity position with a B-spline orientation has no specialised sampler.
    transform_track six = {"six", 0, *curves.OrientationFloat, *curves.Identity3, *curves.Identity9};
    for (const transform_track* track : {&keys, &scaled, &steep, &wide, &six})
        EXPECT_EQ(ChooseTrackSampler(track), SampleTrackGeneral) << track->Name;

    // The refused curves yield their part's identity, with the parameter check.
    float parent[16];
    ParentMatrix(parent);
    for (const transform_track* track : {&steep, &wide})
    {
        // The capture is made anew for each track, so a message logged for the quartic cannot
        // satisfy the check for the four-component curve.
        LogCapture log;
        bone_track_binding binding = {};
        binding.Track = track;
        ClassifyBoneTrackCurves(&binding);
        sample_context context = Context(0.8f, 2.0f, false);
        float world[16];
        SampleTrackGeneral(&context, track, &binding, nullptr, parent, world);
        // Orientation and scale-shear are identities already, so once the refused position falls
        // back to zero the whole local transform is the identity and the world matrix must be the
        // parent.
        ExpectMatrixNear(world, ToMatrix4d(parent), 1e-6, track->Name);
        EXPECT_FALSE(log.Messages().empty()) << track->Name;
    }
    FreeCurve(quartic);
}

TEST(TrackSampling, KeysAreHeldToTheKeysThereAre)
{
    sample_curves curves;
    transform_track track = {"keys", 0, *curves.Identity4, *curves.PositionKeys, *curves.Identity9};
    // The expected keys are decoded from the curve, so the test does not repeat the fixture's
    // numbers.
    decoded_curve keys = DecodeCurve(curves.PositionKeys);
    int32_t count = int32_t(keys.Knots.size());
    // The table below assumes keys 0 to 9. This stops the test if the fixture changes, before 3 x
    // 9 + 2 = 29 is used as an index into the controls.
    ASSERT_EQ(count, 10);
    struct Case
    {
        int32_t Frame;
        int32_t Key;
    };
    // Frames past the last key take key 9 and negative ones take key 0. INT32_MIN is there because
    // arithmetic on it, such as negating it or subtracting from it, would overflow.
    const Case cases[] = {{0, 0}, {4, 4}, {9, 9}, {10, 9}, {15, 9}, {-3, 0}, {INT32_MIN, 0}};
    for (const Case& c : cases)
    {
        // The clock is 0 in each case and the frame is set by hand, so only the frame index can
        // pick the key.
        sample_context context = {0.0f, 1.0f, 0, 0, c.Frame};
        // The filler shows up as -7 in a failure when the sampler returns without writing its
        // result.
        float position[3] = {-7, -7, -7};
        SampleTrackCurve(&context, 3, &track.PositionCurve, position, kZeros, false);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(position[k], keys.Controls[size_t(3 * c.Key + k)]) << "frame " << c.Frame;
    }
    // The frame at a clock: the end lands on the last frame; a time step of 0 or below gives 0.
    struct FrameCase
    {
        float Clock, Duration, TimeStep;
        int32_t Frame;
    };
    // The float nearest 1/30 is slightly above it, so 1 divided by it is about 29.9999984 and
    // plain truncation would give 29; the first row requires 30. A clock of 0.999 gives 29.97 and
    // so 29. 1e30 / 1e-30 is beyond the range of int32_t and is held to INT32_MAX, and a NaN clock
    // gives 0.
    const FrameCase frames[] = {
        {1.0f, 1.0f, 1.0f / 30.0f, 30}, {0.999f, 1.0f, 1.0f / 30.0f, 29}, {0.5f, 1.0f, 0.0f, 0},
        {0.5f, 1.0f, -0.1f, 0},         {-0.5f, 1.0f, 0.25f, -2},         {1e30f, 2e30f, 1e-30f, INT32_MAX},
        {NAN, 1.0f, 0.1f, 0},
    };
    for (const FrameCase& f : frames)
    {
        sample_context context = {};
        SampleContextSetFrame(&context, f.Clock, f.Duration, f.TimeStep);
        EXPECT_EQ(context.FrameIndex, f.Frame) << f.Clock << " / " << f.TimeStep;
    }
}

TEST(TrackSampling, StartTransformsLODAndGivenTransformsAndMasks)
{
    sample_curves curves;
    float parent[16];
    ParentMatrix(parent);
    // A flat position moves the parent's translation by it, taken through the parent.
    transform_track flat = {"flat", 0, *curves.Identity4, *curves.PositionConstant, *curves.Identity9};
    bone_track_binding binding = {};
    binding.Track = &flat;
    ClassifyBoneTrackCurves(&binding);
    // The kinds of the three parts share one integer, each in its own bits. Equality with the
    // position's bits alone also shows that an identity part adds nothing.
    EXPECT_EQ(binding.CurveKinds, CurveKindConstant << PositionKindShift);
    // Parts with an identity curve leave their flag clear, so later composition can tell that only
    // the position matters.
    EXPECT_EQ(binding.LODTransform.Flags, PositionFlag);
    float world[16];
    // A flat curve does not depend on the clock, so the sampler chosen for it has to work with a
    // null context.
    ChooseTrackSampler (&flat)(nullptr, &flat, &binding, nullptr, parent, world);
    Matrix4d expected = ToMatrix4d(parent);
    // The fourth component of the offset is 0, so only the parent's 3x3 part acts on (1, 2, 3) and
    // its translation is not added twice.
    expected.block<1, 4>(3, 0) += Eigen::RowVector4d(1, 2, 3, 0) * ToMatrix4d(parent);
    ExpectMatrixNear(world, expected, 1e-6, "flat position");

    // The start of an orientation curve at (0, 0, 0, 2) is the unit quaternion.
    curve2* doubled = BuildCurve(D4Constant32fType, 0, 4, {}, {0, 0, 0, 2});
    transform_track start = {"start", 0, *doubled, *curves.PositionFloat, *curves.ScaleShear};
    Transform first;
    TrackStartTransform(&start, &first);
    // The flags follow from the kinds of curves, not from their values: the orientation counts as
    // present even though it starts at the identity rotation.
    EXPECT_EQ(first.Flags, PositionFlag | OrientationFlag | ScaleShearFlag);
    EXPECT_EQ(first.Orientation[3], 1.0f);
    EXPECT_EQ(DecodeCurve(curves.PositionFloat).Controls[0], first.Position[0]);
    FreeCurve(doubled);

    // The LOD transform composed alone, faded towards, and a given transform.
    transform_track moving = {"moving", 0, *curves.OrientationFloat, *curves.PositionFloat,
                              *curves.Identity9};
    // The binding still describes the flat track, so it is cleared before it is classified again
    // for this one.
    binding = {};
    binding.Track = &moving;
    ClassifyBoneTrackCurves(&binding);
    // This is a reference into the binding. Classifying the binding for another track would change
    // the expected values of the checks that follow.
    const Transform& lod = binding.LODTransform;
    // The LOD pose was stored in the binding when it was classified, so no clock is needed and the
    // context may be null.
    SampleLODTransform(nullptr, &moving, &binding, nullptr, parent, world);
    ExpectMatrixNear(world, ReferenceWorld(lod.Position, lod.Orientation, kIdentityMatrix, parent), 1e-5,
                     "LOD");
    sample_context context = Context(1.1f, 3.0f, false);
    float faded[16], sampled[16];
    // The last argument is the share of the LOD pose. At 1 the result must be that pose alone,
    // whatever the clock, and at 0 the plainly sampled track.
    SampleTrackFadedToLOD(&context, &moving, &binding, nullptr, parent, faded, 1.0f);
    ExpectMatrixNear(faded, ReferenceWorld(lod.Position, lod.Orientation, kIdentityMatrix, parent), 1e-5,
                     "fade 1");
    SampleTrackFadedToLOD(&context, &moving, &binding, nullptr, parent, faded, 0.0f);
    SampleTrackGeneral(&context, &moving, &binding, nullptr, parent, sampled);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(faded[i], sampled[i], 1e-5f) << "fade 0";
    Transform given;
    ResetTransform(&given);
    given.Position[1] = 5.0f;
    given.Flags = PositionFlag;
    // This sampler takes its pose from the given transform alone, so the context, track and
    // binding are all null.
    GivenTransformSampler()(nullptr, nullptr, nullptr, &given, parent, world);
    ExpectMatrixNear(world, ReferenceWorld(given.Position, kIdentityQuaternion, kIdentityMatrix, parent),
                     1e-6, "given");

    // Only the scale-shear: keys, identity and curves alike.
    transform_track scaled = {"scaled", 0, *curves.OrientationFloat, *curves.PositionFloat,
                              *curves.ScaleShear};
    // The track's orientation and position curves are real splines on purpose. The expected matrix
    // uses a zero position and an identity rotation, so the check fails if either curve leaks in.
    ScaleShearOnlySampler()(&context, &scaled, nullptr, nullptr, parent, world);
    float scale[9];
    SampleTrackCurve(&context, 9, &scaled.ScaleShearCurve, scale, kIdentityMatrix, false);
    ExpectMatrixNear(world, ReferenceWorld(kZeros, kIdentityQuaternion, scale, parent), 1e-5, "scale only");
    scaled.ScaleShearCurve = *curves.Identity9;
    ScaleShearOnlySampler()(&context, &scaled, nullptr, nullptr, parent, world);
    // The tolerance is 0: with an identity scale-shear the parent has to come through unchanged,
    // without even rounding error.
    ExpectMatrixNear(world, ToMatrix4d(parent), 0.0, "identity scale only");

    // Masks: a weight per bone, the default past them and for a bone without a track (-1).
    float weights[3] = {0.1f, 0.2f, 0.3f};
    // The mask holds the default weight, the number of weights and the weights. Bone 2 is the last
    // one with a weight of its own, and 3 is the first index to get the default.
    track_mask mask = {0.75f, 3, weights};
    EXPECT_EQ(TrackMaskWeightOfBone(&mask, 2), 0.3f);
    EXPECT_EQ(TrackMaskWeightOfBone(&mask, 3), 0.75f);
    EXPECT_EQ(TrackMaskWeightOfBone(&mask, -1), 0.75f);
    EXPECT_EQ(TrackMaskWeightOfBone(&mask, INT32_MIN), 0.75f);
}

// Looped curves of scipy's fixtures, sampled as tracks: the windows that reach round the
// loop's seam agree with the unrolled curve.
TEST(BSplineOracle, LoopedTrackSamplingAgreesWithScipy)
{
    const char* path = std::getenv("TARVO_BSPLINE_FIXTURES");
    if (path == nullptr)
        GTEST_SKIP() << "TARVO_BSPLINE_FIXTURES is not set (ctest runs this with the fixtures)";
    std::vector<oracle_curve> fixtures;
    std::vector<oracle_basis> bases;
    ASSERT_TRUE(ReadFixtures(path, &fixtures, &bases)) << path;
    const float identity[9] = {};
    int32_t checked = 0;
    float parent[16];
    ParentMatrix(parent);
    for (const oracle_curve& f : fixtures)
    {
        // Only looped curves are wanted, and only those with the component count of a position (3)
        // or an orientation (4), which a transform track can hold. Fewer than two knots leave no
        // interval to sample.
        if (!f.Loop || (f.Dimension != 3 && f.Dimension != 4) || f.Knots.size() < 2)
            continue;
        curve2* curve = BuildCurve(DaK32fC32fType, f.Degree, f.Dimension, f.Knots, f.Controls);
        ASSERT_NE(curve, nullptr);
        bool positions = f.Dimension == 3;
        // The fixture curve takes the part that matches its dimension, and the other parts are
        // shared identities. Those are static, so only the built curve is freed at the end of the
        // loop.
        transform_track track = {"looped", 0, positions ? SharedIdentity(4) : *curve,
                                 positions ? *curve : SharedIdentity(3), SharedIdentity(9)};
        bone_track_binding binding = {};
        binding.Track = &track;
        ClassifyBoneTrackCurves(&binding);
        TrackSampler* sampler = ChooseTrackSampler(&track);
        EXPECT_EQ(sampler, positions ? SampleSplinePositionTrack : SampleTrackGeneral); // kinds 18 and 6
        for (const oracle_point& point : f.Points)
        {
            std::string what = "degree " + std::to_string(f.Degree) + " dimension " +
                               std::to_string(f.Dimension) + " at " + std::to_string(point.Time);
            // The oracle's clock is on the curve's own knots; the loop runs from its first knot.
            sample_context context = {point.Time, f.Duration, 1, 1, 0};
            float value[4] = {};
            SampleTrackCurve(&context, f.Dimension, curve, value, identity, false);
            for (int k = 0; k < f.Dimension; ++k)
                EXPECT_NEAR(value[k], point.Value[size_t(k)],
                            1e-5 * (1.0 + std::fabs(point.Value[size_t(k)])))
                    << what;
            ++checked;
            // Random quaternion controls take other signs where the sampler aligns them across
            // the seam: positions alone are compared through it.
            if (!positions)
                continue;
            float world[16];
            // The expected matrix is built from scipy's point instead of SampleTrackCurve, so this
            // checks evaluation and composition together.
            sampler(&context, &track, &binding, nullptr, parent, world);
            ExpectMatrixNear(world,
                             ReferenceWorld(point.Value.data(), kIdentityQuaternion, kIdentityMatrix, parent),
                             1e-5, what + " through the sampler");
        }
        FreeCurve(curve);
    }
    // If the filter above skipped nearly every fixture, the loop would pass without testing
    // anything. This bound turns that into a failure.
    EXPECT_GT(checked, 100);
}
