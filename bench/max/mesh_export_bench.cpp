// The mesh export on skinned grids of about 100k and 1M triangles in the stand-in host: a flat
// grid under Skin, every vertex weighted by two bones, its texture coordinates an affine map
// of the position. One run times the parse stages (the meshes' export, the other stages have
// two bones and no materials), and apart on the same scene the host reads (every position,
// influence and corner the feed reads, into arrays), the mesh builder alone on what they read
// (welding, the export's tangent frames, finishing) and the bounds (boxes and per-bone
// triangles of the exported mesh). Goals: the export within 2x the builder alone; time per
// triangle at 1M within 1.5x of that at 100k. Built in the 64-bit Windows build and run
// under Wine by scripts/bench-mesh-export, never as a test.
//
//   mesh_export_bench [largest triangle count, default 1000000]
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/bench_timer.h"
#include "bench/max/standin_parse_run.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_mesh_bindings.h"
#include "export/tarvo_mesh_feed.h"
#include "export/tarvo_mesh_settings.h"
#include "export/tarvo_scene_file_records.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_scene_parser_stages.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_type_system.h"
#include "standin/max_skin.h"
#include "standin/standin_scene.h"
#include "tests/rt/mesh_soups.h"

namespace {

constexpr int32_t BoneCount = 2;
constexpr float DegreesToRadians = 3.1415927f / 180.0f;

// The grid as a mesh object with one texture channel, skinned from the first bone at x = 0
// to the second at the far edge.
void BuildSkinnedGrid(const soup& grid, int32_t cells)
{
    standin::ResetScene();
    INode* root = standin::AddNode(_M("Root"), standin::NewBoxObject(1, 1, 1));
    INode* tip = standin::AddNode(_M("Tip"), standin::NewBoxObject(1, 1, 1), root);
    std::vector<Point3> points;
    for (int32_t v = 0; v < grid.VertexCount(); ++v)
        points.push_back(Point3(grid.Positions[3 * v], grid.Positions[3 * v + 1], grid.Positions[3 * v + 2]));
    TriObject* object = standin::NewMeshObject(grid.VertexCount(), points.data(), grid.TriangleCount(),
                                               grid.Corners.data());
    Mesh& mesh = object->GetMesh();
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, grid.VertexCount());
    for (int32_t v = 0; v < grid.VertexCount(); ++v)
        mesh.Map(1).tv[v] = UVVert(points[v].x / float(cells), points[v].y / float(cells), 0);
    for (int32_t t = 0; t < grid.TriangleCount(); ++t)
        mesh.Map(1).tf[t].setTVerts(grid.Corners[3 * t], grid.Corners[3 * t + 1], grid.Corners[3 * t + 2]);
    INode* node = standin::AddNode(_M("Grid"), object);
    SkinModifier* skin = standin::NewSkinModifier();
    skin->AddBone(root);
    skin->AddBone(tip);
    std::vector<int> counts(size_t(grid.VertexCount()), BoneCount);
    std::vector<SkinInfluence> influences;
    for (int32_t v = 0; v < grid.VertexCount(); ++v)
    {
        const float along = points[v].x / float(cells);
        influences.push_back({0, 1 - along});
        influences.push_back({1, along});
    }
    skin->SetAllVertexInfluences(int(counts.size()), counts.data(), influences.data());
    standin::AddModifier(node, skin);
}

// What the host gave: the grid's soup as the feed reads it, with two influences a vertex.
struct host_reading
{
    soup Soup;
    std::vector<int32_t> Bones;
    std::vector<float> Weights;
    int32_t Materials = 1;
};

