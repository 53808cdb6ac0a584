// Bone binding boxes, per-bone triangle lists and the pruning of unused bones, against what
// a direct count over the same vertices gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "export/tarvo_mesh_bindings.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_mesh.h"
#include "tests/rt/log_capture.h"

namespace {

// Sets the array sizes in weighted_vertex, the member widths in WeightedVertexType and the loops
// of the direct count together, so the struct and its description can't drift apart. Strip spells
// out two weights and two bones per vertex to match.
constexpr int32_t Influences = 2;

#pragma pack(push, 1)
// Packed so that the members lie end to end as WeightedVertexType lists them: 12 + 8 + 2 = 22
// bytes. With default alignment the float members would round the size up to 24, and a stride
// summed from the table would miss every vertex after the first.
struct weighted_vertex
{
    float Position[3];
    float Weights[Influences];
    uint8_t Bones[Influences];
};
#pragma pack(pop)

// Has to follow weighted_vertex member by member in order, type and width, because Use passes the
// vertices on as a bare pointer and this table is what describes them.
const MemberDefinition WeightedVertexType[] = {
    Member(Real32Member, "Position", nullptr, 3), Member(Real32Member, "BoneWeights", nullptr, Influences),
    Member(UInt8Member, "BoneIndices", nullptr, Influences), EndOfMembers()};

#pragma pack(push, 1)
struct single_bone_vertex
{
    float Position[3];
    uint32_t Bone;
};
#pragma pack(pop)

// Has no BoneWeights member and a single 32-bit index, so code that reads through this table must
// cope with missing weights and with an index type other than the uint8_t of the strip.
const MemberDefinition SingleBoneVertexType[] = {Member(Real32Member, "Position", nullptr, 3),
                                                 Member(UInt32Member, "BoneIndices", nullptr, 1),
                                                 EndOfMembers()};

// A small skinned strip: the vertices, their triangles, and one bone space per binding.
class BindingsTest : public testing::Test
{
protected:
    void SetUp() override { arena_ = MemoryArenaCreate(); }
    void TearDown() override { MemoryArenaDestroy(arena_); }

