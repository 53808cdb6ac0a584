// The extended data of materials and texture maps.
#include "extended_data_fixture.h"

#include "export/max/tarvo_max_material_extended_data.h"
#include "tools/tarvo_variant_tree.h"

namespace {

using names = std::vector<std::string>;

// The order matters, as the tests compare whole lists. These members come after typeName.
const names kPlainMaterialMembers = {"Ambient Color",     "Diffuse Color",        "Specular Color",
                                     "Shininess",         "Shininess Strength",   "Transparency",
                                     "Self Illumination", "SelfIlluminationIsOn", "Self Illumination Color"};

StdMat* NamedMaterial(const MCHAR* name)
{
    StdMat* material = NewDefaultStdMat();
    material->SetName(name);
    return material;
}

} // namespace

// The layer tables come out the same whether or not only user attributes are asked for, and the
// Game attribute does not appear among the members in either case.
TEST_F(ExtendedDataTest, ACompositeGivesItsLayerTablesByReadableNames)
{
    Mtl* layers[3] = {NamedMaterial(_M("Stone")), NamedMaterial(_M("Sand")), NamedMaterial(_M("Moss"))};
    Mtl* composite = standin::NewCompositeMaterial(3, layers);
    standin::AddCustomAttribute(composite, _M("Game"));
    AddBox(_M("Wall"))->SetMtl(composite);
    Walk();
    for (uint8_t userAttributesOnly : {0, 1})
    {
        const VariantReference variant = MaterialData(composite, userAttributesOnly);
        EXPECT_EQ(MemberNames(variant), (names{"Mix Types", "Enabled", "Amount 1", "typeName"}));
        // One member holds the amounts of all three layers; the 1 in its name does not mean that
        // it belongs to the first layer.
        EXPECT_EQ(MemberNamed(variant, "Amount 1").Count(), 3u);
        EXPECT_FLOAT_EQ(MemberNamed(variant, "Amount 1").Element<float>(2), 100);
        EXPECT_EQ(MemberNamed(variant, "Enabled").Element<int32_t>(1), 1);
        EXPECT_STREQ(MemberNamed(variant, "typeName").Text(), "Composite");
    }

    CompositeMatPBAccessor accessor;
    // The arguments are the owner, the parameter id and the index in its table. In table 0, index
    // 0 is the base and index n is "Material n", each followed by the name of the material there.
    EXPECT_EQ(Narrow(accessor.GetLocalName(composite, 0, 0)), "Base: Stone");
    EXPECT_EQ(Narrow(accessor.GetLocalName(composite, 0, 2)), "Material 2: Moss");
    EXPECT_EQ(Narrow(accessor.GetLocalName(composite, 3, 0)), "Amount 1");
    // An id without a readable name of its own gives an empty string.
    EXPECT_EQ(Narrow(accessor.GetLocalName(composite, 1, 0)), "");
    // Entries without a material, and owners without a block, still have a name.
    EXPECT_EQ(Narrow(accessor.GetLocalName(composite, 0, 7)), "Material 7: ");
    EXPECT_EQ(Narrow(accessor.GetLocalName(nullptr, 0, 0)), "Base: ");
    // Amounts of a multiplying layer stop at 100.
    IParamBlock2* block = composite->GetParamBlock(0);
    // Changes the entry of layer 1 alone, so the loop below sees one layer with the cap and one
    // without.
    static_cast<standin::ParamBlock*>(block)->SetInt(1, 2, 1);
    for (int layer : {0, 1})
    {
        // Get changes the value passed to it, so each pass starts again from 150: layer 0 keeps it
        // and layer 1 comes back with 100.
        PB2Value value;
        value.f = 150;
        Interval valid = FOREVER;
        accessor.Get(value, composite, 3, layer, 0, valid);
        EXPECT_FLOAT_EQ(value.f, layer == 1 ? 100 : 150);
    }
}

// Asking for user attributes only drops the member from the material's own parameter block,
// Glossiness, and nothing else.
TEST_F(ExtendedDataTest, APlainMaterialKeepsItsColoursWhenOnlyUserAttributesAreAsked)
{
    StdMat* plain = NamedMaterial(_M("Plain"));
    plain->diffuse = Color(0.8f, 0.6f, 0.5f);
    plain->selfIllumColorOn = 1;
    standin::AddParamBlock(plain)->AddParam(0, PARAM_FLOAT, _M("Glossiness"));
    standin::AddCustomAttribute(plain, _M("Game"));
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetNumSubMtls(1);
    // The plain material hangs below a multi-material, and the walk still has to reach it and make
    // its record, which MaterialData needs.
    multi->SetSubMtl(0, plain);
    AddBox(_M("Crate"))->SetMtl(multi);
    Walk();
    names full = {"Glossiness", "Game", "typeName"};
    full.insert(full.end(), kPlainMaterialMembers.begin(), kPlainMaterialMembers.end());
    EXPECT_EQ(MemberNames(MaterialData(plain)), full);
    const VariantReference user = MaterialData(plain, 1);
    // Skips the first name, Glossiness, and expects the other eleven in unchanged order.
    EXPECT_EQ(MemberNames(user), (names{full.begin() + 1, full.end()}));
    EXPECT_EQ(MemberNamed(user, "Diffuse Color").Reals(), (std::vector<float>{0.8f, 0.6f, 0.5f}));
    EXPECT_EQ(MemberNamed(user, "SelfIlluminationIsOn").Int(), 1);
    // The walk makes no record of a multi-material; one made by hand shows what it gets.
    material_record record{};
    record.HostMaterial = static_cast<MtlBase*>(multi);
    VariantReference multiData{};
    ToolBuildMaterialExtendedData(Tool, &record, &multiData, 0, Arena, Strings);
    // The colours of the sub-material do not carry over to the multi-material.
    EXPECT_EQ(MemberNames(multiData), names{"typeName"});
}

