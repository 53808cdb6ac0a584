// Physique and BonesPro weights through the skin handle, and the nodes whose modifiers give
// no skin at all.
#include "skin_readings.h"
#include "tests/rt/log_capture.h"

namespace {

using SkinExtractors = SkinReadings;

// The smallest mesh that can carry weights: one face over three vertices, which the three-row
// weight table of the last test matches.
Object* NewTriangle()
{
    const Point3 points[3] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    const int corners[3] = {0, 1, 2};
    return standin::NewMeshObject(3, points, 1, corners);
}

// Modifiers go onto the node before Walk, and the skin is opened on the node that Walk found. The
// three vertices cover one bone, two bones and none.
TEST_F(SkinExtractors, PhysiqueGivesRigidBlendedAndUndeformedVerticesAndListsABoneOnce)
{
    const skinned_strip strip = BuildSkinnedStrip();
    PhysiqueModifier* physique = standin::NewPhysiqueModifier();
    physique->AddBoneReference(strip.Upper);
    physique->AddBoneReference(strip.Lower);
    physique->AddBoneReference(strip.Upper); // referenced twice, listed once
    physique->SetVertexRigid(0, strip.Lower);
    const PhysiqueInfluence blend[2] = {{strip.Upper, 0.25f}, {strip.Lower, 0.75f}};
    physique->SetVertexBlended(1, 2, blend);
    physique->SetVertexUndeformed(2);
    standin::AddModifier(strip.Mesh, physique);
    Walk();
    skin_handle* skin = ToolOpenSkin(Tool, Mesh("Strip"));
    ASSERT_NE(skin, nullptr);
    // These show what was asked of Physique while the skin was opened. Vertices have to come as
    // rigid ones to name their bones, and blending has to stay allowed or vertex 1 would lose one
    // of its two.
    EXPECT_TRUE(physique->RigidRequested());
    EXPECT_TRUE(physique->BlendingAllowed());
    // The order of first reference is also the numbering that the influences use: Upper is 0 and
    // Lower is 1.
    EXPECT_EQ(Bones(skin), (std::vector<std::string>{"Upper", "Lower"}));
    const std::vector<std::vector<Influence>> weights = Weights(skin, 3);
    EXPECT_EQ(weights[0], (std::vector<Influence>{{1, 1.0f}}));
    EXPECT_EQ(weights[1], (std::vector<Influence>{{0, 0.25f}, {1, 0.75f}}));
    EXPECT_TRUE(weights[2].empty());
    ToolCloseSkin(skin);
    // Whatever interface or vertex view was taken from the modifier has to be given back by the
    // time the skin is closed.
    EXPECT_EQ(physique->OutstandingInterfaces(), 0);
    EXPECT_EQ(physique->OutstandingVertexViews(), 0);
}

TEST_F(SkinExtractors, BonesProGivesEveryBoneToEveryVertexAndNothingPastItsTable)
{
    const skinned_strip strip = BuildSkinnedStrip();
    BonesProModifier* bones = standin::NewBonesProModifier();
    bones->AddBone(strip.Upper);
    bones->AddBone(strip.Lower);
    // One row per vertex and one column per bone, so vertex 1 has 0.4 of Upper and 0.6 of Lower.
    // The third vertex of the strip has no row.
    const float table[2 * 2] = {1.0f, 0.0f, 0.4f, 0.6f}; // two vertices only
    bones->SetWeights(2, table);
    standin::AddModifier(strip.Mesh, bones);
    Walk();
    skin_handle* skin = ToolOpenSkin(Tool, Mesh("Strip"));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(Bones(skin), (std::vector<std::string>{"Upper", "Lower"}));
    // Starts after the skin is open, so the count below covers just the reading of the weights.
    LogCapture log;
    const std::vector<std::vector<Influence>> weights = Weights(skin, 3);
    // The zero weight of Lower is kept and not filtered out.
    EXPECT_EQ(weights[0], (std::vector<Influence>{{0, 1.0f}, {1, 0.0f}}));
    EXPECT_EQ(weights[1], (std::vector<Influence>{{0, 0.4f}, {1, 0.6f}}));
    EXPECT_TRUE(weights[2].empty());
    // Vertex 2 lies past the table: it gets no influences and accounts for the single warning.
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Severity, LogSeverityWarning);
    ToolCloseSkin(skin);
}

// Each node fails for its own reason: Strip has a Physique on top of what SkinStrip gave it,
// Boneless has a Skin without bones, and Twice has Physique and BonesPro together.
TEST_F(SkinExtractors, NodesWithTwoModifiersOrABonelessSkinHaveNoSkin)
{
    const skinned_strip strip = BuildSkinnedStrip();
    INode* boneless = standin::AddNode(_M("Boneless"), NewTriangle());
    standin::AddModifier(boneless, standin::NewSkinModifier());
    SkinStrip(strip);
    PhysiqueModifier* physique = standin::NewPhysiqueModifier();
    physique->AddBoneReference(strip.Upper);
    standin::AddModifier(strip.Mesh, physique);
    INode* twice = standin::AddNode(_M("Twice"), NewTriangle());
    PhysiqueModifier* second = standin::NewPhysiqueModifier();
    second->AddBoneReference(strip.Lower);
    second->SetVertexRigid(0, strip.Lower);
    standin::AddModifier(twice, second);
    BonesProModifier* bones = standin::NewBonesProModifier();
    bones->AddBone(strip.Lower);
    // A full table for all three vertices, so that it is the second modifier and not missing
    // weights that leaves Twice without a skin.
    const float weights[3] = {1, 1, 1};
    bones->SetWeights(3, weights);
    standin::AddModifier(twice, bones);
    Walk();
    for (const char* name : {"Strip", "Boneless", "Twice"})
        EXPECT_EQ(ToolOpenSkin(Tool, Mesh(name)), nullptr) << name;
}

} // namespace
