/*
 * Checks RasteriseTriangle, which cuts a triangle given in UV space into pieces no larger than a
 * texel and hands the four corner records of each to a callback. Rasterise collects the calls in
 * order. The main check compares them with an independent reference in double: TexelAreas clips
 * the triangle to each texel square for the areas, and Interpolate gives the attributes from
 * barycentric weights. The fixed and the random triangles go through that check; the later tests
 * look at single properties such as splitting, call order, unusable coordinates and the arithmetic
 * on records.
 */
#include "casting_meshes.h"

#include "export/tarvo_texel_rasteriser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Piece
{
    int32_t X, Y;
    texel_record Corners[4]; // upper-left, upper-right, lower-left, lower-right
};

// userData must point to the vector of Piece that Rasterise passes. The records are copied, so
// pieces do not depend on the pointers after the call, and appending keeps the call order the row
// checks rely on.
void CollectPiece(void* userData, int32_t x, int32_t y, const texel_record* upperLeft,
                  const texel_record* upperRight, const texel_record* lowerLeft,
                  const texel_record* lowerRight)
{
    static_cast<std::vector<Piece>*>(userData)->push_back(
        Piece{x, y, {*upperLeft, *upperRight, *lowerLeft, *lowerRight}});
}

struct Triangle
{
    rasteriser_vertex Vertices[3];
    rasteriser_frame Frames[3];
};

// Attributes that are easy to check by interpolation: each a different affine function of the
// corner's index.
Triangle MakeTriangle(const float (*uv)[2], TestRandom* random = nullptr)
{
    // Without random the values are fixed: corner 2 gets position 6, 7, 8, normal 2, 1, 0 and
    // frame values 0, 0.5, 1 and so on up to 4. With random each corner draws 15 numbers, so a
    // change in the order of the draws changes the triangles a seed gives.
    Triangle triangle = {};
    for (int32_t c = 0; c < 3; ++c)
    {
        rasteriser_vertex& v = triangle.Vertices[c];
        v.U = uv[c][0];
        v.V = uv[c][1];
        float* frame = &triangle.Frames[c].Tangent[0];
        for (int32_t k = 0; k < 3; ++k)
        {
            v.Position[k] = random ? random->Uniform(-10, 10) : static_cast<float>(c * 3 + k);
            v.Normal[k] = random ? random->Uniform(-1, 1) : static_cast<float>(c - k);
        }
        for (int32_t k = 0; k < 9; ++k)
            frame[k] = random ? random->Uniform(-1, 1) : static_cast<float>(c * k) * 0.25f;
    }
    return triangle;
}

std::vector<Piece> Rasterise(const Triangle& t, int32_t width, int32_t height)
{
    std::vector<Piece> pieces;
    texel_callback callback = {CollectPiece, &pieces};
    RasteriseTriangle(width, height, &t.Vertices[0], &t.Frames[0], &t.Vertices[1], &t.Frames[1],
                      &t.Vertices[2], &t.Frames[2], &callback);
    return pieces;
}

// ---- A reference: the triangle clipped to each texel square in double ----

using Point = std::pair<double, double>;

// One step of Sutherland-Hodgman clipping: axis 0 tests x, axis 1 tests y, and points on the bound
// count as inside. The outline stays in order because a kept corner is added before the crossing
// on the edge that leaves it. An empty polygon comes back empty, so calls can be chained.
std::vector<Point> ClipHalfPlane(const std::vector<Point>& polygon, int32_t axis, double bound,
                                 bool keepAbove)
{
    std::vector<Point> out;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        double ca = axis ? a.second : a.first, cb = axis ? b.second : b.first;
        bool inA = keepAbove ? ca >= bound : ca <= bound, inB = keepAbove ? cb >= bound : cb <= bound;
        if (inA)
            out.push_back(a);
        if (inA != inB)
        {
            // The ends lie on different sides, so cb - ca is not 0. An edge from (0, 0) to (4, 2)
            // cut at x = 1 gives s = 0.25 and the point (1, 0.5).
            double s = (bound - ca) / (cb - ca);
            out.push_back({a.first + s * (b.first - a.first), a.second + s * (b.second - a.second)});
        }
    }
    return out;
}

