/*
 * Builds the settings item tree and answers questions about an item's settings. Reads and single
 * writes climb to the nearest item with a requester and work on that one, so an item without its
 * own shares its ancestor's values. The inclusion tests are built on those reads. Propagation goes
 * the other way, from an item down through its children, and addresses each item's own requester
 * instead of the inherited one.
 */
#include "export/tarvo_settings_item.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/shared/tarvo_requester_propagation.h"
#include "export/tarvo_settings_vocabulary.h"
#include "rt/base/tarvo_stack_allocator.h"
#include "rt/base/tarvo_string_table.h"

#include <cstring>

settings_item* NewSettingsItem(void* context, StringTable* strings, StackAllocator* itemPool,
                               const char* name, settings_item* parent, requester* group)
{
    settings_item* item = (settings_item*)StackAllocatorPush(itemPool, nullptr);
    if (!item)
        return nullptr;
    // The links must start as null: walks over FirstChild and NextSibling stop on null, and a new
    // item has neither.
    memset(item, 0, sizeof(*item));
    item->Parent = parent;
    item->Name = StringTableIntern(strings, name);
    item->Label = item->Name;
    item->Requester = group;
    if (parent)
    {
        // Appending through LastChild keeps children in creation order without walking the list.
        // Item blocks are written in that same order.
        if (parent->LastChild)
            parent->LastChild->NextSibling = item;
        else
            parent->FirstChild = item;
        parent->LastChild = item;
    }
    return item;
}

// Starts at the item itself and climbs. Either output may be null when the caller does not want
// it; if no requester is found, the outputs are set to null and not left as they were.
bool FindNearestItemRequester(const settings_item* item, requester** group, settings_item** owner)
{
    for (const settings_item* at = item; at; at = at->Parent)
    {
        if (at->Requester)
        {
            if (group)
                *group = at->Requester;
            if (owner)
                *owner = (settings_item*)at;
            return true;
        }
    }
    if (group)
        *group = nullptr;
    if (owner)
        *owner = nullptr;
    return false;
}

requester* FindNearestRequester(const settings_item* item)
{
    requester* group = nullptr;
    FindNearestItemRequester(item, &group, nullptr);
    return group;
}

uint32_t CountChildItems(const settings_item* item)
{
    uint32_t count = 0;
    for (const settings_item* child = item ? item->FirstChild : nullptr; child; child = child->NextSibling)
        ++count;
    return count;
}

// Looks only at the item's own requester, unlike the value reads: an item that inherits its
// settings gives 0 even when the ancestor has locked some.
uint32_t CountLockedSettings(const settings_item* item)
{
    uint32_t count = 0;
    if (!item || !item->Requester)
        return 0;
    for (const setting* at = item->Requester->FirstSetting; at; at = at->Next)
        count += at->Locked ? 1 : 0;
    return count;
}

// Searches direct children only, and the first match wins if two share an id. ReadItemBlock pairs
// stored entries with items through this.
settings_item* FindChildItemByRequesterId(const settings_item* item, uint32_t id)
{
    for (settings_item* child = item ? item->FirstChild : nullptr; child; child = child->NextSibling)
    {
        if (child->Requester && child->Requester->Id == id)
            return child;
    }
    return nullptr;
}

// --------------------------------------------------------------- values

setting* FindItemSettingById(const settings_item* item, uint32_t id)
{
    // Only the nearest requester is asked. If it lacks the id, the search does not go on to
    // requesters further up.
    return FindSettingById(FindNearestRequester(item), id);
}

setting* FindItemSettingByName(const settings_item* item, const char* name)
{
    return FindSettingByName(FindNearestRequester(item), name);
}

int32_t GetItemSettingInt(const settings_item* item, uint32_t id)
{
    return GetSettingInt(FindItemSettingById(item, id));
}

float GetItemSettingFloat(const settings_item* item, uint32_t id)
{
    return GetSettingFloat(FindItemSettingById(item, id));
}

bool GetItemSettingBool(const settings_item* item, uint32_t id)
{
    return GetSettingInt(FindItemSettingById(item, id)) != 0;
}

void SetItemSettingInt(const settings_item* item, uint32_t id, int32_t value)
{
    // For an item without its own requester this changes the ancestor's setting, and with it the
    // value seen by the other items that inherit from there.
    SetSettingInt(FindItemSettingById(item, id), value);
}