    // Starts over with the given number of bindings, so names or boxes set earlier are lost; set
    // BoneName after this call. The mesh's pointer and count are stored last because assign may
    // move the array.
    void Bind(int32_t bones)
    {
        bindings_.assign(size_t(bones), bone_binding{});
        inverse_.resize(size_t(bones));
        for (int32_t b = 0; b < bones; ++b)
        {
            // Each bone stands elsewhere and turns about z by its own angle.
            const float half = 0.3f * float(b + 1) * 0.5f;
            // A quaternion holds the sine and cosine of half the angle. Bone 0 turns by 0.3
            // radians (half is 0.15) and bone 3 by 1.2 (half is 0.6), so a box made with the wrong
            // bone's transform, or with none, doesn't match.
            const float position[3] = {float(b), 2.0f * float(b), -1.0f};
            const float orientation[4] = {0, 0, std::sin(half), std::cos(half)};
            const float scaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            Transform world;
            AssignTransformAndFlags(&world, position, orientation, scaleShear);
            InvertTransform(&inverse_[size_t(b)], &world);
            for (int i = 0; i < 3; ++i)
            {
                // An inverted box: the first point replaces both limits, since min(FLT_MAX, x) and
                // max(-FLT_MAX, x) both give x. A bone that no vertex weights keeps these values,
                // and ExpectBoxesOf counts on that.
                bindings_[size_t(b)].OBBMin[i] = FLT_MAX;
                bindings_[size_t(b)].OBBMax[i] = -FLT_MAX;
            }
        }
        mesh_.BoneBindingCount = uint32_t(bones);
        mesh_.BoneBindings = bindings_.data();
    }
    // The mesh refers to the caller's vertices without a copy, so the vector must outlive the
    // calls under test and not be resized; pruning rewrites the bone indices in that same vector.
    // The indices are moved into the fixture, which keeps the topology's pointer valid after this
    // returns.
    template <typename Vertex>
    void Use(const MemberDefinition* type, std::vector<Vertex>& vertices, std::vector<int32_t> indices)
    {
        data_.VertexType = type;
        data_.VertexCount = uint32_t(vertices.size());
        data_.Vertices = vertices.data();
        indices_ = std::move(indices);
        topology_.IndexCount = uint32_t(indices_.size());
        topology_.Indices = indices_.data();
        mesh_.PrimaryVertexData = &data_;
        mesh_.PrimaryTopology = &topology_;
    }
    // The box of each bone around every corner that it weights, computed directly.
    void ExpectBoxesOf(const std::vector<weighted_vertex>& vertices)
    {
        for (uint32_t b = 0; b < mesh_.BoneBindingCount; ++b)
        {
            float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            // Goes through the indices, not the vertices, so a vertex that no triangle uses adds
            // nothing. With {0, 1, 2, 1, 4, 5} vertex 3 is left out, and bone 3's box rests on
            // vertices 2 and 5 alone.
            for (int32_t index : indices_)
            {
                const weighted_vertex& v = vertices[size_t(index)];
                for (int k = 0; k < Influences; ++k)
                {
                    if (v.Bones[k] != b || !(v.Weights[k] > 0))
                        continue;
                    float local[3];
                    ApplyTransformToPoint(local, &inverse_[b], v.Position);
                    for (int i = 0; i < 3; ++i)
                    {
                        low[i] = std::min(low[i], local[i]);
                        high[i] = std::max(high[i], local[i]);
                    }
                }
            }
            for (int i = 0; i < 3; ++i)
            {
                // For a bone without weighted corners both sides are still FLT_MAX or -FLT_MAX and
                // their difference is 0, so this also checks that its box was left untouched.
                EXPECT_NEAR(mesh_.BoneBindings[b].OBBMin[i], low[i], 1e-4f) << b << " " << i;
                EXPECT_NEAR(mesh_.BoneBindings[b].OBBMax[i], high[i], 1e-4f) << b << " " << i;
            }
        }
    }
    // Per triangle, its weighting bones in corner order, each once.
    std::vector<std::vector<int32_t>> TriangleBones(const std::vector<weighted_vertex>& vertices) const
    {
        std::vector<std::vector<int32_t>> bones;
        for (size_t t = 0; t < indices_.size() / 3; ++t)
        {
            std::vector<int32_t> list;
            for (size_t c = 0; c < 3; ++c)
            {
                const weighted_vertex& v = vertices[size_t(indices_[3 * t + c])];
                for (int k = 0; k < Influences; ++k)
                {
                    // The order of first appearance matters, as the lists are compared element by
                    // element. Corners 4, 5, 2 of the strip give bone 1, then 3 and 1, then 1 and
                    // 3, which makes {1, 3}.
                    if (v.Weights[k] > 0 && std::find(list.begin(), list.end(), v.Bones[k]) == list.end())
                        list.push_back(v.Bones[k]);
                }
            }
            bones.push_back(list);
        }
        return bones;
    }
    // Unpacks the topology's flat list. BonesForTriangle holds one offset more than there are
    // triangles, and triangle t owns the entries from offset t up to offset t + 1. Lists of 3, 3,
    // 3 and 2 bones have the offsets 0, 3, 6, 9, 11.
    std::vector<std::vector<int32_t>> TopologyBones() const
    {
        std::vector<std::vector<int32_t>> bones;
        // Adding 1 on the left keeps an unbuilt topology safe to read: with a count of 0 the loop
        // doesn't run, whereas an unsigned count - 1 would wrap around.
        for (uint32_t t = 0; t + 1 < topology_.BonesForTriangleCount; ++t)
            bones.emplace_back(topology_.TriangleToBoneIndices + topology_.BonesForTriangle[t],
                               topology_.TriangleToBoneIndices + topology_.BonesForTriangle[t + 1]);
        return bones;
    }

