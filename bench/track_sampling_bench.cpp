// Transform-track sampling: world matrices per second for each specialised sampler, beside
// the general sampler on the same track and binding and an Eigen peer that evaluates the
// track's position and orientation with Eigen::Spline (the same clamped cubics; a constant or
// identity part as the shortest cubic of that one value), normalises the orientation, builds
// the local matrix and multiplies it with the parent. Goals: every specialised sampler at
// least 1.5x the peer and 1.3x the general sampler. Then ApplyBasisToTrackGroup per curve:
// the in-place remap of a signed axis permutation against the re-encoding of a rotation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <unsupported/Eigen/Splines>

#include "bench/bench_timer.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_curve_quaternion.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_basis.h"
#include "rt/anim/tarvo_track_group_builder.h"
#include "rt/anim/tarvo_track_sampling.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_math.h"

namespace {

constexpr int kKnots = 200;
constexpr int kTimes = 1 << 16;
constexpr int kRounds = 25;

struct spline_data
{
    // Flat arrays: three floats a knot in Positions, four in Orientations with w last. Times are
    // the clocks to sample at, unsorted, so a sampler gains nothing from walking forward through
    // the knots.
    std::vector<float> Knots, Positions, Orientations, Times;
};

spline_data MakeData(std::mt19937& random)
{
    // Knots start at 0 and rise by 0.02 to 0.06, so no two coincide and the last of the 200 falls
    // near 199 * 0.04 = 8.
    spline_data data;
    std::uniform_real_distribution<float> step(0.02f, 0.06f), value(-1.0f, 1.0f);
    float t = 0.0f;
    for (int i = 0; i < kKnots; ++i, t += step(random))
        data.Knots.push_back(t);
    float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < kKnots; ++i)
    {
        for (int c = 0; c < 3; ++c)
            data.Positions.push_back(value(random));
        // A slowly turning orientation, sign-continuous.
        float turn[4] = {0.1f * value(random), 0.1f * value(random), 0.1f * value(random), 1.0f};
        Vec4NormalizeSafe(turn);
        // The turn's x, y and z are at most 0.1 against a w of 1, so after normalising its w is at
        // least 1 / sqrt(1.03) = 0.985. That is also the dot product of one orientation with the
        // next, which therefore never flips sign between knots.
        MultiplyQuaternions(q, q, turn);
        Vec4NormalizeSafe(q);
        data.Orientations.insert(data.Orientations.end(), q, q + 4);
    }
    std::uniform_real_distribution<float> when(0.0f, data.Knots.back());
    for (int i = 0; i < kTimes; ++i)
        data.Times.push_back(when(random));
    return data;
}

curve2* BuildSpline(const spline_data& data, int dimension, const std::vector<float>& controls)
{
    // Degree 3 with one control per knot: controls must hold kKnots * dimension floats. The curve
    // is the caller's to release with FreeCurve.
    curve_builder builder;
    InitCurveBuilder(&builder, DaK32fC32fType, 3, dimension, kKnots);
    CurveBuilderSetKnots(&builder, data.Knots.data());
    CurveBuilderSetControls(&builder, controls.data());
    return CurveBuilderFinish(&builder);
}

curve2* BuildConstant(const TypeDefinition* type, int dimension, const float* value)
{
    curve_builder builder;
    InitCurveBuilder(&builder, type, 0, dimension, 1);
    const float zero = 0.0f;
    CurveBuilderSetKnots(&builder, &zero);
    CurveBuilderSetControls(&builder, value);
    return CurveBuilderFinish(&builder);
}

curve2 Identity(int dimension)
{
    // The curve points at the shared IdentityCurveData entry for its dimension and owns nothing,
    // so it must not go to FreeCurve. The const_cast only fits the entry to the curve's non-const
    // pointer.
    return curve2{{DaIdentityType, const_cast<curve_data_DaIdentity*>(&IdentityCurveData[dimension])}};
}