// Takes the corners in outline order, in either winding, since the sign is dropped. The unit
// square sums to 2 and gives 1; fewer than three corners give 0.
double Shoelace(const std::vector<Point>& polygon)
{
    double twice = 0;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        twice += a.first * b.second - b.first * a.second;
    }
    return std::fabs(twice) * 0.5;
}

std::map<std::pair<int32_t, int32_t>, double> TexelAreas(const Triangle& t, int32_t width, int32_t height)
{
    std::vector<Point> triangle;
    double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
    for (const rasteriser_vertex& v : t.Vertices)
    {
        Point p = {static_cast<double>(v.U * static_cast<float>(width)),
                   static_cast<double>(v.V * static_cast<float>(height))};
        triangle.push_back(p);
        low[0] = std::min(low[0], p.first), high[0] = std::max(high[0], p.first);
        low[1] = std::min(low[1], p.second), high[1] = std::max(high[1], p.second);
    }
    std::map<std::pair<int32_t, int32_t>, double> areas;
    // floor and not a plain cast, which rounds toward 0: a corner at -2.4 belongs to column -3.
    // The last row and column are included even when a corner sits exactly on their line; such a
    // texel clips to no area and is left out below.
    for (int32_t y = static_cast<int32_t>(std::floor(low[1])); y <= static_cast<int32_t>(std::floor(high[1]));
         ++y)
        for (int32_t x = static_cast<int32_t>(std::floor(low[0]));
             x <= static_cast<int32_t>(std::floor(high[0])); ++x)
        {
            std::vector<Point> p = ClipHalfPlane(triangle, 0, x, true);
            p = ClipHalfPlane(ClipHalfPlane(p, 0, x + 1, false), 1, y, true);
            p = ClipHalfPlane(p, 1, y + 1, false);
            if (p.size() >= 3 && Shoelace(p) > 0)
                areas[{x, y}] = Shoelace(p);
        }
    return areas;
}

// Upper-left, upper-right, lower-right, lower-left: the piece's outline in order.
double PieceArea(const Piece& piece)
{
    std::vector<Point> outline;
    // The stored order 0, 1, 2, 3 would cross itself: a whole texel would then come out of
    // Shoelace with area 0.
    for (int32_t c : {0, 1, 3, 2})
        outline.push_back({piece.Corners[c].Values[TexelRecordX], piece.Corners[c].Values[TexelRecordY]});
    return Shoelace(outline);
}

