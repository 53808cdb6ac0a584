/*
 * Turns the records of a walked scene into extended data that a test can read member by member. A
 * test adds its nodes, calls Walk, then asks for the data by node name or material; the helper
 * finds the record, runs the matching builder with Arena and returns the variant by value. Such a
 * variant must not be used after TearDown, which destroys the arena.
 */
#pragma once
// Scenes built in code whose extended data is built into an arena of the test's own, with
// every run-time block accounted for when the test ends.

#include "export/tarvo_tool_interface.h"
#include "max_scene_fixture.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "rt/tv2/tarvo_variant_builder.h"
#include "variant_reading.h"

class ExtendedDataTest : public MaxSceneTest
{
protected:
    void SetUp() override
    {
        // The mark comes before the base class sets up, so its allocations are counted too. The
        // report in TearDown has to stay last, or blocks still in use would show up as leaks.
        Mark = PlaceLeakMark();
        MaxSceneTest::SetUp();
        Arena = MemoryArenaCreate();
    }
    void TearDown() override
    {
        MemoryArenaDestroy(Arena);
        MaxSceneTest::TearDown();
        EXPECT_TRUE(ReportLeaksSinceMark(Mark));
    }
    VariantReference Finish(VariantBuilder* builder)
    {
        VariantReference value{};
        EXPECT_TRUE(VariantBuilderFinishInArena(builder, Arena, &value));
        return value;
    }
    VariantReference BoneData(const char* node, uint8_t userAttributesOnly = 0)
    {
        return Built(Node(node), node, userAttributesOnly, ToolBuildNodeExtendedData);
    }
    VariantReference MeshData(const char* node, uint8_t userAttributesOnly = 0)
    {
        return Built(Mesh(node), node, userAttributesOnly, ToolBuildMeshExtendedData);
    }
    // Node and mesh builders share this path. A missing record fails the test with the node's name
    // and yields a zeroed variant. EXPECT is used because ASSERT cannot appear in a function that
    // returns a value.
    template <class Record, class Build>
    VariantReference Built(Record* record, const char* node, uint8_t userAttributesOnly, Build build)
    {
        VariantReference value{};
        EXPECT_NE(record, nullptr) << node;
        if (record)
            build(Tool, record, &value, userAttributesOnly, Arena, Strings);
        return value;
    }
    material_record* MaterialOf(MtlBase* material)
    {
        // Starts as null, which MaterialData takes to mean that the material has no record.
        void* record = nullptr;
        PointerHashFind(Tool->MaterialRecords, material, &record);
        return static_cast<material_record*>(record);
    }
    VariantReference MaterialData(MtlBase* material, uint8_t userAttributesOnly = 0)
    {
        VariantReference value{};
        material_record* record = MaterialOf(material);
        EXPECT_NE(record, nullptr);
        if (record)
            ToolBuildMaterialExtendedData(Tool, record, &value, userAttributesOnly, Arena, Strings);
        return value;
    }

    void* Mark = nullptr;
    MemoryArena* Arena = nullptr;
};
