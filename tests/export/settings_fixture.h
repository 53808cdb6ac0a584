/*
 * Builds small settings trees for tests and turns them into bytes that can be compared. A
 * SettingsContext hands its arena and pools to the template builders, and BuildTopLevelTree hangs
 * the resulting requesters on items. ForEachSetting walks such a tree for ScrambleValues and for
 * checks, while RequesterBytes and block_words produce the input and the expected output of block
 * reads. The requesters, settings and items are plain pointers into the context, so it has to
 * outlive them.
 */
#pragma once
// A settings context for tests: the arena, the three pools and the string
// table that own requesters, settings and items, freed together.

#include "export/shared/tarvo_requester.h"
#include "export/shared/tarvo_requester_block.h"
#include "export/shared/tarvo_requester_propagation.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_settings_vocabulary.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_stack_allocator.h"
#include "rt/base/tarvo_string_table.h"

#include <cstring>
#include <functional>
#include <vector>

// Every setting of a requester tree, options' settings included.
inline void ForEachSetting(const requester* group, const std::function<void(setting*)>& visit)
{
    // A combobox is visited before the settings inside its options. Next and Options are read
    // after the visit, so a visitor may change values but must not unlink the setting. An id that
    // recurs under several options is visited once for each place it occurs.
    for (setting* at = group->FirstSetting; at; at = at->Next)
    {
        visit(at);
        if (at->Kind == combobox_setting && at->Value.Combobox.Options)
            ForEachSetting(at->Value.Combobox.Options, visit);
    }
    for (const requester* child = group->FirstChild; child; child = child->NextSibling)
        ForEachSetting(child, visit);
}

// Moves every value and lock away from its default, the same way each time.
inline void ScrambleValues(const requester* group)
{
    // Counts settings in visiting order, separators included, so turns 3, 6, 9 and so on end up
    // locked and the others unlocked.
    uint32_t turn = 0;
    ForEachSetting(group, [&turn](setting* at) {
        at->Locked = (++turn % 3) == 0;
        switch (at->Kind)
        {
        case bool_setting:
            at->Value.Bool.Value ^= 1;
            break;
        case number_setting:
            // Stays inside the limits for any span: with limits 0 and 100 the value becomes about
            // 37.
            at->Value.Number.Value = at->Value.Number.Minimum +
                                     (at->Value.Number.Maximum - at->Value.Number.Minimum) * 0.37f;
            break;
        case range_setting:
            at->Value.Range.Index = at->Value.Range.Maximum;
            break;
        case combobox_setting:
            // The selection has to be one of the combobox's own options, so it is taken from the
            // same container.
            if (at->Value.Combobox.Options)
                at->Value.Combobox.Selection = at->Value.Combobox.Options->LastChild;
            break;
        default:
            break;
        }
    });
}

// A block assembled word by word, for hand-made and damaged input.
struct block_words
{
    std::vector<uint8_t> Bytes;
    block_words& Word(uint32_t word)
    {
        // Lowest byte first whatever the host's byte order: 0x10001 is stored as 01 00 01 00.
        for (int shift = 0; shift < 32; shift += 8)
            Bytes.push_back((uint8_t)(word >> shift));
        return *this;
    }
    block_words& Float(float value)
    {
        uint32_t bits;
        // Copies the bit pattern instead of converting the number, so 1.0f goes out as the word
        // 0x3F800000.
        memcpy(&bits, &value, sizeof(bits));
        return Word(bits);
    }
    block_words& Append(const std::vector<uint8_t>& bytes)
    {
        // Adds the bytes without a length or padding. Where the format wants a size, the caller
        // writes that word first.
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    uint32_t Size() const { return (uint32_t)Bytes.size(); }
};

class SettingsContext
{
public:
    SettingsContext()
    {
        Arena = MemoryArenaCreate();
        StackAllocatorInit(&Requesters, sizeof(requester), 1024);
        StackAllocatorInit(&Settings, sizeof(setting), 4096);
        StackAllocatorInit(&Items, sizeof(settings_item), 4096);
        Strings = StringTableCreate();
    }
    ~SettingsContext()
    {
        // Exactly the reverse of the constructor's order.
        StringTableDestroy(Strings);
        StackAllocatorRelease(&Items);
        StackAllocatorRelease(&Settings);
        StackAllocatorRelease(&Requesters);
        MemoryArenaDestroy(Arena);
    }
    // A copy would hold the same arena, pools and string table, and both destructors would release
    // them.
    SettingsContext(const SettingsContext&) = delete;
    SettingsContext& operator=(const SettingsContext&) = delete;