    MemoryArena* arena_ = nullptr;
    // Points into the members below once Bind and Use have run. All counts start at zero, which
    // lets tests read a zero afterwards as "not built".
    mesh mesh_ = {};
    vertex_data data_ = {};
    tri_topology topology_ = {};
    std::vector<int32_t> indices_;
    std::vector<bone_binding> bindings_;
    std::vector<Transform> inverse_;
};

std::vector<weighted_vertex> Strip()
{
    // Bone 2 weights nothing; vertex 4 names bone 3 at weight 0.
    return {{{0, 0, 0}, {1, 0}, {0, 1}},         {{1, 0, 0}, {0.5f, 0.5f}, {0, 1}},
            {{1, 1, 0}, {0.25f, 0.75f}, {1, 3}}, {{0, 1, 2}, {1, 0}, {3, 0}},
            {{2, 0, 1}, {1, 0}, {1, 3}},         {{2, 1, -3}, {0.5f, 0.5f}, {3, 1}}};
}

TEST_F(BindingsTest, BoxesAndTriangleListsMatchADirectCountInEachBonesSpace)
{
    std::vector<weighted_vertex> vertices = Strip();
    Bind(4);
    Use(WeightedVertexType, vertices, {0, 1, 2, 0, 2, 3, 1, 4, 5, 4, 5, 2});
    ASSERT_TRUE(BuildMeshBounds(&mesh_, 4, inverse_.data(), true, true, arena_));
    ExpectBoxesOf(vertices);
    const std::vector<std::vector<int32_t>> expected = TriangleBones(vertices);
    EXPECT_EQ(TopologyBones(), expected);
    for (uint32_t b = 0; b < 4; ++b)
    {
        // The expected lists turned round: for each bone, the triangles that name it, in rising
        // order. Bone 0 gets {0, 1, 2}, bones 1 and 3 get all four triangles, and bone 2 gets an
        // empty list.
        std::vector<int32_t> triangles;
        for (size_t t = 0; t < expected.size(); ++t)
        {
            if (std::find(expected[t].begin(), expected[t].end(), int32_t(b)) != expected[t].end())
                triangles.push_back(int32_t(t));
        }
        EXPECT_EQ(std::vector<int32_t>(bindings_[b].TriangleIndices,
                                       bindings_[b].TriangleIndices + bindings_[b].TriangleIndexCount),
                  triangles)
            << b;
    }
    // Bone 2 moves nothing: its box was never started and reads zero once emptied.
    ZeroEmptyBoxes(&mesh_);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bindings_[2].OBBMin[i], 0.0f);
}

TEST_F(BindingsTest, WithoutTopologyOrListsOnlyTheBoxesAreMade)
{
    std::vector<weighted_vertex> vertices = Strip();
    Bind(4);
    Use(WeightedVertexType, vertices, {0, 1, 2, 1, 4, 5});
    ASSERT_TRUE(BuildMeshBounds(&mesh_, 4, inverse_.data(), false, false, arena_));
    ExpectBoxesOf(vertices);
    EXPECT_EQ(topology_.BonesForTriangleCount, 0u);
    EXPECT_EQ(topology_.TriangleToBoneIndexCount, 0u);
    for (const bone_binding& binding : bindings_)
        EXPECT_EQ(binding.TriangleIndexCount, 0u);
}

TEST_F(BindingsTest, PruningRenumbersVerticesAndTriangleBonesAsARecomputationWould)
{
    std::vector<weighted_vertex> vertices = Strip();
    Bind(4);
    bindings_[1].BoneName = "one";
    bindings_[3].BoneName = "three";
    Use(WeightedVertexType, vertices, {0, 1, 2, 0, 2, 3, 1, 4, 5, 4, 5, 2});
    ASSERT_TRUE(BuildMeshBounds(&mesh_, 4, inverse_.data(), true, true, arena_));
    // Bindings are compacted in place, so bones 0, 1, 3 become 0, 1, 2. The vector itself keeps
    // four elements; only the mesh's count tells how many are valid.
    PruneUnusedBoneBindings(&mesh_);
    ASSERT_EQ(mesh_.BoneBindingCount, 3u); // bone 2 goes
    EXPECT_STREQ(bindings_[1].BoneName, "one");
    EXPECT_STREQ(bindings_[2].BoneName, "three");
    // Vertex 3's second influence (weight 0) takes its first bone, 3, now 2.
    EXPECT_EQ(vertices[3].Bones[0], 2);
    EXPECT_EQ(vertices[3].Bones[1], 2);
    // Vertex 4 named {1, 3} with weights {1, 0}. Its second entry becomes 1, the first influence's
    // bone, and not 2, the new number of bone 3.
    EXPECT_EQ(vertices[4].Bones[1], 1);
    const std::vector<std::vector<int32_t>> pruned = TopologyBones();
    // The vertices already carry the new numbers here, so a fresh count gives {0, 1, 2} three
    // times and then {1, 2}. Pruning has to have renumbered the stored lists the same way.
    EXPECT_EQ(pruned, TriangleBones(vertices));
}

