/*
 * Checks the tangent frames a mesh builder gives its vertices: their direction and sign
 * convention, when a vertex is split in two, and how frames are smoothed between copies. Most
 * tests fill a soup of positions and per-corner normals and texture coordinates, turn it into a
 * builder, run MeshBuilderComputeTangentSpace once, and read the vertices back as raw bytes.
 * Vertex counts taken after that call show whether copies were made, since splitting adds vertices
 * to the builder. Two tests go below that call, to the frame predicates and to the smoothing over
 * rings of copies, which is compared with a plain reimplementation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "log_capture.h"
#include "mesh_soups.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_mesh_builder_internal.h"
#include "rt/mesh/tarvo_tangent_frames_internal.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/mesh/tarvo_vertex_layouts.h"

namespace {

// P N T B UV2: the tangent frame at floats 6..11, the normal at 3..5, the texture coordinates
// at 12, 13. The cross member is written as the normal and checked through the next layout.
struct frame_vertex
{
    float Position[3], Normal[3], Tangent[3], Binormal[3], UV[2];
};

// The order and sizes of these members must match cross_vertex field by field, because vertices
// are copied out as bytes: 3 + 3 + 3 + 3 + 3 + 2 = 17 floats. A member added here needs its field
// there at the same place.
const TypeDefinition CrossVertex[] = {
    Member(Real32Member, "Position", nullptr, 3),
    Member(Real32Member, "Normal", nullptr, 3),
    Member(Real32Member, "Tangent", nullptr, 3),
    Member(Real32Member, "Binormal", nullptr, 3),
    Member(Real32Member, "TangentBinormalCross", nullptr, 3),
    Member(Real32Member, "TextureCoordinates0", nullptr, 2),
    EndOfMembers(),
};

// Memory image of one CrossVertex vertex. Cross starts at float 12 and UV at float 15; Cross is
// where the tests read the normal belonging to the computed frame.
struct cross_vertex
{
    float Position[3], Normal[3], Tangent[3], Binormal[3], Cross[3], UV[2];
};

// Vertices go in before the triangles that refer to them. The last argument to AddSoupTriangles is
// true only if the layout has a texture channel, so a layout without one gets no coordinates. The
// caller owns the result and ends with FreeMeshBuilder.
mesh_builder* BuildSoup(const soup& s, const TypeDefinition* type = CrossVertex)
{
    mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 1, 0, type);
    AppendSoupVertices(builder, s);
    AddSoupTriangles(builder, s, CountVertexChannels(type) > 0);
    return builder;
}

// Valid only for builders made with the CrossVertex layout, as the copy takes sizeof(cross_vertex)
// bytes whatever the builder holds. Returning a copy keeps the values usable after the builder
// changes.
cross_vertex VertexOf(const mesh_builder* builder, int32_t v)
{
    cross_vertex vertex;
    std::memcpy(&vertex, MeshBuilderVertexAt(builder, v), sizeof vertex);
    return vertex;
}

// The checks are not fatal, so a wrong vector reports every bad component. A tolerance of 0
// demands exact equality.
void ExpectVector(const float* actual, double x, double y, double z, double tolerance, const char* what)
{
    EXPECT_NEAR(actual[0], x, tolerance) << what;
    EXPECT_NEAR(actual[1], y, tolerance) << what;
    EXPECT_NEAR(actual[2], z, tolerance) << what;
}

TEST(TangentFrames, AQuadPinsTheConvention)
{
    // Texture coordinates run with x and y: frames come out as -dP/du, -dP/dv, N.
    soup quad;
    quad.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const float up[3] = {0, 0, 1};
    const int32_t corners[6] = {0, 1, 2, 0, 2, 3};
    // Each corner takes its own x and y as u and v, so dP/du is (1, 0, 0) and the expected tangent
    // (-1, 0, 0). The six corners name only four positions, and the two triangles agree on the
    // shared diagonal, hence the count of 4 below.
    for (int32_t v : corners)
        quad.AddCorner(v, up, quad.Positions[3 * size_t(v)], quad.Positions[3 * size_t(v) + 1]);
    mesh_builder* builder = BuildSoup(quad);
    MeshBuilderComputeTangentSpace(builder);
    ASSERT_EQ(MeshBuilderVertexCount(builder), 4);
    for (int32_t v = 0; v < 4; ++v)
    {
        cross_vertex vertex = VertexOf(builder, v);
        ExpectVector(vertex.Tangent, -1, 0, 0, 1e-6, "tangent");
        ExpectVector(vertex.Binormal, 0, -1, 0, 1e-6, "binormal");
        ExpectVector(vertex.Cross, 0, 0, 1, 1e-6, "cross");
    }
    FreeMeshBuilder(builder);
}

// The frame every triangle of a planar grid with an affine mapping has, computed apart in
// double precision: the triangle's tangent and binormal from the mapping, orthonormalised
// against the normal as the builder does.
void ReferenceFrame(const double* dPdu, const double* dPdv, double* tangent, double* binormal)
{
    auto cross = [](const double* a, const double* b, double* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    // Divides by the length without a test for zero, so the mapping must be invertible. The cases
    // below all have A D - B C equal to 1 or -1.
    auto normalise = [](double* v) {
        double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
    };
    const double n[3] = {0, 0, 1};
    // Only the tangent is negated here. The binormal's direction is rebuilt from the tangent and
    // normal below, so b serves just to tell on which side of t it lies.
    double t[3] = {-dPdu[0], -dPdu[1], -dPdu[2]}, b[3] = {dPdv[0], dPdv[1], dPdv[2]};
    normalise(t);
    normalise(b);
    double tb[3];
    cross(t, b, tb);
    // With the normal on +z, the sign of the z component tells the handedness of the pair (-dP/du,
    // dP/dv). An unmirrored mapping gives t = (-1, 0, 0), b = (0, 1, 0) and z = -1, so the else
    // branch runs: n x t = (0, -1, 0), which points along -dP/dv. A mirrored one gives t = (1, 0,
    // 0) and z = 1, and t x n is again (0, -1, 0).
    bool right = tb[2] >= 0;
    if (right)
    {
        cross(t, n, binormal);
        cross(n, binormal, tangent);
    }
    else
    {
        // The binormal is made perpendicular to the tangent, so a shear is absorbed by the
        // binormal alone. In the sheared case dP/dv is (-6, 10, 0), yet the binormal comes out as
        // (0, -1, 0) and the tangent stays (-1, 0, 0).
        cross(n, t, binormal);
        cross(binormal, n, tangent);
    }
    normalise(tangent);
    normalise(binormal);
}

TEST(TangentFrames, PlanarGridsWithAffineMappingsGiveTheTrianglesFrame)
{
    struct Case
    {
        const char* Name;
        double A, B, C, D; // u = A x + B y, v = C x + D y (plus offsets)
    };
    const Case cases[] = {
        {"scaled", 0.5, 0.0, 0.0, 2.0},
        {"rotated", std::cos(0.7), -std::sin(0.7), std::sin(0.7), std::cos(0.7)},
        {"sheared", 1.0, 0.6, 0.0, 1.0},
        {"mirrored", -1.0, 0.0, 0.0, 1.0},
        {"mirrored and rotated", std::cos(2.0), std::sin(2.0), std::sin(2.0), -std::cos(2.0)},
    };
    for (const Case& c : cases)
    {
        soup s = GridSoup(6);
        for (size_t i = 0; i < s.Corners.size(); ++i)
        {
            double x = s.Positions[3 * size_t(s.Corners[i])], y = s.Positions[3 * size_t(s.Corners[i]) + 1];
            // One affine mapping of the position gives all corners at a vertex the same
            // coordinates, so they can weld. The offsets 0.3 and -0.2 drop out of the derivatives
            // and must not affect the frames.
            s.UVs[2 * i] = float(0.1 * (c.A * x + c.B * y) + 0.3);
            s.UVs[2 * i + 1] = float(0.1 * (c.C * x + c.D * y) - 0.2);
        }
        // P = J^-1 (uv): the columns of the inverse map are dP/du and dP/dv.
        double det = 0.01 * (c.A * c.D - c.B * c.C);
        const double dPdu[3] = {0.1 * c.D / det, -0.1 * c.C / det, 0},
                     dPdv[3] = {-0.1 * c.B / det, 0.1 * c.A / det, 0};
        double tangent[3], binormal[3];
        ReferenceFrame(dPdu, dPdv, tangent, binormal);
        mesh_builder* builder = BuildSoup(s);
        MeshBuilderComputeTangentSpace(builder);
        EXPECT_EQ(MeshBuilderVertexCount(builder), s.VertexCount()) << c.Name; // nothing split
        for (int32_t v = 0; v < MeshBuilderVertexCount(builder); ++v)
        {
            cross_vertex vertex = VertexOf(builder, v);
            ExpectVector(vertex.Tangent, tangent[0], tangent[1], tangent[2], 1e-5, c.Name);
            ExpectVector(vertex.Binormal, binormal[0], binormal[1], binormal[2], 1e-5, c.Name);
            ExpectVector(vertex.Cross, 0, 0, 1, 1e-6, c.Name);
        }
        FreeMeshBuilder(builder);
    }
}

// The triple product (T x B) . N: positive for a right-handed frame, negative for a left-handed
// one. T = (-1, 0, 0), B = (0, -1, 0), N = (0, 0, 1) gives 1.
float Handedness(const cross_vertex& v)
{
    const float *t = v.Tangent, *b = v.Binormal, *n = v.Cross;
    return (t[1] * b[2] - t[2] * b[1]) * n[0] + (t[2] * b[0] - t[0] * b[2]) * n[1] +
           (t[0] * b[1] - t[1] * b[0]) * n[2];
}

TEST(TangentFrames, MirroredSeamsSplitTheirVertices)
{
    const int32_t cells = 4;
    soup s = MirroredGridSoup(cells);
    mesh_builder* builder = BuildSoup(s);
    ASSERT_EQ(MeshBuilderVertexCount(builder), s.VertexCount()); // the mirror welds: same u
    MeshBuilderComputeTangentSpace(builder);
    // The middle column's cells + 1 vertices each get a copy of the other handedness.
    ASSERT_EQ(MeshBuilderVertexCount(builder), s.VertexCount() + cells + 1);
    // Copies made by the split are appended after the vertices that were there before, so this
    // range holds exactly the new ones. MeshBuilderBaseVertex leads from a copy back to the vertex
    // it came from.
    for (int32_t v = s.VertexCount(); v < MeshBuilderVertexCount(builder); ++v)
    {
        int32_t base = MeshBuilderBaseVertex(builder, v);
        // With 4 cells a row has 5 vertices and the mirror column is number 2, so bases 2, 7, 12,
        // 17 and 22 pass.
        EXPECT_EQ(base % (cells + 1), cells / 2); // on the mirror column
        cross_vertex copy = VertexOf(builder, v), original = VertexOf(builder, base);
        // The product is negative only if the two signs differ; a degenerate frame with handedness
        // 0 would fail too.
        EXPECT_LT(Handedness(copy) * Handedness(original), 0) << v;
        EXPECT_NEAR(std::fabs(copy.Tangent[0]), 1.0f, 1e-6f);
    }
    // Each side's triangles use the copy of their own handedness.
    finished_mesh f = FinishMesh(builder, s.TriangleCount());
    const auto* vertices = static_cast<const cross_vertex*>(f.VertexData->Vertices);
    for (int32_t t = 0; t < s.TriangleCount(); ++t)
    {
        // Finishing may reorder triangles, so Remap gives the place of soup triangle t in the
        // final index list.
        int32_t out = f.Remap[size_t(t)];
        float left = 0;
        for (int32_t k = 0; k < 3; ++k)
            left += vertices[f.Topology->Indices[3 * out + k]].Position[0];
        // The sum of the three x values over 3 is the triangle's centre. A triangle that touches
        // the mirror column still falls clearly on one side: corners at x 1, 2 and 2 give 1.67,
        // below the limit of 2.
        float expected = left / 3 < cells / 2.0f ? 1.0f : -1.0f;
        // The tangent is the negated dP/du, so a negative x means that u grows with x, as on the
        // left side. All three corners are checked, since one corner on the seam using the wrong
        // copy is the failure looked for.
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(vertices[f.Topology->Indices[3 * out + k]].Tangent[0] < 0 ? 1.0f : -1.0f, expected)
                << t;
    }
    FreeMeshBuilder(builder);
}

// Two triangles that meet at the origin, where both map to texture coordinates (0, 0), the
// second with its mapping turned by `angle`: they weld there, and the tangent split decides.
int32_t VerticesAfterTurnedMapping(float angle, float cosine)
{
    soup s;
    // Five positions, with vertex 0 at the origin in both triangles. The result is 5 if they share
    // it and 6 if it was split.
    s.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, -1, 1, 0, -1, 0, 0};
    const float up[3] = {0, 0, 1};
    // Turning the coordinates about (0, 0) leaves the origin's own at (0, 0), so welding is
    // unaffected. Away from it, the turn rotates tangent and binormal alike, so both cosines equal
    // cos(turn).
    auto corner = [&](int32_t v, float turn) {
        float x = s.Positions[3 * size_t(v)], y = s.Positions[3 * size_t(v) + 1];
        s.AddCorner(v, up, std::cos(turn) * x - std::sin(turn) * y, std::sin(turn) * x + std::cos(turn) * y);
    };
    corner(0, 0), corner(1, 0), corner(2, 0);
    corner(0, angle), corner(3, angle), corner(4, angle);
    mesh_builder* builder = BuildSoup(s);
    // False only for NaN, which stands for leaving the builder's default threshold in place.
    if (cosine == cosine)
        MeshBuilderSetTangentMergeCosine(builder, cosine);
    MeshBuilderComputeTangentSpace(builder);
    int32_t count = MeshBuilderVertexCount(builder);
    FreeMeshBuilder(builder);
    return count;
}

TEST(TangentFrames, DirectionsSplitBeyondTheThreshold)
{
    const float nan = std::nanf("");
    struct Case
    {
        float Angle, Cosine;
        int32_t Vertices;
    };
    const Case cases[] = {
        {std::acos(0.26f), nan, 5}, // cosine 0.26 of both tangents and binormals: shared
        {std::acos(0.24f), nan, 6}, // 0.24, at most the default 0.25: split
        {std::acos(0.26f), 0.3f, 6}, // a tighter threshold
        {0.4f, 0.9f, 5}, // cosine 0.92
        {0.5f, 0.9f, 6}, // cosine 0.88
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerticesAfterTurnedMapping(c.Angle, c.Cosine), c.Vertices) << c.Angle << " " << c.Cosine;
}

TEST(TangentFrames, WithoutTextureCoordinatesFramesAreTheNormalAlone)
{
    soup s = GridSoup(3);
    // The frame's normal is expected as exactly (0, 0, 1) below, so the computation must normalise
    // what the vertex holds.
    for (float& n : s.Normals)
        n *= 2.0f; // not normalised
    mesh_builder* builder = BuildSoup(s, VertexTypePNTBX);
    MeshBuilderComputeTangentSpace(builder);
    EXPECT_EQ(MeshBuilderVertexCount(builder), s.VertexCount());
    for (int32_t v = 0; v < s.VertexCount(); ++v)
    {
        full_frame_vertex vertex;
        std::memcpy(&vertex, MeshBuilderVertexAt(builder, v), sizeof vertex);
        ExpectVector(vertex.Tangent, 0, 0, 0, 0, "tangent");
        ExpectVector(vertex.Binormal, 0, 0, 0, 0, "binormal");
        ExpectVector(vertex.TangentBinormalCross, 0, 0, 1, 0, "cross");
    }
    FreeMeshBuilder(builder);
}

TEST(TangentFrames, CopiesOfAnotherNormalAreNotSmoothedTogether)
{
    // A fold along the shared edge 1-2: the two faces have their own normals, so the edge's
    // vertices have a copy per face; the mapping is continuous.
    soup s;
    // The second face has corners (1, 0, 0), (2, 1, 1) and (1, 1, 0), whose edges give the normal
    // (-1, 0, 1) / sqrt(2), the tilted vector below.
    s.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 1};
    const float flat[3] = {0, 0, 1};
    const float tilted[3] = {-0.70710678f, 0, 0.70710678f};
    const int32_t first[3] = {0, 1, 2}, second[3] = {1, 3, 2};
    for (int32_t v : first)
        s.AddCorner(v, flat, s.Positions[3 * size_t(v)], s.Positions[3 * size_t(v) + 1]);
    for (int32_t v : second)
        s.AddCorner(v, tilted, s.Positions[3 * size_t(v)], s.Positions[3 * size_t(v) + 1]);
    mesh_builder* builder = BuildSoup(s);
    MeshBuilderComputeTangentSpace(builder);
    // Four positions plus one extra copy of each of the two edge vertices.
    ASSERT_EQ(MeshBuilderVertexCount(builder), 6);
    // Every vertex of the flat face keeps the flat face's frame exactly.
    for (int32_t v = 0; v < 6; ++v)
    {
        cross_vertex vertex = VertexOf(builder, v);
        // Flat normals have x exactly 0 and tilted ones about -0.707, so this skips the tilted
        // face. Its dP/du runs along (1, 0, 1), so smoothing across the fold would pull the flat
        // tangents off the x axis.
        if (vertex.Normal[0] != 0)
            continue;
        ExpectVector(vertex.Tangent, -1, 0, 0, 1e-6, "tangent");
        ExpectVector(vertex.Binormal, 0, -1, 0, 1e-6, "binormal");
    }
    FreeMeshBuilder(builder);
}

TEST(TangentFrames, ASecondComputationLeavesTheDefaultFrame)
{
    soup s = GridSoup(2);
    mesh_builder* builder = BuildSoup(s);
    MeshBuilderComputeTangentSpace(builder);
    // Capturing starts after the first computation, so both messages counted below come from the
    // second one.
    LogCapture log;
    MeshBuilderComputeTangentSpace(builder);
    ASSERT_EQ(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[0].Text, "Parameter check failed. (Verbose logging disabled)");
    EXPECT_EQ(log.Messages()[1].Text, "Failed to create the tangent space");
    for (const CapturedMessage& m : log.Messages())
        EXPECT_EQ(m.Category, 25);
    // The failed call also overwrites the frames already stored: each vertex must hold the plain
    // axes exactly.
    for (int32_t v = 0; v < MeshBuilderVertexCount(builder); ++v)
    {
        cross_vertex vertex = VertexOf(builder, v);
        ExpectVector(vertex.Tangent, 1, 0, 0, 0, "tangent");
        ExpectVector(vertex.Binormal, 0, 1, 0, 0, "binormal");
        ExpectVector(vertex.Cross, 0, 0, 1, 0, "cross");
    }
    FreeMeshBuilder(builder);
}

TEST(TangentFrames, FrameTests)
{
    // With the tangent on x and the normal on z, the handedness is tx * by * nz. So right gives 1,
    // left gives -1, and flat, whose binormal lies along the tangent, gives 0.
    auto frame = [](float tx, float bx, float by, float nz) {
        return tangent_frame{{tx, 0, 0}, {bx, by, 0}, {0, 0, nz}};
    };
    tangent_frame right = frame(1, 0, 1, 1), left = frame(1, 0, -1, 1), flat = frame(1, 1, 0, 1);
    EXPECT_FALSE(FramesDifferInHandedness(right, right));
    EXPECT_TRUE(FramesDifferInHandedness(right, left));
    EXPECT_FALSE(FramesDifferInHandedness(flat, left)); // handedness 0: never differs
    tangent_frame zero = {};
    EXPECT_TRUE(FramesAgree(zero, left, 0.25f)); // a zero frame agrees with everything
    EXPECT_FALSE(FramesAgree(right, left, 0.25f)); // binormals opposite
    EXPECT_TRUE(FramesAgree(frame(2, 0, 3, 1), right, 0.99f)); // lengths do not count
    // The binormals still match, so this shows that one direction below the threshold is enough to
    // refuse. The tangent (1, 4, 0) has length sqrt(17), and 1 / 4.123 is 0.2425, just under 0.25.
    tangent_frame turned = frame(1, 0, 1, 1);
    turned.Tangent[1] = 4; // cosine 0.24 to the x axis
    EXPECT_FALSE(FramesAgree(turned, right, 0.25f));
}

// Smoothing written as the three loops over vertices, ring members and theirs.
std::vector<tangent_frame> LiteralSmoothing(const mesh_builder* builder, const std::vector<float>& normals)
{
    int32_t count = MeshBuilderVertexCount(builder);
    auto frame = [&](int32_t v) {
        return *static_cast<tangent_frame*>(StackAllocatorAt(&builder->VertexFrames, v));
    };
    auto next = [&](int32_t v) { return BuilderLinks(builder, v)->NextInRing; };
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // Sums are collected apart from the builder's frames, so each addition reads unsmoothed input
    // whatever the visiting order. They are returned without being normalised.
    std::vector<tangent_frame> sums(size_t(count), tangent_frame{});
    // Starting from every vertex means that a closed ring is walked once for each of its members.
    // In a ring of 3 each member's sum therefore takes every contribution three times, which
    // changes its length and rounding, and the comparison is bit for bit.
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t v = i;
        // A ring ends on returning to its start or on a negative link. The do loop makes a vertex
        // without other copies still meet itself once.
        do
        {
            int32_t u = v;
            do
            {
                const float *nu = &normals[3 * size_t(u)], *nv = &normals[3 * size_t(v)];
                tangent_frame fu = frame(u), fv = frame(v);
                float apart = std::fabs(nu[0] - nv[0]) + std::fabs(nu[1] - nv[1]) + std::fabs(nu[2] - nv[2]);
                float t = std::fabs(dot(fu.Tangent, fv.Tangent)),
                      b = std::fabs(dot(fu.Binormal, fv.Binormal));
                // Members contribute only if their normals are practically equal and the weaker of
                // the two cosines exceeds the threshold. Absolute values let opposite directions
                // through too; the sign below turns them round.
                if (apart < 0.00001f && (t < b ? t : b) > builder->TangentMergeCosine)
                {
                    tangent_frame& sum = sums[size_t(v)];
                    float* to[3] = {sum.Tangent, sum.Binormal, sum.Normal};
                    const float* from[3] = {fu.Tangent, fu.Binormal, fu.Normal};
                    for (int k = 0; k < 3; ++k)
                    {
                        // The first contribution meets a zero sum, so its dot is 0 and it is added
                        // as it stands, fixing the direction for the rest. With a sum of (1, 0,
                        // 0), a vector (-0.9, 0.1, 0) has dot -0.9 and is added as (0.9, -0.1, 0),
                        // giving (1.9, -0.1, 0) instead of nearly cancelling.
                        float sign = dot(from[k], to[k]) >= 0 ? 1.0f : -1.0f;
                        for (int c = 0; c < 3; ++c)
                            to[k][c] += sign * from[k][c];
                    }
                }
                u = next(u);
            } while (u != v && u >= 0);
            v = next(v);
        } while (v != i && v >= 0);
    }
    return sums;
}

TEST(TangentFrames, SmoothingEqualsTheLiteralLoops)
{
    // A sphere's poles and seam make rings of many copies; jittered normals and coordinates
    // let some members smooth together and others not.
    soup s = SphereSoup(9, 5);
    for (size_t i = 0; i < s.UVs.size(); ++i)
        s.UVs[i] += 0.01f * float(i % 7);
    // A normal takes three floats, so a step of 6 shifts the x of every second corner's normal.
    // The shift of 0.002 is far above the 0.00001 within which normals count as equal.
    for (size_t i = 0; i < s.Normals.size(); i += 6)
        s.Normals[i] += 0.002f;
    mesh_builder* builder = BuildSoup(s);
    MeshBuilderComputeTangentSpace(builder);
    int32_t count = MeshBuilderVertexCount(builder);
    std::vector<float> normals(3 * size_t(count));
    for (int32_t v = 0; v < count; ++v)
    {
        tangent_source_vertex source;
        // The normals are read through a layout conversion that takes the start of the vertex
        // array and an index, then packed three floats (12 bytes) to a vertex, as the smoothing
        // expects.
        ConvertVertexToLayout(CrossVertex, MeshBuilderVertexAt(builder, 0), v, TangentSourceVertexType,
                              &source);
        std::memcpy(&normals[3 * size_t(v)], source.Normal, 12);
    }
    int32_t largestRing = 0;
    for (int32_t b = 0; b < s.VertexCount(); ++b)
    {
        int32_t m = 0, v = b;
        do
        {
            ++m;
            v = BuilderLinks(builder, v)->NextInRing;
        } while (v != b && v >= 0);
        largestRing = std::max(largestRing, m);
    }
    // Guards the test itself: with only short rings the comparison below would prove little.
    EXPECT_GE(largestRing, 9);
    // Must come before SmoothFramesOverRings, which replaces the builder's frames that this reads.
    std::vector<tangent_frame> expected = LiteralSmoothing(builder, normals);
    ASSERT_TRUE(SmoothFramesOverRings(builder, normals.data()));
    // Comparing bytes demands the same additions in the same order, as a different order of float
    // sums may round differently.
    for (int32_t v = 0; v < count; ++v)
        EXPECT_EQ(std::memcmp(StackAllocatorAt(&builder->VertexFrames, v), &expected[size_t(v)],
                              sizeof(tangent_frame)),
                  0)
            << v;
    FreeMeshBuilder(builder);
}

TEST(TangentFrames, SplitVerticesKeepTheKeysOfTheirOwnCorner)
{
    // The middle column of a mirrored grid splits by handedness; one more triangle gives its
    // middle vertex a copy of other coordinates first, so that the split copy's ring
    // neighbour is a vertex of another corner.
    soup s = MirroredGridSoup(2);
    const float up[3] = {0, 0, 1};
    s.AddCorner(4, up, 0.9f, 0.9f);
    s.AddCorner(0, up, 0.0f, 0.0f);
    s.AddCorner(1, up, 0.5f, 0.0f);
    // Exchanges the added triangle with the first one, so that vertex 4 is first taken with
    // coordinates (0.9, 0.9). The three arrays must be swapped over the same three corners: 3
    // indices, 9 normal floats and 6 coordinate floats.
    std::swap_ranges(s.Corners.begin(), s.Corners.begin() + 3, s.Corners.end() - 3);
    std::swap_ranges(s.Normals.begin(), s.Normals.begin() + 9, s.Normals.end() - 9);
    std::swap_ranges(s.UVs.begin(), s.UVs.begin() + 6, s.UVs.end() - 6);
    mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 1, 0, CrossVertex);
    AppendSoupVertices(builder, s);
    for (int32_t t = 0; t < s.TriangleCount(); ++t)
    {
        // The keys are the triangle's number and the corner's place in it, so a vertex's keys lead
        // back to soup corner 3 * t + k: triangle 2, corner 1 is corner 7.
        MeshBuilderSetTriangleKey(builder, t);
        for (int32_t k = 0; k < 3; ++k)
        {
            size_t c = size_t(3 * t + k);
            MeshBuilderSetCornerVertex(builder, k, s.Corners[c]);
            MeshBuilderSetCornerKey(builder, k, k);
            MeshBuilderSetCornerNormal(builder, k, 0, 0, 1);
            MeshBuilderSetCornerChannel(builder, k, 0, &s.UVs[2 * c], 2);
        }
        MeshBuilderAddTriangle(builder);
    }
    int32_t welded = MeshBuilderVertexCount(builder);
    MeshBuilderComputeTangentSpace(builder);
    // Without a split the loop below would not test any split copy.
    ASSERT_GT(MeshBuilderVertexCount(builder), welded);
    for (int32_t v = 0; v < MeshBuilderVertexCount(builder); ++v)
    {
        int32_t triangleKey, cornerKey;
        ASSERT_TRUE(MeshBuilderVertexKeys(builder, v, &triangleKey, &cornerKey));
        if (triangleKey < 0)
            continue; // a base vertex no triangle took
        size_t c = size_t(3 * triangleKey + cornerKey);
        cross_vertex vertex = VertexOf(builder, v);
        // The keys must name a corner that really uses this vertex. A copy that took the keys of
        // its ring neighbour would show that corner's coordinates here, such as 0.9, instead of
        // its own. They are stored unchanged, so exact equality holds.
        EXPECT_EQ(s.Corners[c], MeshBuilderBaseVertex(builder, v)) << v;
        EXPECT_EQ(vertex.UV[0], s.UVs[2 * c]) << v;
        EXPECT_EQ(vertex.UV[1], s.UVs[2 * c + 1]) << v;
    }
    FreeMeshBuilder(builder);
}

} // namespace
