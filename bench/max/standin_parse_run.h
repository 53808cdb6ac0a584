#pragma once
// The scene parser begun in the stand-in host as the export begins it, for the benchmarks
// that time its stages without writing a file.
#include <cstdio>
#include <cstdlib>

#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_scene_file_records.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_scene_parser_stages.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_type_system.h"

// A parse as the export begins it, without the file's writing.
struct parse_run
{
    max_tool_interface* Tool;
    scene_parser* Parser;
    parse_context Context;
};

inline void BeginParse(parse_run* run)
{
    run->Tool = ToolCreateObject(0, nullptr, 0);
    run->Parser = CreateSceneParser(run->Tool);
    parse_context& c = run->Context;
    c = parse_context{};
    c.Arena = run->Parser->Arena;
    c.Strings = run->Parser->Strings;
    c.Tool = run->Tool;
    c.Graph = run->Parser->Graph;
    c.MorphTargetLimit = MorphTargetLimit(c.Graph->MeshCount);
    c.FileSettings = FindFileSettingsItem(run->Parser);
    c.Writer = NewDataTreeWriter(FileRootType, &c.Root, 0, 0);
    run->Parser->Writer = c.Writer;
    ClearTypedObject(FileRootType, &c.Root);
    if (!AllocateFileRootArrays(&c) || !FillFileDescription(&c))
    {
        std::printf("the parse could not begin\n");
        std::exit(1);
    }
}

inline void EndParse(parse_run* run)
{
    FreeSceneParser(run->Parser);
    ToolFreeObject(run->Tool);
}
