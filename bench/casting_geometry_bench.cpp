// Casting geometry against its peers, single-threaded, on the same data in one run:
// - rays: the voxel grid against Embree (rtcIntersect1 forward and backward, a filter for the
//   facing rule, the nearer |t| wins) on sphere shells of 10k to 10M triangles, with rays
//   from an inner sphere along its normals; the grid's fill beside Embree's build;
// - holes: the float texture's hole filler against the plain one of the tests, on textures
//   whose left half is cast, three sums a texel; outputs compared to the bit.

#include "bench/bench_timer.h"
#include "export/tarvo_hdr_texture.h"
#include "export/tarvo_voxel_grid.h"
#include "tests/export/casting_meshes.h"
#include "tests/export/hole_fill_reference.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Times the voxel grid against Embree on the same rays and the hole filler against a plain one on
// equal textures, and checks that the answers agree. CompareRays builds a shell, fills both
// structures from it and has CastBoth shoot the rays in scattered and in surface order. One
// FacingFilter links the Embree side: EmbreeNearest sets its Sign before a query and KeepBackFaces
// reads it during that query, so two threads could not share it. CompareHoleFilling is independent
// of all this and builds its own data.
constexpr int32_t kRays = 200000;

struct Ray
{
    float Origin[3];
    float Direction[3];
};

std::vector<Ray> RaysFromInnerSphere(float radius, int32_t count)
{
    TestRandom random(9);
    std::vector<Ray> rays(static_cast<size_t>(count));
    for (Ray& ray : rays)
    {
        float length;
        // Points outside the unit ball are rejected so that directions are spread evenly instead
        // of crowding towards the cube's corners. The lower limit avoids dividing by a tiny
        // length.
        do
        {
            for (float& value : ray.Direction)
                value = random.Uniform(-1, 1);
            length = std::sqrt(ray.Direction[0] * ray.Direction[0] + ray.Direction[1] * ray.Direction[1] +
                               ray.Direction[2] * ray.Direction[2]);
        } while (length < 0.1f || length > 1.0f);
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            // The direction component is normalised before the origin uses it; in the other order
            // the origin would miss the sphere of the given radius.
            ray.Direction[axis] /= length;
            ray.Origin[axis] = radius * ray.Direction[axis];
        }
    }
    return rays;
}

// The same rays in the order casting shoots them: texel by texel over the inner surface, so
// that neighbouring rays follow each other (rows of latitude, each along its longitude).
std::vector<Ray> InSurfaceOrder(std::vector<Ray> rays)
{
    auto key = [](const Ray& ray) {
        // Rounding can carry a unit vector's z slightly past 1, where acos would return NaN and
        // break the sort's ordering.
        double theta = std::acos(std::fmax(-1.0, std::fmin(1.0, static_cast<double>(ray.Direction[2]))));
        double phi = std::atan2(ray.Direction[1], ray.Direction[0]);
        // Rows are 1/512 radian of latitude. The factor 16 exceeds the 2 pi range of phi, so rows
        // cannot mix: theta 0.5 is row 256 with keys within pi of 4096, and the next row centres
        // on 4112.
        return std::floor(theta * 512.0) * 16.0 + phi;
    };
    std::sort(rays.begin(), rays.end(), [&](const Ray& a, const Ray& b) { return key(a) < key(b); });
    return rays;
}

// ---- The grid ----

struct GridRun
{
    // Owned by whoever called FillGrid; CompareRays frees it.
    voxel_grid* Grid;
    double FillSeconds;
};

