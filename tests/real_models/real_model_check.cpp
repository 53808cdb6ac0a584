// A real model's export compared with the stand-in scene it was exported from, read back
// with the project's own loader.
//
//   tarvo_real_model_check <scene file> <tv2 file> [test options]
//
// Each comparison runs when the file holds its kind of record; until a stage writes them
// its comparison is skipped with a note that says what it waits for and what the source
// holds, so that the stage's author sees the figures the file must meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "rt/anim/tarvo_model_records.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_sampling.h"
#include "rt/image/tarvo_image_operations.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/image/tarvo_texture.h"
#include "rt/mesh/tarvo_material.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/tv2/tarvo_file_root.h"
#include "standin/standin_scene_text.h"
#include "standin/standin_tga_file.h"
#include "tests/rt/image/ravlo_test_decoder.h"
#include "tools/tarvo_whole_file.h"

#if __has_include("rt/mesh/tarvo_skeleton.h") && __has_include("rt/mesh/tarvo_model.h")
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
// Set where both record headers exist. Elsewhere the name is undefined, which #if reads as 0, so
// the bone comparisons drop out and the model test prints a note in their place.
#define TARVO_HAS_SKELETON_RECORDS 1
#endif

namespace {

// main fills these before RUN_ALL_TESTS, since SetUpTestSuite opens both paths.
std::string g_scene_path, g_file_path;

using standin::scene_text;

// The source scene and the loaded file are static, read once by SetUpTestSuite and shared by the
// tests. A failed load is just remembered there. SetUp asserts on it before each test, and
// googletest does not run a test's body after a fatal failure in SetUp, so the bodies can use
// g_scene and Root() without asking again.
class RealModel : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in(g_scene_path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        // The reader's reason for a failure is printed here, once; the assertion in SetUp names
        // the path alone.
        g_scene_ok = standin::ReadSceneText(text.data(), text.size(), g_scene, error);
        if (!g_scene_ok)
            std::printf("%s: %s\n", g_scene_path.c_str(), error.c_str());
        g_file = new tv2_whole_file(g_file_path.c_str());
    }
    static void TearDownTestSuite()
    {
        delete g_file;
        g_file = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_scene_ok) << g_scene_path;
        ASSERT_TRUE(g_file->Ok()) << g_file_path << " does not load";
    }
    static const file_root* Root() { return static_cast<const file_root*>(g_file->Root); }

    static scene_text g_scene;
    static bool g_scene_ok;
    static tv2_whole_file* g_file;
};

scene_text RealModel::g_scene;
bool RealModel::g_scene_ok = false;
tv2_whole_file* RealModel::g_file = nullptr;

// The source's side ------------------------------------------------------------------------

// The host's node groups, one model and skeleton each, when every node is recorded and no
// node is a scene root bone: a node joins its parent's group, a skinned mesh joins the groups
// of its bones, and a skinned mesh's node alone in its group is no bone.
struct source_groups
{
    std::vector<int> GroupOfNode; // -1 for a node that is no bone
    int Count = 0;
};

// Union-find lookup: an entry that is its own parent is the root of its set. On the way up each
// visited entry is pointed at its grandparent, which shortens later lookups and leaves the root
// the same. With links 3 to 2 to 1 to 0, looking up 3 sets the link of 3 to 1 and returns 0.
int FindRoot(std::vector<int>& parent, int i)
{
    while (parent[size_t(i)] != i)
        i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    return i;
}

// Works in passes over one union-find table: each node is joined with its parent, then each skin's
// bones are joined with one another, and at last the sets are numbered. Numbers follow the order
// in which a set's first bone appears among the scene's nodes.
source_groups GroupsOf(const scene_text& scene)
{
    const int nodes = int(scene.Nodes.size());
    std::vector<int> link(static_cast<size_t>(nodes));
    std::iota(link.begin(), link.end(), 0);
    std::vector<int> children(size_t(nodes), 0);
    for (int i = 0; i < nodes; ++i)
        if (scene.Nodes[size_t(i)].Parent >= 0)
        {
            // The root of the child's set is linked, not the child itself; otherwise nodes joined
            // to it earlier would be left behind in a set of their own.
            link[size_t(FindRoot(link, i))] = FindRoot(link, scene.Nodes[size_t(i)].Parent);
            ++children[size_t(scene.Nodes[size_t(i)].Parent)];
        }
    std::vector<bool> bone(size_t(nodes), true);
    for (const standin::scene_text_skin& skin : scene.Skins)
    {
        // The skinned mesh joins its bones' group, which joins them; its node stays where
        // the hierarchy put it, unless it is alone there.
        for (size_t b = 1; b < skin.Bones.size(); ++b)
            link[size_t(FindRoot(link, skin.Bones[b]))] = FindRoot(link, skin.Bones[0]);
        const bool ownBone = std::find(skin.Bones.begin(), skin.Bones.end(), skin.Node) != skin.Bones.end();
        // The mesh's node is left out just when all of this holds: the skin has bones, the node is
        // not one of them, and it has neither parent nor children. A skinned mesh parented under a
        // hip node stays a bone of the hip's group.
        if (!skin.Bones.empty() && !ownBone && scene.Nodes[size_t(skin.Node)].Parent < 0 &&
            children[size_t(skin.Node)] == 0)
            bone[size_t(skin.Node)] = false;
    }
    source_groups groups;
    std::map<int, int> numbered;
    for (int i = 0; i < nodes; ++i)
    {
        if (!bone[size_t(i)])
        {
            groups.GroupOfNode.push_back(-1);
            continue;
        }
        // The size is taken before the insertion, so a new root gets the next number, while
        // emplace leaves a known root's number alone. Roots 0, 5, 5 and 8 give groups 0, 1, 1 and
        // 2.
        auto inserted = numbered.emplace(FindRoot(link, i), int(numbered.size()));
        groups.GroupOfNode.push_back(inserted.first->second);
    }
    groups.Count = int(numbered.size());
    return groups;
}

size_t MostInfluences(const standin::scene_text_skin& skin)
{
    size_t most = 0;
    for (const auto& vertex : skin.Vertices)
        most = std::max(most, vertex.size());
    return most;
}

// Row-vector affine matrices of 12 numbers, as the scene file keeps them.
using host_matrix = std::array<float, 12>;

