#pragma once
// The export settings of one host object (a node, a texture map or a material), read and
// changed without walking the scene: a private settings item built from the settings
// template of the object's kind, filled with what the object has stored, and stored back
// on the object when the context closes.

#include "rt/base/tarvo_stack_allocator.h"
#include "standin/max.h"

#include <cstdint>

struct settings_item;
struct settings_store;
struct MemoryArena;
struct StringTable;

struct object_settings_context
{
    settings_item* Item; // null when no host object was given
    settings_store* Store; // null when no host object was given
    MemoryArena* Arena;
    StringTable* Strings;
    StackAllocator RequesterPool;
    StackAllocator SettingPool;
    StackAllocator ItemPool;
};

// The item has no parent: a setting is found only in its own groups, never in a category's.
// Raises "Internal Tarvo memory allocation error" when the context cannot get its memory;
// nothing has then been written to the object.
void OpenObjectSettingsContext(object_settings_context* context, const char* name, Animatable* host,
                               uint32_t kind);
// Stores the item on the object, after a read as well as after a change, and frees it all.
void CloseObjectSettingsContext(object_settings_context* context);

class object_settings_scope
{
public:
    object_settings_scope(const char* name, Animatable* host, uint32_t kind)
    {
        OpenObjectSettingsContext(&context_, name, host, kind);
    }
    ~object_settings_scope() { CloseObjectSettingsContext(&context_); }
    object_settings_scope(const object_settings_scope&) = delete;
    object_settings_scope& operator=(const object_settings_scope&) = delete;

    settings_item* Item() const { return context_.Item; }

private:
    object_settings_context context_;
};