GridRun FillGrid(const CastingMesh& mesh)
{
    // The bounds leave a margin of 0.1 around the unit sphere that CompareRays passes in.
    const float minimum[3] = {-1.1f, -1.1f, -1.1f}, maximum[3] = {1.1f, 1.1f, 1.1f};
    GridRun run = {nullptr, 0};
    // One run only: a second would overwrite run.Grid and leak the first grid.
    run.FillSeconds = BestSeconds(1, [&] {
        run.Grid = NewVoxelGrid(1, 150, 150, 150, minimum, maximum);
        // The mesh is registered first, since the triangles below are added by their index in it.
        VoxelGridAddMesh(run.Grid, mesh.TriangleCount(), mesh.Indices.data(), kCastingVertexStride,
                         mesh.Vertices.data(), nullptr);
        for (int32_t triangle = 0; triangle < mesh.TriangleCount(); ++triangle)
            VoxelGridAddTriangle(run.Grid, 0, triangle);
    });
    return run;
}

// ---- Embree ----

struct FacingFilter
{
    // Borrowed. It must be the mesh the Embree geometry was built from, because hits are looked up
    // in it by primitive number.
    const CastingMesh* Mesh;
    float Sign; // +1 forward, -1 for the backward ray
};

// Casting's facing rule: only a triangle whose winding normal points along the line's
// direction counts.
void KeepBackFaces(const RTCFilterFunctionNArguments* args)
{
    const FacingFilter* filter = static_cast<const FacingFilter*>(args->geometryUserPtr);
    // Embree may pass several candidates at once. A valid entry of -1 marks an active one, and
    // setting it to 0 rejects the hit so that traversal goes on to others.
    for (unsigned int i = 0; i < args->N; ++i)
    {
        if (args->valid[i] != -1)
            continue;
        unsigned int triangle = RTCHitN_primID(args->hit, args->N, i);
        const float* a = filter->Mesh->Corner(static_cast<int32_t>(triangle), 0);
        const float* b = filter->Mesh->Corner(static_cast<int32_t>(triangle), 1);
        const float* c = filter->Mesh->Corner(static_cast<int32_t>(triangle), 2);
        // The cross product is left unnormalised, as only the sign of its dot product with the ray
        // matters.
        float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
              e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                      e1[0] * e2[1] - e1[1] * e2[0]};
        float along = n[0] * RTCRayN_dir_x(args->ray, args->N, i) +
                      n[1] * RTCRayN_dir_y(args->ray, args->N, i) +
                      n[2] * RTCRayN_dir_z(args->ray, args->N, i);
        // The backward ray carries a negated direction, and Sign undoes that, so both halves are
        // judged against the original line. With normal and line both +z, forward gives 1 * 1 and
        // backward -1 * -1, and both are kept. Writing the test as a negation also rejects zero
        // and NaN, hence edge-on and degenerate triangles.
        if (!(filter->Sign * along > 0))
            args->valid[i] = 0;
    }
}

// Holds one reference to the device and one to the scene, both released by CompareRays.
struct EmbreeScene
{
    RTCDevice Device;
    RTCScene Scene;
    double BuildSeconds;
};

// The geometry keeps the filter's address and reads the mesh's buffers in place, so both must
// outlive the scene.
EmbreeScene BuildEmbree(const CastingMesh& mesh, FacingFilter* filter)
{
    // A single thread keeps the build time comparable with the grid's serial fill. Creating the
    // device is outside the timing.
    EmbreeScene scene = {rtcNewDevice("threads=1"), nullptr, 0};
    scene.BuildSeconds = BestSeconds(1, [&] {
        scene.Scene = rtcNewScene(scene.Device);
        RTCGeometry geometry = rtcNewGeometry(scene.Device, RTC_GEOMETRY_TYPE_TRIANGLE);
        size_t vertexCount = mesh.Vertices.size() / kCastingVertexFloats;
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                   mesh.Vertices.data(), 0, kCastingVertexStride, vertexCount);
        // The stride of 12 bytes is three 32-bit indices per triangle.
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.Indices.data(),
                                   0, 12, static_cast<size_t>(mesh.TriangleCount()));
        rtcSetGeometryIntersectFilterFunction(geometry, KeepBackFaces);
        rtcSetGeometryUserData(geometry, filter);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene.Scene, geometry);
        // Attaching gave the scene its own reference, so the local one can go.
        rtcReleaseGeometry(geometry);
        // The acceleration structure is built here, after the geometry's buffers and filter have
        // been committed.
        rtcCommitScene(scene.Scene);
    });
    return scene;
}

