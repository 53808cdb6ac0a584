// Vertex morph curves: per vertex and attribute, fitted from the snapshots' samples within the
// mesh's tolerances, and kept as vertex annotation sets only where something moves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export/tarvo_scene_parser.h"
#include "export/tarvo_tool_node_graph.h"
#include "export/tarvo_vertex_morph_curves.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_track_sampling.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "settings_fixture.h"
#include "tests/rt/log_capture.h"

namespace {

// These ids have to exist in the item built from the mesh template: the lookup's result is used
// without a null check.
enum : uint32_t
{
    PositionCurveTypeSettingId = 189,
    PositionToleranceSettingId = 190,
    TextureToleranceSettingId = 205,
};

constexpr int32_t kSamples = 12;
// Twelve samples span eleven steps, so the sample times run from 0 to 11/30.
constexpr float kTimeStep = 1.0f / 30.0f;

// Two triangles over four corners of a square; the second gives vertex 1 other texture
// coordinates, so the builder splits it into a copy (vertex 4).
mesh_builder* SeamBuilder()
{
    // Corner v lies at x = v & 1, y = v >> 1. FillSamples derives its rest positions from the same
    // rule, so the two must change together.
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const int32_t corners[2][3] = {{0, 1, 2}, {2, 1, 3}};
    mesh_builder* builder = NewMeshBuilder(4, 2, 1, 0, VertexTypePNUV2);
    for (const auto& p : positions)
    {
        MeshBuilderSetVertexPosition(builder, p[0], p[1], p[2]);
        MeshBuilderAppendVertex(builder);
    }
    for (int32_t t = 0; t < 2; ++t)
    {
        for (int32_t k = 0; k < 3; ++k)
        {
            const int32_t v = corners[t][k];
            // Vertex 1 has u = 1.0 in the first triangle and 1.5 in the second. One vertex cannot
            // hold both values, and this forces the split.
            const float uv[2] = {positions[v][0] + (t == 1 && v == 1 ? 0.5f : 0.0f), positions[v][1]};
            MeshBuilderSetCornerVertex(builder, k, v);
            MeshBuilderSetCornerNormal(builder, k, 0, 0, 1);
            MeshBuilderSetCornerChannel(builder, k, 0, uv, 2);
        }
        MeshBuilderAddTriangle(builder);
    }
    return builder;
}

// Vertex 0 rests at the origin, vertex 3 at (1, 1, 0); vertex 1 and its copy slide along x,
// vertex 2 sways in y; only vertex 2's texture coordinates move. Normals and the colour rest.
void FillSamples(const mesh_builder* builder, morph_curve_samples* samples)
{
    for (int32_t v = 0; v < samples->VertexCount; ++v)
        for (int32_t t = 0; t < kSamples; ++t)
        {
            // Copies made by the builder are sampled too. Vertex 4 maps back to base 1 and gets
            // the same motion, as a real seam would; without this mapping its position would come
            // out as (0, 2, 0).
            const int32_t base = MeshBuilderBaseVertex(builder, v);
            // The phase stops at 11/12 and does not reach 1. Vertex 1 thus slides from x = 1 to
            // about 2.83, and vertex 2 peaks at y = 1.5 when t is 3.
            const float phase = float(t) / kSamples;
            float position[3] = {float(base & 1), float(base >> 1), 0};
            if (base == 1)
                position[0] += 2 * phase;
            if (base == 2)
                position[1] += 0.5f * std::sin(6.2831853f * phase);
            const float normal[3] = {0, 0, 1}, color[4] = {1, 0.5f, 0.25f, 1};
            // Only the first component moves, from 0 to about 0.23, and only for base 2. The
            // constant 1 in the second checks that a resting component does not hide a moving one.
            const float uv[4] = {base == 2 ? 0.25f * phase : 0.0f, 1, 0, 0};
            std::copy(position, position + 3, MorphCurvePosition(samples, v, t));
            std::copy(normal, normal + 3, MorphCurveNormal(samples, v, t));
            std::copy(color, color + 4, MorphCurveColor(samples, 0, v, t));
            std::copy(uv, uv + 4, MorphCurveTextureCoordinates(samples, 0, v, t));
        }
}

// Supplies a mesh item with the template's settings, a record that points to it and the
// five-vertex seam mesh. A test changes settings first, then calls Fit, then examines the curves
// in Record; a test that skips Fit sees a record without curves.
class VertexMorphCurves : public testing::Test
{
protected:
    VertexMorphCurves()
    {
        Item = Settings.NewItem("Mesh", nullptr, Settings.Build(BuildMeshSettingsTemplate));
        Record.SettingsItem = Item;
        // The context borrows the arena and strings of Settings, so what is built through it must
        // not be used after the fixture is gone.
        Context.Arena = Settings.Arena;
        Context.Strings = Settings.Strings;
        Builder = SeamBuilder();
    }
    ~VertexMorphCurves() override { FreeMeshBuilder(Builder); }

