// Curve evaluation: FindCurveKnot and CurveValueAtTime at random times, per encoding,
// degree and dimension (1k knots), against a plain cubic de Boor on raw arrays and
// Eigen::Spline evaluating the same clamped spline, then the knot search alone growing with
// the knot count. Goals: cubic DaK32fC32f at least as fast as Eigen and within 1.3x of de
// Boor; each quantised encoding within 2x of DaK32fC32f at the same degree and dimension.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <unsupported/Eigen/Splines>

#include "bench/bench_timer.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_curve.h"

namespace {

// Measures how many curve samples per second can be evaluated, and compares values and speed with
// two other evaluators of the same spline. MakeData supplies knots and query times, ControlsFor
// supplies values a format can represent, and Build turns both into a curve that the calling
// function frees. For the peers, Clamp rewrites the same knots and controls into the conventional
// clamped form that DeBoor and Eigen read. One random generator runs through main and all the
// helpers, so changing the order of calls changes the data of later measurements.
constexpr int kTimes = 1 << 16;
constexpr int kRounds = 20;
// The first four entries are the unit quaternion. The zeros after them make the array long enough
// for each dimension used here, up to 9.
const float kIdentity[16] = {0.0f, 0.0f, 0.0f, 1.0f};

// One set serves all formats and degrees of a dimension, so their rates differ by encoding and not
// by knots or times.
struct data_set
{
    int Dimension;
    std::vector<float> Knots, Controls, Times;
};

// Values each family can hold: unit quaternions, diagonal scales, points on a line, or any.
std::vector<float> ControlsFor(int format, int dimension, int count, std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> controls;
    for (int i = 0; i < count; ++i)
    {
        std::vector<float> c(static_cast<size_t>(dimension));
        for (float& v : c)
            v = value(random);
        if (format == CurveFormatD4nK16uC15u || format == CurveFormatD4nK8uC7u)
        {
            float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
            for (float& v : c)
                v /= length;
        }
        // The range test relies on these formats being numbered without a gap. The diagonal of the
        // 3x3 matrix is at 0, 4 and 8, where e % 4 is 0, and its values land between 0.5 and 1.5.
        if (format >= CurveFormatD9I1K16uC16u && format <= CurveFormatD9I3K8uC8u)
            for (int e = 0; e < 9; ++e)
                c[size_t(e)] = e % 4 == 0 ? 1.0f + 0.5f * c[size_t(e)] : 0.0f;
        // Formats numbered from here up must be three-dimensional, because c is replaced by three
        // values. All three derive from c[0], which puts the points on the line through (1, 0, 3)
        // with direction (2, -0.5, 0.25).
        if (format >= CurveFormatD3I1K32fC32f)
            c = {1.0f + 2.0f * c[0], -0.5f * c[0], 3.0f + 0.25f * c[0]};
        controls.insert(controls.end(), c.begin(), c.end());
    }
    return controls;
}

// Knots start at 0 and rise by 0.02 to 0.06, so none repeat and 1000 of them end near 40. The
// query times are unsorted, so consecutive samples fall in unrelated spans.
data_set MakeData(int dimension, int knots, std::mt19937& random)
{
    data_set data{dimension, {}, {}, {}};
    std::uniform_real_distribution<float> step(0.02f, 0.06f);
    float t = 0.0f;
    for (int i = 0; i < knots; ++i, t += step(random))
        data.Knots.push_back(t);
    std::uniform_real_distribution<float> when(0.0f, data.Knots.back());
    for (int i = 0; i < kTimes; ++i)
        data.Times.push_back(when(random));
    return data;
}

// Expects one control per knot, packed as knots times dimension floats. The caller owns the result
// and releases it with FreeCurve.
curve2* Build(int format, int degree, const data_set& data, const std::vector<float>& controls)
{
    curve_builder builder;
    InitCurveBuilder(&builder, CurveEncodingTable[format]->Type, degree, data.Dimension,
                     int(data.Knots.size()));
    CurveBuilderSetKnots(&builder, data.Knots.data());
    CurveBuilderSetControls(&builder, controls.data());
    return CurveBuilderFinish(&builder);
}

// A sample here is the knot search plus the evaluation, the same work that the de Boor and Eigen
// loops time.
double SamplesPerSecond(const curve2* curve, const data_set& data)
{
    float out[16];
    double seconds = BestSeconds(kRounds, [&] {
        for (float t : data.Times)
        {
            CurveValueAtTime(data.Dimension, false, false, curve, false, 0.0f, FindCurveKnot(curve, t), t,
                             out, kIdentity);
            KeepResult(out);
        }
    });
    return kTimes / seconds;
}

// The clamped knot vector and coefficients of a curve in its own convention (the span
// ending at knot j uses controls j-3 ... j): [t0]*3 + knots + [tn-1]*3 and [c0]*2 + controls.
struct clamped_spline
{
    std::vector<float> Knots, Coefficients;
    int Count; // coefficients
};

// With 1000 knots and 1000 controls this gives 1006 knots and 1002 coefficients, which meets the
// cubic rule of four more knots than coefficients.
clamped_spline Clamp(const data_set& data, const std::vector<float>& controls)
{
    clamped_spline s;
    const int d = data.Dimension;
    s.Knots.assign(3, data.Knots.front());
    s.Knots.insert(s.Knots.end(), data.Knots.begin(), data.Knots.end());
    s.Knots.insert(s.Knots.end(), 3, data.Knots.back());
    for (int i = 0; i < 2; ++i)
        s.Coefficients.insert(s.Coefficients.end(), controls.begin(), controls.begin() + d);
    s.Coefficients.insert(s.Coefficients.end(), controls.begin(), controls.end());
    s.Count = int(s.Coefficients.size()) / d;
    return s;
}

// Cubic de Boor: the span by binary search, then the triangle on four coefficients.
template <int D>
void DeBoor(const clamped_spline& s, float t, float* out)
{
    const float* u = s.Knots.data();
    // The search leaves out the repeated end knots, which keeps k between 3 and Count - 1. A time
    // equal to the last knot therefore still uses the last real span instead of an empty one.
    int k = int(std::upper_bound(u + 3, u + s.Count, t) - u) - 1;
    float d[4][D];
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < D; ++c)
            d[j][c] = s.Coefficients[size_t((j + k - 3) * D + c)];
    // j runs downwards so that d[j - 1] still holds the previous level when d[j] is overwritten.
    // After three levels the value is in d[3].
    for (int r = 1; r <= 3; ++r)
        for (int j = 3; j >= r; --j)
        {
            // The two knots enclose the span found above, so the divisor is positive as long as
            // the data knots strictly increase.
            float alpha = (t - u[j + k - 3]) / (u[j + 1 + k - r] - u[j + k - 3]);
            for (int c = 0; c < D; ++c)
                d[j][c] = (1.0f - alpha) * d[j - 1][c] + alpha * d[j][c];
        }
    for (int c = 0; c < D; ++c)
        out[c] = d[3][c];
}

