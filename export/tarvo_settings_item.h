#pragma once
// One node of the settings item tree: the root, the top-level categories
// and one item per exported scene object. An item without a requester of
// its own takes the requester of its nearest ancestor that has one; every
// setting of a scene object is read through its item.

#include "export/shared/tarvo_requester.h"

struct StringTable;

struct settings_item
{
    settings_item* Parent;
    const char* Name; // interned
    const char* Label; // heads the list of this item's sub-items
    requester* Requester;
    settings_item* FirstChild;
    settings_item* LastChild;
    settings_item* NextSibling;
};

// Ids of the settings that the inclusion tests read.
enum : uint32_t
{
    IncludeReferenceSettingId = 75,
    IncludeDataSettingId = 2,
    IncludeArtToolDataSettingId = 66,
    OnlyUserAttributesSettingId = 251,
};

// The context is not used; it is the owner of the pools for the caller.
settings_item* NewSettingsItem(void* context, StringTable* strings, StackAllocator* itemPool,
                               const char* name, settings_item* parent, requester* group);
requester* FindNearestRequester(const settings_item* item);
bool FindNearestItemRequester(const settings_item* item, requester** group, settings_item** owner);
uint32_t CountChildItems(const settings_item* item);
uint32_t CountLockedSettings(const settings_item* item);
settings_item* FindChildItemByRequesterId(const settings_item* item, uint32_t id);

// Values up the parent chain; a missing setting gives null, 0 or false.
setting* FindItemSettingById(const settings_item* item, uint32_t id);
setting* FindItemSettingByName(const settings_item* item, const char* name);
int32_t GetItemSettingInt(const settings_item* item, uint32_t id);
float GetItemSettingFloat(const settings_item* item, uint32_t id);
bool GetItemSettingBool(const settings_item* item, uint32_t id);
void SetItemSettingInt(const settings_item* item, uint32_t id, int32_t value);
uint32_t GetItemComboboxSelection(const settings_item* item, uint32_t comboboxId);
// Looks only into the combobox's selected option.
int32_t GetItemOptionSettingInt(const settings_item* item, uint32_t comboboxId, uint32_t settingId);
bool GetItemOptionSettingBool(const settings_item* item, uint32_t comboboxId, uint32_t settingId);
// The file section a placement combobox names, or defaultSection where it leaves the choice
// to the format (or names no section).
uint32_t GetItemPlacementSection(const settings_item* item, uint32_t comboboxId, uint32_t defaultSection);

bool IsItemReferenceIncluded(const settings_item* item);
bool IsItemDataIncluded(const settings_item* item);
bool IsItemIncluded(const settings_item* item);
bool IsArtToolDataIncluded(const settings_item* item);
bool IsUserAttributesOnly(const settings_item* item);

// Propagation down the tree: one force flag for the item itself, one for
// every descendant.
void ApplyRequesterToItemTree(const requester* source, settings_item* item, bool forceSelf,
                              bool forceDescendants);
void ApplySettingToItemTree(const setting* source, settings_item* item, bool forceSelf,
                            bool forceDescendants);
void ApplySettingPathToItemTree(const setting* source, settings_item* item, uint32_t pathLength,
                                const uint32_t* path, bool forceSelf, bool forceDescendants);