float EmbreeNearest(RTCScene scene, FacingFilter* filter, const Ray& ray)
{
    float best = 3.4028235e38f;
    for (float sign : {1.0f, -1.0f})
    {
        // Must precede rtcIntersect1, which calls the filter that reads it.
        filter->Sign = sign;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit hit = {};
        hit.ray.org_x = ray.Origin[0], hit.ray.org_y = ray.Origin[1], hit.ray.org_z = ray.Origin[2];
        hit.ray.dir_x = sign * ray.Direction[0], hit.ray.dir_y = sign * ray.Direction[1];
        hit.ray.dir_z = sign * ray.Direction[2];
        hit.ray.tnear = 0.0f;
        // The second ray searches no farther than the first one's hit: after a forward hit at
        // 0.05, only a backward hit within 0.05 can replace it.
        hit.ray.tfar = best;
        hit.ray.mask = ~0u;
        // Embree writes geomID only on a hit, so the invalid value set here is how a miss is
        // recognised below.
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &hit);
        if (hit.hit.geomID != RTC_INVALID_GEOMETRY_ID)
            best = std::fmin(best, hit.ray.tfar);
    }
    // If neither direction hits, this is still the largest float.
    return best;
}

// Casting's default rules: nearest by |t|, no floor or ceiling, back faces only.
void CastBoth(const char* order, const std::vector<Ray>& rays, const GridRun& grid, const EmbreeScene& embree,
              FacingFilter* filter)
{
    const cast_ray_settings settings = {1, -3.4028235e38f, 3.4028235e38f, 1, 0};
    std::vector<float> ours(rays.size()), theirs(rays.size());
    double gridSeconds = 1e30, embreeSeconds = 1e30;
    // Alternating runs, so that a busy machine slows both alike; the best of each.
    for (int32_t round = 0; round < 5; ++round)
    {
        gridSeconds = std::fmin(gridSeconds, BestSeconds(1, [&] {
                                    for (size_t i = 0; i < rays.size(); ++i)
                                    {
                                        voxel_hit hit;
                                        const voxel_triangle_ref* ref = VoxelGridCastRay(
                                            grid.Grid, &settings, rays[i].Origin, rays[i].Direction, &hit);
                                        // EmbreeNearest returns a distance without its side, so
                                        // the sign of T is dropped to match. No distance can equal
                                        // the -1 of a miss.
                                        ours[i] = ref ? std::fabs(hit.T) : -1.0f;
                                    }
                                }));
        embreeSeconds = std::fmin(embreeSeconds, BestSeconds(1, [&] {
                                      for (size_t i = 0; i < rays.size(); ++i)
                                          theirs[i] = EmbreeNearest(embree.Scene, filter, rays[i]);
                                  }));
    }
    // The two intersectors round differently, so answers within 1e-4 count as equal.
    int32_t differ = 0;
    for (size_t i = 0; i < rays.size(); ++i)
        differ += (std::fabs(ours[i] - theirs[i]) > 1e-4f) ? 1 : 0;
    // Embree/grid divides the grid's time by Embree's, so above 1 Embree is faster: 0.4 s against
    // 0.1 s prints 4.00x.
    std::printf(
        "  %-10s grid %6.2f Mrays/s, Embree %6.2f Mrays/s, Embree/grid %5.2fx; %d of %zu answers differ\n",
        order, static_cast<double>(rays.size()) / gridSeconds * 1e-6,
        static_cast<double>(rays.size()) / embreeSeconds * 1e-6, gridSeconds / embreeSeconds, differ,
        rays.size());
}

