/*
 * Copies, intersects and applies setting trees, then checks both the values and the links between
 * nodes. Trees come from a template builder or are put together by hand in a SettingsContext,
 * changed in a few places, passed to one operation and looked up again by id. Three kinds of
 * pointer get special attention because copying their value alone would leave them aimed at the
 * wrong tree: a combobox's options, its selection and a setting's DependsOn. Locks run through the
 * apply tests, where they decide whether a write lands and are themselves carried along with it.
 */
#include "settings_fixture.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/shared/tarvo_requester_propagation.h"

#include <gtest/gtest.h>

#include "tests/rt/memory_failure.h"

// Equal bytes alone would not prove a deep copy, so the test also follows pointers. What the copy
// points at must lie inside the copy.
TEST(RequesterCopy, DeepCopyKeepsValuesLocksDependenciesAndSelections)
{
    SettingsContext source;
    requester* mesh = source.Build(BuildMeshSettingsTemplate);
    setting* morphs = FindSettingById(mesh, 237);
    // The selection has to be one of the combobox's own option nodes, so it is looked up in that
    // option list by id 241.
    SetComboboxSelection(morphs, FindChildRequesterById(morphs->Value.Combobox.Options, 241));
    FindSettingById(mesh, 166)->Value.Number.Value = 42.0f;
    FindSettingById(mesh, 8)->Locked = 1;

    // The copy gets pools of its own from a second context, so the RequesterPool check can tell
    // the target's pool from the source's.
    SettingsContext target;
    requester* copy = CopyRequester(target.Arena, &target.Requesters, &target.Settings, mesh, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(RequesterBytes(copy), RequesterBytes(mesh));
    EXPECT_EQ(copy->RequesterPool, &target.Requesters);
    setting* copiedMorphs = FindSettingById(copy, 237);
    // The option lists must be separate nodes. With a shared list, changing an option setting in
    // the copy would change the source too.
    EXPECT_NE(copiedMorphs->Value.Combobox.Options, morphs->Value.Combobox.Options);
    // Selection is a pointer into the option list. Carried over unchanged it would still point
    // into the source's options, so it has to be found again among the copied ones.
    EXPECT_TRUE(IsOptionOf(copiedMorphs->Value.Combobox.Options, copiedMorphs->Value.Combobox.Selection));
    EXPECT_EQ(copiedMorphs->Value.Combobox.Selection->Id, 241u);
    EXPECT_EQ(FindSettingById(copy, 8)->DependsOn, FindSettingById(copy, 7));
    EXPECT_EQ(FindSettingById(copy, 166)->DependsOn, FindSettingById(copy, 165));
    EXPECT_EQ(FindSettingById(copy, 8)->Locked, 1);

    // A dependency outside what is copied resolves to none, never to a
    // setting of an earlier copy.
    requester* options = morphs->Value.Combobox.Options;
    requester* option = FindChildRequesterById(options, 241);
    // Setting 165 lives inside option 241 and setting 7 outside it. The target context already
    // holds a copy of setting 7 from the first CopyRequester, which is the wrong node a stale
    // mapping would return.
    FindSettingById(option, 165)->DependsOn = FindSettingById(mesh, 7);
    requester* optionCopy = target.Copy(option);
    EXPECT_EQ(FindSettingById(optionCopy, 165)->DependsOn, nullptr);
    EXPECT_EQ(CopyRequester(target.Arena, &target.Requesters, &target.Settings, nullptr, nullptr), nullptr);
}

// The second argument is the tree that shrinks and the first is what it is compared with. Settings
// 1, 2, 3 and children 10, 11, 12 go in; setting 1 and child 10 remain.
TEST(RequesterIntersect, RemovesWhatTheOtherLacks)
{
    SettingsContext context;
    requester* target = context.NewGroup(1, "t");
    NewBoolSetting(target, 1, 0, "kept", 0, nullptr);
    NewBoolSetting(target, 2, 0, "gone", 0, nullptr);
    setting* last = NewBoolSetting(target, 3, 0, "gone too", 0, nullptr);
    for (uint32_t id : {10u, 11u, 12u})
        context.NewGroup(id, "child", target);
    requester* other = context.NewGroup(1, "o");
    // The same id carries value 1 here and 0 in the target. Matching goes by id, and the differing
    // value shows that nothing is copied across.
    NewBoolSetting(other, 1, 0, "kept", 1, nullptr);
    context.NewGroup(10, "child", other);

    IntersectRequester(other, target);
    EXPECT_EQ(target->FirstSetting->Id, 1u);
    EXPECT_EQ(target->FirstSetting->Next, nullptr);
    // The removed settings include the tail, so LastSetting has to move back to the survivor.
    // Otherwise the next append would link onto a removed node.
    EXPECT_EQ(target->LastSetting, target->FirstSetting);
    EXPECT_EQ(target->FirstSetting->Value.Bool.Value, 0); // target keeps its value
    EXPECT_EQ(target->FirstChild->Id, 10u);
    EXPECT_EQ(target->FirstChild->NextSibling, nullptr);
    EXPECT_EQ(target->LastChild, target->FirstChild);
    EXPECT_NE(last, nullptr);
}

// Two trees from the same template start with equal options. The test then takes one option from
// the first combobox and the whole option list from the second.
TEST(RequesterIntersect, ComboboxesIntersectTheirOptions)
{
    SettingsContext context;
    requester* target = context.Build(BuildTextureSettingsTemplate);
    requester* other = context.Build(BuildTextureSettingsTemplate);
    setting* otherFormat = FindSettingById(other, 19);
    requester* otherOptions = otherFormat->Value.Combobox.Options;
    // The other lacks option 134, which the target has selected.
    requester* ycocg = FindChildRequesterById(otherOptions, 285);
    // The next line unlinks whatever follows option 285, so this makes sure that it is 134. If the
    // template order changed, the test would otherwise remove a different option and mislead.
    ASSERT_EQ(ycocg->NextSibling->Id, 134u);
    ycocg->NextSibling = ycocg->NextSibling->NextSibling;
    // A combobox without options on one side has nothing in common with the other, so the target's
    // list is expected to go as a whole.
    FindSettingById(other, 36)->Value.Combobox.Options = nullptr;

    IntersectRequester(other, target);
    setting* format = FindSettingById(target, 19);
    EXPECT_EQ(FindChildRequesterById(format->Value.Combobox.Options, 134), nullptr);
    // The selected option was the one removed. The selection becomes none; it does not fall back
    // to another option or keep pointing at the unlinked node.
    EXPECT_EQ(format->Value.Combobox.Selection, nullptr);
    setting* alpha = FindSettingById(target, 36);
    EXPECT_EQ(alpha->Value.Combobox.Options, nullptr);
    EXPECT_EQ(alpha->Value.Combobox.Selection, nullptr);
}

// A write happens when the destination is unlocked or Force is set. It then brings the source's
// lock with it, so a forced write from an unlocked source also unlocks the destination. A refused
// write leaves both value and lock alone.
TEST(RequesterApply, LocksDecideWhatIsWritten)
{
    struct
    {
        uint8_t SourceLocked;
        uint8_t DestinationLocked;
        bool Force;
        // Expected afterwards in the destination. The source holds 1 and the destination starts at
        // 0, so 1 means written and 0 means refused.
        uint8_t Value;
        uint8_t Locked;
    } cases[] = {
        {0, 0, false, 1, 0}, {1, 0, false, 1, 1}, // a locked source locks the destination
        {0, 1, false, 0, 1}, {0, 1, true, 1, 0},  {1, 1, true, 1, 1},
    };
    SettingsContext context;
    requester* group = context.NewGroup(1, "g");
    for (const auto& row : cases)
    {
        setting* source = NewBoolSetting(group, 1, 0, "s", 1, nullptr);
        setting* destination = NewBoolSetting(group, 1, 0, "d", 0, nullptr);
        source->Locked = row.SourceLocked;
        destination->Locked = row.DestinationLocked;
        ApplySetting(source, destination, row.Force);
        EXPECT_EQ(destination->Value.Bool.Value, row.Value);
        EXPECT_EQ(destination->Locked, row.Locked);
    }
}

// A combobox's lock guards its selection and not the settings inside its options, which answer to
// their own locks.
TEST(RequesterApply, LockedComboboxStillPassesOptionValues)
{
    SettingsContext context;
    requester* source = context.Build(BuildMeshSettingsTemplate);
    requester* destination = context.Build(BuildMeshSettingsTemplate);
    setting* from = FindSettingById(source, 237);
    SetComboboxSelection(from, FindChildRequesterById(from->Value.Combobox.Options, 240));
    FindSettingById(source, 242)->Value.Bool.Value = 0;
    FindSettingById(source, 166)->Value.Number.Value = 99.0f;
    setting* to = FindSettingById(destination, 237);
    to->Locked = 1;
    FindSettingById(destination, 166)->Locked = 1;

    // Without force, the locked selection stays at 239 although the source has 240. Setting 242
    // has no lock and takes the source's 0, while 166 is locked itself and stays at 10 instead of
    // 99.
    ApplySetting(from, to, false);
    EXPECT_EQ(to->Value.Combobox.Selection->Id, 239u);
    EXPECT_EQ(FindSettingById(destination, 242)->Value.Bool.Value, 0);
    EXPECT_EQ(GetSettingFloat(FindSettingById(destination, 166)), 10.0f);

    // With force the same locks give way, and the selection and setting 166 both follow the
    // source.
    ApplyRequesterValues(source, destination, true);
    EXPECT_EQ(to->Value.Combobox.Selection->Id, 240u);
    // The new selection must be the destination's own option 240, found by id, and not the
    // source's pointer.
    EXPECT_TRUE(IsOptionOf(to->Value.Combobox.Options, to->Value.Combobox.Selection));
    EXPECT_EQ(GetSettingFloat(FindSettingById(destination, 166)), 99.0f);
}

// Source and destination may have different limits, so a value is clamped on arrival: 50 becomes
// 12 in the range ending at 12, and 500000 becomes 10 in the number ending at 10.
TEST(RequesterApply, ValuesAreHeldToTheDestinationsLimits)
{
    SettingsContext context;
    requester* group = context.NewGroup(1, "g");
    setting* wide = NewRangeSetting(group, 1, 0, "w", 0, 100, 50, IdentityMapping, nullptr);
    setting* narrow = NewRangeSetting(group, 1, 0, "n", 0, 12, 2, IdentityMapping, nullptr);
    setting* big = NewNumberSetting(group, 2, 0, "b", 0.0f, 1e6f, 5e5f, nullptr);
    setting* small = NewNumberSetting(group, 2, 0, "s", 1.0f, 10.0f, 2.0f, nullptr);
    ApplySetting(wide, narrow, false);
    ApplySetting(big, small, false);
    EXPECT_EQ(GetSettingInt(narrow), 12);
    EXPECT_EQ(GetSettingFloat(small), 10.0f);
}

// A path alternates setting and option ids from the outside in and must end at a setting. A path
// that breaks off partway has to leave the destination untouched, even when forced.
TEST(RequesterApply, ByPathReachesOptionSettingsOnlyWhenThePathResolves)
{
    SettingsContext context;
    requester* source = context.Build(BuildMeshSettingsTemplate);
    requester* destination = context.Build(BuildMeshSettingsTemplate);
    setting* frameCount = FindSettingById(source, 166);
    frameCount->Value.Number.Value = 77.0f;
    // The lock doubles as a marker: if a failed path wrongly wrote to the combobox it had reached,
    // setting 237 would turn up locked.
    frameCount->Locked = 1;

    const uint32_t missingOption[] = {237, 999, 166};
    ApplySettingByPath(frameCount, destination, 3, missingOption, true);
    EXPECT_EQ(FindSettingById(destination, 237)->Locked, 0);
    // Each id here resolves, but the last names an option, so there is no setting to write to.
    const uint32_t endsAtOption[] = {237, 241};
    ApplySettingByPath(frameCount, destination, 2, endsAtOption, true);
    EXPECT_EQ(FindSettingById(destination, 237)->Locked, 0);
    EXPECT_EQ(GetSettingFloat(FindSettingById(destination, 166)), 10.0f);

    // Setting 237 is the combobox, 241 one of its options and 166 a setting in that option. The
    // value and the source's lock both arrive.
    const uint32_t path[] = {237, 241, 166};
    ApplySettingByPath(frameCount, destination, 3, path, false);
    EXPECT_EQ(GetSettingFloat(FindSettingById(destination, 166)), 77.0f);
    EXPECT_EQ(FindSettingById(destination, 166)->Locked, 1);

    setting* tangents = FindSettingById(source, 99);
    SetSettingInt(tangents, 1);
    // A setting outside the comboboxes needs a path of just its own id.
    const uint32_t direct[] = {99};
    ApplySettingByPath(tangents, destination, 1, direct, false);
    EXPECT_EQ(GetSettingInt(FindSettingById(destination, 99)), 1);
}

// The dependant comes before the setting it depends on, so when it is copied the other copy does
// not exist yet. Links therefore cannot be settled in one pass from front to back.
TEST(RequesterCopy, DependencyOnALaterSettingResolvesWithinTheCopy)
{
    SettingsContext context;
    requester* group = context.NewGroup(600, "Forward");
    setting* dependant = NewBoolSetting(group, 1, 0, "Dependant", 0, nullptr);
    // This dependant sits in a child group and depends on a setting of the parent, so the link
    // also has to resolve across levels of the copied tree.
    setting* child = NewBoolSetting(context.NewGroup(601, "Child", group), 3, 0, "Child", 0, nullptr);
    setting* enabling = NewBoolSetting(group, 2, 0, "Enabling", 1, nullptr);
    SetSettingDependsOn(dependant, enabling);
    SetSettingDependsOn(child, enabling);
    requester* copy = context.Copy(group);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(FindSettingById(copy, 1)->DependsOn, FindSettingById(copy, 2));
    EXPECT_EQ(FindSettingById(copy, 3)->DependsOn, FindSettingById(copy, 2));
    // Greying follows the copy's own value, not the original's.
    SetSettingInt(FindSettingById(copy, 2), 0);
    EXPECT_FALSE(IsSettingEnabled(FindSettingById(copy, 1)));
    EXPECT_TRUE(IsSettingEnabled(dependant));
}

// A copy that runs out of memory halfway leaves its parent as it was, and a later copy
// still goes in as the parent's only child.
TEST(RequesterCopy, AFailedCopyLeavesNothingInItsParent)
{
    SettingsContext source;
    requester* mesh = source.Build(BuildMeshSettingsTemplate);
    SettingsContext target;
    // The requester pool has room left; the first setting needs a block it cannot get.
    requester* parent = target.NewGroup(1, "Parent");
    {
        // The braces limit the refusal to the first copy. It must end before the retry below,
        // which needs memory.
        FailingAllocations refused;
        EXPECT_EQ(CopyRequester(target.Arena, &target.Requesters, &target.Settings, mesh, parent), nullptr);
    }
    // Both ends of the child list are checked, since a half-built copy left in either one would
    // spoil the next append.
    EXPECT_EQ(parent->FirstChild, nullptr);
    EXPECT_EQ(parent->LastChild, nullptr);
    requester* copy = CopyRequester(target.Arena, &target.Requesters, &target.Settings, mesh, parent);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(parent->FirstChild, copy);
    EXPECT_EQ(parent->LastChild, copy);
    EXPECT_EQ(copy->NextSibling, nullptr);
    // The retry must also link its settings to one another and not to anything the failed attempt
    // had begun.
    EXPECT_EQ(FindSettingById(copy, 8)->DependsOn, FindSettingById(copy, 7));
}