// The Eigen peer's spline in its own convention: the clamped knot vector [t0]*3 + knots +
// [tn-1]*3 with coefficients [c0]*2 + controls gives the same cubic as ours.
template <int D>
Eigen::Spline<float, D, 3> EigenSpline(const std::vector<float>& knots, const std::vector<float>& controls)
{
    typedef Eigen::Spline<float, D, 3> spline;
    std::vector<float> clamped(3, knots.front());
    clamped.insert(clamped.end(), knots.begin(), knots.end());
    clamped.insert(clamped.end(), 3, knots.back());
    typename spline::KnotVectorType u(1, Eigen::Index(clamped.size()));
    for (size_t i = 0; i < clamped.size(); ++i)
        u(0, Eigen::Index(i)) = clamped[i];
    // A cubic needs controls + 4 knots: 200 knots become 206 clamped ones, matching 202 control
    // points.
    int count = int(knots.size()) + 2;
    typename spline::ControlPointVectorType points(D, count);
    // The index max(0, i - 2) makes points 0, 1 and 2 all the first control; point 3 is control 1,
    // and the last point, 201, is control 199.
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < D; ++c)
            points(c, i) = controls[size_t(std::max(0, i - 2) * D + c)];
    return spline(u, points);
}

// The shortest cubic that holds one value: two knots, the value at both.
template <int D>
Eigen::Spline<float, D, 3> EigenConstant(const float* value, float end)
{
    // EigenSpline turns this into eight knots and four equal control points, so the peer still
    // pays for a full cubic evaluation. end must lie above 0 for the knot span to have a length.
    std::vector<float> controls(value, value + D);
    controls.insert(controls.end(), value, value + D);
    return EigenSpline<D>({0.0f, end}, controls);
}

// What the kind animates: 0 identity, 1 constant, 2 spline, for position and orientation.
struct kind
{
    // A label for the printed line only: the sampler timed under it is the one ChooseTrackSampler
    // returns for the track.
    const char* Name;
    int Position, Orientation;
};

const kind kKinds[] = {
    {"SampleIdentityTrack", 0, 0},       {"SampleConstantPositionTrack", 1, 0},
    {"SampleConstantPoseTrack", 1, 1},   {"SampleConstantPositionSplineOrientationTrack", 1, 2},
    {"SampleSplinePositionTrack", 2, 0}, {"SampleSplinePositionConstantOrientationTrack", 2, 1},
    {"SampleSplinePoseTrack", 2, 2},
};

const float kZeros[3] = {};
const float kIdentityOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kConstantPosition[3] = {0.5f, -1.0f, 2.0f};
const float kConstantOrientation[4] = {0.0f, 0.6f, 0.0f, 0.8f};

// The peer's two splines for a kind, and the parent.
struct peer
{
    Eigen::Spline<float, 3, 3> Position;
    Eigen::Spline<float, 4, 3> Orientation;
    Eigen::Matrix<float, 4, 4, Eigen::RowMajor> Parent;
};

peer PeerFor(const kind& k, const spline_data& data, const float* parent)
{
    const float* positions[] = {kZeros, kConstantPosition};
    const float* orientations[] = {kIdentityOrientation, kConstantOrientation};
    float end = data.Knots.back();
    return {k.Position == 2 ? EigenSpline<3>(data.Knots, data.Positions)
                            : EigenConstant<3>(positions[k.Position], end),
            k.Orientation == 2 ? EigenSpline<4>(data.Knots, data.Orientations)
                               : EigenConstant<4>(orientations[k.Orientation], end),
            Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(parent)};
}

void PeerWorld(const peer& p, float t, float* out)
{
    Eigen::Vector3f position = p.Position(t);
    Eigen::Vector4f q = p.Orientation(t);
    // Eigen's constructor takes w first, while the tracks keep it last.
    Eigen::Quaternionf orientation = Eigen::Quaternionf(q(3), q(0), q(1), q(2)).normalized();
    Eigen::Matrix<float, 4, 4, Eigen::RowMajor> local =
        Eigen::Matrix<float, 4, 4, Eigen::RowMajor>::Identity();
    // The matrices here act on row vectors: the rotation is Eigen's transposed, the translation
    // sits in the fourth row, and local stands to the left of the parent in the product.
    local.topLeftCorner<3, 3>() = orientation.toRotationMatrix().transpose();
    local.block<1, 3>(3, 0) = position.transpose();
    Eigen::Map<Eigen::Matrix<float, 4, 4, Eigen::RowMajor>> world(out);
    // noalias writes the product straight into out, which is correct because out overlaps neither
    // factor.
    world.noalias() = local * p.Parent;
}

void ParentMatrix(float* parent)
{
    Transform t;
    ResetTransform(&t);
    const float axis[3] = {0.0f, 0.70710677f, 0.70710677f};
    QuaternionFromAxisAngle(t.Orientation, axis, 0.6f);
    t.Position[0] = 3.0f;
    t.Flags = PositionFlag | OrientationFlag;
    TransformToMatrix4x4(&t, parent);
}

