// The scopes a script command holds, opened while memory runs out at every step in turn: an
// opening that fails half way raises its error and leaves nothing behind, no block, no walk
// flag, no changed chunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_script_scopes.h"
#include "export/max/tarvo_max_settings_context.h"
#include "export/max/tarvo_max_settings_store.h"
#include "export/tarvo_settings_item.h"
#include "rt/base/tarvo_memory.h"
#include "script_fixture.h"

namespace {

// Lets the given number of allocations through, then refuses every one while it lives.
class allocation_budget
{
public:
    explicit allocation_budget(int allowed)
    {
        s_left = allowed;
        GetMemoryHooks(&s_previous);
        MemoryHooks hooks = {Allocate, s_previous.Deallocate};
        SetMemoryHooks(&hooks);
    }
    ~allocation_budget() { SetMemoryHooks(&s_previous); }
    allocation_budget(const allocation_budget&) = delete;
    allocation_budget& operator=(const allocation_budget&) = delete;
    static bool Exhausted() { return s_left < 0; }

private:
    static void* Allocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, uint32_t usage)
    {
        if (--s_left < 0)
            return nullptr;
        return s_previous.Allocate(file, line, alignment, size, usage);
    }
    static int s_left;
    static MemoryHooks s_previous;
};

int allocation_budget::s_left = 0;
MemoryHooks allocation_budget::s_previous = {};

// Opens with no allocation allowed, then one, two and so on, until an opening has all it
// asks for; gives the errors raised on the way. Every attempt must leave no block behind, and
// is checked once it is over.
template <class Open, class Check>
std::vector<std::string> OpenWithGrowingBudget(Open open, Check check)
{
    std::vector<std::string> raised;
    bool opened = false;
    for (int allowed = 0; !opened && allowed < 100000; ++allowed)
    {
        SCOPED_TRACE(allowed);
        void* mark = PlaceLeakMark();
        {
            allocation_budget budget(allowed);
            try
            {
                open();
                opened = !allocation_budget::Exhausted();
            }
            catch (const RuntimeError& error)
            {
                raised.push_back(MSTR_to_8bit(error.message()).data());
            }
        }
        EXPECT_TRUE(ReportLeaksSinceMark(mark));
        check();
    }
    EXPECT_TRUE(opened);
    return raised;
}

class ScriptScopeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::ResetScene();
        BuildScriptScene();
    }
    void TearDown() override { standin::ResetScene(); }
};

} // namespace

TEST_F(ScriptScopeTest, ASceneScopeThatCannotOpenRaisesAndLeavesNothing)
{
    const std::vector<std::string> raised = OpenWithGrowingBudget(
        [] {
            scene_scope scene(0, 1);
            EXPECT_EQ(separate_texture_records, 1);
        },
        [] { EXPECT_EQ(separate_texture_records, 0); });
    ASSERT_FALSE(raised.empty());
    for (const std::string& text : raised)
        EXPECT_TRUE(text == "Unable to walk MAX DAG" || text == "Unable to parse scene") << text;
}

// Whatever step runs out of memory, the object's stored settings stay as they were.
TEST_F(ScriptScopeTest, ASettingsContextThatRunsOutOfMemoryLeavesTheChunkAsItWas)
{
    INode* crate = GetCOREInterface()->GetINodeByName(_M("Crate"));
    {
        object_settings_scope context("Crate", crate, MeshSettingsKind);
        SetSettingInt(FindItemSettingByName(context.Item(), "Bones per vertex"), 3);
    }
    const chunk_map stored = Chunks();
    ASSERT_EQ(stored.size(), 1u);
    const std::vector<std::string> raised = OpenWithGrowingBudget(
        [&] { object_settings_scope context("Crate", crate, MeshSettingsKind); },
        [&] { EXPECT_TRUE(Chunks() == stored); });
    ASSERT_FALSE(raised.empty());
    for (const std::string& text : raised)
        EXPECT_EQ(text, "Internal Tarvo memory allocation error");
}
