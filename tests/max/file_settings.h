/*
 * Opens the scene's settings through a temporary tool object and scene parser, lets the caller
 * edit them, and stores them back. Edits reach the scene only through StoreSceneParserSettings,
 * and a later export with its own tool object then finds them.
 */
#pragma once
// Edits the scene's stored File settings, or those on its objects, before an export, as the
// settings window would.

#include <gtest/gtest.h>

#include <functional>

#include "export/max/tarvo_max_tool_object.h"
#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_node_graph.h"

inline void SelectOption(settings_item* file, uint32_t combobox, uint32_t option)
{
    // A failed assertion leaves only this function, so the caller's edit carries on with its next
    // setting.
    setting* s = FindItemSettingById(file, combobox);
    ASSERT_NE(s, nullptr) << combobox;
    requester* choice = FindChildRequesterById(s->Value.Combobox.Options, option);
    ASSERT_NE(choice, nullptr) << combobox << " " << option;
    SetComboboxSelection(s, choice);
}

inline void StoreFileSettings(const std::function<void(settings_item*)>& edit)
{
    max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
    ASSERT_NE(tool, nullptr);
    scene_parser* parser = CreateSceneParser(tool);
    ASSERT_NE(parser, nullptr);
    edit(FindFileSettingsItem(parser));
    StoreSceneParserSettings(parser);
    // The parser was created from the tool, so it is freed first.
    FreeSceneParser(parser);
    ToolFreeObject(tool);
}

inline void StoreObjectSettings(const std::function<void(tool_node_graph*)>& edit)
{
    max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
    ASSERT_NE(tool, nullptr);
    scene_parser* parser = CreateSceneParser(tool);
    ASSERT_NE(parser, nullptr);
    // The edit gets the whole graph and picks the objects to change itself.
    edit(parser->Graph);
    StoreSceneParserSettings(parser);
    FreeSceneParser(parser);
    ToolFreeObject(tool);
}
