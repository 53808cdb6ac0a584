// Meshes exported through the plug-in and read back: layouts from the mesh settings, bone
// weights from every skinning modifier, bindings and index widths.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export/shared/tarvo_requester_lookup.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_tri_topology.h"
#include "rt/tv2/tarvo_typed_conversion.h"
#include "scene_export_fixture.h"
#include "skinned_strip.h"

namespace {

const char* KindName(uint32_t kind)
{
    switch (kind)
    {
    case Real32Member:
        return "Real32";
    case Real16Member:
        return "Real16";
    case NormalUInt8Member:
        return "NormalUInt8";
    case UInt8Member:
        return "UInt8";
    case UInt16Member:
        return "UInt16";
    case UInt32Member:
        return "UInt32";
    default:
        return "other";
    }
}

// "Name/Kind x length" for every member.
std::string Layout(const TypeDefinition* type)
{
    std::string text;
    for (const MemberDefinition* m = type; m->MemberKind != EndMember; ++m)
        text += std::string(text.empty() ? "" : " ") + m->Name + "/" + KindName(m->MemberKind) + "x" +
                std::to_string(MemberArrayLength(m));
    return text;
}

// The components of one member of vertex v, as floats; empty when the type lacks it.
std::vector<float> MemberValues(const vertex_data* data, uint32_t v, const char* name)
{
    const uint8_t* vertex = static_cast<const uint8_t*>(data->Vertices) +
                            v * TypeObjectSize(data->VertexType);
    uint32_t offset = 0;
    for (const MemberDefinition* m = data->VertexType; m->MemberKind != EndMember; ++m)
    {
        if (std::string(m->Name) == name)
        {
            std::vector<float> values;
            for (uint32_t k = 0; k < MemberArrayLength(m); ++k)
                values.push_back(m->MemberKind == UInt8Member || m->MemberKind == UInt32Member
                                     ? float(MemberToInt32(m, vertex + offset + k * MemberUnitSize(m)))
                                     : MemberToReal32(m, vertex + offset + k * MemberUnitSize(m)));
            return values;
        }
        offset += MemberSize(m);
    }
    return {};
}

// Each bone's weight of the vertex by binding name, weights of 0 left out.
std::map<std::string, float> BoneWeights(const mesh* exported, uint32_t v)
{
    const std::vector<float> bones = MemberValues(exported->PrimaryVertexData, v, "BoneIndices");
    std::vector<float> weights = MemberValues(exported->PrimaryVertexData, v, "BoneWeights");
    if (weights.empty())
        weights.assign(bones.size(), 1.0f);
    std::map<std::string, float> byName;
    for (size_t k = 0; k < bones.size(); ++k)
    {
        if (weights[k] > 0)
            byName[exported->BoneBindings[uint32_t(bones[k])].BoneName] += weights[k];
    }
    return byName;
}

class MeshExport : public ExportedScene
{
protected:
    const mesh* FileMesh(const char* name) const
    {
        for (uint32_t i = 0; i < Root()->MeshCount; ++i)
        {
            if (std::string(Root()->Meshes[i]->Name) == name)
                return Root()->Meshes[i];
        }
        ADD_FAILURE() << "no mesh " << name;
        return nullptr;
    }
    void EditMesh(const char* name, const std::function<void(settings_item*)>& edit)
    {
        StoreObjectSettings([&](tool_node_graph* graph) {
            mesh_record* record = MeshNamed(graph, name);
            ASSERT_NE(record, nullptr) << name;
            edit(record->SettingsItem);
        });
    }
};

// A value as a stored block may bring it back, past the limits the settings window keeps.
void StoreRangeIndex(settings_item* item, uint32_t id, int32_t index)
{
    FindItemSettingById(item, id)->Value.Range.Index = index;
}

void On(settings_item* item, uint32_t id) { SetItemSettingInt(item, id, 1); }

TEST_F(MeshExport, TheSamplesSkinnedArmFollowsSpineAndLeftArm)
{
    EditMesh("SkinnedArm", [](settings_item* item) { SelectOption(item, 255, 258); });
    Export();
    const mesh* arm = FileMesh("SkinnedArm");
    ASSERT_NE(arm, nullptr);
    const vertex_data* data = arm->PrimaryVertexData;
    ASSERT_NE(data, nullptr);
    // Four rings of eight points; the seam doubles one point of each ring.
    EXPECT_EQ(data->VertexCount, 36u);
    ASSERT_EQ(arm->BoneBindingCount, 2u);
    EXPECT_STREQ(arm->BoneBindings[0].BoneName, "Spine");
    EXPECT_STREQ(arm->BoneBindings[1].BoneName, "LeftArm");
    // The arm's share rises by a third from ring to ring; nine vertices a ring.
    std::map<int, int> rings;
    for (uint32_t v = 0; v < data->VertexCount; ++v)
    {
        std::map<std::string, float> weights = BoneWeights(arm, v);
        EXPECT_NEAR(weights["Spine"] + weights["LeftArm"], 1.0f, 1e-6f) << v;
        ++rings[int(std::lround(weights["LeftArm"] * 3))];
    }
    EXPECT_EQ(rings, (std::map<int, int>{{0, 9}, {1, 9}, {2, 9}, {3, 9}}));
    for (uint32_t b = 0; b < 2; ++b)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(arm->BoneBindings[b].OBBMin[i], arm->BoneBindings[b].OBBMax[i]) << b << " " << i;
    }
    const tri_topology* topology = arm->PrimaryTopology;
    ASSERT_NE(topology, nullptr);
    EXPECT_EQ(topology->IndexCount, 3u * 48u);
    ASSERT_EQ(topology->GroupCount, 1u);
    EXPECT_EQ(topology->Groups[0].MaterialIndex, 0);
    EXPECT_EQ(arm->MaterialBindingCount, 1u);
    EXPECT_EQ(data->VertexComponentNameCount, 5u);
    EXPECT_STREQ(data->VertexComponentNames[4], "MaxChannel_1");
}