// Applies a first and b second, as row vectors do. The missing fourth column is taken as 0, 0, 0,
// 1, so b's translation enters in row 3 alone, where a's translation has also gone through b's
// linear part. Hence Multiply(local, parentWorld) gives a child's world matrix.
host_matrix Multiply(const host_matrix& a, const host_matrix& b)
{
    host_matrix m{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
        {
            float sum = row == 3 ? b[9 + size_t(column)] : 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += a[size_t(row * 3 + k)] * b[size_t(k * 3 + column)];
            m[size_t(row * 3 + column)] = sum;
        }
    return m;
}

// Keys hold until the next one, with no blending between them. The last key in list order that is
// not past the frame wins, so the list must rise by frame. The first key also serves the frames
// before it, and a node without keys gets the identity. With keys at 0 and 10, frame 7 shows the
// first and frame 10 the second.
host_matrix LocalAt(const standin::scene_text_node& node, int frame)
{
    host_matrix m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (const standin::scene_text_key& key : node.Keys)
        if (key.Frame <= frame || &key == &node.Keys.front())
            std::copy(key.Matrix, key.Matrix + 12, m.begin());
    return m;
}

// Every node's world matrix at the frame; parents come before their children in the file.
std::vector<host_matrix> WorldAt(const scene_text& scene, int frame)
{
    std::vector<host_matrix> world;
    for (const standin::scene_text_node& node : scene.Nodes)
    {
        const host_matrix local = LocalAt(node, frame);
        world.push_back(node.Parent < 0 ? local : Multiply(local, world[size_t(node.Parent)]));
    }
    return world;
}

// Nodes whose world position moves over the scene's frames.
int MovingNodes(const scene_text& scene)
{
    const std::vector<host_matrix> first = WorldAt(scene, scene.StartFrame);
    // Each later frame is held against the first one, so a node that leaves and comes back counts
    // as moving. A node that just turns in place does not, though children it swings round do. A
    // scene of one frame gives 0, and the joint test then skips.
    std::vector<bool> moving(scene.Nodes.size(), false);
    for (int frame = scene.StartFrame + 1; frame <= scene.EndFrame; ++frame)
    {
        const std::vector<host_matrix> world = WorldAt(scene, frame);
        for (size_t i = 0; i < world.size(); ++i)
            for (int k = 9; k < 12; ++k)
                moving[i] = moving[i] || std::fabs(world[i][size_t(k)] - first[i][size_t(k)]) > 1e-5f;
    }
    return int(std::count(moving.begin(), moving.end(), true));
}

// The file's side -------------------------------------------------------------------------

TEST_F(RealModel, TheFileLoadsWithTheProjectsLoader)
{
    const file_root* root = Root();
    ASSERT_NE(root->ArtToolInfo, nullptr);
    EXPECT_GT(root->ArtToolInfo->UnitsPerMeter, 0.0f);
    ASSERT_NE(root->FromFileName, nullptr);
}

#if TARVO_HAS_SKELETON_RECORDS
// Maps each bone of the group to its parent's name, or to an empty text for a root without parent.
// Keyed by name, the map can be compared with FileBoneParents whatever order either side lists its
// bones in.
std::map<std::string, std::string> SourceBoneParents(const scene_text& scene, const source_groups& groups,
                                                     int group)
{
    std::map<std::string, std::string> parents;
    for (size_t i = 0; i < scene.Nodes.size(); ++i)
    {
        if (groups.GroupOfNode[i] != group)
            continue;
        const int parent = scene.Nodes[i].Parent;
        parents[scene.Nodes[i].Name] = parent < 0 ? "" : scene.Nodes[size_t(parent)].Name;
    }
    return parents;
}

// The file's half of the comparison with SourceBoneParents. A parent index counts within the same
// skeleton, and a negative one marks a root, given the same empty text as on the source's side.
std::map<std::string, std::string> FileBoneParents(const skeleton* built)
{
    std::map<std::string, std::string> parents;
    for (uint32_t k = 0; k < built->BoneCount; ++k)
    {
        const int32_t parent = built->Bones[k].ParentIndex;
        parents[built->Bones[k].Name] = parent < 0 ? "" : built->Bones[parent].Name;
    }
    return parents;
}
#endif

// One model and one skeleton per node group, each skeleton's bones the group's nodes with
// their parents.
TEST_F(RealModel, ModelsAndSkeletonsAreTheSourcesNodeGroups)
{
    const file_root* root = Root();
    // Both counts must be zero to skip. A file with models and no skeletons, or the reverse, goes
    // on to the count checks below.
    if (root->ModelCount == 0 && root->SkeletonCount == 0)
        GTEST_SKIP() << "no models or skeletons in the file yet (the skeleton and model export, issue 23)";
    const source_groups groups = GroupsOf(g_scene);
    EXPECT_EQ(root->ModelCount, uint32_t(groups.Count));
    EXPECT_EQ(root->SkeletonCount, uint32_t(groups.Count));
#if TARVO_HAS_SKELETON_RECORDS
    // Groups are matched by the name of their first bone.
    std::map<std::string, int> groupOfName;
    // emplace keeps the group of the first node that bears a name; later nodes of that name do not
    // change it.
    for (size_t i = 0; i < g_scene.Nodes.size(); ++i)
        if (groups.GroupOfNode[i] >= 0)
            groupOfName.emplace(g_scene.Nodes[i].Name, groups.GroupOfNode[i]);
    for (uint32_t s = 0; s < root->SkeletonCount; ++s)
    {
        const skeleton* built = root->Skeletons[s];
        // The first bone chooses the source group, so an empty skeleton has to end the test before
        // Bones[0] is read.
        ASSERT_GT(built->BoneCount, 0u) << built->Name;
        auto group = groupOfName.find(built->Bones[0].Name);
        ASSERT_NE(group, groupOfName.end()) << built->Bones[0].Name << " is no node of the source";
        EXPECT_EQ(FileBoneParents(built), SourceBoneParents(g_scene, groups, group->second)) << built->Name;
    }
#else
    std::printf("note: the bones of each skeleton are compared once the skeleton records are on main\n");
#endif
}

// The settings every real model is exported with are the defaults: four bones a vertex,
// counter-clockwise triangles, two-sided triangles stored once.
constexpr size_t kBonesPerVertex = 4;

// Three steps of byte weights: each is rounded, then the first are raised until they sum to one.
constexpr float kWeightTolerance = 3.0f / 255.0f;

using point = std::array<double, 3>;

double Distance(const point& a, const point& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

double MetersPerUnit(const std::string& unit)
{
    static const std::map<std::string, double> meters = {
        {"inches", 0.0254},    {"feet", 0.3048}, {"miles", 1609.344},   {"millimeters", 0.001},
        {"centimeters", 0.01}, {"meters", 1.0},  {"kilometers", 1000.0}};
    auto found = meters.find(unit);
    // A unit name that is not in the table counts as one metre.
    return found == meters.end() ? 1.0 : found->second;
}

// The host's space (x right, z up, -y back, its own units) into the frame and units the file's
// art-tool record states: the file's axes are the host's rows in the file's columns.
struct file_basis
{
    // Written for column vectors, unlike host_matrix: Linear[r][c] is the share of host coordinate
    // c that goes into file coordinate r.
    double Linear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double Offset[3] = {0, 0, 0};

    point Apply(const point& p) const
    {
        point q;
        for (int r = 0; r < 3; ++r)
            q[size_t(r)] = Offset[r] + Linear[r][0] * p[0] + Linear[r][1] * p[1] + Linear[r][2] * p[2];
        return q;
    }
};

// A host vector is measured along the host's right, up and back, then laid out again along the
// vectors the file gives for these, and scaled. For a file with right (1, 0, 0), up (0, 1, 0) and
// back (0, 0, 1), a host point (x, y, z) becomes (x, z, -y) times the scale, plus the file's
// origin.
file_basis BasisOf(const scene_text& scene, const art_tool_info& file)
{
    const double hostAxes[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}; // right, up, back
    const float* fileAxes[3] = {file.RightVector, file.UpVector, file.BackVector};
    // One scene unit is UnitCount of the named units. Inches with a count of 1 give 1 / 0.0254 =
    // 39.37 units per metre, and a file of 100 units per metre then has a scale of 100 / 39.37 =
    // 2.54.
    const double hostUnitsPerMeter = 1.0 / (scene.UnitCount * MetersPerUnit(scene.Unit));
    const double scale = double(file.UnitsPerMeter) / hostUnitsPerMeter;
    file_basis basis;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            double sum = 0;
            for (int axis = 0; axis < 3; ++axis)
                sum += double(fileAxes[axis][r]) * hostAxes[axis][c];
            basis.Linear[r][c] = scale * sum;
        }
    for (int r = 0; r < 3; ++r)
        basis.Offset[r] = double(file.Origin[r]);
    return basis;
}

double Determinant(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// A source mesh's vertices where the file should hold them: through its node's world matrix
// at the first frame, then into the file's frame. Mirrored: the two together turn faces over,
// which the exporter undoes by exchanging corners.
struct expected_mesh
{
    // The three pointers lead into the scene that ExpectedMeshes was given, which must outlive
    // this record. Skin stays null for a mesh that no skin names.
    const standin::scene_text_node* Node = nullptr;
    const standin::scene_text_mesh* Mesh = nullptr;
    const standin::scene_text_skin* Skin = nullptr;
    std::vector<point> Positions;
    bool Mirrored = false;
};

// Gives one entry for each node that shows a mesh, not for each mesh: two nodes that share a mesh
// give two entries, each placed by its own node's matrix.
std::vector<expected_mesh> ExpectedMeshes(const scene_text& scene, const file_basis& basis)
{
    const std::vector<host_matrix> world = WorldAt(scene, scene.StartFrame);
    std::vector<expected_mesh> meshes;
    for (size_t n = 0; n < scene.Nodes.size(); ++n)
    {
        const standin::scene_text_node& node = scene.Nodes[n];
        if (node.Mesh < 0)
            continue;
        expected_mesh expected;
        expected.Node = &node;
        expected.Mesh = &scene.Meshes[size_t(node.Mesh)];
        // The loop runs to its end, so of several skins on one node the last is used.
        for (const standin::scene_text_skin& skin : scene.Skins)
            if (skin.Node == int(n))
                expected.Skin = &skin;
        const host_matrix& m = world[n];
        // Positions is a flat run of x, y, z, and the i + 2 bound drops an incomplete triple. The
        // sum below is a row vector times the node's matrix, whose translation sits in elements 9
        // to 11.
        for (size_t i = 0; i + 2 < expected.Mesh->Positions.size(); i += 3)
        {
            point p;
            for (int c = 0; c < 3; ++c)
                p[size_t(c)] = double(m[9 + size_t(c)]) + expected.Mesh->Positions[i] * double(m[size_t(c)]) +
                               expected.Mesh->Positions[i + 1] * double(m[3 + size_t(c)]) +
                               expected.Mesh->Positions[i + 2] * double(m[6 + size_t(c)]);
            expected.Positions.push_back(basis.Apply(p));
        }
        double nodeLinear[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                nodeLinear[r][c] = double(m[size_t(r * 3 + c)]);
        // A negative determinant turns faces over, and two of them cancel out. A node scaled by -1
        // along x is mirrored under a basis of positive determinant, and is not under one of
        // negative determinant.
        expected.Mirrored = (Determinant(nodeLinear) < 0) != (Determinant(basis.Linear) < 0);
        meshes.push_back(std::move(expected));
    }
    return meshes;
}

// The diagonal of the box around every expected vertex.
double SceneScale(const std::vector<expected_mesh>& meshes)
{
    // The box starts inside out, so the first point sets both ends. If it is still inside out at
    // the end there was no vertex, and the result is 0. The tests take 1e-4 of the diagonal as
    // their matching distance: 0.2 for a scene 2000 units across.
    point low = {1e300, 1e300, 1e300}, high = {-1e300, -1e300, -1e300};
    for (const expected_mesh& mesh : meshes)
        for (const point& p : mesh.Positions)
            for (size_t c = 0; c < 3; ++c)
            {
                low[c] = std::min(low[c], p[c]);
                high[c] = std::max(high[c], p[c]);
            }
    return low[0] > high[0] ? 0.0 : Distance(low, high);
}

// Points by cells of the tolerance, so that the points near a place are found among 27 cells.
class point_grid
{
public:
    // Keeps a reference to the points and stores their indices, so the caller's vector must
    // outlive the grid and stay unchanged.
    point_grid(const std::vector<point>& points, double tolerance)
        : Points(points), Radius(tolerance), Cell(std::max(tolerance, 1e-30))
    {
        for (size_t i = 0; i < points.size(); ++i)
            Cells[CellOf(points[i])].push_back(int(i));
    }
    std::vector<int> Near(const point& p) const
    {
        std::vector<int> found;
        const std::array<int64_t, 3> centre = CellOf(p);
        // A cell is at least as wide as the tolerance, so a point within it lies at most one cell
        // away on each axis and this block misses none. With a tolerance of 0.2, x = 0.39 falls in
        // cell 1 and a neighbour at 0.41 in cell 2. Cells narrow the choice; the distance test
        // decides.
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz)
                {
                    auto cell = Cells.find({centre[0] + dx, centre[1] + dy, centre[2] + dz});
                    if (cell == Cells.end())
                        continue;
                    for (int i : cell->second)
                        if (Distance(Points[size_t(i)], p) <= Radius)
                            found.push_back(i);
                }
        return found;
    }
    double Tolerance() const { return Radius; }

private:
    std::array<int64_t, 3> CellOf(const point& p) const
    {
        // floor keeps the cells equally wide across zero, which a plain cast would not: with cells
        // of 0.2, -0.1 belongs to cell -1, where a cast would put it in cell 0.
        return {int64_t(std::floor(p[0] / Cell)), int64_t(std::floor(p[1] / Cell)),
                int64_t(std::floor(p[2] / Cell))};
    }
    const std::vector<point>& Points;
    double Radius, Cell;
    std::map<std::array<int64_t, 3>, std::vector<int>> Cells;
};

// The members the comparisons read, whatever the vertex type holds them as.
#pragma pack(push, 4)
struct checked_vertex
{
    float Position[3];
    float BoneWeights[16];
    int32_t BoneIndices[16];
};
#pragma pack(pop)
// Must describe checked_vertex exactly, member by member and in order, because
// ConvertVertexDataVertex fills that struct by this type. With 3 floats, 16 floats and 16 integers
// that is 140 bytes; a change to either needs the same change to the other.
const TypeDefinition CheckedVertexType[] = {Member(Real32Member, "Position", nullptr, 3),
                                            Member(Real32Member, "BoneWeights", nullptr, 16),
                                            Member(Int32Member, "BoneIndices", nullptr, 16), EndOfMembers()};

// A file mesh's vertices and triangles as plain arrays, and the triangles at each vertex.
struct file_mesh
{
    const mesh* Record = nullptr;
    std::vector<point> Positions;
    std::vector<checked_vertex> Vertices;
    std::vector<std::array<int, 3>> Triangles;
    // One list for each entry of Positions, holding indices into Triangles. FindTriangles goes
    // through it from a vertex to the triangles around it.
    std::vector<std::vector<int>> TrianglesAt;
    int Influences = 0; // of the vertex type
};

// Converts whatever vertex type the record has into checked_vertex and widens either index size to
// int, so the comparisons deal with one form. Vertices and Positions run in parallel. A record
// without vertex data gives an empty mesh, and one without topology gives vertices with no
// triangles.
file_mesh ReadFileMesh(const mesh* record)
{
    file_mesh m;
    m.Record = record;
    const vertex_data* data = record->PrimaryVertexData;
    if (!data)
        return m;
    m.Influences = VertexInfluenceCount(data->VertexType);
    for (uint32_t i = 0; i < data->VertexCount; ++i)
    {
        checked_vertex v{};
        ConvertVertexDataVertex(data, int32_t(i), CheckedVertexType, &v);
        m.Vertices.push_back(v);
        m.Positions.push_back({double(v.Position[0]), double(v.Position[1]), double(v.Position[2])});
    }
    m.TrianglesAt.resize(m.Positions.size());
    const tri_topology* topology = record->PrimaryTopology;
    if (!topology)
        return m;
    // The 32-bit indices are used when there are any, the 16-bit ones otherwise; the same choice
    // is made again for each corner below.
    const uint32_t indices = topology->IndexCount ? topology->IndexCount : topology->Index16Count;
    for (uint32_t t = 0; t + 2 < indices; t += 3)
    {
        std::array<int, 3> triangle;
        for (uint32_t k = 0; k < 3; ++k)
            triangle[k] = topology->IndexCount ? topology->Indices[t + k] : int(topology->Indices16[t + k]);
        // The searches index Positions with these numbers and check nothing, so a triangle that
        // names a vertex out of range is reported here and left out.
        if (std::any_of(triangle.begin(), triangle.end(),
                        [&](int i) { return i < 0 || size_t(i) >= m.Positions.size(); }))
        {
            ADD_FAILURE() << record->Name << ": triangle " << t / 3 << " names a vertex past the vertex data";
            continue;
        }
        // Triangles.size() is the index this triangle is about to get, so this loop must come
        // before the push_back below.
        for (int k = 0; k < 3; ++k)
            m.TrianglesAt[size_t(triangle[size_t(k)])].push_back(int(m.Triangles.size()));
        m.Triangles.push_back(triangle);
    }
    return m;
}

// A mesh record of the node's name.
const mesh* FileMeshNamed(const file_root* root, const std::string& name)
{
    for (uint32_t i = 0; i < root->MeshCount; ++i)
        if (root->Meshes[i]->Name && root->Meshes[i]->Name == name)
            return root->Meshes[i];
    return nullptr;
}

// Counts the distinct places that faces use, by exact equality of the three floats. Vertices that
// no face names do not count, and copies at one place count once: a cube whose 8 corners are
// stored three times each still gives 8.
size_t UsedUniquePositions(const standin::scene_text_mesh& mesh)
{
    std::set<std::tuple<float, float, float>> unique;
    for (int corner : mesh.Faces)
        unique.emplace(mesh.Positions[size_t(corner) * 3], mesh.Positions[size_t(corner) * 3 + 1],
                       mesh.Positions[size_t(corner) * 3 + 2]);
    return unique.size();
}

// The file triangles whose corners are near the three places in this cyclic order, and
// whether one is there wound the other way.
struct triangle_match
{
    std::vector<int> Found;
    bool Reversed = false;
};

// Looks at the triangles around each file vertex near the first corner and reads each one from
// that vertex on, so it does not matter which corner the file lists first. For triangle (4, 9, 7)
// entered at 9, k is 1, next is vertex 7 and last is vertex 4. These two are compared with the
// remaining corners in order and also exchanged.
triangle_match FindTriangles(const file_mesh& file, const point_grid& grid, const point corners[3])
{
    triangle_match match;
    const double tolerance = grid.Tolerance();
    for (int start : grid.Near(corners[0]))
        for (int t : file.TrianglesAt[size_t(start)])
        {
            const std::array<int, 3>& triangle = file.Triangles[size_t(t)];
            const int k = int(std::find(triangle.begin(), triangle.end(), start) - triangle.begin());
            const point& next = file.Positions[size_t(triangle[size_t((k + 1) % 3)])];
            const point& last = file.Positions[size_t(triangle[size_t((k + 2) % 3)])];
            if (Distance(next, corners[1]) <= tolerance && Distance(last, corners[2]) <= tolerance)
                match.Found.push_back(t);
            // Gathered over all triangles looked at, so it can be true while Found has entries
            // too, as where two faces lie back to back. The mesh test asks for Found first.
            match.Reversed = match.Reversed || (Distance(next, corners[2]) <= tolerance &&
                                                Distance(last, corners[1]) <= tolerance);
        }
    return match;
}

// The name of the material a source face shows: its node's, through multi-materials by the
// face's id modulo each one's slots; empty for none.
std::string FaceMaterial(const scene_text& scene, const standin::scene_text_node& node,
                         const standin::scene_text_mesh& mesh, int face)
{
    int m = node.Material;
    const int id = size_t(face) < mesh.MaterialIds.size() ? mesh.MaterialIds[size_t(face)] : 0;
    // Each turn goes down one level with the same id, so nested multi-materials resolve too. Id 5
    // in a material of three slots takes slot 5 % 3 = 2. An empty slot or a list without slots
    // ends the walk with no material.
    while (m >= 0 && scene.Materials[size_t(m)].Multi)
    {
        const std::vector<int>& subs = scene.Materials[size_t(m)].SubMaterials;
        m = subs.empty() ? -1 : subs[size_t(id % int(subs.size()))];
    }
    return m < 0 ? std::string() : scene.Materials[size_t(m)].Name;
}

// The name of the material of each file triangle, by its triangle group; empty for none.
std::vector<std::string> TriangleMaterials(const file_mesh& file)
{
    // Names start out empty and stay so for triangles in no group, and for groups whose material
    // index is outside the mesh's bindings or whose material has no name. The range check on t
    // keeps a group from writing past the triangles that were read.
    std::vector<std::string> names(file.Triangles.size());
    const tri_topology* topology = file.Record->PrimaryTopology;
    for (uint32_t g = 0; topology && g < topology->GroupCount; ++g)
    {
        const tri_material_group& group = topology->Groups[g];
        const material* bound = group.MaterialIndex >= 0 &&
                                        uint32_t(group.MaterialIndex) < file.Record->MaterialBindingCount
                                    ? file.Record->MaterialBindings[group.MaterialIndex].Material
                                    : nullptr;
        for (int32_t t = group.TriFirst; bound && bound->Name && t < group.TriFirst + group.TriCount; ++t)
            if (t >= 0 && size_t(t) < names.size())
                names[size_t(t)] = bound->Name;
    }
    return names;
}

// The cross product of two edges is as long as twice the triangle's area, and it is measured
// against the tolerance squared. With a tolerance of 0.2, edges of 0.1 and 0.3 at a right angle
// give 0.03, below 0.04, so the triangle counts as degenerate.
bool Degenerate(const point corners[3], double tolerance)
{
    const point u = {corners[1][0] - corners[0][0], corners[1][1] - corners[0][1],
                     corners[1][2] - corners[0][2]};
    const point v = {corners[2][0] - corners[0][0], corners[2][1] - corners[0][1],
                     corners[2][2] - corners[0][2]};
    const point n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return Distance(n, {0, 0, 0}) <= tolerance * tolerance;
}

struct geometry_figures
{
    size_t Unique = 0, Corners = 0;
};

// Adds up meshes, not nodes, so a mesh that several nodes show counts once. The sums appear in the
// note of a skipped test.
geometry_figures SourceFigures(const scene_text& scene)
{
    geometry_figures figures;
    for (const standin::scene_text_mesh& mesh : scene.Meshes)
    {
        figures.Unique += UsedUniquePositions(mesh);
        figures.Corners += mesh.Faces.size();
    }
    return figures;
}

// Goes from source to file: each face needs a file triangle with its corners within the tolerance,
// in the same winding and with the same material. Faces are matched by place rather than by index,
// because the file may weld or split vertices and order them as it likes.
TEST_F(RealModel, MeshesCoverTheSourcesTrianglesAndPositions)
{
    const geometry_figures figures = SourceFigures(g_scene);
    const file_root* root = Root();
    if (root->MeshCount == 0)
        GTEST_SKIP() << "no meshes in the file yet (the mesh export, issue 25); the source has "
                     << g_scene.Meshes.size() << " meshes, " << figures.Unique << " unique positions and "
                     << figures.Corners << " corners";
    EXPECT_EQ(root->MeshCount, uint32_t(g_scene.Meshes.size()));
    const std::vector<expected_mesh> expected = ExpectedMeshes(g_scene, BasisOf(g_scene, *root->ArtToolInfo));
    const double tolerance = 1e-4 * SceneScale(expected);
    size_t faces = 0, degenerate = 0;
    for (const expected_mesh& source : expected)
    {
        SCOPED_TRACE(source.Node->Name);
        const mesh* record = FileMeshNamed(root, source.Node->Name);
        ASSERT_NE(record, nullptr) << "no mesh of the node's name";
        const file_mesh file = ReadFileMesh(record);
        // The vertex count is held between two limits: one vertex for each distinct place and one
        // for each corner. A cube of 12 triangles may have from 8 to 36.
        EXPECT_GE(file.Positions.size(), UsedUniquePositions(*source.Mesh))
            << "more welded than the source's positions";
        EXPECT_LE(file.Positions.size(), source.Mesh->Faces.size())
            << "more vertices than the source's corners";
        const point_grid grid(file.Positions, tolerance);
        const std::vector<std::string> materials = TriangleMaterials(file);
        size_t missing = 0, reversed = 0, otherMaterial = 0;
        for (int f = 0; f < source.Mesh->FaceCount(); ++f)
        {
            const int* face = &source.Mesh->Faces[size_t(f) * 3];
            // A mirrored mesh is looked for with its last two corners exchanged, as the exporter
            // writes it: face (0, 1, 2) is sought as (0, 2, 1). Without this each of its faces
            // would be reported as wound the other way.
            const int order[3] = {face[0], source.Mirrored ? face[2] : face[1],
                                  source.Mirrored ? face[1] : face[2]};
            const point corners[3] = {source.Positions[size_t(order[0])], source.Positions[size_t(order[1])],
                                      source.Positions[size_t(order[2])]};
            const triangle_match match = FindTriangles(file, grid, corners);
            ++faces;
            if (!match.Found.empty())
            {
                // Materials are bound once the file has them.
                const std::string wanted = FaceMaterial(g_scene, *source.Node, *source.Mesh, f);
                // Passes when the file has no materials yet, when the source face shows none, or
                // when one of the triangles found shows the wanted one. Several triangles can
                // share a place, so a single match is enough.
                const bool same = root->MaterialCount == 0 || wanted.empty() ||
                                  std::any_of(match.Found.begin(), match.Found.end(),
                                              [&](int t) { return materials[size_t(t)] == wanted; });
                // The counter rises for each differing face, but a message comes for the first
                // three alone; the total is checked after the loop. The counters for reversed and
                // missing faces work the same way.
                if (!same && otherMaterial++ < 3)
                    ADD_FAILURE() << "face " << f << " shows " << wanted << " in the source, "
                                  << materials[size_t(match.Found.front())] << " in the file";
                continue;
            }
            // Asked only after the search has failed, so a degenerate face that the file did keep
            // still counts as found and has its material compared.
            if (Degenerate(corners, tolerance))
            {
                ++degenerate; // no winding, and nothing to draw
                continue;
            }
            if (match.Reversed && reversed++ < 3)
                ADD_FAILURE() << "face " << f << " is wound the other way";
            if (!match.Reversed && missing++ < 3)
                ADD_FAILURE() << "face " << f << " (corners " << face[0] << ", " << face[1] << ", " << face[2]
                              << ") has no triangle within " << tolerance << " of its corners";
        }
        EXPECT_EQ(otherMaterial, 0u) << "faces of another material in " << record->Name;
        EXPECT_EQ(missing, 0u) << "faces without a triangle in " << record->Name;
        EXPECT_EQ(reversed, 0u) << "faces wound the other way in " << record->Name;
    }
    std::printf("%zu faces compared within %g of the file's vertices (%zu degenerate ones not found)\n",
                faces, tolerance, degenerate);
}

// The source vertex's strongest influences by bone name, normalised.
std::map<std::string, float> StrongestInfluences(const scene_text& scene,
                                                 const standin::scene_text_skin& skin, size_t vertex,
                                                 size_t count)
{
    std::vector<standin::scene_text_influence> influences =
        vertex < skin.Vertices.size() ? skin.Vertices[vertex] : std::vector<standin::scene_text_influence>();
    // The sort is stable, so influences of equal weight keep the source's order and the cut below
    // picks the same ones at each call.
    std::stable_sort(influences.begin(), influences.end(),
                     [](const auto& a, const auto& b) { return a.Weight > b.Weight; });
    influences.resize(std::min(influences.size(), count));
    // The sum covers the influences that were kept, so their shares add up to one again. Weights
    // 0.5, 0.3, 0.1, 0.06 and 0.04 cut to four sum to 0.96, and the first becomes 0.521. A sum of
    // zero, or a vertex past the skin's table, gives an empty map.
    float sum = 0;
    for (const auto& influence : influences)
        sum += influence.Weight;
    std::map<std::string, float> strongest;
    for (const auto& influence : influences)
        if (sum > 0)
            strongest[scene.Nodes[size_t(skin.Bones[size_t(influence.Bone)])].Name] += influence.Weight / sum;
    return strongest;
}

// Reads as many slots as the vertex type has, up to the 16 that checked_vertex holds. Slots
// without weight are passed over before their index is looked at. An index outside the mesh's
// bindings gets an entry that tells the number, so it shows in the comparison and its message
// instead of being dropped.
std::map<std::string, float> FileInfluences(const file_mesh& file, size_t vertex)
{
    std::map<std::string, float> influences;
    const checked_vertex& v = file.Vertices[vertex];
    for (int k = 0; k < std::min(file.Influences, 16); ++k)
    {
        const int32_t bone = v.BoneIndices[k];
        if (v.BoneWeights[k] <= 0)
            continue;
        if (bone < 0 || uint32_t(bone) >= file.Record->BoneBindingCount)
            influences["(bone " + std::to_string(bone) + " past the bindings)"] += v.BoneWeights[k];
        else
            influences[file.Record->BoneBindings[bone].BoneName] += v.BoneWeights[k];
    }
    return influences;
}

// Compares both ways: each name of a, taken as 0 where b lacks it, then the names that b alone
// has. A bone of up to 3 / 255, about 0.0118, may therefore be absent on either side: 0.99 and
// 0.01 match a single bone of 1.
bool SameInfluences(const std::map<std::string, float>& a, const std::map<std::string, float>& b)
{
    for (const auto& [name, weight] : a)
        if (std::fabs(weight - (b.count(name) ? b.at(name) : 0.0f)) > kWeightTolerance)
            return false;
    for (const auto& [name, weight] : b)
        if (!a.count(name) && weight > kWeightTolerance)
            return false;
    return true;
}

std::string Describe(const std::map<std::string, float>& influences)
{
    std::string text;
    for (const auto& [name, weight] : influences)
        text += (text.empty() ? "" : ", ") + name + " " + std::to_string(weight);
    return text.empty() ? "none" : text;
}

// Goes from file to source, the other way round from the mesh test: each file vertex is looked up
// among the source's expected positions, and its influences are compared by bone name, since the
// two sides number their bones differently.
TEST_F(RealModel, SkinWeightsAreTheSourcesStrongest)
{
    size_t most = 0;
    for (const standin::scene_text_skin& skin : g_scene.Skins)
        most = std::max(most, MostInfluences(skin));
    if (g_scene.Skins.empty())
        GTEST_SKIP() << "the source has no skin";
    const file_root* root = Root();
    if (root->VertexDataCount == 0)
        GTEST_SKIP() << "no vertex data in the file yet (the mesh export, issue 25); the source has "
                     << g_scene.Skins.size() << " skins of up to " << most << " influences a vertex";
    const std::vector<expected_mesh> expected = ExpectedMeshes(g_scene, BasisOf(g_scene, *root->ArtToolInfo));
    const double tolerance = 1e-4 * SceneScale(expected);
    size_t compared = 0;
    for (const expected_mesh& source : expected)
    {
        if (!source.Skin)
            continue;
        SCOPED_TRACE(source.Node->Name);
        const mesh* record = FileMeshNamed(root, source.Node->Name);
        ASSERT_NE(record, nullptr) << "no mesh of the node's name";
        const file_mesh file = ReadFileMesh(record);
        // The source is cut to what the file can hold: for a vertex type of two influences, its
        // two strongest, normalised again. At least one is kept, so a type without influences is
        // still held against the source's strongest bone.
        const size_t count = std::min(kBonesPerVertex, size_t(std::max(file.Influences, 1)));
        const point_grid grid(source.Positions, tolerance);
        size_t different = 0;
        for (size_t v = 0; v < file.Positions.size(); ++v)
        {
            // Source vertices of one place may differ in weights: any of them will do.
            const std::vector<int> near = grid.Near(file.Positions[v]);
            ASSERT_FALSE(near.empty()) << "vertex " << v << " is at no source vertex";
            const std::map<std::string, float> found = FileInfluences(file, v);
            std::map<std::string, float> wanted;
            bool same = false, weighted = false;
            for (int s : near)
            {
                wanted = StrongestInfluences(g_scene, *source.Skin, size_t(s), count);
                weighted = weighted || !wanted.empty();
                // A source vertex without influences accepts whatever the file has there, and
                // weighted keeps such places out of the number compared. After the loop wanted
                // holds the last candidate tried, and that is the one the message shows.
                same = same || wanted.empty() || SameInfluences(wanted, found);
            }
            compared += weighted ? 1 : 0;
            if (!same && different++ < 3)
                ADD_FAILURE() << "vertex " << v << " has " << Describe(found) << " for the source's "
                              << Describe(wanted);
        }
        EXPECT_EQ(different, 0u) << "vertices whose influences differ from the source's in " << record->Name;
    }
    std::printf("%zu vertices' influences compared, up to %zu each, within %g\n", compared,
                size_t(kBonesPerVertex), double(kWeightTolerance));
}

// The curve tolerances of the bones' default settings, in the host's units: position 0.01
// (per component), orientation 0.1 degrees, scale/shear 0.001.
constexpr double kPositionTolerance = 0.01 * 1.7320508;
// In radians this is about 0.001745, so multiplied by a distance it gives the shift it causes
// there: 0.087 at 50 units.
constexpr double kTurnTolerance = 0.1 * 3.14159265358979 / 180.0;
constexpr double kScaleShearTolerance = 0.001;

// A track's local transform at a time of its animation: the bone's own where no track drives
// it.
Transform TrackAt(const animation* played, const transform_track* track, const bone& rest, float clock)
{
    if (!track)
        return rest.Transform;
    sample_context context = {};
    context.LocalClock = clock;
    context.LocalDuration = played->Duration;
    SampleContextSetFrame(&context, clock, played->Duration, played->TimeStep);
    // Identity values for the three parts: no movement, the quaternion (0, 0, 0, 1) and the unit
    // matrix. Each is passed with the curve of its own dimension, 3, 4 or 9.
    static const float noPosition[3] = {0, 0, 0}, noTurn[4] = {0, 0, 0, 1},
                       noScaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float position[3], orientation[4], scaleShear[9];
    SampleTrackCurve(&context, 3, &track->PositionCurve, position, noPosition, false);
    SampleTrackCurve(&context, 4, &track->OrientationCurve, orientation, noTurn, true);
    SampleTrackCurve(&context, 9, &track->ScaleShearCurve, scaleShear, noScaleShear, false);
    Transform local;
    AssignTransformAndFlags(&local, position, orientation, scaleShear);
    return local;
}

// Names are compared by content, and a null name on either side matches nothing. A null result is
// expected by TrackAt, which then gives the bone's rest transform.
const transform_track* TrackNamed(const track_group* group, const char* name)
{
    for (uint32_t t = 0; t < group->TransformTrackCount; ++t)
        if (group->TransformTracks[t].Name && name && std::string(group->TransformTracks[t].Name) == name)
            return &group->TransformTracks[t];
    return nullptr;
}

// An unnamed track group matches no model, and null comes back; the joint test asserts on that
// before it goes on.
const model* ModelNamed(const file_root* root, const char* name)
{
    for (uint32_t m = 0; m < root->ModelCount; ++m)
        if (root->Models[m]->Name && name && std::string(root->Models[m]->Name) == name)
            return root->Models[m];
    return nullptr;
}

// Every bone's world transform at the clock: the root's curves were taken relative to where it
// stood first (the group's initial placement), less the even displacement the group carries.
std::vector<Transform> BoneWorlds(const animation* played, const track_group* group, const skeleton* built,
                                  float clock)
{
    // One pass is enough because a bone's parent must stand before it in the skeleton:
    // world[ParentIndex] has to be final when the child is composed with it.
    std::vector<Transform> world(built->BoneCount);
    for (uint32_t k = 0; k < built->BoneCount; ++k)
    {
        const bone& b = built->Bones[k];
        Transform local = TrackAt(played, TrackNamed(group, b.Name), b, clock);
        if (b.ParentIndex >= 0)
        {
            ComposeTransforms(&world[k], &world[size_t(b.ParentIndex)], &local);
            continue;
        }
        // The group's displacement is spread evenly over the duration: with 300 units over 3
        // seconds, a clock of 1 adds 100. A duration of zero adds nothing, which also avoids the
        // division. Roots alone get it, and the other bones inherit it through their parents.
        const float along = played->Duration > 0 ? clock / played->Duration : 0.0f;
        for (int c = 0; c < 3; ++c)
            local.Position[c] += along * group->LoopTranslation[c];
        // The position was written directly, so the flags are brought up to date before the
        // transform is composed with the placement.
        UpdateTransformFlags(&local);
        ComposeTransforms(&world[k], &group->InitialPlacement, &local);
    }
    return world;
}

// Running totals over all the track groups that CompareJoints is called for. Beyond counts each
// joint outside its bound, though messages stop after three, and the test judges it once at the
// end.
struct joint_figures
{
    size_t Compared = 0, Beyond = 0;
    double Worst = 0; // of distance over its bound
    double Farthest = 0;
};

// Each bone against its node at every source frame. The bound grows along the chain from the
// root: every bone above may be off by its position tolerance and turn the rest of the chain
// by its orientation and scale tolerances.
void CompareJoints(const scene_text& scene, const file_basis& basis, const animation* played,
                   const track_group* group, const skeleton* built, joint_figures* figures)
{
    std::map<std::string, size_t> nodeOfName;
    for (size_t n = 0; n < scene.Nodes.size(); ++n)
        nodeOfName.emplace(scene.Nodes[n].Name, n);
    // The cube root of the determinant's size is the uniform scale within Linear, whichever way
    // the axes point: a scale of 2.54 gives a determinant of 16.39 and comes back as 2.54. It
    // brings the tolerances from the host's units into the file's.
    const double scale = std::cbrt(std::fabs(Determinant(basis.Linear)));
    for (int frame = scene.StartFrame; frame <= scene.EndFrame; ++frame)
    {
        // Seconds since the scene's first frame, as animations start at clock 0: at 30 frames a
        // second, frame 45 of a scene that starts at 30 is 0.5.
        const float clock = float(frame - scene.StartFrame) / float(scene.FrameRate);
        const std::vector<Transform> file = BoneWorlds(played, group, built, clock);
        const std::vector<host_matrix> source = WorldAt(scene, frame);
        // All places are filled in before the second loop, since the bound of one bone reads the
        // places of all bones above it.
        std::vector<point> wanted(built->BoneCount);
        for (uint32_t k = 0; k < built->BoneCount; ++k)
        {
            auto node = nodeOfName.find(built->Bones[k].Name);
            // A failed assertion returns from this function alone, for which it has to be void;
            // the caller's loop goes on to the next group.
            ASSERT_NE(node, nodeOfName.end()) << built->Bones[k].Name << " is no node of the source";
            const host_matrix& m = source[node->second];
            wanted[k] = basis.Apply({double(m[9]), double(m[10]), double(m[11])});
        }
        for (uint32_t k = 0; k < built->BoneCount; ++k)
        {
            double bound = 1e-5 * scale;
            // Starts at the bone itself, at distance 0, and climbs to the root. For the third of
            // three bones at 0, 10 and 30 along a line, with a scale of 1, this adds 3 x 0.01732
            // for position and 0.002745 x (0 + 20 + 30) for turn and scale, about 0.19 in all.
            for (int32_t a = int32_t(k); a >= 0; a = built->Bones[a].ParentIndex)
                bound += kPositionTolerance * scale +
                         (kTurnTolerance + kScaleShearTolerance) * Distance(wanted[k], wanted[size_t(a)]);
            const Transform& w = file[k];
            const double off = Distance({double(w.Position[0]), double(w.Position[1]), double(w.Position[2])},
                                        wanted[k]);
            ++figures->Compared;
            figures->Worst = std::max(figures->Worst, off / bound);
            figures->Farthest = std::max(figures->Farthest, off);
            if (off > bound && figures->Beyond++ < 3)
                ADD_FAILURE() << built->Bones[k].Name << " at frame " << frame << " is " << off
                              << " from its node, beyond " << bound;
        }
    }
}

// Each track group is matched to the model of its name, whose skeleton gives the bones, their
// order and their rest transforms. The figures add up over all groups and animations, so the final
// line speaks for the whole file.
TEST_F(RealModel, JointsMoveAsTheSourcesDo)
{
    const int moving = MovingNodes(g_scene);
    if (moving == 0)
        GTEST_SKIP() << "nothing moves in the source";
    const file_root* root = Root();
    if (root->AnimationCount == 0)
        GTEST_SKIP() << "no animations in the file yet (the animation export, issue 21); " << moving
                     << " nodes of the source move over frames " << g_scene.StartFrame << " to "
                     << g_scene.EndFrame;
    const file_basis basis = BasisOf(g_scene, *root->ArtToolInfo);
    joint_figures figures;
    for (uint32_t a = 0; a < root->AnimationCount; ++a)
    {
        const animation* played = root->Animations[a];
        for (uint32_t g = 0; g < played->TrackGroupCount; ++g)
        {
            const track_group* group = played->TrackGroups[g];
            SCOPED_TRACE(group->Name ? group->Name : "(unnamed track group)");
            const model* driven = ModelNamed(root, group->Name);
            // Also settles that the group has a name, as an unnamed one finds no model; the note
            // below can then print it.
            ASSERT_TRUE(driven && driven->Skeleton) << "the track group names no model with a skeleton";
            if (group->PeriodicLoop)
            {
                std::printf("note: %s turns along a periodic loop, which this comparison does not follow\n",
                            group->Name);
                continue;
            }
            CompareJoints(g_scene, basis, played, group, driven->Skeleton, &figures);
        }
    }
    EXPECT_EQ(figures.Beyond, 0u) << "joint positions beyond their bound";
    std::printf("%zu joint positions compared at every source frame: at most %g from their nodes, the "
                "worst at %.2f of its bound\n",
                figures.Compared, figures.Farthest, figures.Worst);
}

// The materials the nodes use, through multi-materials to their sub-materials, and their
// bitmap maps: the exporter records every material but a multi-material, and every map as a
// material of the map's name that carries its texture.
struct source_materials
{
    // Holds one entry for each record the file should have, repeats included: two materials that
    // use the same image file put its name here twice.
    std::vector<std::string> Names; // sorted
    size_t Materials = 0, Maps = 0, Multi = 0, Unused = 0;
};

source_materials MaterialsInUse(const scene_text& scene)
{
    std::vector<bool> used(scene.Materials.size(), false);
    std::vector<int> pending;
    for (const standin::scene_text_node& node : scene.Nodes)
        if (node.Material >= 0)
            pending.push_back(node.Material);
    while (!pending.empty())
    {
        const int m = pending.back();
        pending.pop_back();
        // Marking what was visited lets a material that several nodes or slots share be counted
        // once, and ends the walk even if sub-materials led back to one another.
        if (used[size_t(m)])
            continue;
        used[size_t(m)] = true;
        for (int sub : scene.Materials[size_t(m)].SubMaterials)
            if (sub >= 0)
                pending.push_back(sub);
    }
    source_materials figures;
    for (size_t m = 0; m < used.size(); ++m)
    {
        const standin::scene_text_material& material = scene.Materials[m];
        if (!used[m])
            ++figures.Unused;
        else if (material.Multi)
            ++figures.Multi;
        else
        {
            ++figures.Materials;
            figures.Names.push_back(material.Name);
            for (const auto& map : material.Maps)
                figures.Names.push_back(map.File);
            figures.Maps += material.Maps.size();
        }
    }
    std::sort(figures.Names.begin(), figures.Names.end());
    return figures;
}

// Each material with maps has as many slots, each leading to a map that carries a texture.
void ExpectMapsWithTextures(const file_root* root, const scene_text& scene)
{
    // A source material that the file lacks is passed over here, since the caller has already
    // compared the full lists of names. Every file material of a matching name is checked, not
    // just the first.
    for (const standin::scene_text_material& source : scene.Materials)
    {
        if (source.Maps.empty())
            continue;
        for (uint32_t m = 0; m < root->MaterialCount; ++m)
        {
            const material* found = root->Materials[m];
            if (!found->Name || found->Name != source.Name)
                continue;
            // This check lets the function go on, and the loop below runs to the file's own count,
            // so a wrong number of maps is reported without reading past the list.
            EXPECT_EQ(found->MapCount, uint32_t(source.Maps.size())) << source.Name;
            for (uint32_t k = 0; k < found->MapCount; ++k)
            {
                const material* map = found->Maps[k].Map;
                ASSERT_NE(map, nullptr) << source.Name << ": slot " << k << " leads nowhere";
                EXPECT_NE(map->Texture, nullptr)
                    << source.Name << ": map " << (map->Name ? map->Name : "") << " carries no texture";
            }
        }
    }
}

TEST_F(RealModel, MaterialsAreTheSourcesInUse)
{
    const source_materials figures = MaterialsInUse(g_scene);
    const file_root* root = Root();
    if (root->MaterialCount == 0)
        GTEST_SKIP() << "no materials in the file yet (the material export, issue 27); the nodes use "
                     << figures.Materials << " materials with " << figures.Maps << " maps, through "
                     << figures.Multi << " multi-materials (" << figures.Unused
                     << " more materials are used by no node)";
    std::vector<std::string> names;
    for (uint32_t m = 0; m < root->MaterialCount; ++m)
        names.push_back(root->Materials[m]->Name ? root->Materials[m]->Name : "");
    // With both lists sorted, the comparison ignores the order of records in the file but not how
    // often a name occurs.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(root->MaterialCount, uint32_t(figures.Materials + figures.Maps))
        << figures.Materials << " materials and " << figures.Maps << " maps in use";
    EXPECT_EQ(names, figures.Names);
    ExpectMapsWithTextures(root, g_scene);
    std::printf("%u materials, %zu of them maps, as the nodes use them\n", root->MaterialCount, figures.Maps);
}

// Either kind of slash ends a folder, so paths written on different systems give the same name:
// c:\images\crate.tga and images/crate.tga both become crate.tga.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash is kept, so a file name can be appended as it is. A path without one gives an empty
// text, and the name is then looked for in the current folder.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The first level of the first image as RGBA bytes, top row as stored first; empty for an
// encoding no decoder here reads.
std::vector<uint8_t> DecodedLevel(const texture* decoded)
{
    // Brings each encoding it can read to RGBA rows without padding, the form MeanDifference
    // compares. An empty result stands for nothing decoded, be it for a missing level, an encoding
    // not handled here or a stream that fails; the last also records a test failure.
    if (decoded->ImageCount == 0 || decoded->Images[0].MIPLevelCount == 0 || decoded->Width < 1 ||
        decoded->Height < 1)
        return {};
    const texture_mip_level& level = decoded->Images[0].MIPLevels[0];
    const int32_t width = decoded->Width, height = decoded->Height;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    if (decoded->Encoding == TextureEncodingRaw)
    {
        RepackPixels(width, height, &decoded->Layout, level.Stride, level.PixelBytes, &ByteOrderRGBA,
                     width * 4, rgba.data());
        return rgba;
    }
    if (decoded->Encoding == TextureEncodingRavlo)
    {
        const ravlo_decoded stream = RavloTestDecode(level.PixelBytes, level.PixelByteCount, width, height,
                                                     decoded->SubFormat);
        if (!stream.Problem.empty())
        {
            ADD_FAILURE() << "the Ravlo stream does not decode: " << stream.Problem;
            return {};
        }
        return RavloTestPixels(stream, width, height, decoded->SubFormat);
    }
    if (decoded->Encoding != TextureEncodingS3TC)
        return {};
    // The S3TC decoders are read as giving BGRA, so they write to a buffer of their own, which is
    // then repacked into RGBA. Sub-formats other than DXT1 and DXT3 are decoded as DXT5.
    std::vector<uint8_t> bgra(rgba.size());
    if (decoded->SubFormat == S3TCFormatDXT1 || decoded->SubFormat == S3TCFormatDXT1Alpha)
        DecodeDXT1Image(bgra.data(), level.PixelBytes, width, height);
    else if (decoded->SubFormat == S3TCFormatDXT3)
        DecodeDXT3Image(bgra.data(), level.PixelBytes, width, height);
    else
        DecodeDXT5Image(bgra.data(), level.PixelBytes, width, height);
    RepackPixels(width, height, &ByteOrderBGRA, width * 4, bgra.data(), &ByteOrderRGBA, width * 4,
                 rgba.data());
    return rgba;
}

// The mean difference of the colour channels (and alpha when the source has it), in levels
// of 255, between the texture and the source image scaled to its size, in the row order that
// fits better: a texture may be stored flipped.
double MeanDifference(const std::vector<uint8_t>& file, const standin::tga_image& source, int32_t width,
                      int32_t height)
{
    std::vector<uint8_t> scaled(file.size());
    // A failed resampling returns the largest difference possible, which is above either limit the
    // caller sets.
    if (!ResampleImage(ResampleFilterTent, source.Width, source.Height, source.Width * 4, source.Rgba.data(),
                       width, height, width * 4, scaled.data()))
        return 255;
    const int channels = source.HasAlpha ? 4 : 3;
    // Starts at the largest mean possible and takes the lower of two passes, upright and flipped.
    // In an image of 4 rows the flipped pass sets row 0 of the file against row 3 of the source.
    double best = 255;
    for (int flipped = 0; flipped < 2; ++flipped)
    {
        double sum = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    const size_t row = size_t(flipped ? height - 1 - y : y);
                    sum += std::abs(int(file[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]) -
                                    int(scaled[(row * size_t(width) + size_t(x)) * 4 + size_t(c)]));
                }
        best = std::min(best, sum / (double(width) * height * channels));
    }
    return best;
}

// Nothing is reported here when a file does not open or decode; the caller takes a width above 0
// as the sign that the image was read.
standin::tga_image ReadSourceImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    standin::tga_image image;
    standin::DecodeTga(bytes.data(), bytes.size(), image);
    return image;
}