    // Gives nullptr when the requester pool cannot supply even the group itself.
    requester* Build(settings_template_builder* builder) { return builder(Arena, &Requesters, &Settings); }
    requester* NewGroup(uint32_t id, const char* name, requester* parent = nullptr)
    {
        return NewRequester(Arena, &Requesters, &Settings, id, name, parent, nullptr);
    }
    settings_item* NewItem(const char* name, settings_item* parent, requester* group = nullptr)
    {
        // Without a group the item has no requester of its own, and the item getters then use the
        // nearest one above it.
        return NewSettingsItem(nullptr, Strings, &Items, name, parent, group);
    }
    requester* Copy(const requester* source, requester* parent = nullptr)
    {
        return CopyRequester(Arena, &Requesters, &Settings, source, parent);
    }

    MemoryArena* Arena;
    // Public so that a test can swap the pools for tiny ones; the destructor releases whatever
    // pools are in place by then.
    StackAllocator Requesters;
    StackAllocator Settings;
    StackAllocator Items;
    StringTable* Strings;
};

// Every template builder with its group id and name, in the order of the
// group table.
struct template_row
{
    settings_template_builder* Builder;
    uint32_t Id;
    const char* Name;
};

// The order is part of the contract, because the vocabulary test pairs these rows with its own
// table by index. Ids are not unique: the bone and the model template both use 17.
inline const std::vector<template_row>& AllTemplates()
{
    static const std::vector<template_row> rows = {
        {BuildRootSettingsTemplate, 1, "Root settings"},
        {BuildFileSettingsTemplate, 69, "File settings"},
        {BuildAnimationSettingsTemplate, 4, "Animation settings"},
        {BuildTrackGroupSettingsTemplate, 283, "TrackGroup settings"},
        {BuildMorphTrackSettingsTemplate, 293, "MorphTrack settings"},
        {BuildBoneAnimationSettingsTemplate, 65, "Bone animation settings"},
        {BuildMeshSettingsTemplate, 6, "Mesh settings"},
        {BuildMaterialSettingsTemplate, 9, "Material settings"},
        {BuildTextureSettingsTemplate, 10, "Texture settings"},
        {BuildBoneSettingsTemplate, 17, "Bone settings"},
        {BuildModelSettingsTemplate, 17, "Model settings"},
    };
    return rows;
}

inline std::vector<uint8_t> RequesterBytes(const requester* group)
{
    std::vector<uint8_t> bytes(RequesterBlockSize(group));
    // The writer gets no buffer size, so RequesterBlockSize must be at least what it writes. The
    // resize then drops any unused tail, which would otherwise spoil comparisons.
    uint8_t* end = WriteRequesterBlock(group, bytes.data());
    bytes.resize(end - bytes.data());
    return bytes;
}

// The top level of a scene's settings tree: the root and its six categories,
// each with a fresh template, and object items below some of them.
struct top_level_tree
{
    settings_item* Root;
    settings_item* File;
    settings_item* Textures;
    settings_item* Materials;
    settings_item* Meshes;
    settings_item* Models;
    settings_item* Animations;
};

inline top_level_tree BuildTopLevelTree(SettingsContext& context)
{
    top_level_tree tree;
    // The root comes first because the six categories take it as their parent.
    tree.Root = context.NewItem("Settings", nullptr, context.Build(BuildRootSettingsTemplate));
    tree.File = context.NewItem("File", tree.Root, context.Build(BuildFileSettingsTemplate));
    tree.Textures = context.NewItem("Textures", tree.Root, context.Build(BuildTextureSettingsTemplate));
    tree.Materials = context.NewItem("Materials", tree.Root, context.Build(BuildMaterialSettingsTemplate));
    tree.Meshes = context.NewItem("Meshes", tree.Root, context.Build(BuildMeshSettingsTemplate));
    tree.Models = context.NewItem("Models", tree.Root, context.Build(BuildModelSettingsTemplate));
    tree.Animations = context.NewItem("Animations", tree.Root, context.Build(BuildAnimationSettingsTemplate));
    return tree;
}

// An object item under a category with its own copy of the category's values.
inline settings_item* AddObjectItem(SettingsContext& context, settings_item* category, const char* name)
{
    // The copy is taken now. Later edits of the category's settings reach the copy only when they
    // are applied down the tree.
    return context.NewItem(name, category, context.Copy(category->Requester));
}