// One pass of a sampler over every time, in seconds.
template <typename Sample>
double OnePass(const spline_data& data, Sample&& sample)
{
    alignas(16) float out[16];
    // A single run, because MatricesPerSecond takes the best over the rounds. KeepResult makes
    // each matrix count as used; without it the compiler could drop the work, since the next time
    // overwrites out.
    return BestSeconds(1, [&] {
        for (float t : data.Times)
        {
            sample(t, out);
            KeepResult(out);
        }
    });
}

// The three are timed in turn, round after round, and each keeps its best: on a shared
// machine a change of load then meets all three alike.
template <typename Direct, typename General, typename Peer>
void MatricesPerSecond(const spline_data& data, Direct&& direct, General&& general, Peer&& peer,
                       double* rates)
{
    double best[3] = {1e30, 1e30, 1e30};
    for (int round = 0; round < kRounds; ++round)
    {
        best[0] = std::min(best[0], OnePass(data, direct));
        best[1] = std::min(best[1], OnePass(data, general));
        best[2] = std::min(best[2], OnePass(data, peer));
    }
    // A pass makes kTimes matrices: a best pass of 1 ms would give 65536 / 0.001 = 65.5 million a
    // second.
    for (int i = 0; i < 3; ++i)
        rates[i] = kTimes / best[i];
}

void CompareSamplers(const spline_data& data)
{
    curve2* positions = BuildSpline(data, 3, data.Positions);
    curve2* orientations = BuildSpline(data, 4, data.Orientations);
    curve2* constantPosition = BuildConstant(D3Constant32fType, 3, kConstantPosition);
    curve2* constantOrientation = BuildConstant(D4Constant32fType, 4, kConstantOrientation);
    // Dimensions 3, 4 and 9 stand for position, orientation and the 3x3 scale and shear, which
    // stays identity in every track.
    const curve2 identities[3] = {Identity(3), Identity(4), Identity(9)};
    const curve2* byKind[2][3] = {{&identities[0], constantPosition, positions},
                                  {&identities[1], constantOrientation, orientations}};
    alignas(16) float parent[16];
    ParentMatrix(parent);

    std::printf("world matrices per second, cubic DaK32fC32f tracks of %d knots, %d random times:\n", kKnots,
                kTimes);
    for (const kind& k : kKinds)
    {
        // The orientation comes before the position in the track. The curves are copied as headers
        // that share their data, so the originals have to live until the loop is over.
        transform_track track = {"bone", 0, *byKind[1][k.Orientation], *byKind[0][k.Position], identities[2]};
        bone_track_binding binding = {};
        binding.Track = &track;
        // The binding must already point to its track, as the classification is given nothing else
        // to go by; both samplers then share the result.
        ClassifyBoneTrackCurves(&binding);
        TrackSampler* sampler = ChooseTrackSampler(&track);
        peer p = PeerFor(k, data, parent);
        // LocalClock is replaced before each sample, so one context serves both samplers in the
        // check and in the timing.
        sample_context context = {0.0f, data.Knots.back(), 0, 0, 0};
        // The three agree before they are timed.
        float worst = 0.0f;
        // worst takes in ours against general and ours against the peer, so those two can differ
        // by at most about twice the printed value. It is reported, not enforced: a disagreement
        // does not stop the run.
        for (int i = 0; i < 256; ++i)
        {
            context.LocalClock = data.Times[size_t(i)];
            alignas(16) float ours[16], general[16], theirs[16];
            sampler(&context, &track, &binding, nullptr, parent, ours);
            SampleTrackGeneral(&context, &track, &binding, nullptr, parent, general);
            PeerWorld(p, context.LocalClock, theirs);
            for (int e = 0; e < 16; ++e)
                worst = std::max({worst, std::fabs(ours[e] - general[e]), std::fabs(ours[e] - theirs[e])});
        }
        double rates[3];
        MatricesPerSecond(
            data,
            [&](float t, float* out) {
                context.LocalClock = t;
                sampler(&context, &track, &binding, nullptr, parent, out);
            },
            [&](float t, float* out) {
                context.LocalClock = t;
                SampleTrackGeneral(&context, &track, &binding, nullptr, parent, out);
            },
            [&](float t, float* out) { PeerWorld(p, t, out); }, rates);
        double direct = rates[0], general = rates[1], eigen = rates[2];
        std::printf(
            "  %-45s %7.1f M/s, general %7.1f M/s, Eigen %7.1f M/s; ours / general %.2f (goal >= 1.3), "
            "ours / Eigen %.2f (goal >= 1.5); largest difference %.1e\n",
            k.Name, direct / 1e6, general / 1e6, eigen / 1e6, direct / general, direct / eigen, worst);
    }
    for (curve2* curve : {positions, orientations, constantPosition, constantOrientation})
        FreeCurve(curve);
}