static const requester* SelectedOption(const settings_item* item, uint32_t comboboxId)
{
    const setting* combobox = FindItemSettingById(item, comboboxId);
    // The kind is tested before Value.Combobox is read, so an id that belongs to another kind of
    // setting counts as no selection.
    if (!combobox || combobox->Kind != combobox_setting)
        return nullptr;
    return combobox->Value.Combobox.Selection;
}

uint32_t GetItemComboboxSelection(const settings_item* item, uint32_t comboboxId)
{
    const requester* option = SelectedOption(item, comboboxId);
    // 0 covers both a missing combobox and one with nothing selected.
    return option ? option->Id : 0;
}

int32_t GetItemOptionSettingInt(const settings_item* item, uint32_t comboboxId, uint32_t settingId)
{
    return GetSettingInt(FindSettingById(SelectedOption(item, comboboxId), settingId));
}

bool GetItemOptionSettingBool(const settings_item* item, uint32_t comboboxId, uint32_t settingId)
{
    return GetItemOptionSettingInt(item, comboboxId, settingId) != 0;
}

uint32_t GetItemPlacementSection(const settings_item* item, uint32_t comboboxId, uint32_t defaultSection)
{
    const uint32_t option = GetItemComboboxSelection(item, comboboxId);
    // Both tests come before the subtraction, which is unsigned and would wrap for an id below the
    // base. An id of SectionPlacementBase + 3 that is not the default option gives section 3.
    if (option == DefaultPlacementOptionId || option < SectionPlacementBase)
        return defaultSection;
    return option - SectionPlacementBase;
}

// ------------------------------------------------------------ inclusion

bool IsItemReferenceIncluded(const settings_item* item)
{
    return GetItemSettingBool(item, IncludeReferenceSettingId);
}

bool IsItemDataIncluded(const settings_item* item)
{
    // An item without the reference setting reads it as false, so this gives false for it whatever
    // its data setting says.
    return IsItemReferenceIncluded(item) && GetItemSettingBool(item, IncludeDataSettingId);
}

bool IsItemIncluded(const settings_item* item)
{
    // The reference setting counts only where it exists. With reference off and data on the item
    // is left out; with no reference setting and data on it is included.
    if (FindItemSettingById(item, IncludeReferenceSettingId))
        return IsItemDataIncluded(item);
    return GetItemSettingBool(item, IncludeDataSettingId);
}

bool IsArtToolDataIncluded(const settings_item* item)
{
    return GetItemSettingBool(item, IncludeArtToolDataSettingId);
}

bool IsUserAttributesOnly(const settings_item* item)
{
    return GetItemSettingBool(item, OnlyUserAttributesSettingId);
}

// ---------------------------------------------------------- propagation

void ApplyRequesterToItemTree(const requester* source, settings_item* item, bool forceSelf,
                              bool forceDescendants)
{
    if (!item)
        return;
    ApplyRequesterValues(source, item->Requester, forceSelf);
    // The source stays the same at each level, so values do not come from the parent just updated.
    // Below the starting item forceDescendants fills both roles: with forceSelf true and
    // forceDescendants false, only the starting item is forced.
    for (settings_item* child = item->FirstChild; child; child = child->NextSibling)
        ApplyRequesterToItemTree(source, child, forceDescendants, forceDescendants);
}

void ApplySettingToItemTree(const setting* source, settings_item* item, bool forceSelf, bool forceDescendants)
{
    if (!item)
        return;
    ApplySettingToRequester(source, item->Requester, forceSelf);
    for (settings_item* child = item->FirstChild; child; child = child->NextSibling)
        ApplySettingToItemTree(source, child, forceDescendants, forceDescendants);
}

void ApplySettingPathToItemTree(const setting* source, settings_item* item, uint32_t pathLength,
                                const uint32_t* path, bool forceSelf, bool forceDescendants)
{
    if (!item)
        return;
    // The path is followed afresh in each item's own requester, since source itself belongs to
    // just one place.
    ApplySettingByPath(source, item->Requester, pathLength, path, forceSelf);
    for (settings_item* child = item->FirstChild; child; child = child->NextSibling)
        ApplySettingPathToItemTree(source, child, pathLength, path, forceDescendants, forceDescendants);
}