// The value of every attribute at a texel-space point, from the barycentric coordinates in
// double.
void Interpolate(const Triangle& t, int32_t width, int32_t height, double x, double y, double* values)
{
    double px[3], py[3];
    for (int32_t c = 0; c < 3; ++c)
    {
        px[c] = t.Vertices[c].U * static_cast<float>(width);
        py[c] = t.Vertices[c].V * static_cast<float>(height);
    }
    // Twice the signed area. The other winding turns the sign of det and of both numerators, so
    // the weights hold for either; a triangle without area would divide by 0.
    double det = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    double b1 = ((x - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (y - py[0])) / det;
    double b2 = ((px[1] - px[0]) * (y - py[0]) - (x - px[0]) * (py[1] - py[0])) / det;
    double weights[3] = {1 - b1 - b2, b1, b2};
    // Slots below 3 are not written here, so callers must not read them from values. Slots 3 to 5
    // are the position, 6 to 8 the normal and 9 to 17 the frame; slot 12, for example, reads
    // frame[3].
    for (int32_t i = 3; i < TexelRecordValueCount; ++i)
    {
        values[i] = 0;
        for (int32_t c = 0; c < 3; ++c)
        {
            const float* frame = &t.Frames[c].Tangent[0];
            float corner = (i < 6)   ? t.Vertices[c].Position[i - 3]
                           : (i < 9) ? t.Vertices[c].Normal[i - 6]
                                     : frame[i - 9];
            values[i] += weights[c] * corner;
        }
    }
}

// The longest side over the height on it: 2 or so for a fair triangle.
double Elongation(const Triangle& t, int32_t width, int32_t height)
{
    double x[3], y[3], longest = 0;
    for (int32_t c = 0; c < 3; ++c)
    {
        x[c] = t.Vertices[c].U * static_cast<float>(width);
        y[c] = t.Vertices[c].V * static_cast<float>(height);
    }
    for (int32_t c = 0; c < 3; ++c)
        longest = std::max(longest, std::hypot(x[(c + 1) % 3] - x[c], y[(c + 1) % 3] - y[c]));
    // twiceArea is the longest side times the height on it, so longest * longest / twiceArea is
    // side over height. Corners (2, 2), (6, 2), (2, 6) give 32 / 16 = 2.
    double twiceArea = std::fabs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
    return std::max(1.0, longest * longest / twiceArea);
}

// Pieces tile the triangle: per texel the clipped area is the sum of its pieces; every piece
// lies inside its texel; its corners carry the interpolated attributes; calls come row by row.
void ExpectPiecesTileTheTriangle(const Triangle& t, int32_t width, int32_t height, const std::string& what)
{
    std::vector<Piece> pieces = Rasterise(t, width, height);
    std::map<std::pair<int32_t, int32_t>, double> expected = TexelAreas(t, width, height), found;
    double total = 0, expectedTotal = 0;
    int32_t previousRow = std::numeric_limits<int32_t>::min();
    // Slivers carry their attributes across a sliver of a texel: single precision loses as
    // much more as the triangle is long for its height.
    double tolerance = 1e-5 * Elongation(t, width, height);
    for (const Piece& piece : pieces)
    {
        ASSERT_GE(piece.Y, previousRow) << what;
        previousRow = piece.Y;
        double area = PieceArea(piece);
        found[{piece.X, piece.Y}] += area;
        total += area;
        for (const texel_record& corner : piece.Corners)
        {
            float x = corner.Values[TexelRecordX], y = corner.Values[TexelRecordY];
            ASSERT_GE(x, piece.X) << what;
            ASSERT_LE(x, piece.X + 1) << what;
            ASSERT_GE(y, piece.Y - 1e-4) << what;
            ASSERT_LE(y, piece.Y + 1 + 1e-4) << what;
            ASSERT_EQ(0.0f, corner.Values[TexelRecordZero]) << what;
            double values[TexelRecordValueCount];
            Interpolate(t, width, height, x, y, values);
            for (int32_t i = 3; i < TexelRecordValueCount; ++i)
                ASSERT_NEAR(values[i], corner.Values[i], tolerance * (1 + std::fabs(values[i])))
                    << what << " slot " << i;
        }
        // Left corners on one vertical line, right corners on another.
        EXPECT_EQ(piece.Corners[0].Values[TexelRecordX], piece.Corners[2].Values[TexelRecordX]) << what;
        EXPECT_EQ(piece.Corners[1].Values[TexelRecordX], piece.Corners[3].Values[TexelRecordX]) << what;
    }
    for (const auto& [texel, area] : expected)
    {
        expectedTotal += area;
        // found[texel] inserts 0 for a texel that got no piece, so a missing piece fails here by
        // its whole area. The loop after this one takes the other direction: pieces in a texel the
        // reference leaves out may cover next to nothing.
        EXPECT_NEAR(area, found[texel], 1e-4 * (1 + area))
            << what << " texel " << texel.first << " " << texel.second;
    }
    for (const auto& [texel, area] : found)
        EXPECT_TRUE(expected.count(texel) || area < 1e-4)
            << what << " texel " << texel.first << " " << texel.second;
    // The margin per texel could hide a small loss in each of many texels; the totals would show
    // it.
    EXPECT_NEAR(expectedTotal, total, 1e-4 * (1 + expectedTotal)) << what;
}

struct TriangleCase
{
    const char* Name;
    float UV[3][2];
    int32_t Width, Height;
};

// Corners become texel positions by Width and Height. At 8 x 8 a v of 0.5 is y = 4, exactly
// between two rows; at 32 x 32 the first sliver is 25.6 texels long and less than 0.01 high.
const TriangleCase kTriangleCases[] = {
    {"inside one texel", {{0.21f, 0.22f}, {0.24f, 0.23f}, {0.22f, 0.26f}}, 4, 4},
    {"many texels", {{0.1f, 0.05f}, {0.93f, 0.41f}, {0.35f, 0.97f}}, 16, 16},
    {"other winding", {{0.1f, 0.05f}, {0.35f, 0.97f}, {0.93f, 0.41f}}, 16, 11},
    {"integer corners", {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}}, 8, 8},
    {"flat top", {{0.1f, 0.2f}, {0.8f, 0.2f}, {0.5f, 0.9f}}, 10, 10},
    {"flat bottom", {{0.5f, 0.1f}, {0.9f, 0.8f}, {0.1f, 0.8f}}, 10, 10},
    {"reaching u = 1 and v = 1", {{0.5f, 0.5f}, {1.0f, 0.6f}, {0.7f, 1.0f}}, 8, 8},
    {"sliver", {{0.1f, 0.1f}, {0.9f, 0.1003f}, {0.5f, 0.1001f}}, 32, 32},
    {"tall sliver", {{0.3f, 0.0f}, {0.3002f, 1.0f}, {0.3001f, 0.4f}}, 32, 32},
    {"negative coordinates", {{-0.3f, -0.2f}, {0.4f, -0.1f}, {0.1f, 0.5f}}, 8, 8},
    {"middle corner on a row line", {{0.13f, 0.1f}, {0.8f, 0.5f}, {0.3f, 0.9f}}, 8, 8},
    {"wide", {{0.0f, 0.45f}, {1.0f, 0.47f}, {0.52f, 0.55f}}, 64, 8},
};