struct layout_case
{
    const char* Name;
    std::function<void(settings_item*)> Edit;
    const char* Members;
};

TEST_F(MeshExport, TheMeshSettingsChooseTheVertexMembers)
{
    const std::string position = "Position/Real32x3 ", normal = "Normal/Real32x3 ";
    const std::string bones = "BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 ";
    const std::string uv = "TextureCoordinates0/Real32x2";
    const layout_case cases[] = {
        {"defaults", [](settings_item*) {},
         "Position/Real32x3 BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 "
         "Normal/Real32x3 TextureCoordinates0/Real32x2"},
        {"one bone per vertex", [](settings_item* item) { StoreRangeIndex(item, 8, 1); },
         "Position/Real32x3 BoneIndices/UInt32x1 Normal/Real32x3 TextureCoordinates0/Real32x2"},
        {"no bones per vertex, as stored", [](settings_item* item) { StoreRangeIndex(item, 8, 0); },
         "Position/Real32x3 BoneIndices/UInt32x1 Normal/Real32x3 TextureCoordinates0/Real32x2"},
        {"forty bones per vertex, as stored, in halves",
         [](settings_item* item) {
             StoreRangeIndex(item, 8, 40);
             SelectOption(item, 255, 257);
         },
         "Position/Real32x3 BoneWeights/Real16x16 BoneIndices/UInt8x16 Normal/Real32x3 "
         "TextureCoordinates0/Real32x2"},
        {"no weighting", [](settings_item* item) { SetItemSettingInt(item, 7, 0); },
         "Position/Real32x3 Normal/Real32x3 TextureCoordinates0/Real32x2"},
        {"packed normal and frames",
         [](settings_item* item) {
             SelectOption(item, 287, 289);
             On(item, 99);
             On(item, 100);
             On(item, 101);
         },
         "Position/Real32x3 BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 Normal/UInt32x1 Tangent/Real32x3 "
         "Binormal/Real32x3 TangentBinormalCross/Real32x3 TextureCoordinates0/Real32x2"},
        {"no texture coordinates", [](settings_item* item) { SetItemSettingInt(item, 81, 0); },
         "Position/Real32x3 BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 Normal/Real32x3"},
        {"two coordinates, one inserted", [](settings_item* item) { StoreRangeIndex(item, 82, 2); },
         "Position/Real32x3 BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 Normal/Real32x3 "
         "TextureCoordinates0/Real32x2 TextureCoordinates1/Real32x2"},
        {"two coordinates, none inserted",
         [](settings_item* item) {
             StoreRangeIndex(item, 82, 2);
             SetItemSettingInt(item, 88, 0);
         },
         "Position/Real32x3 BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 Normal/Real32x3 "
         "TextureCoordinates0/Real32x2"},
        {"nine elements per coordinate, as stored", [](settings_item* item) { StoreRangeIndex(item, 83, 9); },
         "Position/Real32x3 BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 Normal/Real32x3 "
         "TextureCoordinates0/Real32x4"},
        {"an inserted colour of bytes",
         [](settings_item* item) {
             On(item, 84);
             SelectOption(item, 290, 292);
         },
         "Position/Real32x3 BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 Normal/Real32x3 "
         "DiffuseColor0/NormalUInt8x3 TextureCoordinates0/Real32x2"},
        {"no colours per vertex, as stored",
         [](settings_item* item) {
             On(item, 84);
             StoreRangeIndex(item, 85, 0);
             StoreRangeIndex(item, 86, 0);
         },
         "Position/Real32x3 BoneWeights/NormalUInt8x4 BoneIndices/UInt8x4 Normal/Real32x3 "
         "DiffuseColor0/Real32x1 TextureCoordinates0/Real32x2"},
    };
    for (const layout_case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        standin::ResetScene();
        BuildScene();
        EditMesh("SkinnedArm", c.Edit);
        Export();
        const mesh* arm = FileMesh("SkinnedArm");
        ASSERT_NE(arm, nullptr);
        ASSERT_NE(arm->PrimaryVertexData, nullptr);
        EXPECT_EQ(Layout(arm->PrimaryVertexData->VertexType), c.Members);
    }
}

