// Materials through the tool interface: the map slots of materials and maps in their order,
// the texture of a texture map's record, and the material each face id picks.
#include "max_scene_fixture.h"
#include "texture_scene.h"

#include <utility>

#include "export/max/tarvo_max_material_maps.h"
#include "export/max/tarvo_max_materials_walk.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "tests/rt/log_capture.h"

namespace {

// Wraps each test in a leak check that also covers what the base fixture allocates.
class MaterialMapsTest : public MaxSceneTest
{
protected:
    void SetUp() override
    {
        // The mark has to come before the base SetUp, or the allocations made there would escape
        // the check.
        Mark = PlaceLeakMark();
        MaxSceneTest::SetUp();
    }
    void TearDown() override
    {
        // The base fixture must release its objects first; reported earlier, they would count as
        // leaks.
        MaxSceneTest::TearDown();
        EXPECT_TRUE(ReportLeaksSinceMark(Mark));
    }
    // Looks the object up by its address. The result stays null for an object the walk made no
    // record for, and the tests use that as an expected value.
    material_record* RecordOf(MtlBase* object)
    {
        void* record = nullptr;
        PointerHashFind(Tool->MaterialRecords, object, &record);
        return static_cast<material_record*>(record);
    }
    using slots = std::vector<std::pair<std::string, material_record*>>;
    // Returns the slots in list order as pairs of name and target record, so one comparison checks
    // order, names and targets. It returns a value, so it can only use the expectations that do
    // not abort.
    slots MapsOf(MtlBase* object)
    {
        slots listed;
        material_record* record = RecordOf(object);
        EXPECT_NE(record, nullptr);
        map_list* maps = record ? ToolOpenMapList(Tool, record, Strings) : nullptr;
        for (uint32_t i = 0; maps && i < ToolGetMapCount(maps); ++i)
            listed.emplace_back(ToolGetMapSlotName(maps, Strings, i), ToolGetMapTarget(Tool, maps, i));
        if (maps)
        {
            // The count is the first index past the end; it must give null, not the last entry or
            // a stray one.
            EXPECT_EQ(ToolGetMapTarget(Tool, maps, ToolGetMapCount(maps)), nullptr);
            EXPECT_EQ(ToolGetMapSlotName(maps, Strings, ToolGetMapCount(maps)), nullptr);
        }
        ToolCloseMapList(maps);
        return listed;
    }
    static MultiMtl* Multi(const MCHAR* name, std::initializer_list<Mtl*> subs)
    {
        MultiMtl* multi = NewDefaultMultiMtl();
        multi->SetName(name);
        // The slots have to exist before they are filled. A null in subs leaves its slot empty,
        // which is how the tests make a gap.
        multi->SetNumSubMtls(int(subs.size()));
        int i = 0;
        for (Mtl* sub : subs)
            multi->SetSubMtl(i++, sub);
        return multi;
    }
    static StdMat* Named(const MCHAR* name)
    {
        StdMat* material = NewDefaultStdMat();
        material->SetName(name);
        return material;
    }

    void* Mark = nullptr;
};

} // namespace

// Brick gets maps in slots 1, 8 and 5, which are listed by slot number and not in the order they
// were added.
TEST_F(MaterialMapsTest, SlotsListSubMaterialsThenMapsThenBitmapAttributes)
{
    StdMat* brick = Named(_M("Brick"));
    BitmapTex* diffuse = AddBitmap(brick, 1, "C:\\maps\\brick.png");
    BitmapTex* bump = AddBitmap(brick, 8, "C:\\maps\\brick_bump.png");
    Texmap* glow = standin::NewTexmapOfClass(Class_ID(0x234, 0), _M("Noise"));
    brick->SetSubTexmap(5, glow);
    // Of these three parameters only Detail Map becomes a slot: Mask holds a procedural map and
    // Weight is a plain number.
    standin::ParamBlock* game = standin::AddParamBlock(standin::AddCustomAttribute(brick, _M("Game")));
    game->AddParam(0, PARAM_TEXMAP, _M("Mask"));
    game->AddParam(1, PARAM_FLOAT, _M("Weight"));
    game->AddParam(2, PARAM_TEXMAP, _M("Detail Map"));
    game->SetTarget(0, standin::NewTexmapOfClass(Class_ID(0x234, 0), _M("Noise")));
    BitmapTex* detail = NewDefaultBitmapTex();
    detail->SetMapName(_M("C:\\maps\\detail.png"));
    game->SetTarget(2, detail);

    Mtl* blend = standin::NewMaterialOfClass(Class_ID(0x250, 0), _M("Blend"));
    MultiMtl* inner = Multi(_M("Inner"), {Named(_M("Moss"))});
    blend->SetSubMtl(0, brick);
    // Slot 1 stays empty. It is left out of the list, but the numbering keeps its place, so this
    // one is called "Material 3".
    blend->SetSubMtl(2, inner);
    AddBitmap(blend, 0, "C:\\maps\\mask.png");
    AddBox(_M("Wall"))->SetMtl(blend);
    Walk();

    EXPECT_EQ(MapsOf(brick), (slots{{"Diffuse Color", RecordOf(diffuse)},
                                    {"Self-Illumination", RecordOf(glow)},
                                    {"Bump", RecordOf(bump)},
                                    {"Detail Map", RecordOf(detail)}}));
    // A multi-material has no record of its own: its slot leads nowhere.
    EXPECT_EQ(MapsOf(blend), (slots{{"Material 1", RecordOf(brick)},
                                    {"Material 3", nullptr},
                                    {"", RecordOf(blend->GetSubTexmap(0))}}));
    // A bitmap map has a record, but no slots of its own.
    EXPECT_EQ(MapsOf(diffuse), slots{});

    // Only a texture map's record has a texture: the one the walk made for the map itself.
    EXPECT_EQ(ToolGetMaterialTexture(Tool, RecordOf(diffuse)), FindTextureOfMap(Tool, diffuse, -1));
    // This map hangs only on a custom attribute, so the walk must follow attributes too for it to
    // have a texture.
    EXPECT_NE(ToolGetMaterialTexture(Tool, RecordOf(detail)), nullptr);
    EXPECT_EQ(ToolGetMaterialTexture(Tool, RecordOf(brick)), nullptr);
    // A texture map without an image file has a record and a slot, but no texture.
    EXPECT_EQ(ToolGetMaterialTexture(Tool, RecordOf(glow)), nullptr);
}

