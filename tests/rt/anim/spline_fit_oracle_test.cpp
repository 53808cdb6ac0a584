// Least-squares controls compared with scipy's design matrix and numpy's least squares,
// tabulated by tests/scripts/make_spline_fit_fixtures.py into the file TARVO_SPLINE_FIT_FIXTURES
// names (ctest sets it; without it the test is skipped). "solve" blocks check the banded solve
// on given knots (repeated knots and controls no sample reaches among them); "fit" blocks check
// the knots a fit places first and the controls of its first pass with the ends pinned.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rt/anim/tarvo_bspline_buffers.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/base/tarvo_memory.h"
#include "curve_test_data.h"

namespace {

struct fixture
{
    std::string Kind; // "solve" or "fit"
    int32_t Degree = 0, Dimension = 0, Flags = 0, KnotCount = 0, SampleCount = 0;
    float JumpTolerance = 0.0f, CreaseTolerance = 0.0f;
    std::vector<float> Knots, Samples, Controls;
};

std::vector<float> Floats(std::istringstream& line, size_t count)
{
    std::vector<float> values(count);
    for (float& v : values)
        line >> v;
    return values;
}

bool ReadFixtures(const char* path, std::vector<fixture>* fixtures)
{
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text))
    {
        std::istringstream line(text);
        std::string word;
        line >> word;
        if (word == "solve" || word == "fit")
        {
            fixture f;
            f.Kind = word;
            line >> f.Degree >> f.Dimension;
            if (word == "fit")
                line >> f.Flags >> f.JumpTolerance >> f.CreaseTolerance;
            line >> f.KnotCount >> f.SampleCount;
            fixtures->push_back(f);
        }
        else if (word == "knots")
            fixtures->back().Knots = Floats(line, size_t(fixtures->back().KnotCount));
        else if (word == "samples")
            fixtures->back().Samples = Floats(
                line, size_t(fixtures->back().SampleCount * fixtures->back().Dimension));
        else if (word == "controls")
            fixtures->back().Controls = Floats(
                line, size_t(fixtures->back().KnotCount * fixtures->back().Dimension));
        if (line.fail())
            return false;
    }
    return !fixtures->empty();
}

std::string Describe(const fixture& f)
{
    std::ostringstream where;
    where << f.Kind << " degree " << f.Degree << " dimension " << f.Dimension << " flags " << f.Flags
          << " knots " << f.KnotCount << " samples " << f.SampleCount;
    return where.str();
}

void ExpectControls(const std::vector<float>& got, const std::vector<float>& expected,
                    const std::string& where)
{
    ASSERT_EQ(got.size(), expected.size()) << where;
    int failures = 0;
    for (size_t c = 0; c < expected.size() && failures < 5; ++c)
        if (!(std::fabs(got[c] - expected[c]) <= 1e-4 * std::fmax(1.0, std::fabs(expected[c]))))
        {
            ADD_FAILURE() << where << ": control value " << c << " is " << got[c] << ", scipy "
                          << expected[c];
            ++failures;
        }
}

void CheckSolve(spline_fitter* fitter, const fixture& f)
{
    // The solve writes its extension into the slots around the knots.
    std::vector<float> knots(f.Knots.size() + 8);
    std::copy(f.Knots.begin(), f.Knots.end(), knots.begin() + 4);
    std::vector<float> controls(f.Controls.size());
    SolveSplineControls(fitter, f.Dimension, f.Degree, f.KnotCount, knots.data() + 4, f.SampleCount,
                        f.Samples.data(), controls.data());
    ExpectControls(controls, f.Controls, Describe(f));
}

void CheckFirstPass(spline_fitter* fitter, const fixture& f)
{
    const std::string where = Describe(f);
    bool achieved = false;
    int32_t size = 0;
    // A tolerance nothing misses ends the fit after its first pass; time step 1 keeps the
    // knots in fitting time.
    curve2* curve = IterativeSplineFit(fitter, uint32_t(f.Flags), f.Degree, 1e30f, f.JumpTolerance,
                                       f.CreaseTolerance, f.Samples.data(), f.Dimension, f.SampleCount, 1.0f,
                                       nullptr, 0, &achieved, &size);
    ASSERT_NE(curve, nullptr) << where;
    EXPECT_TRUE(achieved) << where;
    EXPECT_EQ(size, GetCurveCopySize(curve)) << where;
    decoded_curve decoded = DecodeCurve(curve);
    EXPECT_EQ(decoded.Knots, f.Knots) << where;
    ExpectControls(decoded.Controls, f.Controls, where);
    // Pinned ends: the curve starts at the first sample and ends at the last, exactly. (At
    // degree 0 the value at time 0 is control 1's, which holds from there to knot 1.)
    float value[16];
    float last = decoded.Knots.back();
    CurveValueAtTime(f.Dimension, false, false, curve, false, last, FindCurveKnot(curve, 0.0f), 0.0f, value,
                     nullptr);
    for (int32_t c = 0; c < f.Dimension && f.Degree > 0; ++c)
        EXPECT_FLOAT_EQ(value[c], f.Samples[size_t(c)]) << where << " start";
    CurveValueAtTime(f.Dimension, false, false, curve, false, last, FindCurveKnot(curve, last), last, value,
                     nullptr);
    for (int32_t c = 0; c < f.Dimension; ++c)
        EXPECT_FLOAT_EQ(value[c], f.Samples[size_t((f.SampleCount - 1) * f.Dimension + c)])
            << where << " end";
    FreeResultMemory(curve);
}

} // namespace

TEST(SplineFitOracle, SolvedControlsAgreeWithScipyLeastSquares)
{
    const char* path = std::getenv("TARVO_SPLINE_FIT_FIXTURES");
    if (path == nullptr)
        GTEST_SKIP() << "TARVO_SPLINE_FIT_FIXTURES is not set (ctest runs this with the fixtures)";
    std::vector<fixture> fixtures;
    ASSERT_TRUE(ReadFixtures(path, &fixtures)) << path;

    spline_fitter* fitter = NewSplineFitter(3, 256, 9);
    ASSERT_NE(fitter, nullptr);
    int32_t solves = 0, fits = 0;
    for (const fixture& f : fixtures)
    {
        if (f.Kind == "solve")
        {
            CheckSolve(fitter, f);
            ++solves;
        }
        else
        {
            CheckFirstPass(fitter, f);
            ++fits;
        }
    }
    EXPECT_GT(solves, 40);
    EXPECT_GT(fits, 20);
    FreeSplineFitter(fitter);
}
