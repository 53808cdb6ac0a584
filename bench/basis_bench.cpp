// Whole-file basis conversion: ApplyBasisToFile on a mesh of full-frame vertices (position,
// normal, tangent, binormal, cross) with its topology and a skeleton of 1k bones, under a
// mirroring map at inches to meters, beside a plain loop that does the same arithmetic with
// fixed 3x3 maps straight over the floats and swaps the same corners and sides. Goal: within
// 3x of the plain loop, and linear: the time per vertex stays level from 125k to 1M vertices.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_timer.h"
#include "rt/math/tarvo_math.h"
#include "rt/math/tarvo_transform.h"
#include "rt/mesh/tarvo_basis_conversion.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "rt/tv2/tarvo_file_root.h"

namespace {

// Builds two identical files from one seed, converts one with ApplyBasisToFile and the other with
// hand-written loops, and prints both times and their ratio at four sizes. CompareAt drives this:
// bench_file owns the arrays and links them into the root that Ours passes on, while PlainLoop
// works on the same kind of arrays directly. Both sides convert in place, so a timed run starts
// from the output of the run before it. PlainLoop leaves the bones alone, so whatever the skeleton
// costs counts against ApplyBasisToFile only.
constexpr int32_t kBones = 1000;
constexpr int kRuns = 5;

// Left-handed, y up, from the host's z up, inches to meters.
constexpr float kScale = 0.0254f;
// Row-major: x stays, y takes the old z and z the old y, so (1, 2, 3) becomes (0.0254, 0.0762,
// 0.0508). Exchanging two axes makes the determinant negative, which is why the winding has to be
// reversed.
const float kLinear[9] = {kScale, 0, 0, 0, 0, kScale, 0, kScale, 0};
// Must be changed together with kLinear, since PlainLoop derives its normal map from it instead of
// inverting kLinear itself.
const float kInverse[9] = {1 / kScale, 0, 0, 0, 0, 1 / kScale, 0, 1 / kScale, 0};
const float kAffine[3] = {};

// Meshes, Skeletons and Root hold addresses of members of the same object, so a copy would still
// point into its source. CompareAt therefore constructs both files in place.
struct bench_file
{
    std::vector<full_frame_vertex> Vertices;
    std::vector<int32_t> Indices, Sides;
    std::vector<bone> Bones;
    vertex_data Data = {};
    tri_topology Topology = {};
    mesh Mesh = {};
    skeleton Skeleton = {};
    mesh* Meshes[1] = {&Mesh};
    skeleton* Skeletons[1] = {&Skeleton};
    file_root Root = {};