// An id outside the range wraps round the number of sub-materials, negative ids included, and a
// nested multi-material picks again among its own.
TEST_F(MaterialMapsTest, FaceIdsPickSubMaterialsLevelByLevelWrappingBothWays)
{
    StdMat* a0 = Named(_M("A0"));
    StdMat* a1 = Named(_M("A1"));
    StdMat* b0 = Named(_M("B0"));
    StdMat* b1 = Named(_M("B1"));
    MultiMtl* outer = Multi(_M("Outer"), {a0, a1, Multi(_M("Inner"), {b0, b1})});
    MultiMtl* empty = Multi(_M("Empty"), {});
    MultiMtl* gap = Multi(_M("Gap"), {a0, nullptr});
    StdMat* plain = Named(_M("Plain"));
    AddBox(_M("Crate"))->SetMtl(outer);
    AddBox(_M("Void"))->SetMtl(empty);
    AddBox(_M("Hole"))->SetMtl(gap);
    AddBox(_M("Block"))->SetMtl(plain);
    Walk();

    void* crate = ToolGetMeshMaterial(Tool, Mesh("Crate"));
    // The cast matters because the mesh's material is an untyped address, and a base class can lie
    // at a different address than the whole object.
    EXPECT_EQ(crate, static_cast<Mtl*>(outer));
    EXPECT_EQ(ToolCountSubMaterials(crate), 3);
    EXPECT_EQ(ToolCountSubMaterials(plain), 1);
    // An empty multi-material counts 0, unlike a plain material, which counts as one.
    EXPECT_EQ(ToolCountSubMaterials(empty), 0);
    EXPECT_EQ(ToolCountSubMaterials(nullptr), 0);

    struct id_case
    {
        int32_t Id;
        StdMat* Picked;
    };
    // With three entries, 4 wraps to 1 (a1) and -3 to 0 (a0). Both 5 and -1 wrap to 2, the inner
    // multi-material, and pick b1; passing the wrapped 2 down would give b0. The smallest int also
    // wraps to 1; it is written as a difference because 2147483648 does not fit an int.
    for (const id_case& c : {id_case{0, a0}, id_case{4, a1}, id_case{5, b1}, id_case{2, b0}, id_case{-1, b1},
                             id_case{-3, a0}, id_case{-2147483647 - 1, a1}})
        EXPECT_EQ(ToolGetMaterialForId(Tool, crate, c.Id), RecordOf(c.Picked)) << c.Id;
    // A plain material answers to any id with its own record.
    EXPECT_EQ(ToolGetMaterialForId(Tool, plain, 9), RecordOf(plain));
    EXPECT_EQ(ToolGetMaterialForId(Tool, nullptr, 0), nullptr);

    // A multi-material without sub-materials and an empty slot lead to no material, warned.
    LogCapture log;
    EXPECT_EQ(ToolGetMaterialForId(Tool, empty, 3), nullptr);
    // 3 wraps to 1, the empty entry, while the 2 below wraps to 0 and finds a0 without a warning.
    EXPECT_EQ(ToolGetMaterialForId(Tool, gap, 3), nullptr);
    EXPECT_EQ(ToolGetMaterialForId(Tool, gap, 2), RecordOf(a0));
    // One warning for each failed lookup; the capture starts after the lookups above, so they
    // cannot add to the count.
    ASSERT_EQ(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[0].Text, "Material Empty has null sub-material used by one or more meshes");
    EXPECT_EQ(log.Messages()[1].Text, "Material Gap has null sub-material used by one or more meshes");
    EXPECT_EQ(log.Messages()[1].Severity, LogSeverityWarning);
}