// Each source image has a texture of its name that decodes to it within the encoding's error:
// a few levels for raw pixels, more for S3TC's four colours a block and the wavelet codec's
// quantised bands.
TEST_F(RealModel, TexturesAreTheSourcesImages)
{
    // A set, so an image that several materials share is compared once.
    std::set<std::string> images;
    for (const standin::scene_text_material& material : g_scene.Materials)
        for (const auto& map : material.Maps)
            images.insert(map.File);
    if (images.empty())
        GTEST_SKIP() << "the source has no textures";
    const file_root* root = Root();
    if (root->TextureCount == 0)
        GTEST_SKIP()
            << "no textures in the file yet (the texture and material export, issue 27); the source has "
            << images.size() << " images in " << g_scene.Materials.size() << " materials";
    for (const std::string& image : images)
    {
        SCOPED_TRACE(image);
        const texture* found = nullptr;
        // Stops at the first texture whose file name matches. Folders are left out of the
        // comparison, as the two sides may give different paths to the same image.
        for (uint32_t t = 0; t < root->TextureCount && !found; ++t)
            if (root->Textures[t]->FromFileName &&
                BaseName(root->Textures[t]->FromFileName) == BaseName(image))
                found = root->Textures[t];
        ASSERT_NE(found, nullptr) << "no texture comes from " << image;
        const std::vector<uint8_t> decoded = DecodedLevel(found);
        if (decoded.empty())
        {
            std::printf("note: %s is encoded as %d, which only its own decoder reads\n", image.c_str(),
                        found->Encoding);
            continue;
        }
        const standin::tga_image source = ReadSourceImage(FolderOf(g_scene_path) + image);
        ASSERT_GT(source.Width, 0) << "the source image does not read";
        // Limits on the mean over all pixels and channels, in levels of 255: about 1.6 percent for
        // raw pixels and 6.3 percent for the rest. Single pixels may differ by more.
        const double limit = found->Encoding == TextureEncodingRaw ? 4.0 : 16.0;
        const double difference = MeanDifference(decoded, source, found->Width, found->Height);
        std::printf("%s: %d x %d, encoding %d, %.2f levels from the source on average\n", image.c_str(),
                    found->Width, found->Height, found->Encoding, difference);
        EXPECT_LE(difference, limit) << found->Width << " x " << found->Height << ", encoding "
                                     << found->Encoding;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the count is checked: it takes googletest's own options out of argv, so
    // that just the two paths remain. The usage error returns 2, apart from the 0 or 1 of
    // RUN_ALL_TESTS.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: tarvo_real_model_check <scene file> <tv2 file> [test options]\n");
        return 2;
    }
    g_scene_path = argv[1];
    g_file_path = argv[2];
    return RUN_ALL_TESTS();
}