template <int D>
double DeBoorPerSecond(const clamped_spline& s, const data_set& data)
{
    float out[D];
    double seconds = BestSeconds(kRounds, [&] {
        for (float t : data.Times)
        {
            DeBoor<D>(s, t, out);
            KeepResult(out);
        }
    });
    return kTimes / seconds;
}

// Besides the rate, this stores the largest gap to DeBoor over the first 256 times in worst, which
// shows whether both evaluate the same spline.
template <int D>
double EigenPerSecond(const clamped_spline& s, const data_set& data, float* worst)
{
    typedef Eigen::Spline<float, D, 3> spline;
    // Eigen takes the knots as one row and the control points as one column each, so both are
    // copied over before the timing.
    typename spline::KnotVectorType knots(1, Eigen::Index(s.Knots.size()));
    for (size_t i = 0; i < s.Knots.size(); ++i)
        knots(0, Eigen::Index(i)) = s.Knots[i];
    typename spline::ControlPointVectorType points(D, s.Count);
    for (int i = 0; i < s.Count; ++i)
        for (int c = 0; c < D; ++c)
            points(c, i) = s.Coefficients[size_t(i * D + c)];
    spline eigen(knots, points);
    float ours[D];
    *worst = 0.0f;
    for (int i = 0; i < 256; ++i)
    {
        DeBoor<D>(s, data.Times[size_t(i)], ours);
        auto theirs = eigen(data.Times[size_t(i)]);
        for (int c = 0; c < D; ++c)
            *worst = std::max(*worst, std::fabs(theirs(c) - ours[c]));
    }
    double seconds = BestSeconds(kRounds, [&] {
        for (float t : data.Times)
        {
            auto value = eigen(t);
            KeepResult(value);
        }
    });
    return kTimes / seconds;
}

// How far our cubic values are from de Boor's on the same times.
template <int D>
float WorstDifference(const curve2* curve, const clamped_spline& s, const data_set& data)
{
    // Only a cubic curve gives a meaningful result, since DeBoor is fixed at degree 3.
    float worst = 0.0f;
    for (int i = 0; i < 256; ++i)
    {
        float t = data.Times[size_t(i)], ours[16], theirs[D];
        CurveValueAtTime(D, false, false, curve, false, 0.0f, FindCurveKnot(curve, t), t, ours, kIdentity);
        DeBoor<D>(s, t, theirs);
        for (int c = 0; c < D; ++c)
            worst = std::max(worst, std::fabs(ours[c] - theirs[c]));
    }
    return worst;
}

