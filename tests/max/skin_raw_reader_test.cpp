// A Skin modifier read through its skin interface and, where it offers none, from its own
// data at this build's offsets: both readings give the same bones and weights.
#include "skin_readings.h"
#include "tests/rt/log_capture.h"

namespace {

TEST_F(SkinReadings, BothReadingsGiveTheSkinsBonesAndWeights)
{
    const skinned_strip strip = BuildSkinnedStrip();
    SkinModifier* skin = SkinStrip(strip);
    std::vector<std::vector<Influence>> expected;
    for (int v = 0; v < strip.Vertices; ++v)
        expected.push_back({{0, 1 - StripLowerWeight(v)}, {1, StripLowerWeight(v)}});
    for (bool offered : {true, false})
    {
        SCOPED_TRACE(offered);
        skin->SetOffersInterface(offered);
        Walk();
        skin_handle* handle = ToolOpenSkin(Tool, Mesh("Strip"));
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Bones(handle), (std::vector<std::string>{"Upper", "Lower"}));
        EXPECT_EQ(Weights(handle, strip.Vertices), expected);
        ToolCloseSkin(handle);
    }
}

TEST_F(SkinReadings, BoneIndicesOutsideTheListAndVerticesPastTheTableReadAsNothing)
{
    const skinned_strip strip = BuildSkinnedStrip();
    SkinModifier* skin = SkinStrip(strip);
    const SkinInfluence wild[2] = {{7, 0.25f}, {-3, 0.75f}};
    skin->SetVertexInfluences(5, 2, wild);
    for (bool offered : {true, false})
    {
        SCOPED_TRACE(offered);
        skin->SetOffersInterface(offered);
        Walk();
        skin_handle* handle = ToolOpenSkin(Tool, Mesh("Strip"));
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Weights(handle, strip.Vertices)[5], (std::vector<Influence>{{0, 0.25f}, {0, 0.75f}}));
        LogCapture log;
        // A mesh with more vertices than the skin knows: the rest have no assignments.
        EXPECT_EQ(ToolCountSkinInfluences(handle, strip.Vertices), 0);
        EXPECT_EQ(ToolCountSkinInfluences(handle, strip.Vertices + 1), 0);
        // The skin's own data is read with a check of its own, which warns once.
        EXPECT_EQ(log.Messages().size(), offered ? 0u : 1u);
        ToolCloseSkin(handle);
    }
}

} // namespace
