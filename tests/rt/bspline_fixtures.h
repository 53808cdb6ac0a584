/*
 * Parses a text file line by line, where the first word of a line tells what the numbers after it
 * are. A curve line opens a new record, and the knots, controls and point lines that follow fill
 * the latest one, so they must come after it. A basis line stands alone. Number counts are not
 * repeated in the file but follow from degree, dimension and knot count.
 */
#pragma once
// The B-spline values scipy tabulates (tests/scripts/make_bspline_fixtures.py) in the file
// that TARVO_BSPLINE_FIXTURES names, read back for the tests that compare with them.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// One sample of a curve: the knots and controls that influence this time, and the expected value
// with one number per dimension.
struct oracle_point
{
    float Time;
    std::vector<float> WindowKnots, WindowControls, Value;
};

struct oracle_curve
{
    int32_t Degree = 0, Dimension = 0;
    bool Loop = false;
    float Duration = 0.0f;
    std::vector<float> Knots, Controls;
    std::vector<oracle_point> Points;
};

struct oracle_basis
{
    int32_t Degree;
    float Time;
    std::vector<float> Knots, Values;
};

// Reads the next count numbers and leaves the stream behind them, so successive calls split one
// line. If numbers are missing the rest stay zero and the stream remains failed, which
// ReadFixtures checks once per line.
inline std::vector<float> Floats(std::istringstream& line, size_t count)
{
    std::vector<float> values(count);
    for (float& v : values)
        line >> v;
    return values;
}

// Appends to both vectors and keeps what was read before a failure. A file that cannot be opened
// gives no lines, so with empty vectors passed in the result is false.
inline bool ReadFixtures(const char* path, std::vector<oracle_curve>* curves,
                         std::vector<oracle_basis>* bases)
{
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text))
    {
        std::istringstream line(text);
        std::string word;
        line >> word;
        if (word == "curve")
        {
            oracle_curve curve;
            int32_t loop = 0, knots = 0;
            line >> curve.Degree >> curve.Dimension >> loop >> curve.Duration >> knots;
            curve.Loop = loop != 0;
            // Stores only the count for now; the knots line reads as many numbers as this size
            // says.
            curve.Knots.resize(size_t(knots));
            curves->push_back(curve);
        }
        else if (word == "knots")
        {
            curves->back().Knots = Floats(line, curves->back().Knots.size());
        }
        else if (word == "controls")
        {
            // One control per knot, so the knot count is needed here too: 7 knots in 3 dimensions
            // give 21 numbers.
            curves->back().Controls = Floats(line,
                                             curves->back().Knots.size() * size_t(curves->back().Dimension));
        }
        else if (word == "point")
        {
            oracle_curve& curve = curves->back();
            size_t d = size_t(curve.Degree), dimension = size_t(curve.Dimension);
            oracle_point point;
            line >> point.Time;
            // Degree 3 in 3 dimensions reads 6 knots, 12 control numbers and 3 values. Degree 0
            // would give no knots by this rule, but its lines carry one.
            point.WindowKnots = Floats(line, d > 0 ? 2 * d : 1);
            point.WindowControls = Floats(line, (d + 1) * dimension);
            point.Value = Floats(line, dimension);
            curve.Points.push_back(point);
        }
        else if (word == "basis")
        {
            oracle_basis basis;
            line >> basis.Degree >> basis.Time;
            basis.Knots = Floats(line, 2 * size_t(basis.Degree));
            basis.Values = Floats(line, size_t(basis.Degree) + 1);
            bases->push_back(basis);
        }
        // Reaching the end of the line with the last number is no failure; too few or unreadable
        // numbers are. A blank line fails as well, since it has no first word.
        if (line.fail())
            return false;
    }
    return !curves->empty() && !bases->empty();
}