    // Fits all curves from one set of samples, then copies the positions and texture coordinates
    // out before the samples are freed, because the tests compare against them later. Calling it
    // twice in a test would append a second copy to both vectors.
    void Fit()
    {
        morph_curve_samples samples;
        ASSERT_TRUE(AllocateMorphCurveSamples(&samples, MeshBuilderVertexCount(Builder), kSamples, 1, 1));
        FillSamples(Builder, &samples);
        BuildVertexMorphCurves(&Context, &Record, "Head", &samples, kTimeStep);
        // The four curve sets are position, normal, one colour and one set of texture coordinates;
        // the last two follow from the two ones passed to the allocation.
        ASSERT_EQ(Record.MorphCurveCount, 4);
        for (int32_t v = 0; v < samples.VertexCount; ++v)
            for (int32_t t = 0; t < kSamples; ++t)
                for (int32_t k = 0; k < 3; ++k)
                {
                    // Sample t of vertex v starts at (v * 12 + t) * 3, so vertex 2 begins at index
                    // 72. The fourth texture coordinate is left out to give both vectors the same
                    // layout.
                    Positions.push_back(MorphCurvePosition(&samples, v, t)[k]);
                    Coordinates.push_back(MorphCurveTextureCoordinates(&samples, 0, v, t)[k]);
                }
        FreeMorphCurveSamples(&samples);
    }

    // The largest distance of a curve from its samples at the sample times.
    // Colours and texture coordinates are 4 wide; 3 components are compared.
    static float Error(const curve2& curve, const float* expected, int32_t dimension)
    {
        float worst = 0;
        for (int32_t t = 0; t < kSamples; ++t)
        {
            const sample_context at = {t * kTimeStep, (kSamples - 1) * kTimeStep, 0, 0, t};
            // Four floats leave room for the widest curve, although a position fills just three.
            float value[4] = {};
            const float zero[4] = {};
            SampleTrackCurve(&at, dimension, &curve, value, zero, false);
            for (int32_t k = 0; k < 3; ++k)
                worst = std::max(worst, std::fabs(value[k] - expected[t * 3 + k]));
        }
        return worst;
    }

    // Declared first, so it is built before the members that point into it and destroyed after
    // them.
    SettingsContext Settings;
    settings_item* Item;
    mesh_record Record = {};
    parse_context Context = {};
    mesh_builder* Builder;
    std::vector<float> Positions, Coordinates; // 3 per sample, vertex-major
};

TEST_F(VertexMorphCurves, CurvesFollowTheirSamplesWithinTolerance)
{
    // A stored degree past the fitter's cubics is held to them.
    FindItemSettingById(Item, PositionCurveTypeSettingId)->Value.Range.Index = 9;
    // The degree has to be stored before this call, as the fitter reads the item's settings while
    // it builds.
    Fit();
    const char* names[] = {"VertexMorphCurvePosition", "VertexMorphCurveNormal",
                           "VertexMorphCurveDiffuseColor", "VertexMorphCurveTextureCoordinates0"};
    for (int32_t s = 0; s < 4; ++s)
        EXPECT_STREQ(Record.MorphCurveNames[s], names[s]);
    // The capacity is also the distance between sets: the curve of set s and vertex v is at s * 5
    // + v. Texture coordinates are set 3 and so start at index 15.
    const int32_t vertexCount = int32_t(Record.MorphCurveCapacity);
    ASSERT_EQ(vertexCount, 5);
    const float positionTolerance = GetItemSettingFloat(Item, PositionToleranceSettingId);
    const float textureTolerance = GetItemSettingFloat(Item, TextureToleranceSettingId);
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        SCOPED_TRACE("vertex " + std::to_string(v));
        // Pairs the type and curve pointers into a curve2 that can be sampled. It refers to the
        // record's curve and owns nothing.
        const curve2 position = {
            {static_cast<const TypeDefinition*>(Record.MorphCurves[v].Type), Record.MorphCurves[v].Curve}};
        const typed_curve_reference& uvCurve = Record.MorphCurves[3 * vertexCount + v];
        const curve2 uv = {{static_cast<const TypeDefinition*>(uvCurve.Type), uvCurve.Curve}};
        EXPECT_LE(Error(position, &Positions[size_t(v) * kSamples * 3], 3), positionTolerance);
        EXPECT_LE(Error(uv, &Coordinates[size_t(v) * kSamples * 3], 4), textureTolerance);
        const int32_t base = MeshBuilderBaseVertex(Builder, v);
        // The two flatness checks are exact in both directions: a resting vertex must collapse to
        // a flat curve, and a moving one must not. Vertex 4 counts as base 1 and therefore moves
        // in position but rests in texture coordinates.
        EXPECT_EQ(IsFlatCurve(&position), base == 0 || base == 3);
        EXPECT_EQ(IsFlatCurve(&uv), base != 2);
    }
}