    explicit bench_file(int32_t vertexCount)
    {
        // The fixed seed gives both files of a comparison the same contents.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-1, 1);
        Vertices.resize(size_t(vertexCount));
        for (full_frame_vertex& v : Vertices)
            for (float* vector : {v.Position, v.Normal, v.Tangent, v.Binormal, v.TangentBinormalCross})
            {
                for (int k = 0; k < 3; ++k)
                    vector[k] = value(random);
                if (vector != v.Position)
                    Vec3NormalizeSafe(vector);
            }
        const size_t triangles = 2 * size_t(vertexCount);
        Indices.resize(3 * triangles);
        Sides.resize(3 * triangles);
        for (size_t i = 0; i < Indices.size(); ++i)
        {
            Indices[i] = int32_t(random() % uint32_t(vertexCount));
            // A side code is 4 * triangle + side, with side 0 to 2 in the low two bits: side 1 of
            // triangle 5 is 21.
            Sides[i] = int32_t(4 * (random() % triangles) + random() % 3);
        }
        Bones.resize(kBones);
        for (int32_t b = 0; b < kBones; ++b)
        {
            const float position[3] = {value(random), value(random), value(random)};
            // With w at 1 the length is at least 1 before normalising, so it cannot vanish.
            float orientation[4] = {value(random), value(random), value(random), 1};
            Vec4NormalizeSafe(orientation);
            const float scaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            bone& out = Bones[size_t(b)];
            out = bone{};
            // The bones form one chain: bone 0 is the root with parent -1, and a parent precedes
            // its child.
            out.ParentIndex = b - 1;
            AssignTransformAndFlags(&out.Transform, position, orientation, scaleShear);
            TransformToMatrix4x4(&out.Transform, out.InverseWorldTransform);
        }
        Data = {FullFrameVertexType, uint32_t(vertexCount), Vertices.data(), 0, nullptr, 0, nullptr};
        Topology.IndexCount = uint32_t(Indices.size());
        Topology.Indices = Indices.data();
        Topology.SideToNeighborCount = uint32_t(Sides.size());
        Topology.SideToNeighborMap = Sides.data();
        Mesh.PrimaryVertexData = &Data;
        Mesh.PrimaryTopology = &Topology;
        Skeleton.BoneCount = kBones;
        Skeleton.Bones = Bones.data();
        Root.MeshCount = 1;
        Root.Meshes = Meshes;
        Root.SkeletonCount = 1;
        Root.Skeletons = Skeletons;
    }
};

// out must not overlap v, because out[0] is written before v[0] is read for the other two rows.
inline void Map(const float* m, const float* v, float* out)
{
    out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
    out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
    out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

inline void Unit(float* v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector too short to have a usable direction becomes zero instead of being divided by
    // almost nothing.
    const float scale = length > 0.00001f ? 1 / length : 0;
    v[0] *= scale, v[1] *= scale, v[2] *= scale;
}

// Reversing a triangle exchanges its corners 0 and 2, so the edges 0-1 and 1-2 trade places while
// 2-0 stays. Code 21 thus becomes 20, and 22 is unchanged.
inline int32_t SwapSideCode(int32_t code)
{
    const int32_t side = code & 3;
    return side == 2 ? code : (code & ~3) | (1 - side);
}

// The peer: the same arithmetic with the maps fixed, straight over the floats.
void PlainLoop(bench_file* f)
{
    // Normals go through the transpose of the inverse, which keeps them perpendicular to the
    // mapped surface. Its scale of 1 / kScale is removed by Unit afterwards.
    float normalMap[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            normalMap[3 * c + r] = kInverse[3 * r + c];
    for (full_frame_vertex& v : f->Vertices)
    {
        full_frame_vertex in = v;
        Map(kLinear, in.Position, v.Position);
        for (int k = 0; k < 3; ++k)
            v.Position[k] += kAffine[k];
        Map(kLinear, in.Tangent, v.Tangent);
        Map(kLinear, in.Binormal, v.Binormal);
        Map(normalMap, in.Normal, v.Normal);
        Map(normalMap, in.TangentBinormalCross, v.TangentBinormalCross);
        Unit(v.Tangent), Unit(v.Binormal), Unit(v.Normal), Unit(v.TangentBinormalCross);
    }
    for (size_t t = 0; t < f->Indices.size(); t += 3)
    {
        std::swap(f->Indices[t], f->Indices[t + 2]);
        // The entries move with their edges first, then the codes in them are renamed because the
        // neighbours are reversed too: (21, 8, 14) becomes (8, 21, 14), then (9, 20, 14).
        std::swap(f->Sides[t], f->Sides[t + 1]);
        for (size_t s = t; s < t + 3; ++s)
            f->Sides[s] = SwapSideCode(f->Sides[s]);
    }
}

void Ours(bench_file* f)
{
    // The two flags ask for the work that Unit and the corner and side swaps do in PlainLoop;
    // dropping either would make the comparison uneven.
    ApplyBasisToFile(&f->Root, kAffine, kLinear, kInverse, 0.0f, 0.001f * kScale,
                     BasisRenormaliseDirections | BasisReverseMirroredWinding);
}

void CompareAt(int32_t vertexCount)
{
    bench_file ours(vertexCount), peer(vertexCount);
    // Positions shrink by kScale on each run, so after five a coordinate of 1 is about 1e-8, still
    // an ordinary float. Far more runs would reach denormals and could distort the times.
    const double oursSeconds = BestSeconds(kRuns, [&] { Ours(&ours); });
    const double peerSeconds = BestSeconds(kRuns, [&] { PlainLoop(&peer); });
    KeepResult(ours.Vertices[0]);
    KeepResult(peer.Vertices[0]);
    std::printf("%8d vertices, %8d triangles, %d bones: ApplyBasisToFile %7.2f ms (%5.1f ns a vertex), "
                "plain loop %7.2f ms, ratio %.2f (goal <= 3)\n",
                vertexCount, 2 * vertexCount, kBones, oursSeconds * 1e3, oursSeconds * 1e9 / vertexCount,
                peerSeconds * 1e3, oursSeconds / peerSeconds);
}

} // namespace

int main()
{
    std::printf("Basis conversion of a whole file\n");
    for (int32_t count : {125000, 250000, 500000, 1000000})
        CompareAt(count);
    return 0;
}
