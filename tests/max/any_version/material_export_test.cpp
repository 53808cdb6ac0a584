// Materials of whole exports read back from the file: their map slots, the texture of a texture
// map and their host properties as the stored settings say, and a material that could not be
// made, which leaves every other record its own.
#include "export_operation_fixture.h"
#include "texture_scene.h"

#include <functional>
#include <map>
#include <vector>

#include "export/tarvo_material_export.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/image/tarvo_texture.h"
#include "rt/mesh/tarvo_material.h"
#include "rt/tv2/tarvo_file_root.h"
#include "tests/rt/memory_failure.h"
#include "tools/tarvo_whole_file.h"

namespace {

using slots = std::map<std::string, std::string>; // usage -> the named material

class MaterialExportTest : public ExportOperation
{
protected:
    void SetUp() override
    {
        ExportOperation::SetUp();
        standin::ResetScene();
        Brick = Named(_M("Brick"));
        RegisterImage("C:\\maps\\brick.png", 8, 8, GradientPixels(8, 8, 255), false);
        RegisterImage("C:\\maps\\bump.png", 8, 8, GradientPixels(8, 8, 255), false);
        AddBitmap(Brick, 1, "C:\\maps\\brick.png", _M("BrickMap"));
        AddBitmap(Brick, 8, "C:\\maps\\bump.png", _M("BumpMap"));
        Mtl* blend = standin::NewMaterialOfClass(Class_ID(0x250, 0), _M("Blend"));
        blend->SetName(_M("Blend"));
        blend->SetSubMtl(0, Brick);
        blend->SetSubMtl(1, Named(_M("Moss")));
        standin::AddNode(_M("Wall"), standin::NewBoxObject(1, 1, 1))->SetMtl(blend);
    }
    static StdMat* Named(const MCHAR* name)
    {
        StdMat* material = NewDefaultStdMat();
        material->SetName(name);
        return material;
    }
    // Edits the stored settings of every material item, named for its record.
    static void StoreMaterialSettings(const std::function<void(const std::string&, settings_item*)>& edit)
    {
        max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
        ASSERT_NE(tool, nullptr);
        scene_parser* parser = CreateSceneParser(tool);
        ASSERT_NE(parser, nullptr);
        for (material_iterator it = FirstMaterialRecord(parser->Graph); it.Current;
             NextMeshOrMaterialRecord(&it))
            edit(ToolGetMaterialName(tool, it.Current, parser->Strings), it.Current->SettingsItem);
        StoreSceneParserSettings(parser);
        FreeSceneParser(parser);
        ToolFreeObject(tool);
    }
    static void SetBool(settings_item* item, uint32_t id, bool on)
    {
        FindItemSettingById(item, id)->Value.Bool.Value = on;
    }
    // The export read back, its materials by name; the file stays open for the test's checks.
    std::map<std::string, const material*> Exported()
    {
        File.reset();
        EXPECT_TRUE(Export(0));
        File = std::make_unique<tv2_whole_file>(target_.c_str());
        EXPECT_TRUE(File->Ok());
        std::map<std::string, const material*> byName;
        Root = File->Ok() ? static_cast<const file_root*>(File->Root) : nullptr;
        for (uint32_t i = 0; Root && i < Root->MaterialCount; ++i)
            byName[Root->Materials[i]->Name] = Root->Materials[i];
        return byName;
    }
    static slots SlotsOf(const material* m)
    {
        slots listed;
        for (uint32_t i = 0; i < m->MapCount; ++i)
            listed[m->Maps[i].Usage] = m->Maps[i].Map->Name;
        return listed;
    }
    static std::vector<std::string> NamesOf(const std::map<std::string, const material*>& made)
    {
        std::vector<std::string> names;
        for (const auto& [name, m] : made)
            names.push_back(name);
        return names;
    }
    static bool HasExtendedData(const material* m)
    {
        const VariantReference data = m->ExtendedData;
        return data.Type != nullptr && data.Object != nullptr;
    }

    StdMat* Brick = nullptr;
    const file_root* Root = nullptr;
    std::unique_ptr<tv2_whole_file> File;
};

} // namespace