TEST_F(MeshExport, InsertedChannelsAreNamedForTheirPlace)
{
    EditMesh("SkinnedArm", [](settings_item* item) {
        StoreRangeIndex(item, 82, 2);
        On(item, 84);
    });
    Export();
    const vertex_data* data = FileMesh("SkinnedArm")->PrimaryVertexData;
    ASSERT_EQ(data->VertexComponentNameCount, 7u);
    EXPECT_STREQ(data->VertexComponentNames[4], "DiffuseColor0");
    EXPECT_STREQ(data->VertexComponentNames[5], "MaxChannel_1");
    EXPECT_STREQ(data->VertexComponentNames[6], "InsertedChannel_1");
    // An inserted colour is opaque black, an inserted coordinate zero.
    EXPECT_EQ(MemberValues(data, 0, "DiffuseColor0"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(MemberValues(data, 0, "TextureCoordinates1"), (std::vector<float>{0, 0}));
}

TEST_F(MeshExport, OneBonePerVertexKeepsItsBoxes)
{
    EditMesh("SkinnedArm", [](settings_item* item) { StoreRangeIndex(item, 8, 1); });
    Export();
    const mesh* arm = FileMesh("SkinnedArm");
    ASSERT_EQ(arm->BoneBindingCount, 2u);
    for (uint32_t b = 0; b < 2; ++b)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(arm->BoneBindings[b].OBBMin[i], arm->BoneBindings[b].OBBMax[i]) << b << " " << i;
    }
}

// The strip under each skinning modifier; every reading gives Lower a share of x / 20.
class StripExport : public MeshExport
{
protected:
    void BuildScene() override { Strip = BuildSkinnedStrip(); }
    void ExpectStripWeights()
    {
        const mesh* exported = FileMesh("Strip");
        ASSERT_NE(exported, nullptr);
        ASSERT_EQ(exported->BoneBindingCount, 2u);
        const vertex_data* data = exported->PrimaryVertexData;
        ASSERT_EQ(data->VertexCount, uint32_t(Strip.Vertices));
        for (uint32_t v = 0; v < data->VertexCount; ++v)
        {
            const float lower = MemberValues(data, v, "Position")[0] / 20.0f;
            std::map<std::string, float> expected;
            if (lower < 1)
                expected["Upper"] = 1 - lower;
            if (lower > 0)
                expected["Lower"] = lower;
            const std::map<std::string, float> weights = BoneWeights(exported, v);
            ASSERT_EQ(weights.size(), expected.size()) << v;
            for (const auto& [bone, weight] : expected)
                EXPECT_NEAR(weights.at(bone), weight, 1e-6f) << v << " " << bone;
        }
    }
    std::vector<uint8_t> FileBytes() const
    {
        FILE* file = std::fopen(target_.c_str(), "rb");
        std::vector<uint8_t> bytes;
        for (int c; file && (c = std::fgetc(file)) != EOF;)
            bytes.push_back(uint8_t(c));
        if (file)
            std::fclose(file);
        return bytes;
    }
    void FloatWeights()
    {
        EditMesh("Strip", [](settings_item* item) { SelectOption(item, 255, 258); });
    }

    skinned_strip Strip;
};

TEST_F(StripExport, BothReadingsOfSkinWriteOneFile)
{
    SkinModifier* skin = SkinStrip(Strip);
    FloatWeights();
    Export();
    ExpectStripWeights();
    const std::vector<uint8_t> offered = FileBytes();
    skin->SetOffersInterface(false);
    Export();
    ExpectStripWeights();
    EXPECT_EQ(FileBytes(), offered);
}

TEST_F(StripExport, PhysiqueWeightsRigidAndBlendedVertices)
{
    PhysiqueModifier* physique = standin::NewPhysiqueModifier();
    physique->AddBoneReference(Strip.Upper);
    physique->AddBoneReference(Strip.Lower);
    for (int v = 0; v < Strip.Vertices; ++v)
    {
        const float lower = StripLowerWeight(v);
        const PhysiqueInfluence blend[2] = {{Strip.Upper, 1 - lower}, {Strip.Lower, lower}};
        if (lower == 0 || lower == 1)
            physique->SetVertexRigid(v, lower == 0 ? Strip.Upper : Strip.Lower);
        else
            physique->SetVertexBlended(v, 2, blend);
    }
    standin::AddModifier(Strip.Mesh, physique);
    FloatWeights();
    Export();
    ExpectStripWeights();
}

TEST_F(StripExport, BonesProWeightsEveryVertexByEveryBone)
{
    BonesProModifier* bones = standin::NewBonesProModifier();
    bones->AddBone(Strip.Upper);
    bones->AddBone(Strip.Lower);
    std::vector<float> table;
    for (int v = 0; v < Strip.Vertices; ++v)
        table.insert(table.end(), {1 - StripLowerWeight(v), StripLowerWeight(v)});
    bones->SetWeights(Strip.Vertices, table.data());
    standin::AddModifier(Strip.Mesh, bones);
    FloatWeights();
    Export();
    ExpectStripWeights();
}

TEST_F(StripExport, SkinAndPhysiqueTogetherLeaveTheMeshRigid)
{
    SkinStrip(Strip);
    PhysiqueModifier* physique = standin::NewPhysiqueModifier();
    physique->AddBoneReference(Strip.Upper);
    standin::AddModifier(Strip.Mesh, physique);
    Export();
    const mesh* exported = FileMesh("Strip");
    EXPECT_EQ(Layout(exported->PrimaryVertexData->VertexType),
              "Position/Real32x3 Normal/Real32x3 TextureCoordinates0/Real32x2");
    ASSERT_EQ(exported->BoneBindingCount, 1u);
    EXPECT_STREQ(exported->BoneBindings[0].BoneName, "Strip");
}

TEST_F(StripExport, AnUnusedBoneIsPrunedUnlessItIsKept)
{
    SkinModifier* skin = SkinStrip(Strip);
    INode* spare = standin::AddNode(_M("Spare"), standin::NewBoxObject(1, 1, 1), Strip.Upper);
    skin->AddBone(spare);
    Export();
    const mesh* exported = FileMesh("Strip");
    ASSERT_EQ(exported->BoneBindingCount, 2u);
    EXPECT_STREQ(exported->BoneBindings[1].BoneName, "Lower");
    EditMesh("Strip", [](settings_item* item) { On(item, 247); });
    Export();
    exported = FileMesh("Strip");
    ASSERT_EQ(exported->BoneBindingCount, 3u);
    EXPECT_STREQ(exported->BoneBindings[2].BoneName, "Spare");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exported->BoneBindings[2].OBBMin[i], 0.0f);
}

