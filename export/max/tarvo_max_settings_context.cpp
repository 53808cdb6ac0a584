/*
 * Builds a settings item for one host object from the template of its kind, loads the stored
 * values into it, and writes them back on closing. The context starts out zeroed, so closing can
 * tell how far opening got; the failure path relies on this and uses the same close function. The
 * item and its settings live in the context's arena and pools, so they must not be used after the
 * close.
 */
#include "export/max/tarvo_max_settings_context.h"

#include "export/max/tarvo_max_settings_store.h"
#include "export/tarvo_scene_settings_tree.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_settings_vocabulary.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string_table.h"

namespace {

settings_template_builder* TemplateOfKind(uint32_t kind)
{
    switch (kind)
    {
    case ModelSettingsKind:
        return BuildModelSettingsTemplate;
    case BoneSettingsKind:
        return BuildBoneSettingsTemplate;
    case TextureSettingsKind:
        return BuildTextureSettingsTemplate;
    case MaterialSettingsKind:
        return BuildMaterialSettingsTemplate;
    case MeshSettingsKind:
        return BuildMeshSettingsTemplate;
    case BoneAnimationSettingsKind:
        return BuildBoneAnimationSettingsTemplate;
    case TrackGroupSettingsKind:
        return BuildTrackGroupSettingsTemplate;
    case MorphTrackSettingsKind:
        return BuildMorphTrackSettingsTemplate;
    default:
        return nullptr;
    }
}

[[noreturn]] void RaiseOutOfMemory(object_settings_context* context)
{
    // Closing writes only when both store and item exist. Each caller gets here with at least one
    // of them null, so a failed opening leaves the object's stored settings alone.
    CloseObjectSettingsContext(context);
    throw RuntimeError(_M("Internal Tarvo memory allocation error"));
}

} // namespace

void OpenObjectSettingsContext(object_settings_context* context, const char* name, Animatable* host,
                               uint32_t kind)
{
    *context = {};
    context->Arena = MemoryArenaCreate();
    context->Strings = StringTableCreate();
    if (!context->Arena || !context->Strings)
        RaiseOutOfMemory(context);
    StackAllocatorInit(&context->RequesterPool, sizeof(requester), 1024);
    StackAllocatorInit(&context->SettingPool, sizeof(setting), 4096);
    StackAllocatorInit(&context->ItemPool, sizeof(settings_item), 4096);
    // Without a host the context stays open but empty, and closing it stores nothing.
    if (!host)
        return;
    context->Store = ToolOpenSettingsStore(host, kind, -1);
    settings_template_builder* builder = TemplateOfKind(kind);
    // A kind without a template gives no group and so no item, which ends in the error raised
    // below.
    requester* group = builder ? builder(context->Arena, &context->RequesterPool, &context->SettingPool)
                               : nullptr;
    if (group)
        context->Item = NewSettingsItem(nullptr, context->Strings, &context->ItemPool, name ? name : "",
                                        nullptr, group);
    // Without its item the context would store nothing back, and the command would report
    // a change that never reaches the object.
    if (!context->Store || !context->Item)
        RaiseOutOfMemory(context);
    LoadItemFromBlob(context->Arena, &context->RequesterPool, &context->SettingPool, context->Item,
                     context->Store);
}

void CloseObjectSettingsContext(object_settings_context* context)
{
    // Storing comes first, while the store is still open and the memory behind the item still
    // exists.
    if (context->Store && context->Item)
        StoreItemToBlob(context->Item, context->Store);
    if (context->Store)
        ToolCloseSettingsStore(context->Store);
    StringTableDestroy(context->Strings);
    StackAllocatorRelease(&context->RequesterPool);
    StackAllocatorRelease(&context->SettingPool);
    StackAllocatorRelease(&context->ItemPool);
    MemoryArenaDestroy(context->Arena);
    *context = {};
}
