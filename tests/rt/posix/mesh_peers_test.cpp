// The mesh builder against independent implementations of the same work: the welded vertex
// count against meshoptimizer's exact-match remap, and tangent frames against assimp's.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mesh_soups.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_layouts.h"

namespace {

// Gives generated meshes to the mesh builder and to a second library and compares the results. The
// first test welds equal corners and checks that both sides merge the same ones, whatever numbers
// they give them. The second computes tangent frames on a sphere and hands the same mesh to assimp
// as OBJ text. The vertex orders may differ there, so frames are paired by position and texture
// coordinates and judged by their average angle.
TEST(MeshPeers, WeldingFindsTheVerticesThatMeshoptimizerFinds)
{
    struct Case
    {
        const char* Name;
        soup Soup;
    };
    const Case cases[] = {
        {"grid 1", GridSoup(1)},
        {"grid 40", GridSoup(40)},
        {"mirrored grid 17", MirroredGridSoup(17)},
        {"sphere 8 x 5", SphereSoup(8, 5)},
        {"sphere 48 x 24", SphereSoup(48, 24)},
        {"sphere 3 x 2", SphereSoup(3, 2)},
    };
    for (const Case& c : cases)
    {
        const soup& s = c.Soup;
        std::vector<float> stream = CornerStream(s);
        std::vector<unsigned int> remap(s.Corners.size());
        // Without an index list meshoptimizer takes the corners as they come, and two of them are
        // one vertex only if all 32 bytes are equal.
        size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, s.Corners.size(), stream.data(),
                                                    s.Corners.size(), 32);
        mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 1, 0, VertexTypePNUV2);
        AppendSoupVertices(builder, s);
        AddSoupTriangles(builder, s, true);
        finished_mesh f = FinishMesh(builder, s.TriangleCount());
        FreeMeshBuilder(builder);
        EXPECT_EQ(f.VertexData->VertexCount, unique) << c.Name;
        EXPECT_EQ(f.Topology->IndexCount, s.Corners.size()) << c.Name;
        // The same corners share a vertex: the two numberings map one to one.
        std::map<unsigned int, int32_t> ours;
        std::map<int32_t, unsigned int> theirs;
        for (int32_t t = 0; t < s.TriangleCount(); ++t)
            for (int32_t k = 0; k < 3; ++k)
            {
                unsigned int them = remap[size_t(3 * t + k)];
                // The finished mesh may hold the triangles in another order: Remap gives the new
                // place of input triangle t, while remap stays in input order.
                int32_t us = f.Topology->Indices[3 * f.Remap[size_t(t)] + k];
                // emplace keeps an entry that already exists, so every pair is held against the
                // first one seen. After 5 with 2, a later 5 with 3 fails the first check and a
                // later 6 with 2 the second.
                auto [a, newA] = ours.emplace(them, us);
                auto [b, newB] = theirs.emplace(us, them);
                EXPECT_EQ(a->second, us) << c.Name;
                EXPECT_EQ(b->second, them) << c.Name;
            }
    }
}

// Divides by both lengths, so the vectors need not be of unit length. Rounding can push the cosine
// just past 1, where acos gives NaN, hence the clamp. A zero vector still gives NaN, which spreads
// to the sum and fails the limit at the end.
double AngleDegrees(const float* a, const aiVector3D& b, float sign)
{
    double dot = sign * (a[0] * b.x + a[1] * b.y + a[2] * b.z);
    double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    double lb = std::sqrt(double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z);
    double c = dot / (la * lb);
    return std::acos(c > 1 ? 1 : c < -1 ? -1 : c) * 180.0 / 3.14159265358979;
}

TEST(MeshPeers, TangentFramesFollowAssimpsOnASphere)
{
    const int32_t segments = 32, rings = 16;
    soup s = SphereSoup(segments, rings);
    mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 1, 0, VertexTypePNTBUV2);
    AppendSoupVertices(builder, s);
    AddSoupTriangles(builder, s, true);
    MeshBuilderComputeTangentSpace(builder);
    finished_mesh f = FinishMesh(builder, s.TriangleCount());
    FreeMeshBuilder(builder);

    std::string obj = ObjText(s);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(obj.data(), obj.size(), aiProcess_CalcTangentSpace,
                                                       "obj");
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* theirs = scene->mMeshes[0];
    ASSERT_TRUE(theirs->HasTangentsAndBitangents());

    // Our vertices by position and texture coordinates, away from the poles and the seam.
    struct frame
    {
        const float* Tangent;
        const float* Binormal;
    };
    std::map<std::vector<int>, frame> ours;
    const auto* vertices = static_cast<const float*>(f.VertexData->Vertices); // P N T B UV2: 14 floats
    // Rounds to steps of 0.0001 so that coordinates that went through text still match: 0.50002
    // and 0.5 both give 5000.
    auto key = [](float x, float y, float z, float u, float v) {
        return std::vector<int>{int(std::lround(x * 1e4)), int(std::lround(y * 1e4)),
                                int(std::lround(z * 1e4)), int(std::lround(u * 1e4)),
                                int(std::lround(v * 1e4))};
    };
    for (uint32_t i = 0; i < f.VertexData->VertexCount; ++i)
    {
        const float* v = vertices + 14 * size_t(i);
        ours[key(v[0], v[1], v[2], v[12], v[13])] = frame{v + 6, v + 9};
    }
    double tangentSum = 0, binormalSum = 0;
    int32_t compared = 0;
    for (unsigned int i = 0; i < theirs->mNumVertices; ++i)
    {
        const aiVector3D &p = theirs->mVertices[i], &uv = theirs->mTextureCoords[0][i];
        // With 16 rings the cut is about 0.094, which drops v = 1/16 and keeps 2/16; with 32
        // segments the seam cut of about 0.016 drops u = 0 and keeps 1/32.
        bool pole = uv.y < 1.5f / rings || uv.y > 1 - 1.5f / rings;
        bool seam = uv.x < 0.5f / segments || uv.x > 1 - 0.5f / segments;
        if (pole || seam)
            continue;
        auto found = ours.find(key(p.x, p.y, p.z, uv.x, uv.y));
        ASSERT_NE(found, ours.end()) << i;
        // The quad's convention: ours are -dP/du and -dP/dv, theirs +dP/du and +dP/dv.
        tangentSum += AngleDegrees(found->second.Tangent, theirs->mTangents[i], -1);
        binormalSum += AngleDegrees(found->second.Binormal, theirs->mBitangents[i], -1);
        ++compared;
    }
    // More than 384 vertices must have found a partner, so the averages cannot rest on a few, nor
    // divide by zero.
    ASSERT_GT(compared, segments * (rings - 4));
    EXPECT_LT(tangentSum / compared, 2.0);
    EXPECT_LT(binormalSum / compared, 2.0);
}

} // namespace