TEST_F(VertexMorphCurves, OnlySetsThatMoveAreKeptIndexedOrNot)
{
    Fit();
    // There is room for all four fitted sets, but just two are written, packed at the front: the
    // texture coordinates land in slot 1, not in slot 3.
    vertex_annotation_set sets[4] = {};
    ASSERT_EQ(BuildMorphCurveAnnotationSets(&Context, Builder, &Record, true, sets), 2);
    EXPECT_STREQ(sets[0].Name, "VertexMorphCurvePosition");
    EXPECT_STREQ(sets[1].Name, "VertexMorphCurveTextureCoordinates0");
    for (const vertex_annotation_set& set : {sets[0], sets[1]})
    {
        const TypeDefinition* type = set.VertexAnnotationType;
        EXPECT_EQ(type, Curve2Type);
    }
    // Flat curves have no entry; the copy of vertex 1 shares its position curve.
    ASSERT_EQ(sets[0].IndicesMapFromVertexToAnnotation, 1);
    ASSERT_EQ(sets[0].VertexAnnotationIndexCount, 5u);
    // Vertices 0 and 3 rest and get -1. Vertices 1 and 2 take entries 0 and 1, and vertex 4 reuses
    // entry 0, so five vertices need two curves.
    EXPECT_EQ(std::vector<int32_t>(sets[0].VertexAnnotationIndices, sets[0].VertexAnnotationIndices + 5),
              (std::vector<int32_t>{-1, 0, 1, -1, 0}));
    EXPECT_EQ(sets[0].VertexAnnotationCount, 2u);
    EXPECT_EQ(std::vector<int32_t>(sets[1].VertexAnnotationIndices, sets[1].VertexAnnotationIndices + 5),
              (std::vector<int32_t>{-1, -1, 0, -1, -1}));
    // The kept curves are copies of the fitted ones.
    const auto* kept = static_cast<const curve2*>(sets[0].VertexAnnotations);
    // Entry 1 belongs to vertex 2, hence the comparison with MorphCurves[2]. A different object
    // with the same number of knots shows that the set does not share the record's curve.
    EXPECT_NE(kept[1].CurveData.Object, Record.MorphCurves[2].Curve);
    EXPECT_EQ(CountCurveKnots(&kept[1]),
              CountCurveKnots(reinterpret_cast<const curve2*>(&Record.MorphCurves[2])));

    vertex_annotation_set plain[4] = {};
    // Without an index map each vertex needs an entry of its own, so flat curves and the seam copy
    // are stored as well and the count is 5. Which sets are kept does not change.
    ASSERT_EQ(BuildMorphCurveAnnotationSets(&Context, Builder, &Record, false, plain), 2);
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_EQ(plain[s].IndicesMapFromVertexToAnnotation, 0);
        const int32_t* indices = plain[s].VertexAnnotationIndices;
        EXPECT_EQ(indices, nullptr);
        EXPECT_EQ(plain[s].VertexAnnotationCount, 5u);
    }
}

TEST_F(VertexMorphCurves, ARecordWithoutCurvesGivesNoSets)
{
    // Fit is not called, so the record still holds its zeroed curve count.
    vertex_annotation_set sets[1] = {};
    EXPECT_EQ(BuildMorphCurveAnnotationSets(&Context, Builder, &Record, true, sets), 0);
    morph_curve_samples samples;
    // The product of these sizes passes 64 bits (about 2^62 * 64 for one colour or coordinate
    // set), so the size must be refused and not wrap to a small one. The struct is uninitialised
    // here; a null Positions shows that a refusal clears it.
    EXPECT_FALSE(AllocateMorphCurveSamples(&samples, 0x7FFFFFFF, 0x7FFFFFFF, 64, 64));
    EXPECT_EQ(samples.Positions, nullptr);
}

} // namespace
