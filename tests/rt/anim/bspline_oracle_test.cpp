// B-spline values compared with scipy's, tabulated by tests/scripts/make_bspline_fixtures.py
// into the file TARVO_BSPLINE_FIXTURES names (ctest sets it; without it the test is skipped).
// Each point gives the window a kernel reads and the value, so the kernels are checked on
// their own and again through CurveValueAtTime, which builds its windows itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bspline_fixtures.h"
#include "rt/anim/tarvo_bspline.h"
#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"

namespace {

void ExpectClose(const float* got, const std::vector<float>& expected, const std::string& what)
{
    for (size_t c = 0; c < expected.size(); ++c)
        EXPECT_NEAR(got[c], expected[c], 1e-5 * std::fmax(1.0, std::fabs(expected[c])))
            << what << " component " << c;
}

std::vector<float> Normalised(const std::vector<float>& v)
{
    double squared = 0.0;
    for (float x : v)
        squared += double(x) * x;
    std::vector<float> out(v.size());
    for (size_t c = 0; c < v.size(); ++c)
        out[c] = v.size() == 3 ? float(v[c] * (3.0 - squared) * 0.5) : float(v[c] / std::sqrt(squared));
    return out;
}

void CheckKernels(const oracle_curve& curve, const oracle_point& point, const std::string& where)
{
    int32_t d = curve.Degree, dimension = curve.Dimension;
    const float* knots = point.WindowKnots.data() + d;
    const float* controls = point.WindowControls.data() + d * dimension;
    float out[16] = {};
    BSplineValue(d, dimension, false, knots, controls, point.Time, out);
    ExpectClose(out, point.Value, where + " table kernel");
    float generic[16] = {};
    GenericBSplineKernels[d](knots, controls, dimension, false, point.Time, generic);
    ExpectClose(generic, point.Value, where + " generic kernel");
    // Degree 0 copies: its normalising kernels are the plain ones.
    if (d > 0 && (dimension == 3 || dimension == 4))
    {
        BSplineValue(d, dimension, true, knots, controls, point.Time, out);
        ExpectClose(out, Normalised(point.Value), where + " normalising kernel");
    }
}

} // namespace

TEST(BSplineOracle, KernelsAndCurveValuesAgreeWithScipy)
{
    const char* path = std::getenv("TARVO_BSPLINE_FIXTURES");
    if (path == nullptr)
        GTEST_SKIP() << "TARVO_BSPLINE_FIXTURES is not set (ctest runs this with the fixtures)";
    std::vector<oracle_curve> curves;
    std::vector<oracle_basis> bases;
    ASSERT_TRUE(ReadFixtures(path, &curves, &bases)) << path;

    const float identity[16] = {};
    for (const oracle_curve& c : curves)
    {
        curve_builder builder;
        InitCurveBuilder(&builder, DaK32fC32fType, c.Degree, c.Dimension, int32_t(c.Knots.size()));
        CurveBuilderSetKnots(&builder, c.Knots.data());
        CurveBuilderSetControls(&builder, c.Controls.data());
        curve2* curve = CurveBuilderFinish(&builder);
        ASSERT_NE(curve, nullptr);
        for (const oracle_point& point : c.Points)
        {
            std::ostringstream where;
            where << "degree " << c.Degree << " dimension " << c.Dimension << " knots " << c.Knots.size()
                  << (c.Loop ? " loop" : "") << " t " << point.Time;
            CheckKernels(c, point, where.str());
            float out[16] = {};
            CurveValueAtTime(c.Dimension, false, c.Loop, curve, c.Loop, c.Duration,
                             FindCurveKnot(curve, point.Time), point.Time, out, identity);
            ExpectClose(out, point.Value, where.str() + " CurveValueAtTime");
        }
        FreeCurve(curve);
    }

    for (const oracle_basis& basis : bases)
    {
        float values[16] = {};
        BasisValuesAt(basis.Degree, basis.Knots.data() + basis.Degree, basis.Time, values + basis.Degree);
        ExpectClose(values, basis.Values, "basis of degree " + std::to_string(basis.Degree));
    }
}
