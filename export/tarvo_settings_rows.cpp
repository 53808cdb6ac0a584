/*
 * Builds requesters from constant tables. AddSettingRows creates one setting per row and links it
 * to the setting it depends on; a row with options goes to AddComboboxOptions, which makes a
 * requester for each option and calls AddSettingRows for its rows. The two recurse, so an option
 * can hold comboboxes with options of their own. The arena and pools are carried along from the
 * group.
 */
#include "export/tarvo_settings_rows.h"

#include "export/shared/tarvo_requester_lookup.h"

// Dependencies point at an earlier setting of the same requester; the last
// one created with the id wins, as the tables are read top to bottom.
static setting* FindDependency(const requester* group, uint32_t id, setting* enabling)
{
    if (id == DependsOnEnabling)
        return enabling;
    setting* found = nullptr;
    // An id of 0 means no dependency and skips the walk. The walk does not stop at a match, which
    // is what lets the last one win.
    for (setting* at = group->FirstSetting; at && id; at = at->Next)
    {
        if (at->Id == id)
            found = at;
    }
    return found;
}

static setting* NewRowSetting(requester* group, const setting_row& row)
{
    switch (row.Kind)
    {
    case row_kind::boolean:
        return NewBoolSetting(group, row.Id, row.Detail, row.Name, (uint8_t)row.Default, row.Help);
    case row_kind::number:
        return NewNumberSetting(group, row.Id, row.Detail, row.Name, row.Minimum, row.Maximum, row.Default,
                                row.Help);
    // Bounds and default are cast to whole numbers for this kind and for range, while number
    // passes them on as they stand.
    case row_kind::number_from_ints:
        return NewNumberSettingFromInts(group, row.Id, row.Detail, row.Name, (int32_t)row.Minimum,
                                        (int32_t)row.Maximum, (int32_t)row.Default, row.Help);
    case row_kind::range:
        return NewRangeSetting(group, row.Id, row.Detail, row.Name, (int32_t)row.Minimum,
                               (int32_t)row.Maximum, (int32_t)row.Default, row.Mapping, row.Help);
    case row_kind::separator:
        return NewSeparatorSetting(group, row.Id);
    case row_kind::combobox:
        return NewComboboxSetting(group, row.Id, row.Detail, row.Name, row.Help);
    case row_kind::unsorted_combobox:
        return NewUnsortedComboboxSetting(group, row.Id, row.Detail, row.Name, row.Help);
    }
    // Reached for a kind not listed above; AddSettingRows takes the null as a failure and stops.
    return nullptr;
}

// Stops at the first failure and returns false; the settings made before it stay in the group.
bool AddSettingRows(requester* group, row_span rows, setting* enabling)
{
    if (!group)
        return false;
    for (uint32_t index = 0; index < rows.Count; ++index)
    {
        const setting_row& row = rows.Rows[index];
        // Looked up before the row's own setting exists, so a row cannot depend on itself. If two
        // rows have id 5 and the second depends on 5, it gets the first.
        setting* dependency = FindDependency(group, row.DependsOn, enabling);
        setting* created = NewRowSetting(group, row);
        if (!created)
            return false;
        SetSettingDependsOn(created, dependency);
        if (row.Options && !AddComboboxOptions(group->OwnerArena, group->RequesterPool, group->SettingPool,
                                               created, *row.Options))
            return false;
    }
    return true;
}

bool AddComboboxOptions(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                        setting* combobox, const options_table& table)
{
    requester* container = NewRequester(arena, requesterPool, settingPool, table.ContainerId,
                                        table.ContainerName, nullptr, nullptr);
    if (!container)
        return false;
    SetComboboxOptions(combobox, container);
    for (uint32_t index = 0; index < table.Count; ++index)
    {
        const option_row& row = table.Options[index];
        // Passing the container as parent makes the option one of its children, where the default
        // is later looked up.
        requester* option = NewRequester(arena, requesterPool, settingPool, row.Id, row.Name, container,
                                         row.Help);
        if (!option || !AddSettingRows(option, row.Settings))
            return false;
    }
    // Selected last, because the default is found by id among options that exist only once the
    // loop has run.
    SetComboboxSelection(combobox, FindChildRequesterById(container, table.DefaultOption));
    return true;
}

requester* NewGroup(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                    uint32_t id, const char* name, const char* help)
{
    // The null parent makes this a requester that stands on its own, unlike an option, which is
    // created under its container.
    return NewRequester(arena, requesterPool, settingPool, id, name, nullptr, help);
}
