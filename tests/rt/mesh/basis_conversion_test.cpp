// Whole files in another frame and unit: the maps from the host's frame to each file frame, the
// conversions that are refused, and a file of every kind of record (skeleton, skinned mesh
// with tangents, absolute and delta targets, vertex morph curves, model, track group with a
// periodic loop) taken to each frame and unit and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "log_capture.h"
#include "math_reference.h"
#include "mesh_soups.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_math.h"
#include "rt/mesh/tarvo_basis_conversion.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "rt/tv2/tarvo_file_root.h"
#include "track_group_test_data.h"

namespace {

// The directions of a frame's right, up and back in its own coordinates. Right x up equals back in
// a right-handed frame and the opposite of back in a left-handed one.
struct axes
{
    float Right[3], Up[3], Back[3];
};

// Right-handed with z up: (1,0,0) x (0,0,1) = (0,-1,0), which is its back axis.
const axes kHostAxes = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
constexpr float kInchesPerMeter = 39.3700787f;
const float kNoOrigin[3] = {};

struct file_frame
{
    const char* Name;
    axes Axes;
    // Row-major, for column vectors. The first frame takes (x,y,z) to (x,z,-y), so the host's up
    // (0,0,1) becomes (0,1,0) and its back (0,-1,0) becomes (0,0,1), as that frame's axes ask.
    float Rows[9]; // the map from the host frame at equal units
    // True where the handedness differs from the host's, which makes the determinant of the map
    // negative.
    bool Mirrors;
};

// The second frame is the host's own, so its map is the identity and a change of units can be seen
// by itself.
const file_frame kFileFrames[] = {
    {"right-handed, y up", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0, 0, 0, 1, 0, -1, 0}, false},
    {"right-handed, z up", {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, false},
    {"left-handed, y up", {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {1, 0, 0, 0, 0, 1, 0, 1, 0}, true},
    {"left-handed, z up", {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {1, 0, 0, 0, -1, 0, 0, 0, 1}, true},
};

// The origin stays zero from the initialiser; a test that wants another sets it afterwards.
art_tool_info ArtInfo(const axes& frame, float unitsPerMeter)
{
    art_tool_info art = {};
    art.UnitsPerMeter = unitsPerMeter;
    Vec3Copy(art.RightVector, frame.Right);
    Vec3Copy(art.UpVector, frame.Up);
    Vec3Copy(art.BackVector, frame.Back);
    return art;
}

// What a conversion is made of: a point moves to Linear p + Affine. Inverse is passed along with
// them because normals and rotations need it as well.
struct basis_change
{
    float Affine[3], Linear[9], Inverse[9];
};

// The source frame is the one recorded in the root's art-tool info, so the result depends on that
// record being up to date. The wanted origin is fixed at zero.
bool ConversionTo(const file_root& root, const axes& frame, float unitsPerMeter, basis_change* change)
{
    return BasisConversionFromArtTool(&root, unitsPerMeter, kNoOrigin, frame.Right, frame.Up, frame.Back,
                                      change->Affine, change->Linear, change->Inverse);
}

// As the exporter converts: tolerances from the map, directions renormalised, mirrors rewound;
// the file then records the frame it is in.
basis_change ConvertFile(file_root* root, const axes& frame, float unitsPerMeter)
{
    // The order matters: the map is worked out from the old record, applied, and then the record
    // is overwritten. With a stale record the next call would start from the wrong frame and the
    // way back would not undo the way out. Vec3Length of the first row is the unit scale, so from
    // inches to meters the tolerance is 0.001 * 0.0254 = 0.0000254.
    basis_change change;
    EXPECT_TRUE(ConversionTo(*root, frame, unitsPerMeter, &change));
    ApplyBasisToFile(root, change.Affine, change.Linear, change.Inverse, 0.0f,
                     0.001f * Vec3Length(change.Linear),
                     BasisRenormaliseDirections | BasisReverseMirroredWinding);
    *root->ArtToolInfo = ArtInfo(frame, unitsPerMeter);
    return change;
}

TEST(BasisConversion, TheHostFrameMapsAsEachFileFrameAsks)
{
    // At the host's own inches the scale is 1 and the map is the bare change of axes; at one unit
    // per meter the scale comes in too.
    for (float unitsPerMeter : {1.0f, kInchesPerMeter})
    {
        art_tool_info art = ArtInfo(kHostAxes, kInchesPerMeter);
        file_root root = {};
        root.ArtToolInfo = &art;
        const float scale = unitsPerMeter / kInchesPerMeter; // inches to meters: 0.0254
        for (const file_frame& frame : kFileFrames)
        {
            basis_change change;
            ASSERT_TRUE(ConversionTo(root, frame.Axes, unitsPerMeter, &change)) << frame.Name;
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(change.Linear[i], frame.Rows[i] * scale, 1e-7f) << frame.Name << " " << i;
            EXPECT_EQ(DeterminantMatrix3x3(change.Linear) < 0.0f, frame.Mirrors) << frame.Name;
            // Checked as a product, so the inverse has to undo the scale as well as the turn.
            Matrix3d product = ToMatrix3d(change.Linear) * ToMatrix3d(change.Inverse);
            EXPECT_LT((product - Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-6) << frame.Name;
            // Both origins are zero here, so there is nothing to move.
            EXPECT_EQ(std::vector<float>(change.Affine, change.Affine + 3), std::vector<float>(3, 0.0f));
        }
        if (unitsPerMeter == 1.0f)
        {
            EXPECT_NEAR(scale, 0.0254f, 1e-9f);
        }
    }
    // The origin moves by the difference of the two origins.
    art_tool_info art = ArtInfo(kHostAxes, 1.0f);
    Vec3Copy(art.Origin, std::vector<float>{1, 2, 3}.data());
    file_root root = {};
    root.ArtToolInfo = &art;
    // Wanted minus recorded gives (5-1, 5-2, 5-3) = (4,3,2). Units and axes are equal on both
    // sides, so the offset stands alone.
    const float wantedOrigin[3] = {5, 5, 5};
    basis_change change;
    ASSERT_TRUE(BasisConversionFromArtTool(&root, 1.0f, wantedOrigin, kHostAxes.Right, kHostAxes.Up,
                                           kHostAxes.Back, change.Affine, change.Linear, change.Inverse));
    EXPECT_EQ(std::vector<float>(change.Affine, change.Affine + 3), (std::vector<float>{4, 3, 2}));
}

TEST(BasisConversion, ConversionsWithoutAnInverseAreRefusedAndChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Right and up coincide, so the axes span a plane and the map onto them has no inverse.
    const axes flat = {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const axes unknown = {{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    struct refused_case
    {
        const char* What;
        bool HasArt;
        float RecordedUnits, WantedUnits;
        const axes* Wanted;
    };
    // Each row is valid but for the one thing it names. For the ratio case 1e30 / 1e-30 is 1e60,
    // far beyond the largest float of about 3.4e38, though both numbers are finite and positive by
    // themselves.
    const refused_case cases[] = {
        {"no art-tool record", false, 1, 1, &kHostAxes},
        {"wanted units 0", true, 1, 0, &kHostAxes},
        {"wanted units below 0", true, 1, -100, &kHostAxes},
        {"wanted units not a number", true, 1, nan, &kHostAxes},
        {"wanted units infinite", true, 1, inf, &kHostAxes},
        {"recorded units 0", true, 0, 1, &kHostAxes},
        {"recorded units not a number", true, nan, 1, &kHostAxes},
        {"a ratio past the floats", true, 1e-30f, 1e30f, &kHostAxes},
        {"a flat wanted frame", true, 1, 1, &flat},
        {"an axis not a number", true, 1, 1, &unknown},
    };
    for (const refused_case& c : cases)
    {
        art_tool_info art = ArtInfo(kHostAxes, c.RecordedUnits);
        file_root root = {};
        root.ArtToolInfo = c.HasArt ? &art : nullptr;
        basis_change change;
        // The pattern is a finite value of about 3.4e38 in every float, so a partial write before
        // the refusal shows up in the byte comparison below. Comparing bytes also avoids the rules
        // for NaN.
        std::memset(&change, 0x7F, sizeof change);
        basis_change before = change;
        LogCapture log;
        EXPECT_FALSE(ConversionTo(root, *c.Wanted, c.WantedUnits, &change)) << c.What;
        EXPECT_EQ(std::memcmp(&change, &before, sizeof change), 0) << c.What;
        ASSERT_EQ(log.Messages().size(), 1u) << c.What;
        EXPECT_EQ(log.Messages()[0].Text, "Parameter check failed. (Verbose logging disabled)");
        EXPECT_EQ(log.Messages()[0].Category, LogCategoryBasisConversion);
    }
}

// The targets' vertices (layout PNTBUV2).
#pragma pack(push, 4)
struct target_vertex
{
    float Position[3], Normal[3], Tangent[3], Binormal[3], TextureCoordinates0[2];
};
#pragma pack(pop)

void RotateAboutX(float* v, float angle)
{
    // Both values are saved first, because the second assignment still needs the old y.
    const float y = v[1], z = v[2];
    v[1] = std::cos(angle) * y - std::sin(angle) * z;
    v[2] = std::sin(angle) * y + std::cos(angle) * z;
}

// The shear of 0.1 and the fixed z scale of 1 keep the scale-shear from being a multiple of the
// identity, so a conversion that forgot to change its basis would be noticed. The axis is taken by
// value and normalised here, so callers may pass any non-zero length.
Transform MakeTransform(std::vector<float> position, float angle, std::vector<float> axis, float scale)
{
    float orientation[4];
    Vec3NormalizeSafe(axis.data());
    QuaternionFromAxisAngle(orientation, axis.data(), angle);
    const float scaleShear[9] = {scale, 0.1f, 0, 0, scale, 0, 0, 0, 1};
    Transform t;
    AssignTransformAndFlags(&t, position.data(), orientation, scaleShear);
    return t;
}

// One curve per vertex of a set, built and kept as the records a vertex annotation set holds.
struct curve_set
{
    std::vector<curve2*> Blocks;
    std::vector<curve2> Records;
    vertex_annotation_set Set = {};

    curve_set() = default;
    curve_set(const curve_set&) = delete;
    curve_set& operator=(const curve_set&) = delete;
    ~curve_set()
    {
        for (curve2* block : Blocks)
            FreeCurve(block);
    }
    void Add(curve2* curve)
    {
        Blocks.push_back(curve);
        Records.push_back(*curve);
    }
    // Has to follow the last Add: the set keeps the address of the records, and a growing vector
    // may move them.
    void Finish(const char* name)
    {
        Set.Name = name;
        Set.VertexAnnotationType = Curve2Type;
        Set.VertexAnnotationCount = uint32_t(Records.size());
        Set.VertexAnnotations = Records.data();
    }
};

// A skinned sphere on a three-bone skeleton, with an absolute target (the sphere turned and
// grown) and the same target as deltas, curves for its vertices, a model and an animation.
struct sample_file
{
    finished_mesh Mesh;
    std::vector<target_vertex> Absolute, Deltas;
    vertex_data AbsoluteData = {}, DeltaData = {};
    morph_target Targets[3] = {};
    curve_set Positions, Normals, Tangents, Colors;
    std::vector<vertex_annotation_set> Sets;
    bone_binding Bindings[2] = {};
    mesh Mesh0 = {};
    bone Bones[3] = {};
    skeleton Skeleton0 = {};
    model Model0 = {};
    model_mesh_binding ModelMeshes[1] = {};
    sample_curves Curves;
    MemoryArena* Arena = MemoryArenaCreate();
    track_group* Group = nullptr;
    periodic_loop Loop = {};
    // Kept in the host's frame and not listed in the root, so a conversion leaves them alone. The
    // loop check maps them itself and gets an answer independent of the converted loop.
    float LoopStart[3] = {0.5f, -1, 2}, LoopEnd[3] = {2, 1.5f, 2.5f}, LoopStartTurn[4], LoopEndTurn[4];
    track_group* Groups[1] = {};
    animation Animation0 = {};
    art_tool_info Art = ArtInfo(kHostAxes, kInchesPerMeter);
    skeleton* Skeletons[1] = {&Skeleton0};
    // The null second entry, counted in MeshCount, has to be skipped by the conversion.
    mesh* Meshes[2] = {&Mesh0, nullptr};
    vertex_data* VertexDatas[3] = {};
    model* Models[1] = {&Model0};
    animation* Animations[1] = {&Animation0};
    file_root Root = {};

    // The order of the builders is fixed: targets start from the finished mesh, curves from the
    // absolute target, the model refers to the mesh and skeleton, and the root is wired last.
    sample_file()
    {
        BuildMesh();
        BuildTargets();
        BuildCurves();
        BuildSkeletonAndModel();
        BuildAnimation();
        Root.ArtToolInfo = &Art;
        Root.SkeletonCount = 1;
        Root.Skeletons = Skeletons;
        Root.MeshCount = 2;
        Root.Meshes = Meshes;
        // These vertex arrays are also reached through the mesh and its targets. The conversion
        // has to move each of them once, since a second pass would apply the scale twice.
        VertexDatas[0] = Mesh.VertexData;
        VertexDatas[1] = &AbsoluteData;
        VertexDatas[2] = &DeltaData;
        Root.VertexDataCount = 3;
        Root.VertexDatas = VertexDatas;
        Root.ModelCount = 1;
        Root.Models = Models;
        Root.AnimationCount = 1;
        Root.Animations = Animations;
    }
    ~sample_file() { MemoryArenaDestroy(Arena); }
    sample_file(const sample_file&) = delete;
    sample_file& operator=(const sample_file&) = delete;

    void BuildMesh()
    {
        soup s = SphereSoup(8, 6);
        mesh_builder* builder = NewMeshBuilder(s.VertexCount(), s.TriangleCount(), 1, 3, VertexTypePW4NTBUV2);
        for (int32_t v = 0; v < s.VertexCount(); ++v)
        {
            const float* p = &s.Positions[3 * size_t(v)];
            MeshBuilderSetVertexPosition(builder, 10 * p[0], 10 * p[1], 10 * p[2]);
            // The two weights add up to 1 for any height: at |z| = 0.5 they are 0.7 and 0.3.
            MeshBuilderAddVertexWeight(builder, p[2] < 0 ? 1 : 2, 0.5f + 0.4f * std::fabs(p[2]));
            MeshBuilderAddVertexWeight(builder, 0, 0.5f - 0.4f * std::fabs(p[2]));
            MeshBuilderAppendVertex(builder);
        }
        // The triangles go in before the tangent space, which is worked out from them.
        AddSoupTriangles(builder, s, true);
        MeshBuilderComputeTangentSpace(builder);
        Mesh = FinishMesh(builder, s.TriangleCount());
        FreeMeshBuilder(builder);
        Mesh0.Name = "sphere";
        Mesh0.PrimaryVertexData = Mesh.VertexData;
        Mesh0.PrimaryTopology = Mesh.Topology;
        // This box is not symmetric about zero, so a conversion that swaps axes or flips a sign
        // gives visibly different limits.
        Bindings[0] = {"hips", {-1, -2, -3}, {4, 5, 6}, 0, nullptr};
        Bindings[1] = {"head", {0, 0, 0}, {1, 2, 0.5f}, 0, nullptr};
        Mesh0.BoneBindingCount = 2;
        Mesh0.BoneBindings = Bindings;
    }

    void BuildTargets()
    {
        const vertex_data* base = Mesh.VertexData;
        Absolute.resize(base->VertexCount);
        Deltas.resize(base->VertexCount);
        for (uint32_t v = 0; v < base->VertexCount; ++v)
        {
            target_vertex b;
            // The base is read in the target's own layout, without weights, so that the two can be
            // subtracted field by field.
            ConvertVertexDataVertex(base, int32_t(v), VertexTypePNTBUV2, &b);
            target_vertex& t = Absolute[v];
            t = b;
            for (float* vector : {t.Position, t.Normal, t.Tangent, t.Binormal})
                RotateAboutX(vector, 0.5f);
            // Only the position grows. The normal, tangent and binormal are turned but keep their
            // length, so they are still usable directions.
            Vec3Scale(t.Position, 1.25f);
            float* deltaValues = &Deltas[v].Position[0];
            const float *targetValues = &t.Position[0], *baseValues = &b.Position[0];
            // The walk covers the whole vertex, texture coordinates included. Those are the same
            // in base and target, so their deltas are zero.
            for (int k = 0; k < 14; ++k)
                deltaValues[k] = targetValues[k] - baseValues[k];
        }
        AbsoluteData = {VertexTypePNTBUV2, base->VertexCount, Absolute.data(), 0, nullptr, 0, nullptr};
        DeltaData = {VertexTypePNTBUV2, base->VertexCount, Deltas.data(), 0, nullptr, 0, nullptr};
        // The last field tells a delta target, 1, from an absolute one, 0. The third target has a
        // name but no vertex data, and the conversion has to pass over it.
        Targets[0] = {"grow", &AbsoluteData, 0};
        Targets[1] = {"grow deltas", &DeltaData, 1};
        Targets[2] = {"never opened", nullptr, 0};
        Mesh0.MorphTargetCount = 3;
        Mesh0.MorphTargets = Targets;
    }

    // Gives each vertex one curve for position, normal, tangent and colour. Their first controls
    // come from the absolute target, except for the colours, which are fixed numbers.
    void BuildCurves()
    {
        const uint32_t count = Mesh.VertexData->VertexCount;
        for (uint32_t v = 0; v < count; ++v)
        {
            const target_vertex& t = Absolute[v];
            // Four controls of three floats, one for each knot. The second, (1,2,3), starts at
            // index 3 and is the one checked later.
            std::vector<float> moving = {
                t.Position[0], t.Position[1], t.Position[2], 1, 2, 3, -4, 5, 6, 0, 1, 0};
            // An identity curve stores no values to move and must still be one after the
            // conversion.
            if (v == 3)
                Positions.Add(BuildIdentityCurve(3));
            else
                Positions.Add(BuildCurve(DaK32fC32fType, 3, 3, {0, 0.5f, 1, 1.5f}, moving));
            std::vector<float> normals = {t.Normal[0], t.Normal[1], t.Normal[2], 0, 0.6f, 0.8f};
            // Even vertices use the 16-bit format and odd ones plain floats, so both ways of
            // rewriting a curve are exercised.
            Normals.Add(v % 2 ? BuildCurve(DaK32fC32fType, 1, 3, {0, 1}, normals)
                              : BuildCurve(D3K16uC16uType, 1, 3, {0, 1}, normals));
            Tangents.Add(BuildCurve(DaK32fC32fType, 1, 3, {0, 1},
                                    {t.Tangent[0], t.Tangent[1], t.Tangent[2], 0.8f, 0.6f, 0}));
            // Same format, degree and dimension as the tangent curves, but not a direction: these
            // values have to come through unchanged, and the set's name is what tells the two
            // apart.
            Colors.Add(BuildCurve(DaK32fC32fType, 1, 3, {0, 1}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
        }
        Positions.Finish("VertexMorphCurvePosition");
        Normals.Finish("VertexMorphCurveNormal");
        Tangents.Finish("VertexMorphCurveTangent");
        Colors.Finish("VertexMorphCurveDiffuseColor");
        // Copies the set records, which still point into the curve sets, so those must not grow
        // from here on.
        Sets = {Positions.Set, Normals.Set, Tangents.Set, Colors.Set};
        Mesh.VertexData->VertexAnnotationSetCount = uint32_t(Sets.size());
        Mesh.VertexData->VertexAnnotationSets = Sets.data();
    }

    void BuildSkeletonAndModel()
    {
        // Parents stand before their children. The loop below relies on it, because it reads the
        // parent's world matrix from an earlier turn.
        Bones[0] = {"root", -1, MakeTransform({1, 2, 3}, 0.3f, {0, 0, 1}, 1), {}, 1, {}};
        Bones[1] = {"hips", 0, MakeTransform({0, 0, 4}, -0.7f, {1, 1, 0}, 1.5f), {}, 0.5f, {}};
        Bones[2] = {"head", 1, MakeTransform({0.5f, 0, 2}, 1.2f, {0.2f, -1, 0.4f}, 0.8f), {}, 0.1f, {}};
        float world[3][16];
        for (int b = 0; b < 3; ++b)
        {
            float local[16];
            TransformToMatrix4x4(&Bones[b].Transform, local);
            if (Bones[b].ParentIndex < 0)
                std::memcpy(world[b], local, sizeof local);
            else
                ComposeAffine4x4(world[b], local, world[Bones[b].ParentIndex]);
            InvertAffineMatrix4x4(Bones[b].InverseWorldTransform, world[b]);
        }
        Skeleton0 = {"walker", 3, Bones, SkeletonLODGiven, {}};
        ModelMeshes[0].Mesh = &Mesh0;
        Model0 = {"walker", &Skeleton0, MakeTransform({-3, 7, 2}, 0.9f, {0, 0, 1}, 1), 1, ModelMeshes, {}};
    }

    // Builds the track group in the arena and then overrides its loop and placement with values
    // far from the identity, so that the conversion has something to change in each.
    void BuildAnimation()
    {
        track_group_builder* builder = NewTrackGroupBuilder("walker", 0, 0, 0, false);
        FeedSampleGroup(builder, Curves);
        Group = TrackGroupBuilderFinishInArena(builder, Arena);
        const float axis[3] = {0, 0, 1};
        QuaternionFromAxisAngle(LoopStartTurn, axis, 0.4f);
        QuaternionFromAxisAngle(LoopEndTurn, axis, 1.3f);
        // The loop lasts 1.5, as the animation does; ExpectLoopReachesItsEnd has to advance by the
        // same amount to arrive at the end placement.
        PeriodicLoopFromPlacements(LoopStart, LoopStartTurn, LoopEnd, LoopEndTurn, 1.5f, &Loop);
        Group->PeriodicLoop = &Loop;
        Vec3Copy(Group->LoopTranslation, std::vector<float>{1, 2, 3}.data());
        Group->InitialPlacement = MakeTransform({4, 5, 6}, 0.2f, {1, 0, 0}, 1);
        Groups[0] = Group;
        Animation0 = {"walk", 1.5f, 1 / 30.0f, 1, 1, Groups, 0, 0, {}};
    }
};

// The label travels with the number so that a failure can name the record, vertex and component it
// came from.
struct labelled
{
    std::string What;
    float Value;
};

void AddValues(std::vector<labelled>* out, const std::string& what, const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out->push_back({what + "[" + std::to_string(i) + "]", values[i]});
}

// A rotation's quaternion is known up to its sign.
void AddOrientation(std::vector<labelled>* out, const std::string& what, const float* q)
{
    // Flips the quaternion so that w is not negative. A round trip may return -q for q, and the
    // plain comparison would otherwise report the same rotation as a change.
    const float sign = q[3] < 0 ? -1.0f : 1.0f;
    const float unsigned_[4] = {sign * q[0], sign * q[1], sign * q[2], sign * q[3]};
    AddValues(out, what, unsigned_, 4);
}

void AddTransform(std::vector<labelled>* out, const std::string& what, const Transform& t)
{
    AddValues(out, what + " position", t.Position, 3);
    AddOrientation(out, what + " orientation", t.Orientation);
    AddValues(out, what + " scale-shear", &t.ScaleShear[0][0], 9);
}

// Knots are listed beside the controls, so a conversion that rewrites a curve also has to keep its
// timing. Decoding first lets curves of different formats be compared as plain floats.
void AddCurve(std::vector<labelled>* out, const std::string& what, const curve2& curve)
{
    const float identity[4] = {0, 0, 0, 1};
    decoded_curve decoded = DecodeCurve(&curve, identity);
    AddValues(out, what + " knots", decoded.Knots.data(), decoded.Knots.size());
    AddValues(out, what + " controls", decoded.Controls.data(), decoded.Controls.size());
}

void AddVertexData(std::vector<labelled>* out, const std::string& what, const vertex_data* data)
{
    for (uint32_t v = 0; v < data->VertexCount; ++v)
    {
        // Reading through the full frame type makes vertices of different layouts comparable.
        full_frame_vertex frame;
        ConvertVertexDataVertex(data, int32_t(v), FullFrameVertexType, &frame);
        AddValues(out, what + " vertex " + std::to_string(v), &frame.Position[0], 15);
    }
    for (uint32_t s = 0; s < data->VertexAnnotationSetCount; ++s)
    {
        // The cast relies on curve_set::Finish, which marks every set built here as Curve2Type.
        const vertex_annotation_set& set = data->VertexAnnotationSets[s];
        for (uint32_t i = 0; i < set.VertexAnnotationCount; ++i)
            AddCurve(out, std::string(set.Name) + " " + std::to_string(i),
                     static_cast<const curve2*>(set.VertexAnnotations)[i]);
    }
}

// Every number the conversion may change.
std::vector<labelled> FileValues(const sample_file& f)
{
    // The values go out in a fixed order, so two lists from the same file can be compared entry by
    // entry. They are copies and outlive later changes to the file.
    std::vector<labelled> out;
    AddVertexData(&out, "base", f.Mesh.VertexData);
    AddVertexData(&out, "absolute", &f.AbsoluteData);
    AddVertexData(&out, "deltas", &f.DeltaData);
    for (const bone_binding& b : f.Bindings)
    {
        AddValues(&out, std::string(b.BoneName) + " box low", b.OBBMin, 3);
        AddValues(&out, std::string(b.BoneName) + " box high", b.OBBMax, 3);
    }
    for (const bone& b : f.Bones)
    {
        AddTransform(&out, b.Name, b.Transform);
        AddValues(&out, std::string(b.Name) + " inverse world", b.InverseWorldTransform, 16);
    }
    AddTransform(&out, "model", f.Model0.InitialPlacement);
    const track_group* g = f.Group;
    for (uint32_t i = 0; i < g->TransformTrackCount; ++i)
    {
        const transform_track& t = g->TransformTracks[i];
        const std::string name = std::string("track ") + std::to_string(i);
        AddCurve(&out, name + " position", Copied(t.PositionCurve));
        AddCurve(&out, name + " orientation", Copied(t.OrientationCurve));
        AddCurve(&out, name + " scale-shear", Copied(t.ScaleShearCurve));
    }
    AddTransform(&out, "group placement", g->InitialPlacement);
    AddValues(&out, "loop translation", g->LoopTranslation, 3);
    const periodic_loop& loop = *g->PeriodicLoop;
    const float scalars[3] = {loop.Radius, loop.dAngle, loop.dZ};
    AddValues(&out, "loop radius, angle and rise", scalars, 3);
    AddValues(&out, "loop basis x", loop.BasisX, 3);
    AddValues(&out, "loop basis y", loop.BasisY, 3);
    AddValues(&out, "loop axis", loop.Axis, 3);
    return out;
}

// Puts both index widths and the neighbour map in one list. Reversing a triangle changes the order
// of its sides, so the neighbours have to follow the corners and come back with them.
std::vector<int32_t> TopologyValues(const tri_topology* t)
{
    std::vector<int32_t> out(t->Indices, t->Indices + t->IndexCount);
    out.insert(out.end(), t->Indices16, t->Indices16 + t->Index16Count);
    out.insert(out.end(), t->SideToNeighborMap, t->SideToNeighborMap + t->SideToNeighborCount);
    return out;
}

// The error is relative for values above 1 and absolute for smaller ones: 200 may be off by 0.002,
// and 0.01 by 0.00001. Reporting stops after ten failures, so that a broken conversion does not
// flood the log.
void ExpectSameValues(const std::vector<labelled>& a, const std::vector<labelled>& b, const std::string& trip)
{
    ASSERT_EQ(a.size(), b.size()) << trip;
    int32_t failures = 0;
    for (size_t i = 0; i < a.size() && failures < 10; ++i)
    {
        const float scale = std::max(1.0f, std::fabs(b[i].Value));
        // Written as a negated <= so that NaN, which compares false, counts as a failure.
        if (!(std::fabs(a[i].Value - b[i].Value) <= 1e-5f * scale))
        {
            ++failures;
            ADD_FAILURE() << trip << ": " << a[i].What << " is " << a[i].Value << ", was " << b[i].Value;
        }
    }
}

full_frame_vertex FrameOf(const vertex_data* data, uint32_t v)
{
    full_frame_vertex frame;
    ConvertVertexDataVertex(data, int32_t(v), FullFrameVertexType, &frame);
    return frame;
}

// Each triangle's winding agrees with the normals of its corners.
void ExpectOutwardWinding(const vertex_data* data, const tri_topology* topology, const std::string& what)
{
    int32_t disagreements = 0;
    for (uint32_t t = 0; t + 2 < topology->IndexCount; t += 3)
    {
        full_frame_vertex c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = FrameOf(data, uint32_t(topology->Indices[t + k]));
        // The cross product of two edges points to the side from which the corners run
        // anticlockwise in a right-handed frame. A mirror without rewinding would turn it against
        // the normals.
        float e1[3], e2[3], n[3];
        Vec3Sub(e1, c[1].Position, c[0].Position);
        Vec3Sub(e2, c[2].Position, c[0].Position);
        Vec3Cross(n, e1, e2);
        // Zero counts as a disagreement too, so a collapsed triangle is caught as well.
        for (int k = 0; k < 3; ++k)
            disagreements += Vec3Dot(n, c[k].Normal) <= 0 ? 1 : 0;
    }
    EXPECT_EQ(disagreements, 0) << what;
}

// The converted base with the converted deltas gives the converted absolute target.
void ExpectDeltasAddUp(const sample_file& f, const std::string& what)
{
    // Follows from the map being linear: L b + L (t - b) = L t. It would break if deltas received
    // the offset, or if the direction deltas were scaled or renormalised differently from the
    // directions they are added to.
    float worst = 0;
    for (uint32_t v = 0; v < f.DeltaData.VertexCount; ++v)
    {
        full_frame_vertex base = FrameOf(f.Mesh.VertexData, v), delta = FrameOf(&f.DeltaData, v),
                          target = FrameOf(&f.AbsoluteData, v);
        // Covers the first 12 floats from Position on and leaves the rest of the vertex out.
        for (int k = 0; k < 12; ++k)
        {
            const float sum = (&base.Position[0])[k] + (&delta.Position[0])[k];
            const float expected = (&target.Position[0])[k];
            worst = std::max(worst, std::fabs(sum - expected) / std::max(1.0f, std::fabs(expected)));
        }
    }
    EXPECT_LT(worst, 1e-5f) << what;
}

// The converted loop carries the converted start placement to the converted end.
void ExpectLoopReachesItsEnd(const sample_file& f, const basis_change& change, const std::string& what)
{
    // Works on copies in the host's frame, so change has to be the step that took the file from
    // the host's frame to its present one. That is why the round trip test calls this before going
    // back. No offset is added because ConversionTo asks for the zero origin.
    float start[3], end[3], startTurn[4], endTurn[4];
    Vec3Copy(start, f.LoopStart);
    Vec3Copy(end, f.LoopEnd);
    Vec4Copy(startTurn, f.LoopStartTurn);
    Vec4Copy(endTurn, f.LoopEndTurn);
    Mat3MulVec3(start, change.Linear);
    Mat3MulVec3(end, change.Linear);
    ChangeBasisQuaternion(change.Linear, change.Inverse, startTurn);
    ChangeBasisQuaternion(change.Linear, change.Inverse, endTurn);
    // Advances over the full length of the loop; start and startTurn are overwritten with the
    // place reached.
    AdvanceAlongPeriodicLoop(f.Group->PeriodicLoop, 1.5f, start, startTurn);
    // The tolerance grows with the distance, since the same end lies at about 3.5 in inches and
    // about 0.09 in meters.
    EXPECT_LT(MaxDifference3(start, Eigen::Vector3d(end[0], end[1], end[2])), 1e-4 * Vec3Length(end)) << what;
    EXPECT_LT(QuaternionDistance(startTurn, ToQuaterniond(endTurn)), 1e-5) << what;
}

// Four frames at three unit scales make twelve round trips on one file. Each trip starts where the
// last one came back to, but is compared with the values as first built, so errors that add up
// over the trips are caught too.
TEST(BasisConversion, AWholeFileGoesToEachFrameAndUnitAndBack)
{
    sample_file f;
    const std::vector<labelled> original = FileValues(f);
    const std::vector<int32_t> winding = TopologyValues(f.Mesh.Topology);
    ExpectOutwardWinding(f.Mesh.VertexData, f.Mesh.Topology, "as built");
    ExpectDeltasAddUp(f, "as built");
    for (const file_frame& frame : kFileFrames)
        for (float unitsPerMeter : {kInchesPerMeter, 1.0f, 100.0f})
        {
            const std::string trip = std::string(frame.Name) + " at " + std::to_string(unitsPerMeter);
            const basis_change change = ConvertFile(&f.Root, frame.Axes, unitsPerMeter);
            ExpectLoopReachesItsEnd(f, change, trip);
            ExpectOutwardWinding(f.Mesh.VertexData, f.Mesh.Topology, trip);
            ExpectDeltasAddUp(f, trip);
            // The indices may change only when the handedness does. A proper rotation that rewound
            // triangles would fail here, and so would a mirror that did not.
            EXPECT_EQ(TopologyValues(f.Mesh.Topology) != winding, frame.Mirrors) << trip;
            // The source is the frame that the first call recorded. For a mirrored frame this is a
            // second mirror, which has to restore the integers exactly.
            ConvertFile(&f.Root, kHostAxes, kInchesPerMeter);
            ExpectSameValues(FileValues(f), original, trip + " and back");
            EXPECT_EQ(TopologyValues(f.Mesh.Topology), winding) << trip << " and back";
        }
}

Eigen::Vector3d Mapped(const Matrix3d& map, const float* v)
{
    return map * Eigen::Vector3d(v[0], v[1], v[2]);
}

Eigen::Vector3d Unit(const Eigen::Vector3d& v) { return v.normalized(); }

// Round trips cannot show an error that undoes itself on the way back, so here one conversion is
// compared with values worked out by kind: points, directions, normals, deltas, boxes and
// rotations. The second sample is built the same way and stays unconverted, as the record of the
// values before.
TEST(BasisConversion, EveryRecordMovesAsItsKindDemands)
{
    // From the host's inches to meters with y up: a proper rotation with a scale.
    sample_file f, original;
    basis_change change;
    ASSERT_TRUE(ConversionTo(f.Root, kFileFrames[0].Axes, 1.0f, &change));
    ApplyBasisToFile(&f.Root, change.Affine, change.Linear, change.Inverse, 0.0f,
                     0.001f * Vec3Length(change.Linear),
                     BasisRenormaliseDirections | BasisReverseMirroredWinding);
    const Matrix3d l = ToMatrix3d(change.Linear);
    // Normals go through the inverse transpose to stay perpendicular to the surface. Here that is
    // the rotation divided by 0.0254, about 39 times too long, so the expected value is made unit
    // length.
    const Matrix3d normalMap = ToMatrix3d(change.Inverse).transpose();
    // Taking out the unit scale leaves a pure rotation, for things that turn but must not change
    // size.
    const Matrix3d rotation = l / 0.0254;

    const full_frame_vertex was = FrameOf(original.Mesh.VertexData, 5), is = FrameOf(f.Mesh.VertexData, 5);
    EXPECT_LT(MaxDifference3(is.Position, Mapped(l, was.Position)), 1e-6);
    EXPECT_LT(MaxDifference3(is.Normal, Unit(Mapped(normalMap, was.Normal))), 1e-6);
    EXPECT_LT(MaxDifference3(is.Tangent, Unit(Mapped(l, was.Tangent))), 1e-6);
    const full_frame_vertex delta = FrameOf(&f.DeltaData, 5), deltaWas = FrameOf(&original.DeltaData, 5);
    // A difference of two points takes the scale but no offset.
    EXPECT_LT(MaxDifference3(delta.Position, Mapped(l, deltaWas.Position)), 1e-6);
    // Direction deltas turn with the frame and keep their size, as the directions they join.
    EXPECT_LT(MaxDifference3(delta.Normal, Mapped(rotation, deltaWas.Normal)), 1e-6);
    EXPECT_LT(MaxDifference3(delta.Binormal, Mapped(rotation, deltaWas.Binormal)), 1e-6);

    const decoded_curve position = DecodeCurve(&f.Positions.Records[5]);
    const decoded_curve positionWas = DecodeCurve(&original.Positions.Records[5]);
    // Index 3 is the second control, (1,2,3), which becomes (1,3,-2) * 0.0254.
    EXPECT_LT(MaxDifference3(&position.Controls[3], Mapped(l, &positionWas.Controls[3])), 1e-6);
    EXPECT_TRUE(IsIdentityCurve(&f.Positions.Records[3]));
    // Vertex 5 is odd, so this is the plain float curve and the tight tolerance is fair; the
    // 16-bit curves belong to the even vertices.
    const decoded_curve normal = DecodeCurve(&f.Normals.Records[5]);
    const decoded_curve normalWas = DecodeCurve(&original.Normals.Records[5]);
    EXPECT_LT(MaxDifference3(&normal.Controls[3], Mapped(rotation, &normalWas.Controls[3])), 1e-6);
    const decoded_curve tangent = DecodeCurve(&f.Tangents.Records[2]);
    const decoded_curve tangentWas = DecodeCurve(&original.Tangents.Records[2]);
    EXPECT_LT(MaxDifference3(&tangent.Controls[3], Mapped(rotation, &tangentWas.Controls[3])), 1e-6);
    // Exact equality, since colours must not be touched at all, not even by a rewrite that rounds.
    EXPECT_EQ(DecodeCurve(&f.Colors.Records[2]).Controls, DecodeCurve(&original.Colors.Records[2]).Controls);

    EXPECT_LT(MaxDifference3(f.Bones[2].Transform.Position, Mapped(l, original.Bones[2].Transform.Position)),
              1e-6);
    // The translation is the last row of the row-vector matrix, elements 12 to 14. Changing the
    // basis of the inverse leaves it mapped by the linear part alone, because the offset is zero.
    const Matrix4d inverseWorld = ToMatrix4d(f.Bones[2].InverseWorldTransform);
    Eigen::Vector3d translationWas(original.Bones[2].InverseWorldTransform[12],
                                   original.Bones[2].InverseWorldTransform[13],
                                   original.Bones[2].InverseWorldTransform[14]);
    EXPECT_LT(
        (Eigen::Vector3d(inverseWorld(3, 0), inverseWorld(3, 1), inverseWorld(3, 2)) - l * translationWas)
            .cwiseAbs()
            .maxCoeff(),
        1e-6);
    // The corners (-1,-2,-3) and (4,5,6) map to (-1,-3,2) and (4,6,-5) before scaling. The z
    // limits have changed places, so they have to be sorted again: low (-1,-3,-5), high (4,6,2),
    // each times 0.0254.
    EXPECT_LT(MaxDifference3(f.Bindings[0].OBBMin, Eigen::Vector3d(-0.0254, -0.0762, -0.127)), 1e-7);
    EXPECT_LT(MaxDifference3(f.Bindings[0].OBBMax, Eigen::Vector3d(0.1016, 0.1524, 0.0508)), 1e-7);
    EXPECT_LT(MaxDifference3(f.Model0.InitialPlacement.Position,
                             Mapped(l, original.Model0.InitialPlacement.Position)),
              1e-6);
    const decoded_curve track = DecodeCurve(&f.Group->TransformTracks[2].PositionCurve);
    const decoded_curve trackWas = DecodeCurve(&original.Group->TransformTracks[2].PositionCurve);
    EXPECT_LT(MaxDifference3(&track.Controls[0], Mapped(l, &trackWas.Controls[0])), 1e-5);
    EXPECT_LT(MaxDifference3(f.Group->LoopTranslation, Mapped(l, original.Group->LoopTranslation)), 1e-6);
    // Orientations keep their angles: a bone turns the same way about the mapped axis.
    const Eigen::Quaterniond turnedWas = ToQuaterniond(original.Bones[1].Transform.Orientation);
    // A rotation changes basis as R Q R^T. The unit scale has to be left out, or the product would
    // no longer be a rotation.
    const Eigen::Quaterniond expected(
        Matrix3d(rotation * turnedWas.toRotationMatrix() * rotation.transpose()));
    EXPECT_LT(QuaternionDistance(f.Bones[1].Transform.Orientation, expected), 1e-6);
}

TEST(BasisConversion, PartsThatAreMissingOrAskedOffAreLeftAlone)
{
    // Zero deltas stay zero under any offset, where an absolute target moves by it.
    std::vector<target_vertex> zeros(2), absolute(2);
    vertex_data zeroData = {VertexTypePNTBUV2, 2, zeros.data(), 0, nullptr, 0, nullptr};
    vertex_data absoluteData = {VertexTypePNTBUV2, 2, absolute.data(), 0, nullptr, 0, nullptr};
    morph_target targets[2] = {{"zeros", &zeroData, 1}, {"absolute", &absoluteData, 0}};
    // A mesh that was never read has no vertex data; its targets and boxes are still there.
    mesh unread = {};
    unread.MorphTargetCount = 2;
    unread.MorphTargets = targets;
    const float affine[3] = {5, 6, 7};
    // Swapping y and z undoes itself, so the matrix is passed as its own inverse.
    const float mirror[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
    ApplyBasisToMesh(&unread, affine, mirror, mirror, 0.0f, 0.001f, 3);
    // Runs over all 14 floats of the vertex, so the directions and texture coordinates have to
    // stay zero too.
    EXPECT_EQ(std::vector<float>(zeros[0].Position, zeros[0].Position + 14), std::vector<float>(14, 0.0f));
    // Zero maps to zero, so what is left is the offset (5,6,7).
    EXPECT_EQ(std::vector<float>(absolute[1].Position, absolute[1].Position + 3),
              (std::vector<float>{5, 6, 7}));

    // Without flags a mirror keeps the winding and the lengths of the frame vectors.
    sample_file f;
    const std::vector<int32_t> winding = TopologyValues(f.Mesh.Topology);
    const full_frame_vertex was = FrameOf(f.Mesh.VertexData, 4);
    // Swaps x and y and doubles lengths, with determinant -8, so it mirrors as well as scales.
    // Tangents follow the matrix and double, while normals follow the inverse transpose and halve.
    const float doubled[9] = {0, 2, 0, 2, 0, 0, 0, 0, 2}, halved[9] = {0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0.5f};
    // With no flags neither the renormalising nor the rewinding may happen. The tolerance 0.002 is
    // 0.001 times the scale 2, as in ConvertFile.
    ApplyBasisToFile(&f.Root, kNoOrigin, doubled, halved, 0.0f, 0.002f, 0);
    EXPECT_EQ(TopologyValues(f.Mesh.Topology), winding);
    EXPECT_NEAR(Vec3Length(FrameOf(f.Mesh.VertexData, 4).Tangent), 2 * Vec3Length(was.Tangent), 1e-5f);
    EXPECT_NEAR(Vec3Length(FrameOf(f.Mesh.VertexData, 4).Normal), 0.5f * Vec3Length(was.Normal), 1e-5f);

    // A root of empty arrays and null entries has nothing to change.
    file_root empty = {};
    mesh* none[1] = {nullptr};
    empty.MeshCount = 1;
    empty.Meshes = none;
    // A count of 3 with a null array: the conversion has to look at the pointer before it believes
    // the count. The art-tool record is null here as well, so applying a basis must not depend on
    // it.
    empty.SkeletonCount = 3;
    ApplyBasisToFile(&empty, kNoOrigin, doubled, halved, 0.0f, 0.002f, 3);
}

} // namespace
