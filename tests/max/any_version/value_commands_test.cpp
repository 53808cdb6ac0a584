// Setting, reading, listing, locking and unlocking single settings by name from a script: on
// nodes, maps and materials, on the scene's categories, on every track group, and on the
// texture of an image file.
#include "export/shared/tarvo_requester.h"
#include "script_fixture.h"

namespace {

class ValueCommandTest : public ScriptCommandTest
{
protected:
    void SetUp() override
    {
        ScriptCommandTest::SetUp();
        BuildScriptScene();
    }
    std::string Get(std::initializer_list<const char*> arguments)
    {
        const script_outcome outcome = Call("TarvoGetValue", arguments);
        EXPECT_EQ(outcome.Error, ScriptError::none) << outcome.Message;
        return outcome.Result;
    }
};

TEST_F(ValueCommandTest, AValueSetOnAnObjectIsWhatTheNextCommandReads)
{
    // Never stored: the template's default, and the read leaves the defaults stored.
    const DWORD meshKind = 4;
    INode* crate = GetCOREInterface()->GetINodeByName(_M("Crate"));
    EXPECT_EQ(Get({"Bones per vertex", "@", ":mesh", "$Crate"}), "4");
    EXPECT_NE(Chunks().count({crate, meshKind}), 0u);
    EXPECT_EQ(Call("TarvoSetValue", {"Bones per vertex", "=2", "@", ":MESH", "$Crate"}).Result, "true");
    EXPECT_EQ(Get({"Bones per vertex", "@", ":mesh", "$Crate"}), "2");
    // Each key means its own chunk on the node.
    EXPECT_EQ(Get({"Include data in export", "@", ":bone", "$Crate"}), "true");
    EXPECT_EQ(Call("TarvoSetValue", {"Include data in export", "false", "@", ":texture", "&Grain",
                                     ":material", "%Wood", ":boneanim", "$Arm", ":morph_track", "$Face"})
                  .Result,
              "true");
    for (const char* key : {":texture", ":material", ":boneanim", ":morph_track"})
    {
        const char* object = std::string(key) == ":texture"    ? "&Grain"
                             : std::string(key) == ":material" ? "%Wood"
                             : std::string(key) == ":boneanim" ? "$Arm"
                                                               : "$Face";
        EXPECT_EQ(Get({"Include data in export", "@", key, object}), "false") << key;
    }
    EXPECT_EQ(Get({"Include data in export", "@", ":model", "$Arm"}), "true");
    ExpectNoUnfreedBlocks();
}

TEST_F(ValueCommandTest, QuietSilencesTheKeysAfterIt)
{
    const script_outcome before = Call("TarvoSetValue",
                                       {"Bones per vertex", "=2", "@", ":quiet", "true", ":mesh", "$Crate",
                                        ":mesh", "$Face", ":quiet", "false"});
    EXPECT_EQ(before.Result, "true");
    EXPECT_EQ(before.Listener, "");
    const script_outcome after = Call("TarvoSetValue", {"Bones per vertex", "=3", "@", ":mesh", "$Crate",
                                                        ":quiet", "true", ":mesh", "$Face"});
    EXPECT_EQ(after.Listener, "Set \"Crate::Bones per vertex\" to 3\n");
    EXPECT_EQ(Get({"Bones per vertex", "@", ":mesh", "$Face"}), "3");
}

// Out of range, a value is clamped to its setting's limits, and the listener shows what was
// kept; option names match in any letter case.
TEST_F(ValueCommandTest, ValuesOutOfRangeAreClampedAndThePrintedValueIsTheKeptOne)
{
    const struct
    {
        std::initializer_list<const char*> Set;
        const char* Printed;
        std::initializer_list<const char*> Read;
        const char* Value;
    } cases[] = {
        {{"Bones per vertex", "=99", "@", ":mesh", "$Crate"},
         "Set \"Crate::Bones per vertex\" to 16\n",
         {"Bones per vertex", "@", ":mesh", "$Crate"},
         "16"},
        {{"Bones per vertex", "=-5", "@", ":mesh", "$Crate"},
         "Set \"Crate::Bones per vertex\" to 1\n",
         {"Bones per vertex", "@", ":mesh", "$Crate"},
         "1"},
        {{"Orientation curve tolerance", "=1000.0", "@", ":modelanim", "$Spine"},
         "Set \"Spine::Orientation curve tolerance\" to 720.000000\n",
         {"Orientation curve tolerance", "@", ":modelanim", "$Spine"},
         "720"},
        {{"Include data in export", "=5", "@", ":bone", "$Spine"},
         "Set \"Spine::Include data in export\" to 1\n",
         {"Include data in export", "@", ":bone", "$Spine"},
         "true"},
        {{"Vertex Normal Format", "dec3n", "@", ":mesh", "$Crate"},
         "Crate set to DEC3N\n",
         {"Vertex Normal Format", "@", ":mesh", "$Crate"},
         "#DEC3N"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Printed);
        const script_outcome set = Call("TarvoSetValue", c.Set);
        EXPECT_EQ(set.Result, "true");
        EXPECT_EQ(set.Listener, c.Printed);
        EXPECT_EQ(Get(c.Read), c.Value);
    }
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 5);
    ExpectNoUnfreedBlocks();
}

