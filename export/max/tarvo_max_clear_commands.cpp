/*
 * Removes stored settings from scene objects and clears the locks in the scene's settings tree.
 * Clearing settings works directly on host objects, walking the node hierarchy and the scene's
 * material library. Clearing locks instead works on a parsed scene, whose changed tree has to be
 * stored again afterwards.
 */
#include "export/max/tarvo_max_clear_commands.h"

#include "export/max/tarvo_max_script_scopes.h"
#include "export/max/tarvo_max_settings_store.h"
#include "export/shared/tarvo_requester.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"

namespace {

// Clears the node itself before its children, so the scene's root node is included. Materials are
// not followed from here; they are reached through the scene library.
void ClearNodeTree(INode* node)
{
    ToolClearObjectSettings(node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
    {
        if (INode* child = node->GetChildNode(i))
            ClearNodeTree(child);
    }
}

// Takes materials and maps alike. Only a material has sub-materials, so the cast waits for the
// class test, while the map loop below runs for both. Nothing records what was visited: a map used
// by two materials is visited twice.
void ClearMaterialTree(MtlBase* object)
{
    ToolClearObjectSettings(object);
    if (object->SuperClassID() == SUPER_CLASS_MATERIAL)
    {
        Mtl* material = static_cast<Mtl*>(object);
        for (int i = 0; i < material->NumSubMtls(); ++i)
        {
            if (Mtl* sub = material->GetSubMtl(i))
                ClearMaterialTree(sub);
        }
    }
    for (int i = 0; i < object->NumSubTexmaps(); ++i)
    {
        if (Texmap* map = object->GetSubTexmap(i))
            ClearMaterialTree(map);
    }
}

// The settings inside a combobox's options carry locks of their own, and a clear of every
// lock reaches them too.
void ClearRequesterLocks(requester* group)
{
    for (setting* at = group->FirstSetting; at; at = at->Next)
    {
        at->Locked = 0;
        // The kind is tested first because the options pointer has meaning only for a combobox.
        if (at->Kind == combobox_setting && at->Value.Combobox.Options)
            ClearRequesterLocks(at->Value.Combobox.Options);
    }
    for (requester* child = group->FirstChild; child; child = child->NextSibling)
        ClearRequesterLocks(child);
}

// An item without a requester still has its children visited.
void ClearItemLocks(settings_item* item)
{
    if (item->Requester)
        ClearRequesterLocks(item->Requester);
    for (settings_item* child = item->FirstChild; child; child = child->NextSibling)
        ClearItemLocks(child);
}

} // namespace

Value* TarvoClearAllSettingsCommand(Value**, int count)
{
    leak_check_scope leaks;
    if (count != 0)
        throw ArgCountError(_M("TarvoClearAllSettings"), 0, count);
    Interface* host = GetCOREInterface();
    if (INode* root = host->GetRootNode())
        ClearNodeTree(root);
    if (MtlBaseLib* library = host->GetSceneMtls())
    {
        for (int i = 0; i < library->Count(); ++i)
        {
            if (MtlBase* entry = (*library)[i])
                ClearMaterialTree(entry);
        }
    }
    return true_value;
}

Value* TarvoClearSettingsCommand(Value** args, int count)
{
    leak_check_scope leaks;
    if (count != 1)
        throw ArgCountError(_M("TarvoClearSettings"), 1, count);
    // undefined converts to no material at all: there is nothing to clear.
    Animatable* object = nullptr;
    // Only the given object is cleared; unlike the command for all settings, this one does not
    // descend into children, sub-materials or maps.
    if (is_node(args[0]))
        object = args[0]->to_node();
    else
        object = args[0]->to_mtl();
    if (object)
        ToolClearObjectSettings(object);
    return true_value;
}

Value* TarvoClearAllLocksCommand(Value**, int)
{
    leak_check_scope leaks;
    scene_scope scene(0, 1);
    ClearItemLocks(scene.Parser()->RootSettings);
    // Must follow the clearing, and must run while the scene scope still holds the parser.
    StoreSceneParserSettings(scene.Parser());
    return true_value;
}
