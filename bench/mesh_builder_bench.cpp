// The mesh builder on the work of a mesh export: flat grids and seamed UV spheres (64 segments,
// rings to the size) of about 10k, 100k and 1M triangles, each corner with its normal and
// texture coordinates. On the same corners one run times meshoptimizer's exact-match
// generateVertexRemap, our welding (creating the builder, appending the base vertices,
// adding every triangle), finishing, our tangent frames and assimp's CalcTangentSpace (over
// the same soup read from OBJ text, the post-processing step alone). A counting allocation
// hook gives our peak bytes. Goals at 1M triangles: welding within 2x meshoptimizer (5x is the
// floor), the whole build within 10x, tangents within 2x assimp on grids; time and peak bytes
// per triangle within 1.5x of those at 100k. A mirrored-seam grid and spheres of 1,000
// segments (poles of 1,000 copies) are reported apart.
//
//   mesh_builder_bench [largest triangle count, default 1000000]
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_timer.h"
#include "rt/base/tarvo_memory.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "tests/rt/mesh_soups.h"

namespace {

// Allocation hooks that count live bytes and remember the most.
uint64_t g_live = 0, g_peak = 0;

void* CountingAllocate(const char*, int32_t, uint64_t alignment, uint64_t size, uint32_t)
{
    uint64_t head = alignment > 16 ? alignment : 16;
    auto* block = static_cast<uint8_t*>(std::malloc(size_t(size + head)));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block + head - 16, &size, 8);
    std::memcpy(block + head - 8, &head, 8);
    g_live += size;
    g_peak = g_live > g_peak ? g_live : g_peak;
    return block + head;
}

void CountingDeallocate(const char*, int32_t, void* block)
{
    if (block == nullptr)
        return;
    auto* bytes = static_cast<uint8_t*>(block);
    uint64_t size, head;
    std::memcpy(&size, bytes - 16, 8);
    std::memcpy(&head, bytes - 8, 8);
    g_live -= size;
    std::free(bytes - head);
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct timings
{
    double Remap = 1e30, Weld = 1e30, Tangents = 1e30, Finish = 1e30, Theirs = 1e30;
    uint64_t Peak = 0;
    uint32_t Vertices = 0; // after the tangent split
    uint32_t Welded = 0;
    size_t Unique = 0;
};

void BuildOnce(const soup& s, timings* t)
{
    MemoryHooks previous, counting = {CountingAllocate, CountingDeallocate};
    GetMemoryHooks(&previous);
    SetMemoryHooks(&counting);
    g_live = g_peak = 0;
    auto start = std::chrono::steady_clock::now();
    mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 1, 0, VertexTypePNTBUV2);
    AppendSoupVertices(builder, s);
    AddSoupTriangles(builder, s, true);
    t->Weld = std::min(t->Weld, Seconds(start));
    t->Welded = uint32_t(MeshBuilderVertexCount(builder));
    start = std::chrono::steady_clock::now();
    MeshBuilderComputeTangentSpace(builder);
    t->Tangents = std::min(t->Tangents, Seconds(start));
    start = std::chrono::steady_clock::now();
    uint32_t vertexBytes = MeshBuilderVertexDataSize(builder),
             topologyBytes = MeshBuilderTopologySize(builder);
    void* vertexMemory = TARVO_ALLOCATE(8, vertexBytes, MemoryUsageGeneral);
    void* topologyMemory = TARVO_ALLOCATE(8, topologyBytes, MemoryUsageGeneral);
    vertex_data* data = nullptr;
    tri_topology* topology = nullptr;
    MeshBuilderFinishInPlaceAndFree(builder, vertexMemory, &data, topologyMemory, &topology);
    t->Finish = std::min(t->Finish, Seconds(start));
    t->Vertices = data->VertexCount;
    KeepResult(topology->SideToNeighborMap[0]);
    t->Peak = g_peak;
    TARVO_DEALLOCATE(vertexMemory);
    TARVO_DEALLOCATE(topologyMemory);
    SetMemoryHooks(&previous);
}

// assimp's tangent step alone, on a scene read once: the tangents are dropped before each run.
double TheirTangents(const soup& s, int32_t runs)
{
    std::string obj = ObjText(s);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(obj.data(), obj.size(), 0, "obj");
    if (scene == nullptr || scene->mNumMeshes != 1)
    {
        std::printf("assimp could not read the soup: %s\n", importer.GetErrorString());
        return 0;
    }
    double best = 1e30;
    for (int32_t run = 0; run < runs; ++run)
    {
        aiMesh* mesh = scene->mMeshes[0];
        delete[] mesh->mTangents;
        delete[] mesh->mBitangents;
        mesh->mTangents = mesh->mBitangents = nullptr;
        auto start = std::chrono::steady_clock::now();
        importer.ApplyPostProcessing(aiProcess_CalcTangentSpace);
        best = std::min(best, Seconds(start));
    }
    return best;
}