TEST_F(StripExport, MoreBonesThanAByteNamesKeepWiderIndices)
{
    SkinModifier* skin = standin::NewSkinModifier();
    skin->AddBone(Strip.Upper);
    for (int b = 1; b < 256; ++b)
        skin->AddBone(standin::AddNode(MSTR_from_8bit(("Spare" + std::to_string(b)).c_str()).data(),
                                       standin::NewBoxObject(1, 1, 1)));
    skin->AddBone(Strip.Lower); // bone 256
    for (int v = 0; v < Strip.Vertices; ++v)
    {
        const SkinInfluence influences[2] = {{0, 1 - StripLowerWeight(v)}, {256, StripLowerWeight(v)}};
        skin->SetVertexInfluences(v, 2, influences);
    }
    standin::AddModifier(Strip.Mesh, skin);
    FloatWeights();
    EditMesh("Strip", [](settings_item* item) { On(item, 247); });
    Export();
    const mesh* exported = FileMesh("Strip");
    ASSERT_EQ(exported->BoneBindingCount, 257u);
    EXPECT_EQ(Layout(exported->PrimaryVertexData->VertexType),
              "Position/Real32x3 BoneWeights/Real32x4 BoneIndices/UInt16x4 Normal/Real32x3 "
              "TextureCoordinates0/Real32x2");
    for (uint32_t v = 0; v < exported->PrimaryVertexData->VertexCount; ++v)
    {
        const float lower = MemberValues(exported->PrimaryVertexData, v, "Position")[0] / 20.0f;
        if (lower > 0)
        {
            EXPECT_NEAR(BoneWeights(exported, v).at("Lower"), lower, 1e-6f) << v;
        }
    }
}