TEST(TexelRasteriser, PiecesTileTheTriangleAsClippingToEveryTexelDoes)
{
    for (const TriangleCase& c : kTriangleCases)
        ExpectPiecesTileTheTriangle(MakeTriangle(c.UV), c.Width, c.Height, c.Name);
}

TEST(TexelRasteriser, RandomTrianglesTileAsClippingDoes)
{
    TestRandom random(7);
    for (int32_t i = 0; i < 300; ++i)
    {
        float uv[3][2];
        // Every third triangle is small, with corners between 0.395 and 0.45, so it covers few
        // texels; the others spread from -0.1 to 1.
        float scale = (i % 3 == 0) ? 0.05f : 1.0f;
        for (auto& corner : uv)
            for (float& value : corner)
                value = random.Uniform(-0.1f, 1.0f) * scale + ((i % 3 == 0) ? 0.4f : 0.0f);
        int32_t side = 1 + random.Below(40);
        ExpectPiecesTileTheTriangle(MakeTriangle(uv, &random), side, 1 + random.Below(40),
                                    "random " + std::to_string(i));
        // A failed ASSERT leaves the helper and not this test, so the loop has to look for itself.
        // It stops at the first bad triangle, whose number is in the message.
        if (::testing::Test::HasFailure())
            return;
    }
}