timings Measure(const soup& s, int32_t runs, bool theirs)
{
    timings t;
    std::vector<float> stream = CornerStream(s);
    std::vector<unsigned int> remap(s.Corners.size());
    t.Remap = BestSeconds(runs, [&] {
        t.Unique = meshopt_generateVertexRemap(remap.data(), nullptr, s.Corners.size(), stream.data(),
                                               s.Corners.size(), 32);
    });
    for (int32_t run = 0; run < runs; ++run)
        BuildOnce(s, &t);
    if (theirs)
        t.Theirs = TheirTangents(s, runs);
    return t;
}

void PrintHeader()
{
    std::printf("%-22s %9s %8s %8s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %7s %7s\n", "mesh",
                "triangles", "welded", "split", "meshopt", "weld", "ratio", "finish", "build", "ratio",
                "tangents", "assimp", "ratio", "ns/tri", "B/tri");
}

void PrintRow(const char* name, const soup& s, const timings& t)
{
    double build = t.Weld + t.Finish, ms = 1e3;
    double perTriangle = (build + t.Tangents) / s.TriangleCount() * 1e9;
    double bytes = double(t.Peak) / s.TriangleCount();
    std::printf(
        "%-22s %9d %8u %8u | %8.1f %8.1f %6.2f | %8.1f %8.1f %6.2f | %8.1f %8.1f %6.2f | %7.0f %7.0f%s\n",
        name, s.TriangleCount(), t.Welded, t.Vertices, t.Remap * ms, t.Weld * ms, t.Weld / t.Remap,
        t.Finish * ms, build * ms, build / t.Remap, t.Tangents * ms, t.Theirs < 1e29 ? t.Theirs * ms : 0.0,
        t.Theirs < 1e29 ? t.Tangents / t.Theirs : 0.0, perTriangle, bytes,
        t.Unique == t.Welded ? "" : "  (welded count differs from meshopt's)");
}

struct sized
{
    soup Soup;
    timings Times;
};

sized Run(const char* name, soup s, int32_t runs, bool theirs)
{
    sized result{std::move(s), {}};
    result.Times = Measure(result.Soup, runs, theirs);
    PrintRow(name, result.Soup, result.Times);
    std::fflush(stdout);
    return result;
}

void PrintLinearity(const char* name, const sized& small, const sized& large)
{
    auto perTriangle = [](const sized& s) {
        return (s.Times.Weld + s.Times.Finish + s.Times.Tangents) / s.Soup.TriangleCount();
    };
    auto bytes = [](const sized& s) { return double(s.Times.Peak) / s.Soup.TriangleCount(); };
    std::printf(
        "%-22s time per triangle %.2fx, peak bytes per triangle %.2fx of the 100k mesh (goal: at most 1.5)\n",
        name, perTriangle(large) / perTriangle(small), bytes(large) / bytes(small));
}

} // namespace

int main(int argc, char** argv)
{
    int32_t largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    PrintHeader();
    const int32_t segments = 64;
    sized grids[3], spheres[3];
    int32_t sizes[3] = {largest / 100, largest / 10, largest};
    for (int32_t i = 0; i < 3; ++i)
    {
        int32_t cells = int32_t(std::sqrt(double(sizes[i]) / 2) + 0.5);
        int32_t runs = i == 2 ? 2 : 4;
        char name[64];
        std::snprintf(name, sizeof name, "grid %dx%d", cells, cells);
        grids[i] = Run(name, GridSoup(cells), runs, true);
        int32_t rings = sizes[i] / (2 * segments) + 1;
        std::snprintf(name, sizeof name, "sphere %dx%d", segments, rings);
        spheres[i] = Run(name, SphereSoup(segments, rings), runs, true);
    }
    PrintLinearity("grids", grids[1], grids[2]);
    PrintLinearity("spheres", spheres[1], spheres[2]);
    std::printf("apart:\n");
    int32_t cells = int32_t(std::sqrt(double(largest) / 2) + 0.5);
    Run("mirrored grid", MirroredGridSoup(cells), 2, true);
    Run("sphere 1000x16", SphereSoup(1000, 16), 2, true);
    Run("sphere 1000x500", SphereSoup(1000, 500), 1, false);
    return 0;
}