// A flat grid of so many points that its largest index is `points` - 1.
class GridExport : public MeshExport
{
protected:
    void BuildScene() override {}
    void AddGrid(int points)
    {
        const int side = 256;
        std::vector<Point3> positions;
        for (int i = 0; i < points; ++i)
            positions.push_back(Point3(float(i % side), float(i / side), 0));
        std::vector<int> corners;
        for (int row = 0; (row + 1) * side < points; ++row)
        {
            for (int x = 0; x + 1 < side && (row + 1) * side + x + 1 < points; ++x)
            {
                const int a = row * side + x, b = a + 1, c = a + side, d = c + 1;
                corners.insert(corners.end(), {a, b, d, d, c, a});
            }
        }
        // A point past the last full row joins it, facing the same way.
        if (points > side * side)
            corners.insert(corners.end(), {points - 1, points - side - 1, points - side - 2});
        standin::AddNode(_M("Grid"), standin::NewMeshObject(points, positions.data(), int(corners.size() / 3),
                                                            corners.data()));
    }
};

TEST_F(GridExport, SixteenBitIndicesHoldEveryIndexUpTo65535)
{
    for (int points : {65536, 65537})
    {
        SCOPED_TRACE(points);
        standin::ResetScene();
        AddGrid(points);
        EditMesh("Grid", [](settings_item* item) {
            On(item, 76);
            SetItemSettingInt(item, 81, 0);
        });
        Export();
        const tri_topology* topology = FileMesh("Grid")->PrimaryTopology;
        ASSERT_NE(topology, nullptr);
        ASSERT_EQ(FileMesh("Grid")->PrimaryVertexData->VertexCount, uint32_t(points));
        if (points == 65536)
        {
            EXPECT_EQ(topology->IndexCount, 0u);
            EXPECT_GT(topology->Index16Count, 0u);
        }
        else
        {
            EXPECT_EQ(topology->Index16Count, 0u);
            EXPECT_GT(topology->IndexCount, 0u);
        }
    }
}

// One quad of two triangles, with a vertex colour past full and one map channel, under a
// two-sided material and a per-face data channel.
class QuadExport : public MeshExport
{
protected:
    void BuildScene() override
    {
        const Point3 points[4] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
        const int corners[6] = {0, 1, 2, 2, 3, 0};
        TriObject* quad = standin::NewMeshObject(4, points, 2, corners);
        Mesh& mesh = quad->GetMesh();
        for (int channel : {0, 1})
        {
            mesh.setMapSupport(channel);
            mesh.setNumMapVerts(channel, 4);
            for (int v = 0; v < 4; ++v)
                mesh.Map(channel).tv[v] = channel == 0 ? UVVert(1.5f, 0.5f, -0.5f)
                                                       : UVVert(points[v].x * 0.5f, points[v].y * 0.25f, 0);
            mesh.Map(channel).tf[0].setTVerts(0, 1, 2);
            mesh.Map(channel).tf[1].setTVerts(2, 3, 0);
        }
        FaceDataChannel* side = mesh.AddFaceDataChannel(_M("Side"), 1);
        for (int32_t f = 0; f < 2; ++f)
        {
            const int32_t value = 10 + f;
            side->SetValue(f, &value);
        }
        INode* node = standin::AddNode(_M("Quad"), quad);
        StdMat* material = NewDefaultStdMat();
        material->SetTwoSided(1);
        node->SetMtl(material);
    }
    // Corner c of output triangle t: its member values.
    std::vector<float> Corner(const mesh* quad, uint32_t t, uint32_t c, const char* member) const
    {
        const tri_topology* topology = quad->PrimaryTopology;
        const uint32_t vertex = topology->Indices ? uint32_t(topology->Indices[3 * t + c])
                                                  : topology->Indices16[3 * t + c];
        return MemberValues(quad->PrimaryVertexData, vertex, member);
    }
};