void ReadVertices(max_tool_interface* tool, mesh_handle* handle, skin_handle* skin, host_reading* r)
{
    for (int32_t v = 0; v < ToolCountMeshVertices(handle); ++v)
    {
        float position[3];
        ToolGetVertexPosition(handle, v, position);
        r->Soup.Positions.insert(r->Soup.Positions.end(), position, position + 3);
        for (int32_t k = 0; k < ToolCountSkinInfluences(skin, v); ++k)
        {
            int32_t bone = 0;
            float weight = 0;
            if (ToolGetSkinInfluence(tool, skin, v, k, &bone, &weight) && k < BoneCount)
            {
                r->Bones.push_back(bone);
                r->Weights.push_back(weight);
            }
        }
    }
}

void ReadCorners(mesh_handle* handle, host_reading* r)
{
    face_iterator* faces = ToolOpenFaceIterator(handle);
    for (; ToolFaceIteratorValid(faces); ToolNextFace(faces))
    {
        for (int32_t corner = 0; corner < 3; ++corner)
        {
            float normal[3], uv[4];
            KeepResult(ToolGetWindingCorner(faces, corner));
            ToolGetCornerNormal(faces, corner, normal);
            ToolGetCornerUV(faces, corner, 0, uv);
            r->Soup.AddCorner(ToolGetCornerVertex(faces, corner), normal, uv[0], uv[1]);
        }
        KeepResult(ToolGetFaceMaterialIndex(faces));
    }
    ToolCloseFaceIterator(faces);
}

void ReadHost(max_tool_interface* tool, mesh_record* record, host_reading* r)
{
    *r = host_reading{};
    mesh_handle* handle = ToolOpenMesh(tool, record);
    skin_handle* skin = ToolOpenSkin(tool, record);
    r->Materials = ToolCountMeshMaterials(handle);
    const size_t vertices = size_t(ToolCountMeshVertices(handle)),
                 corners = 3 * size_t(ToolCountMeshFaces(handle));
    r->Soup.Positions.reserve(3 * vertices);
    r->Bones.reserve(BoneCount * vertices);
    r->Weights.reserve(BoneCount * vertices);
    r->Soup.Corners.reserve(corners);
    r->Soup.Normals.reserve(3 * corners);
    r->Soup.UVs.reserve(2 * corners);
    ReadVertices(tool, handle, skin, r);
    ReadCorners(handle, r);
    ToolCloseSkin(skin);
    ToolCloseMesh(handle);
}

// The builder on what the host gave, with the export's vertex type and tangent choice.
void BuildAlone(const host_reading& r, const TypeDefinition* type, const mesh_export_settings& s)
{
    const soup& grid = r.Soup;
    mesh_builder* builder = NewMeshBuilder(grid.VertexCount(), grid.TriangleCount(), r.Materials, BoneCount,
                                           type);
    for (int32_t v = 0; v < grid.VertexCount(); ++v)
    {
        const float* p = &grid.Positions[3 * size_t(v)];
        MeshBuilderSetVertexPosition(builder, p[0], p[1], p[2]);
        for (int32_t k = 0; k < BoneCount; ++k)
            MeshBuilderAddVertexWeight(builder, r.Bones[size_t(BoneCount * v + k)],
                                       r.Weights[size_t(BoneCount * v + k)]);
        MeshBuilderAppendVertex(builder);
    }
    AddSoupTriangles(builder, grid, true);
    if (!s.ToolTangents && (s.Tangents || s.Binormals || s.Crosses))
    {
        MeshBuilderSetTangentMergeCosine(builder, std::cos(s.TangentMergeDegrees * DegreesToRadians));
        MeshBuilderComputeTangentSpace(builder);
    }
    void* vertexMemory = TARVO_ALLOCATE(8, MeshBuilderVertexDataSize(builder), MemoryUsageGeneral);
    void* topologyMemory = TARVO_ALLOCATE(8, MeshBuilderTopologySize(builder), MemoryUsageGeneral);
    vertex_data* data = nullptr;
    tri_topology* topology = nullptr;
    MeshBuilderFinishInPlaceAndFree(builder, vertexMemory, &data, topologyMemory, &topology);
    KeepResult(data);
    TARVO_DEALLOCATE(vertexMemory);
    TARVO_DEALLOCATE(topologyMemory);
}