void CompareRays(int32_t triangles)
{
    // The shell has 2 * rings segments and about two triangles per cell, so about 4 * rings^2 in
    // all: 10000 asks for 50 rings of 100 segments. The printed count is the mesh's own.
    int32_t rings = static_cast<int32_t>(std::sqrt(triangles / 4.0));
    CastingMesh shell = SphereShell(1.0f, rings, 2 * rings);
    // Rays start 0.05 inside the shell and point outwards, so the near wall is the expected hit.
    std::vector<Ray> rays = RaysFromInnerSphere(0.95f, kRays);
    GridRun grid = FillGrid(shell);
    FacingFilter filter = {&shell, 1.0f};
    EmbreeScene embree = BuildEmbree(shell, &filter);
    std::printf("rays %9d triangles: fill %6.2f s, Embree build %6.2f s (one thread)\n",
                shell.TriangleCount(), grid.FillSeconds, embree.BuildSeconds);
    CastBoth("scattered", rays, grid, embree, &filter);
    // InSurfaceOrder sorts a copy, outside the timing. Running both orders shows how much each
    // structure gains when neighbouring rays touch the same memory.
    CastBoth("in order", InSurfaceOrder(rays), grid, embree, &filter);
    FreeVoxelGrid(grid.Grid);
    // The scene goes before the device it was created on.
    rtcReleaseScene(embree.Scene);
    rtcReleaseDevice(embree.Device);
}

// ---- Holes ----

float_texture* HalfCastTexture(int32_t side)
{
    float_texture* texture = FloatTextureCreate(side, side, 3);
    // A fixed seed makes repeated calls give the same texture, which the bitwise comparison relies
    // on.
    TestRandom random(17);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side / 2; ++x)
        {
            float* texel = FloatTextureTexel(texture, x, y);
            float weight = random.Uniform(0.5f, 2.0f);
            // A texel stores weighted sums with the weight in its fourth value, so dividing by it
            // gives back components between -1 and 1.
            for (int32_t i = 0; i < 3; ++i)
                texel[i] = weight * random.Uniform(-1.0f, 1.0f);
            texel[3] = weight;
        }
    return texture;
}

void CompareHoleFilling(int32_t side)
{
    float_texture* ours = HalfCastTexture(side);
    float_texture* plain = HalfCastTexture(side);
    // Filling works in place, so a second run would find the holes already filled and time
    // something else.
    double ourSeconds = BestSeconds(1, [&] { FloatTextureFillHoles(ours); });
    double plainSeconds = BestSeconds(1, [&] { hole_fill_reference::FillHoles(plain); });
    // The bitwise test is stricter than comparing floats: even 0 and -0 would count as different.
    bool identical = std::memcmp(ours->Values, plain->Values,
                                 sizeof(float) * static_cast<size_t>(ours->ValueCount)) == 0;
    double texels = static_cast<double>(side) * side;
    std::printf(
        "holes %5d^2: filler %6.3f s (%5.1f ns a texel), plain %6.3f s (%5.1f ns a texel), plain/filler "
        "%5.2fx, %s\n",
        side, ourSeconds, ourSeconds / texels * 1e9, plainSeconds, plainSeconds / texels * 1e9,
        plainSeconds / ourSeconds, identical ? "identical" : "DIFFERENT");
    FreeFloatTexture(ours);
    FreeFloatTexture(plain);
}

} // namespace

int main(int argc, char** argv)
{
    // An unrecognised first argument sets neither flag, so both parts run as they do without
    // arguments.
    bool holesOnly = argc > 1 && std::strcmp(argv[1], "holes") == 0;
    bool raysOnly = argc > 1 && std::strcmp(argv[1], "rays") == 0;
    // "rays N": one size only.
    if (raysOnly && argc > 2)
        CompareRays(std::atoi(argv[2]));
    else if (!holesOnly)
        for (int32_t triangles : {10000, 100000, 1000000, 10000000})
            CompareRays(triangles);
    if (!raysOnly)
        for (int32_t side : {1024, 2048, 4096})
            CompareHoleFilling(side);
    return 0;
}