// An inner texel of a row without a corner is one piece, its corners the texel's corners; in
// the middle corner's row it is two pieces split at that corner's Y.
TEST(TexelRasteriser, InnerTexelsAreWholeAndSplitAtTheMiddleCorner)
{
    // At 20 x 20 the corners are (0, 0), (20, 10.5) and (0, 20), so row 10 holds the middle
    // corner, and the texels of column 2 in rows 5 and 10 lie wholly inside.
    const float uv[3][2] = {{0.0f, 0.0f}, {1.0f, 0.525f}, {0.0f, 1.0f}};
    std::vector<Piece> pieces = Rasterise(MakeTriangle(uv), 20, 20);
    std::vector<const Piece*> inner, middleRow;
    for (const Piece& piece : pieces)
        if (piece.X == 2 && piece.Y == 5)
            inner.push_back(&piece);
    ASSERT_EQ(1u, inner.size());
    const float expected[4][2] = {{2, 5}, {3, 5}, {2, 6}, {3, 6}};
    for (int32_t c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(expected[c][0], inner[0]->Corners[c].Values[TexelRecordX]);
        EXPECT_FLOAT_EQ(expected[c][1], inner[0]->Corners[c].Values[TexelRecordY]);
    }
    for (const Piece& piece : pieces)
        if (piece.X == 2 && piece.Y == 10)
            middleRow.push_back(&piece);
    ASSERT_EQ(2u, middleRow.size());
    EXPECT_FLOAT_EQ(10.5f, middleRow[0]->Corners[2].Values[TexelRecordY]);
    EXPECT_FLOAT_EQ(10.5f, middleRow[1]->Corners[0].Values[TexelRecordY]);
}

// Within a row, pieces run left to right; only the middle corner's row starts once more from
// the left, for its lower part.
TEST(TexelRasteriser, CallsRunRowByRowAndLeftToRightWithinARowPart)
{
    const float uv[3][2] = {{0.1f, 0.05f}, {0.93f, 0.41f}, {0.35f, 0.97f}};
    std::vector<Piece> pieces = Rasterise(MakeTriangle(uv), 16, 16);
    std::map<int32_t, int32_t> restarts;
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        const Piece& a = pieces[i - 1];
        const Piece& b = pieces[i];
        ASSERT_LE(a.Y, b.Y);
        // A left edge short of the previous right edge is a jump back; pieces that only touch are
        // not. The middle corner is at 0.41 * 16 = 6.56, so the one restart belongs to row 6.
        if (a.Y == b.Y && b.Corners[0].Values[TexelRecordX] < a.Corners[1].Values[TexelRecordX])
            ++restarts[b.Y];
    }
    ASSERT_EQ(1u, restarts.size());
    EXPECT_EQ(static_cast<int32_t>(0.41f * 16), restarts.begin()->first);
    EXPECT_EQ(1, restarts.begin()->second);
}

// A corner at u = 1 reaches column width; an interval ending on a column boundary ends with a
// piece of zero width in that column.
TEST(TexelRasteriser, ACornerAtUOneGivesPiecesInColumnWidth)
{
    const float uv[3][2] = {{0.5f, 0.1f}, {1.0f, 0.5f}, {0.5f, 0.9f}};
    std::vector<Piece> pieces = Rasterise(MakeTriangle(uv), 8, 8);
    bool reachedWidth = false;
    for (const Piece& piece : pieces)
        if (piece.X == 8)
        {
            // X is 8 although the columns run from 0 to 7. A callback that stores by X has to
            // expect this piece, which has no area to add.
            reachedWidth = true;
            EXPECT_EQ(0.0, PieceArea(piece));
        }
    EXPECT_TRUE(reachedWidth);
}

TEST(TexelRasteriser, TrianglesWithoutAreaOrWithUnusableCoordinatesGiveNoPiece)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float cases[][3][2] = {
        {{0.1f, 0.1f}, {0.5f, 0.5f}, {0.9f, 0.9f}}, // collinear
        {{0.1f, 0.3f}, {0.5f, 0.3f}, {0.9f, 0.3f}}, // one row line
        {{0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.2f}}, // a point
        {{nan, 0.1f}, {0.5f, 0.5f}, {0.9f, 0.1f}},  {{0.1f, inf}, {0.5f, 0.5f}, {0.9f, 0.1f}},
        {{0.1f, 0.1f}, {-inf, 0.5f}, {0.9f, 0.1f}}, {{0.1f, 0.1f}, {3e38f, 0.5f}, {0.9f, 0.1f}},
        {{0.1f, 0.1f}, {0.5f, 1e7f}, {0.9f, 0.1f}}, // 1e7 × 4 is past 2^24
    };
    for (const auto& uv : cases)
    {
        std::vector<Piece> pieces = Rasterise(MakeTriangle(uv), 4, 4);
        // The area is summed because a case may still give pieces of zero size; just the NaN case
        // and the 1e7 one are held to giving none.
        double area = 0;
        for (const Piece& piece : pieces)
            area += PieceArea(piece);
        EXPECT_EQ(0.0, area) << uv[0][0] << " " << uv[1][0];
    }
    EXPECT_TRUE(Rasterise(MakeTriangle(cases[3]), 4, 4).empty());
    EXPECT_TRUE(Rasterise(MakeTriangle(cases[7]), 4, 4).empty());
}