// Locks keep values that are pushed down from a category; a value given to the object
// itself replaces a locked one.
TEST_F(ValueCommandTest, LocksHoldAgainstCategoriesButNotAgainstTheObjectItself)
{
    EXPECT_EQ(Call("TarvoLockValue", {"Bones per vertex", "@", ":mesh", "$Crate"}).Result, "true");
    EXPECT_EQ(Call("TarvoSetValue", {"Bones per vertex", "=7", "@", ":global", "meshes"}).Result, "true");
    EXPECT_EQ(Get({"Bones per vertex", "@", ":mesh", "$Crate"}), "4");
    EXPECT_EQ(Get({"Bones per vertex", "@", ":mesh", "$Face"}), "7");
    EXPECT_EQ(Get({"Bones per vertex", "@", ":global", "Meshes"}), "7");
    EXPECT_EQ(Call("TarvoSetValue", {"Bones per vertex", "=9", "@", ":mesh", "$Crate"}).Result, "true");
    EXPECT_EQ(Get({"Bones per vertex", "@", ":mesh", "$Crate"}), "9");
    EXPECT_EQ(Call("TarvoUnlockValue", {"Bones per vertex", "@", ":mesh", "$Crate"}).Result, "true");
    EXPECT_EQ(Call("TarvoSetValue", {"Bones per vertex", "=6", "@", ":global", "Meshes"}).Result, "true");
    EXPECT_EQ(Get({"Bones per vertex", "@", ":mesh", "$Crate"}), "6");
    // The category commands ask the host to save twice each: for the item and for the tree.
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 1 + 2 + 1 + 1 + 2);
    ExpectNoUnfreedBlocks();
}

TEST_F(ValueCommandTest, TrackGroupsTakeAValueWhereItIsNotLocked)
{
    EXPECT_EQ(Call("TarvoLockValue", {"Include data in export", "@", ":modelanim", "$Spine"}).Result, "true");
    EXPECT_EQ(
        Call("TarvoSetValue", {"Include data in export", "false", "@", ":global", "track groups"}).Result,
        "true");
    EXPECT_EQ(Get({"Include data in export", "@", ":modelanim", "$Spine"}), "true");
    EXPECT_EQ(Get({"Include data in export", "@", ":modelanim", "$Tail"}), "false");
    {
        // As the settings window locks it: every track group, whichever object stores it.
        scene_view scene;
        for (settings_item* animation = scene.Category("Animations")->FirstChild; animation;
             animation = animation->NextSibling)
        {
            for (settings_item* group = animation->FirstChild; group; group = group->NextSibling)
            {
                if (setting* target = FindItemSettingByName(group, "Include data in export"))
                    target->Locked = 1;
            }
        }
        scene.Store();
    }
    const script_outcome all = Call("TarvoSetValue",
                                    {"Include data in export", "true", "@", ":global", "Track Groups"});
    EXPECT_EQ(all.Result, "false");
    EXPECT_EQ(all.Listener, "");
    EXPECT_EQ(Get({"Include data in export", "@", ":modelanim", "$Tail"}), "false");
}