TEST_F(MaterialExportTest, MaterialsCarryTheirSlotsTexturesAndHostProperties)
{
    std::map<std::string, const material*> made = Exported();
    // The blend, its two sub-materials and the brick's two maps.
    ASSERT_EQ(NamesOf(made), (std::vector<std::string>{"Blend", "Brick", "BrickMap", "BumpMap", "Moss"}));
    EXPECT_EQ(SlotsOf(made["Blend"]), (slots{{"Material 1", "Brick"}, {"Material 2", "Moss"}}));
    EXPECT_EQ(SlotsOf(made["Brick"]), (slots{{"Diffuse Color", "BrickMap"}, {"Bump", "BumpMap"}}));
    EXPECT_EQ(SlotsOf(made["Moss"]), slots{});
    // Only the texture maps have a texture: the one made from their own file.
    ASSERT_EQ(Root->TextureCount, 2u);
    EXPECT_STREQ(made["BrickMap"]->Texture->FromFileName, "C:\\maps\\brick.png");
    EXPECT_STREQ(made["BumpMap"]->Texture->FromFileName, "C:\\maps\\bump.png");
    EXPECT_EQ(made["Brick"]->Texture, nullptr);
    for (const auto& [name, m] : made)
        EXPECT_TRUE(HasExtendedData(m)) << name;

    // Without its data a material keeps its name and texture, but lists no slot; without its
    // reference it is not made, and no slot leads to it. Host properties follow their setting.
    StoreMaterialSettings([](const std::string& name, settings_item* item) {
        SetBool(item, IncludeDataSettingId, name != "Brick" && name != "BrickMap");
        SetBool(item, IncludeReferenceSettingId, name != "Moss");
        SetBool(item, IncludeArtToolDataSettingId, name != "Blend");
    });
    made = Exported();
    ASSERT_EQ(NamesOf(made), (std::vector<std::string>{"Blend", "Brick", "BrickMap", "BumpMap"}));
    EXPECT_EQ(SlotsOf(made["Blend"]), (slots{{"Material 1", "Brick"}}));
    EXPECT_EQ(SlotsOf(made["Brick"]), slots{});
    EXPECT_EQ(made["Brick"]->Maps, nullptr);
    EXPECT_STREQ(made["BrickMap"]->Texture->FromFileName, "C:\\maps\\brick.png");
    EXPECT_FALSE(HasExtendedData(made["Blend"]));
    EXPECT_TRUE(HasExtendedData(made["Brick"]));
}

TEST_F(MaterialExportTest, AMaterialThatCouldNotBeMadeLeavesEveryOtherRecordItsOwn)
{
    void* mark = PlaceLeakMark();
    max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
    ASSERT_NE(tool, nullptr);
    scene_parser* parser = CreateSceneParser(tool);
    ASSERT_NE(parser, nullptr);
    parse_context context = {};
    context.Arena = MemoryArenaCreate();
    context.Strings = parser->Strings;
    context.Tool = tool;
    context.Graph = parser->Graph;
    context.Root.Materials = static_cast<material**>(
        MemoryArenaAlloc(context.Arena, int64_t(parser->Graph->MaterialCount * sizeof(material*))));
    ASSERT_EQ(parser->Graph->MaterialCount, 5u);

    // Brick's material cannot be allocated; the others, before and after it, can.
    std::map<std::string, material_record*> records;
    for (material_iterator it = FirstMaterialRecord(parser->Graph); it.Current; NextMeshOrMaterialRecord(&it))
    {
        const std::string name = ToolGetMaterialName(tool, it.Current, parser->Strings);
        records[name] = it.Current;
        if (name == "Brick")
        {
            FailingAllocations failing;
            EXPECT_FALSE(AddFileMaterial(&context, it.Current));
        }
        else
        {
            EXPECT_TRUE(AddFileMaterial(&context, it.Current));
        }
    }
    for (const auto& [name, record] : records)
        ExportMaterial(&context, record);

    ASSERT_EQ(context.Root.MaterialCount, 4u);
    EXPECT_EQ(records["Brick"]->ParserSlot, nullptr);
    for (const auto& [name, record] : records)
    {
        if (const material* m = static_cast<const material*>(record->ParserSlot))
        {
            EXPECT_EQ(m->Name, name);
        }
    }
    EXPECT_EQ(SlotsOf(static_cast<const material*>(records["Blend"]->ParserSlot)),
              (slots{{"Material 2", "Moss"}}));

    MemoryArenaDestroy(context.Arena);
    FreeSceneParser(parser);
    ToolFreeObject(tool);
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
}