TEST_F(BindingsTest, PruningLeavesMeshesWhoseBonesAreAllOrNoneUsed)
{
    std::vector<weighted_vertex> vertices = {
        {{0, 0, 0}, {0, 0}, {0, 1}}, {{1, 0, 0}, {0, 0}, {1, 0}}, {{0, 1, 0}, {0, 0}, {0, 0}}};
    Bind(3);
    Use(WeightedVertexType, vertices, {0, 1, 2});
    // All weights are zero, so no bone counts as used, and the bindings stay instead of shrinking
    // to none. BuildMeshBounds hasn't run, so there are no triangle lists to renumber either.
    PruneUnusedBoneBindings(&mesh_);
    EXPECT_EQ(mesh_.BoneBindingCount, 3u);
    // Now each bone has one weighted vertex: bone 0 through vertex 0, bone 1 through vertex 1 and
    // bone 2 through the second influence of vertex 2.
    vertices[0].Weights[0] = vertices[1].Weights[0] = vertices[2].Weights[1] = 1;
    vertices[2].Bones[1] = 2;
    PruneUnusedBoneBindings(&mesh_);
    EXPECT_EQ(mesh_.BoneBindingCount, 3u);
}

TEST_F(BindingsTest, ASingleBoneIndexWithoutWeightsFollowsItsBoneWholly)
{
    std::vector<single_bone_vertex> vertices = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 5}, 1}};
    Bind(2);
    Use(SingleBoneVertexType, vertices, {0, 1, 2});
    ASSERT_TRUE(BuildMeshBounds(&mesh_, 2, inverse_.data(), true, true, arena_));
    float local[3];
    // Only vertex 0 follows bone 0, so its box shrinks to a single point with equal limits.
    ApplyTransformToPoint(local, &inverse_[0], vertices[0].Position);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(bindings_[0].OBBMin[i], local[i], 1e-5f);
        EXPECT_NEAR(bindings_[0].OBBMax[i], local[i], 1e-5f);
    }
    // The bones turn about z only, so heights stay apart in bone space: vertices 1 and 2 at z 0
    // and 5 land at 1 and 6, as the bone stands at z -1.
    EXPECT_LT(bindings_[1].OBBMin[2], bindings_[1].OBBMax[2]);
    EXPECT_EQ(TopologyBones(), (std::vector<std::vector<int32_t>>{{0, 1}}));
    // Without weights no bone counts as used, so nothing is pruned.
    PruneUnusedBoneBindings(&mesh_);
    EXPECT_EQ(mesh_.BoneBindingCount, 2u);
}

TEST_F(BindingsTest, BoneCountsThatDoNotFitTheBindingsStopWithTheirError)
{
    std::vector<weighted_vertex> vertices = Strip();
    Use(WeightedVertexType, vertices, {0, 1, 2});
    struct
    {
        int32_t Bindings, Bones;
        const char* Error;
    } const cases[] = {
        {2, 0, "WARNING: Mesh has no bones"},
        {0, 4,
         "BuildMeshBounds: mesh bone bindings size mismatch (Can be legitimately caused by export selected)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Error);
        Bind(c.Bindings);
        // A new capture for each case, so the count of one message below covers this call alone.
        LogCapture log;
        EXPECT_FALSE(BuildMeshBounds(&mesh_, c.Bones, inverse_.data(), true, true, arena_));
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].Severity, LogSeverityError);
        EXPECT_EQ(log.Messages()[0].Text, c.Error);
        // Both cases stop before any triangle list is stored. The topology is shared by the cases,
        // so a list left by the first would also show in the second.
        EXPECT_EQ(topology_.BonesForTriangleCount, 0u);
    }
}

TEST_F(BindingsTest, MoreBonesThanBindingsAreCountedWithinTheBindings)
{
    std::vector<weighted_vertex> vertices = Strip();
    Bind(2); // bone 3's weights find no binding and are passed over
    Use(WeightedVertexType, vertices, {0, 1, 2, 1, 4, 5});
    LogCapture log;
    ASSERT_TRUE(BuildMeshBounds(&mesh_, 4, inverse_.data(), true, false, arena_));
    // The mismatch is logged once, yet the call succeeds, unlike the case with no bindings at all.
    EXPECT_EQ(log.Messages().size(), 1u);
    // Triangle 1, 4, 5 weights bones 0 and 1, then 1, then 3 and 1. Without bone 3 that leaves {0,
    // 1}, and the first triangle comes out the same.
    EXPECT_EQ(TopologyBones(), (std::vector<std::vector<int32_t>>{{0, 1}, {0, 1}}));
}

} // namespace