// A group of quantised tracks, the map applied and then its inverse, again and again.
void CompareBasisPaths(const spline_data& data)
{
    // A 3x3 matrix per knot, identity except for an x scale between 0.9 and 1.1 that borrows the
    // first position component.
    std::vector<float> scales;
    for (int i = 0; i < kKnots; ++i)
        scales.insert(scales.end(),
                      {1.0f + 0.1f * data.Positions[size_t(3 * i)], 0, 0, 0, 1.0f, 0, 0, 0, 1.0f});
    struct built
    {
        const TypeDefinition* Type;
        int Dimension;
        const std::vector<float>* Controls;
    };
    const built kinds[] = {{D3K16uC16uType, 3, &data.Positions},
                           {D4nK16uC15uType, 4, &data.Orientations},
                           {DaK16uC16uType, 9, &scales}};
    std::vector<curve2*> curves;
    for (const built& b : kinds)
    {
        curve_builder builder;
        InitCurveBuilder(&builder, b.Type, 3, b.Dimension, kKnots);
        CurveBuilderSetKnots(&builder, data.Knots.data());
        CurveBuilderSetControls(&builder, b.Controls->data());
        curves.push_back(CurveBuilderFinish(&builder));
    }
    constexpr int kTracks = 64;
    track_group_builder* builder = NewTrackGroupBuilder("bench", 0, kTracks, 0, false);
    // All names are built before the first c_str is taken: growing the vector later could move
    // short strings and leave earlier pointers dangling.
    std::vector<std::string> names;
    for (int i = 0; i < kTracks; ++i)
        names.push_back("bone" + std::to_string(i));
    for (int i = 0; i < kTracks; ++i)
    {
        TrackGroupBuilderStartTransformTrack(builder, names[size_t(i)].c_str(), 0);
        // The same three source curves go to each track, so the group has 64 * 3 = 192 curves to
        // transform.
        TrackGroupBuilderSetPositionCurve(builder, curves[0]);
        TrackGroupBuilderSetOrientationCurve(builder, curves[1]);
        TrackGroupBuilderSetScaleShearCurve(builder, curves[2]);
        TrackGroupBuilderFinishTransformTrack(builder);
    }
    MemoryArena* arena = MemoryArenaCreate();
    track_group* group = TrackGroupBuilderFinishInArena(builder, arena);
    const float offset[3] = {};
    // unswap and unturn are the transposes of swap and turn, hence their inverses. swap has
    // determinant -1, so it mirrors as well as permutes. The offset is zero, so only the linear
    // part acts.
    const float swap[9] = {0, 0, 1, 1, 0, 0, 0, -1, 0}, unswap[9] = {0, 1, 0, 0, 0, -1, 1, 0, 0};
    // 30 degrees: the cosine and sine are neither 0 nor 1, which keeps turn from being a signed
    // permutation and selects the re-encoding.
    float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    const float turn[9] = {c, -s, 0, s, c, 0, 0, 0, 1}, unturn[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    auto perCurve = [&](const float* linear, const float* inverse) {
        double seconds = BestSeconds(5, [&] {
            ApplyBasisToTrackGroup(group, offset, linear, inverse, 1.0f, 0.001f);
            ApplyBasisToTrackGroup(group, offset, inverse, linear, 1.0f, 0.001f);
        });
        // A run goes there and back, so the next begins with about the same tracks; its two calls
        // over 3 * 64 curves make 384 to divide by.
        return seconds / (2.0 * 3 * kTracks);
    };
    // Both measurements change the same group in place, and the remap goes first, before any
    // re-encoding has touched the curves.
    double remap = perCurve(swap, unswap), reencode = perCurve(turn, unturn);
    std::printf(
        "ApplyBasisToTrackGroup, %d tracks of quantised cubic curves (%d knots): remap %.2f us a curve, "
        "re-encode %.2f us a curve, re-encode / remap %.1f\n",
        kTracks, kKnots, remap * 1e6, reencode * 1e6, reencode / remap);
    MemoryArenaDestroy(arena);
    for (curve2* curve : curves)
        FreeCurve(curve);
}

} // namespace

int main()
{
    std::mt19937 random(1234);
    spline_data data = MakeData(random);
    CompareSamplers(data);
    CompareBasisPaths(data);
    return 0;
}