// The settings window stores a model's track group in the kind-8 chunk of the model's root
// node, which is what "modelanim" reads and writes back.
TEST_F(ValueCommandTest, ModelanimReadsTheTrackGroupTheSettingsWindowStored)
{
    INode* spine = GetCOREInterface()->GetINodeByName(_M("Spine"));
    const DWORD trackGroupKind = 8;
    {
        scene_view scene;
        setting* tolerance = FindItemSettingByName(scene.Node("Spine")->Group->TrackGroupSettingsItem,
                                                   "Orientation curve tolerance");
        ASSERT_NE(tolerance, nullptr);
        SetSettingFloat(tolerance, 5.5f);
        scene.Store();
    }
    const std::vector<uint8_t> stored = Chunks()[{spine, trackGroupKind}];
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(Get({"Orientation curve tolerance", "@", ":modelanim", "$Spine"}), "5.5");
    EXPECT_EQ(Chunks()[std::make_pair(static_cast<Animatable*>(spine), trackGroupKind)], stored);
}

// Only the first keyed argument counts for the read commands.
TEST_F(ValueCommandTest, ReadsAndListsTakeTheirFirstKeyOnly)
{
    const script_outcome get = Call("TarvoGetValue",
                                    {"Bones per vertex", "@", ":mesh", "$Crate", ":global", "Nowhere"});
    EXPECT_EQ(get.Result, "4");
    EXPECT_EQ(get.Listener, "");
    const script_outcome options = Call("TarvoListComboboxValues",
                                        {"vertex normal format", "@", ":mesh", "$Crate", ":bogus", "?"});
    EXPECT_EQ(options.Result, "#(\"float32\", \"DEC3N\")");
    EXPECT_EQ(Get({"File platform", "@", ":global", "FILE"}), "#32-bit, little endian");
}

// The list of values alternates a setting's name and its kind, for the settings of the
// object's own group that hold a value.
TEST_F(ValueCommandTest, TheListOfValuesAlternatesNamesAndKinds)
{
    const script_outcome listed = Call("TarvoListValues", {"@", ":mesh", "$Crate"});
    ASSERT_EQ(listed.Error, ScriptError::none) << listed.Message;
    ASSERT_TRUE(listed.Returned && is_array(listed.Returned));
    const Array* list = static_cast<const Array*>(listed.Returned);
    std::vector<std::string> expected;
    {
        scene_view scene;
        const requester* group = scene.Category("Meshes")->Requester;
        const char* kinds[] = {nullptr, "bool",       "number", nullptr,
                               "range", "filestring", nullptr,  "combobox"};
        for (const setting* at = group->FirstSetting; at; at = at->Next)
        {
            if (!kinds[at->Kind])
                continue;
            expected.push_back(at->Name);
            expected.push_back(kinds[at->Kind]);
        }
    }
    ASSERT_EQ(size_t(list->size), expected.size());
    for (int i = 0; i < list->size; ++i)
        EXPECT_EQ(std::string(MSTR_to_8bit(list->data[i]->to_string()).data()), expected[size_t(i)]) << i;
    EXPECT_EQ(expected[0], "Include reference in export");
    EXPECT_EQ(expected[1], "bool");
}

// A texture record of the scene, found by its image file's name ('/' and '\' alike, in any
// letter case), takes the value and the scene stores it.
TEST_F(ValueCommandTest, ATextureNameReachesTheMapOfThatImageFile)
{
    const script_outcome set = Call(
        "TarvoSetValue", {"Include data in export", "false", "@", ":texture_name", "C:/MAPS/wood.tga"});
    EXPECT_EQ(set.Result, "true");
    EXPECT_EQ(set.Listener, "Set \"Grain::Include data in export\" to 0\n");
    EXPECT_EQ(Get({"Include data in export", "@", ":texture", "&Grain"}), "false");
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 1);
    ExpectNoUnfreedBlocks();
}

// Keys already handled keep their effect when a later one raises an error.
TEST_F(ValueCommandTest, AnErrorKeepsWhatTheKeysBeforeItDid)
{
    const script_outcome outcome = Call("TarvoSetValue", {"Bones per vertex", "=2", "@", ":mesh", "$Crate",
                                                          ":global", "Meshes", ":unknown", "$Face"});
    EXPECT_EQ(outcome.Error, ScriptError::runtime);
    EXPECT_EQ(Get({"Bones per vertex", "@", ":mesh", "$Crate"}), "2");
    EXPECT_EQ(Get({"Bones per vertex", "@", ":global", "Meshes"}), "2");
    ExpectNoUnfreedBlocks();
}

} // namespace