// Compares a bitmap map, whose image file is registered and can become a texture record, with a
// procedural one that has no file.
TEST_F(ExtendedDataTest, AMapWithATextureRecordGivesItsPlacementTransposed)
{
    const uint8_t pixel[4] = {1, 2, 3, 255};
    standin::RegisterImageFile(_M("c:\\maps\\grid.tga"), 1, 1, pixel, false);
    StdMat* material = NamedMaterial(_M("Tiles"));
    BitmapTex* grid = NewDefaultBitmapTex();
    grid->SetMapName(_M("c:\\maps\\grid.tga"));
    // The 3 off the diagonal makes a transposition visible. Rows (1,3,0), (0,2,0), (0,0,1) read by
    // columns give 1,0,0, 3,2,0, 0,0,1. The fourth row is the translation and becomes UVWOffset
    // instead.
    grid->uvTransform.SetRow(0, Point3(1, 3, 0));
    grid->uvTransform.SetRow(1, Point3(0, 2, 0));
    grid->uvTransform.SetRow(2, Point3(0, 0, 1));
    grid->uvTransform.SetRow(3, Point3(0.5f, 0.25f, 0));
    grid->mapChannel = 2;
    StdUVGen* uv = grid->UseStdUVGen();
    uv->noiseLevel = 3;
    uv->hideMapBack = 1;
    material->SetSubTexmap(1, grid);
    Texmap* procedural = standin::NewTexmapOfClass(Class_ID(0x7002, 0), _M("Noise"));
    standin::AddParamBlock(procedural)->AddParam(0, PARAM_FLOAT, _M("Size"));
    material->SetSubTexmap(2, procedural);
    AddBox(_M("Floor"))->SetMtl(material);
    Walk();
    const VariantReference placed = MaterialData(grid);
    EXPECT_EQ(MemberNamed(placed, "UVWTransform").Reals(), (std::vector<float>{1, 0, 0, 3, 2, 0, 0, 0, 1}));
    EXPECT_EQ(MemberNamed(placed, "UVWOffset").Reals(), (std::vector<float>{0.5f, 0.25f, 0}));
    const names placement = {"UVWTransform", "UVWOffset",   "UVWTiling",        "UVWSource", "UVWChannel",
                             "Blur",         "BlurOffset",  "NoiseAmount",      "NoiseSize", "NoiseLevel",
                             "NoisePhase",   "HideMapBack", "UseRealWorldScale"};
    const names all = MemberNames(placed);
    // Guards the indexing from the end: the 13 placement members and the typeName before them need
    // at least 14 entries, or the unsigned subtraction below would wrap.
    ASSERT_GE(all.size(), placement.size() + 1);
    EXPECT_EQ(all[all.size() - placement.size() - 1], "typeName");
    // The size is unsigned, and the cast makes it a signed distance for the iterator.
    EXPECT_EQ((names{all.end() - long(placement.size()), all.end()}), placement);
    EXPECT_EQ(MemberNamed(placed, "UVWChannel").Int(), 2);
    // The kind is checked as well as the value, since a 3 could also have been stored as an
    // integer.
    EXPECT_EQ(MemberNamed(placed, "NoiseLevel").Kind(), Real32Member);
    EXPECT_FLOAT_EQ(MemberNamed(placed, "NoiseLevel").Real(), 3);
    EXPECT_EQ(MemberNamed(placed, "HideMapBack").Int(), 1);
    // No texture record of its own: no placement.
    EXPECT_EQ(MemberNames(MaterialData(procedural)), (names{"Size", "typeName"}));
}

// The scripted material's own members come first, up to typeName, then the delegate's parameter
// and its colours. The delegate adds no second typeName.
TEST_F(ExtendedDataTest, AScriptedMaterialAddsTheParametersOfItsDelegate)
{
    StdMat* inner = NamedMaterial(_M("Inner"));
    standin::AddParamBlock(inner)->AddParam(0, PARAM_INT, _M("Layers"));
    MSPluginMtl* scripted = standin::NewScriptedMaterial(Class_ID(0x7100, 1), _M("Scripted"), inner);
    standin::AddParamBlock(scripted)->AddParam(0, PARAM_FLOAT, _M("Wear"));
    standin::CustomAttribute* tags = standin::AddCustomAttribute(scripted, _M("Tags"));
    standin::ParamBlock* tagBlock = standin::AddParamBlock(tags);
    // Surface belongs to the attribute's block, so the top-level list below shows Tags but not
    // Surface.
    tagBlock->AddParam(0, PARAM_STRING, _M("Surface"));
    tagBlock->SetString(0, _M("metal"));
    AddBox(_M("Robot"))->SetMtl(scripted);
    Walk();
    EXPECT_EQ(MemberNames(MaterialData(scripted)),
              (names{"Wear", "Tags", "typeName", "Layers", "Ambient Color", "Diffuse Color", "Specular Color",
                     "Shininess", "Shininess Strength", "Transparency", "Self Illumination",
                     "SelfIlluminationIsOn", "Self Illumination Color"}));
    // The lookup reaches into the custom attribute and ignores case: "surface" finds "Surface".
    EXPECT_STREQ(ToolGetMaterialStringAttribute(Tool, MaterialOf(scripted), "surface", Strings), "metal");
}