// Attributes do not steer the walk: NaN or infinite ones, or ones too steep to step, give the
// same pieces, carrying what they carry.
TEST(TexelRasteriser, AttributesThatAreNotFiniteGiveTheSamePieces)
{
    const float uv[3][2] = {{0.5f, 0.1f}, {1.0f, 0.5f}, {0.5f, 0.9f}};
    Triangle plain = MakeTriangle(uv), odd = plain;
    odd.Frames[0].Binormal[1] = std::numeric_limits<float>::quiet_NaN();
    odd.Vertices[1].Position[2] = std::numeric_limits<float>::infinity();
    // Each of the two values is finite, but their difference, 6e38, is past the largest float, so
    // a step between them is infinite.
    odd.Vertices[2].Normal[0] = 3e38f;
    odd.Vertices[0].Normal[0] = -3e38f;
    std::vector<Piece> expected = Rasterise(plain, 8, 8), found = Rasterise(odd, 8, 8);
    ASSERT_EQ(expected.size(), found.size());
    for (size_t i = 0; i < expected.size(); ++i)
        for (int32_t c = 0; c < 4; ++c)
        {
            EXPECT_EQ(expected[i].Corners[c].Values[TexelRecordX], found[i].Corners[c].Values[TexelRecordX]);
            EXPECT_EQ(expected[i].Corners[c].Values[TexelRecordY], found[i].Corners[c].Values[TexelRecordY]);
        }
}

TEST(TexelRasteriser, RecordOperationsWorkOnAllEighteenValues)
{
    texel_record a, b, d, out;
    for (int32_t i = 0; i < TexelRecordValueCount; ++i)
    {
        a.Values[i] = static_cast<float>(i);
        b.Values[i] = static_cast<float>(3 * i + 1);
    }
    // X is set apart so that b is 4 further on than a, the divisor of the derivative. Slot 3 then
    // goes from 3 to 10, which is 7 / 4 = 1.75 per unit of X, and four units on from a gives b
    // again.
    a.Values[TexelRecordX] = 2.0f;
    b.Values[TexelRecordX] = 6.0f;
    TexelRecordDerivative(&d, &a, &b);
    EXPECT_EQ(1.0f, d.Values[TexelRecordX]);
    EXPECT_EQ(0.0f, d.Values[TexelRecordZero]);
    for (int32_t i = 3; i < TexelRecordValueCount; ++i)
        EXPECT_FLOAT_EQ((2.0f * i + 1) / 4.0f, d.Values[i]);
    TexelRecordStep(&out, &a, 4.0f, &d);
    for (int32_t i = 3; i < TexelRecordValueCount; ++i)
        EXPECT_FLOAT_EQ(b.Values[i], out.Values[i]);
    TexelRecordScale(&out, 0.5f, &b);
    // Adds to what TexelRecordScale left in out: slot 3 is 0.5 * 10 + 2 * 3 = 11.
    TexelRecordAccumulate(&out, 2.0f, &a);
    for (int32_t i = 0; i < TexelRecordValueCount; ++i)
        EXPECT_FLOAT_EQ(0.5f * b.Values[i] + 2.0f * a.Values[i], out.Values[i]);
}

} // namespace