template <int D>
void CompareWithPeers(const data_set& data, std::mt19937& random)
{
    // The curve and the clamped spline are built from the same controls, which is what makes the
    // printed differences comparable.
    std::vector<float> controls = ControlsFor(CurveFormatDaK32fC32f, D, int(data.Knots.size()), random);
    curve2* curve = Build(CurveFormatDaK32fC32f, 3, data, controls);
    clamped_spline s = Clamp(data, controls);
    double ours = SamplesPerSecond(curve, data);
    double deBoor = DeBoorPerSecond<D>(s, data);
    float eigenWorst;
    double eigen = EigenPerSecond<D>(s, data, &eigenWorst);
    // Dividing rates inverts times: 80 M/s against 100 M/s gives 0.80, meaning de Boor needs 0.80
    // of our time.
    std::printf("  dimension %d cubic: DaK32fC32f %7.1f M/s, de Boor %7.1f M/s, Eigen %7.1f M/s; "
                "de Boor time / ours %.2f (goal >= 1/1.3 = 0.77), ours / Eigen %.2f (goal >= 1); "
                "largest difference %.1e (Eigen %.1e)\n",
                D, ours / 1e6, deBoor / 1e6, eigen / 1e6, ours / deBoor, ours / eigen,
                WorstDifference<D>(curve, s, data), eigenWorst);
    FreeCurve(curve);
}

void EncodingsOfDimension(int dimension, const std::vector<int>& formats, std::mt19937& random)
{
    data_set data = MakeData(dimension, 1000, random);
    std::printf(
        "dimension %d, 1000 knots, M samples/s by degree 0 1 2 3 (ratio to DaK32fC32f at degree 3):\n",
        dimension);
    // Filled in when DaK32fC32f reaches degree 3, so that format must come first in the list. A
    // format placed before it would print a ratio of 0.
    double reference = 0.0;
    for (int format : formats)
    {
        std::vector<float> controls = ControlsFor(format, dimension, 1000, random);
        std::printf("  %-14s", CurveEncodingTable[format]->Name);
        for (int degree = 0; degree <= 3; ++degree)
        {
            curve2* curve = Build(format, degree, data, controls);
            double rate = SamplesPerSecond(curve, data);
            if (format == CurveFormatDaK32fC32f && degree == 3)
                reference = rate;
            std::printf(" %7.1f", rate / 1e6);
            // The reference rate is on top, so the figure is a slowdown: 60 M/s for the reference
            // and 40 M/s here print 1.50.
            if (degree == 3)
                std::printf("   (%.2f, goal <= 2 for quantised)", reference / rate);
            FreeCurve(curve);
        }
        std::printf("\n");
    }
    // The peers need the dimension at compile time. Anything other than 3 or 4 runs as 9, so a new
    // dimension needs its own branch.
    if (dimension == 3)
        CompareWithPeers<3>(data, random);
    else if (dimension == 4)
        CompareWithPeers<4>(data, random);
    else
        CompareWithPeers<9>(data, random);
}

// The polynomial work per sample stays the same for all four sizes, so a falling rate comes from
// the search and from memory access. A million knots reach about 40000, where floats are 1/256
// apart, so steps of 0.02 still keep the knots increasing.
void KnotSearchGrowth(std::mt19937& random)
{
    std::printf("cubic DaK32fC32f dimension 3 by knot count, M samples/s (de Boor on the same data):\n");
    for (int knots : {100, 1000, 10000, 1000000})
    {
        data_set data = MakeData(3, knots, random);
        std::vector<float> controls = ControlsFor(CurveFormatDaK32fC32f, 3, knots, random);
        curve2* curve = Build(CurveFormatDaK32fC32f, 3, data, controls);
        double ours = SamplesPerSecond(curve, data);
        double deBoor = DeBoorPerSecond<3>(Clamp(data, controls), data);
        std::printf("  %8d knots: ours %7.1f, de Boor %7.1f, ratio %.2f\n", knots, ours / 1e6, deBoor / 1e6,
                    ours / deBoor);
        FreeCurve(curve);
    }
}

} // namespace

int main()
{
    std::mt19937 random(11);
    // DaK32fC32f leads because EncodingsOfDimension takes its reference rate from it before the
    // other formats divide by it.
    const int common[] = {CurveFormatDaK32fC32f, CurveFormatDaK16uC16u, CurveFormatDaK8uC8u};
    std::vector<int> three(std::begin(common), std::end(common));
    three.insert(three.end(), {CurveFormatD3K16uC16u, CurveFormatD3K8uC8u, CurveFormatD3I1K32fC32f,
                               CurveFormatD3I1K16uC16u, CurveFormatD3I1K8uC8u});
    std::vector<int> four(std::begin(common), std::end(common));
    four.insert(four.end(), {CurveFormatD4nK16uC15u, CurveFormatD4nK8uC7u});
    std::vector<int> nine(std::begin(common), std::end(common));
    nine.insert(nine.end(), {CurveFormatD9I1K16uC16u, CurveFormatD9I3K16uC16u, CurveFormatD9I1K8uC8u,
                             CurveFormatD9I3K8uC8u});
    EncodingsOfDimension(3, three, random);
    EncodingsOfDimension(4, four, random);
    EncodingsOfDimension(9, nine, random);
    KnotSearchGrowth(random);
    return 0;
}