struct stage_times
{
    double Export = 1e30, Reads = 1e30, Builder = 1e30, Bounds = 1e30;
    int32_t Triangles = 0;
    uint32_t Vertices = 0;
};

double TimeBounds(parse_run* run, const mesh_export_settings& s, stage_times* t)
{
    mesh* exported = run->Context.Root.MeshCount > 0 ? run->Context.Root.Meshes[0] : nullptr;
    if (!exported || !exported->PrimaryVertexData)
    {
        std::printf("the grid was not exported\n");
        std::exit(1);
    }
    t->Vertices = exported->PrimaryVertexData->VertexCount;
    Transform inverseWorlds[BoneCount];
    for (Transform& inverse : inverseWorlds)
        ResetTransform(&inverse);
    return BestSeconds(1, [&] {
        BuildMeshBounds(exported, BoneCount, inverseWorlds, s.Topology, s.PerBoneTriangles,
                        run->Context.Arena);
    });
}

stage_times Measure(int32_t cells, int32_t runs)
{
    soup grid = GridSoup(cells);
    BuildSkinnedGrid(grid, cells);
    stage_times t;
    t.Triangles = grid.TriangleCount();
    for (int32_t i = 0; i < runs; ++i)
    {
        parse_run run;
        BeginParse(&run);
        mesh_record* record = FirstMeshRecord(run.Context.Graph).Current;
        mesh_export_settings s;
        ReadMeshExportSettings(record->SettingsItem, &s);
        t.Export = std::min(t.Export, BestSeconds(1, [&] { RunParseStages(&run.Context, nullptr); }));
        t.Bounds = std::min(t.Bounds, TimeBounds(&run, s, &t));
        host_reading reading;
        t.Reads = std::min(t.Reads, BestSeconds(1, [&] { ReadHost(run.Tool, record, &reading); }));
        mesh_handle* handle = ToolOpenMesh(run.Tool, record);
        const vertex_layout layout = BuildVertexLayout(handle, run.Context.Arena, run.Context.Strings,
                                                       BoneCount, false, &s);
        ToolCloseMesh(handle);
        t.Builder = std::min(t.Builder, BestSeconds(1, [&] { BuildAlone(reading, layout.Type, s); }));
        EndParse(&run);
    }
    return t;
}

void PrintRow(const stage_times& t)
{
    const double ms = 1e3;
    std::printf("%9d %8u | %9.1f | %8.1f %8.1f %8.1f %8.1f | %6.2f | %7.0f %7.0f\n", t.Triangles, t.Vertices,
                t.Export * ms, t.Reads * ms, t.Builder * ms, t.Bounds * ms,
                (t.Reads + t.Builder + t.Bounds) * ms, t.Export / t.Builder, t.Export / t.Triangles * 1e9,
                t.Builder / t.Triangles * 1e9);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int32_t largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::printf("%9s %8s | %9s | %8s %8s %8s %8s | %6s | %7s %7s\n", "triangles", "vertices", "export ms",
                "reads", "builder", "bounds", "sum", "ratio", "ns/tri", "builder");
    std::printf("%31s (each part alone on the same grid; ratio = export / builder alone, goal at most 2)\n",
                "");
    const stage_times small = Measure(int32_t(std::sqrt(double(largest) / 20) + 0.5), 3);
    PrintRow(small);
    const stage_times large = Measure(int32_t(std::sqrt(double(largest) / 2) + 0.5), 2);
    PrintRow(large);
    std::printf("export time per triangle %.2fx, builder alone %.2fx of the 100k grid (goal: at most 1.5)\n",
                (large.Export / large.Triangles) / (small.Export / small.Triangles),
                (large.Builder / large.Triangles) / (small.Builder / small.Triangles));
    standin::ResetScene();
    return 0;
}