TEST_F(QuadExport, TwoSidedFacesAreDoubledBackToFrontWithTheirAnnotations)
{
    EditMesh("Quad", [](settings_item* item) {
        On(item, 186);
        On(item, 92);
    });
    Export();
    const mesh* quad = FileMesh("Quad");
    const tri_topology* topology = quad->PrimaryTopology;
    ASSERT_EQ(CountMeshIndices(quad), 12u);
    ASSERT_EQ(topology->TriAnnotationSetCount, 1u);
    const tri_annotation_set& side = topology->TriAnnotationSets[0];
    EXPECT_STREQ(side.Name, "Side");
    ASSERT_EQ(side.TriAnnotationCount, 4u);
    // Each triangle and its reversed copy: the same corners the other way round, facing away.
    int facingUp = 0;
    for (uint32_t t = 0; t < 4; ++t)
    {
        const float z = Corner(quad, t, 0, "Normal")[2];
        facingUp += z > 0;
        const int32_t value = static_cast<const int32_t*>(side.TriAnnotations)[t];
        EXPECT_TRUE(value == 10 || value == 11) << t;
        const std::vector<float> a = Corner(quad, t, 0, "Position"), b = Corner(quad, t, 1, "Position"),
                                 c = Corner(quad, t, 2, "Position");
        const float winding = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(winding * z, 0.0f) << t;
    }
    EXPECT_EQ(facingUp, 2);
}

TEST_F(QuadExport, ByteColoursStopAtFullAndCoordinatesFlipAsAsked)
{
    EditMesh("Quad", [](settings_item* item) {
        On(item, 84);
        StoreRangeIndex(item, 86, 4);
        SelectOption(item, 290, 292);
        On(item, 244);
        On(item, 243);
    });
    Export();
    const mesh* quad = FileMesh("Quad");
    const vertex_data* data = quad->PrimaryVertexData;
    for (uint32_t v = 0; v < data->VertexCount; ++v)
    {
        EXPECT_EQ(MemberValues(data, v, "DiffuseColor0"), (std::vector<float>{1, 128 / 255.0f, 0, 1})) << v;
        const std::vector<float> position = MemberValues(data, v, "Position");
        const std::vector<float> uv = MemberValues(data, v, "TextureCoordinates0");
        EXPECT_FLOAT_EQ(uv[0], 1 - position[0] * 0.5f) << v;
        EXPECT_FLOAT_EQ(uv[1], position[1] * 0.25f) << v;
    }
}

TEST_F(QuadExport, ToolTangentsComeFromTheChannelAsked)
{
    struct
    {
        int32_t Channel; // as stored: 40 is held to 15, a channel without coordinates
        std::vector<float> Tangent, Binormal, Cross;
    } const cases[] = {{1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {40, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Channel);
        EditMesh("Quad", [&](settings_item* item) {
            On(item, 249);
            StoreRangeIndex(item, 250, c.Channel);
            On(item, 99);
            On(item, 100);
            On(item, 101);
        });
        Export();
        const vertex_data* data = FileMesh("Quad")->PrimaryVertexData;
        for (uint32_t v = 0; v < data->VertexCount; ++v)
        {
            EXPECT_EQ(MemberValues(data, v, "Tangent"), c.Tangent) << v;
            EXPECT_EQ(MemberValues(data, v, "Binormal"), c.Binormal) << v;
            EXPECT_EQ(MemberValues(data, v, "TangentBinormalCross"), c.Cross) << v;
        }
    }
}

} // namespace
