/*
 * Carries one export from the host scene to a filled file builder. Creation gathers the arena,
 * string table, node graph and settings tree into a parser that owns them. A parse then fills a
 * file root held on the stack: arrays and file description first, then the record stages, then the
 * coordinate conversion, and last the choice of sections and the write. The arena also holds the
 * pool headers, so it is the last of the parser's resources to be destroyed.
 */
#include "export/tarvo_scene_parser.h"

#include "export/shared/tarvo_progress.h"
#include "export/tarvo_scene_file_records.h"
#include "export/tarvo_scene_parser_stages.h"
#include "export/tarvo_scene_settings_tree.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_settings_vocabulary.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_exported_types.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_stack_allocator.h"
#include "rt/base/tarvo_string_table.h"

namespace {

enum : uint32_t
{
    TypesDefaultSettingId = 125,
    ObjectsDefaultSettingId = 126,
    IncludeTypeTableSettingId = 95,
};

constexpr uint32_t DiscardableSection = 6;
constexpr uint32_t MainSection = 0;

// The pool header lives in the arena, so it is never freed by itself: when the init fails it is
// just dropped, and its bytes go with the arena.
StackAllocator* NewPool(MemoryArena* arena, int32_t unitBytes, int32_t blockUnits)
{
    StackAllocator* pool = static_cast<StackAllocator*>(MemoryArenaAlloc(arena, sizeof(StackAllocator)));
    if (pool != nullptr && !StackAllocatorInit(pool, unitBytes, blockUnits))
        return nullptr;
    return pool;
}

void ReleasePool(StackAllocator* pool)
{
    if (pool != nullptr)
        StackAllocatorRelease(pool);
}

void PlaceRecordTypes(DataTreeWriter* writer, const settings_item* file)
{
    // The table ends at a row whose Tag is 0, and a Tag doubles as the id of that type's placement
    // setting. An option of SectionPlacementBase + 2 puts the type in section 2. The lower bound
    // keeps the unsigned subtraction from wrapping.
    for (const ExportedType* row = ExportedTypeTable; row->Tag != 0; ++row)
    {
        const uint32_t option = GetItemComboboxSelection(file, row->Tag);
        if (option == DefaultPlacementOptionId || option < SectionPlacementBase || row->Definition == nullptr)
            continue;
        DataTreeWriterSetTypeSection(writer, row->Definition, option - SectionPlacementBase);
    }
}

bool WriteGraph(parse_context* context, FileBuilder* builder, progress_window* progress)
{
    // The stages poll before a record and not after it, so this poll stops a cancel made during
    // the last record from still producing a file.
    if (!ProgressPoll(progress))
        return false;
    ProgressSetStatus(progress, "I/O");
    ProgressSetItem(progress, "Writing file");
    return DataTreeWriterWrite(context->Writer, builder);
}

} // namespace

// Shares a budget of 262144 among the meshes. Up to three meshes pass the first test (3 * 65537 =
// 196611) and get 65536; four need 262148, so they get 262144 / 4 - 1 = 65535, and 100 get 2620. A
// count of 0 also passes that test and so never reaches the division.
int32_t MorphTargetLimit(uint32_t meshCount)
{
    constexpr uint64_t budget = 0x40000;
    if (uint64_t(meshCount) * 65537u <= budget)
        return 65536;
    const int64_t limit = int64_t(budget / meshCount) - 1;
    // Above 131072 meshes the quotient is 1 or 0 and the limit would be 0 or -1, so 1 is the
    // floor.
    return limit < 1 ? 1 : int32_t(limit);
}

scene_parser* CreateSceneParser(max_tool_interface* tool)
{
    MemoryArena* arena = MemoryArenaCreate();
    StringTable* strings = StringTableCreate();
    tool_node_graph* graph = ToolBuildNodeGraph(tool);
    // All three are made before this test, so whichever succeeded must be released here; no parser
    // owns them yet.
    if (arena == nullptr || strings == nullptr || graph == nullptr)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to create arena, string table builder and scene graph");
        if (graph != nullptr)
            ToolFreeNodeGraph(tool, graph);
        StringTableDestroy(strings);
        MemoryArenaDestroy(arena);
        return nullptr;
    }
    scene_parser* parser = static_cast<scene_parser*>(
        TARVO_ALLOCATE(alignof(scene_parser), sizeof(scene_parser), 0));
    if (parser == nullptr)
    {
        ToolFreeNodeGraph(tool, graph);
        StringTableDestroy(strings);
        MemoryArenaDestroy(arena);
        return nullptr;
    }
    *parser = {};
    // From here the parser owns the arena, strings and graph, and a later failure needs only
    // FreeSceneParser, which accepts pools that are still null.
    parser->Arena = arena;
    parser->Strings = strings;
    parser->Tool = tool;
    parser->Graph = graph;
    parser->RequesterPool = NewPool(arena, sizeof(requester), 1024);
    parser->SettingPool = NewPool(arena, sizeof(setting), 4096);
    parser->ItemPool = NewPool(arena, sizeof(settings_item), 4096);
    if (parser->RequesterPool != nullptr && parser->SettingPool != nullptr && parser->ItemPool != nullptr)
        parser->RootSettings = BuildSettingsItemTree(strings, graph, tool, arena, parser->ItemPool,
                                                     parser->RequesterPool, parser->SettingPool);
    // Still null from the zeroing when a pool is missing, so this one test covers a failed pool
    // and a failed tree.
    if (parser->RootSettings == nullptr)
    {
        // A parser without its settings could only export defaults the user never chose.
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to build the scene's settings");
        FreeSceneParser(parser);
        return nullptr;
    }
    return parser;
}

void FreeSceneParser(scene_parser* parser)
{
    if (parser == nullptr)
        return;
    FreeDataTreeWriter(parser->Writer);
    ToolFreeNodeGraph(parser->Tool, parser->Graph);
    StringTableDestroy(parser->Strings);
    // The pool headers sit in the arena, so the pools must be released before it is destroyed.
    ReleasePool(parser->RequesterPool);
    ReleasePool(parser->SettingPool);
    ReleasePool(parser->ItemPool);
    MemoryArenaDestroy(parser->Arena);
    TARVO_DEALLOCATE(parser);
}

void StoreSceneParserSettings(scene_parser* parser)
{
    StoreAllSettingsToScene(parser->RootSettings, parser->Arena, parser->Graph, parser->Tool,
                            parser->Strings);
}

settings_item* FindFileSettingsItem(const scene_parser* parser)
{
    return FindChildItemByRequesterId(parser->RootSettings, FileSettingsGroupId);
}

bool ParseSceneToFile(scene_parser* parser, const char* attachedFile, FileBuilder* builder,
                      progress_window* progress)
{
    parse_context context = {};
    context.Arena = parser->Arena;
    context.Strings = parser->Strings;
    context.Tool = parser->Tool;
    context.Graph = parser->Graph;
    context.MorphTargetLimit = MorphTargetLimit(parser->Graph->MeshCount);
    context.FileSettings = FindFileSettingsItem(parser);
    settings_item* file = context.FileSettings;

    const uint32_t typeSection = GetItemPlacementSection(file, TypesDefaultSettingId, DiscardableSection);
    const uint32_t objectSection = GetItemPlacementSection(file, ObjectsDefaultSettingId, MainSection);
    // The writer gets the address of a root on this stack frame, so the graph must be written
    // before this function returns.
    context.Writer = NewDataTreeWriter(FileRootType, &context.Root, typeSection, objectSection);
    parser->Writer = context.Writer;
    if (context.Writer == nullptr)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to begin file data tree writing");
        return false;
    }
    ClearTypedObject(FileRootType, &context.Root);
    bool written = false;
    if (AllocateFileRootArrays(&context) && FillFileDescription(&context))
    {
        ProgressSetTotal(progress, CountParseSteps(&context));
        ToolSetTimeToSceneStart(context.Tool);
        const bool finished = RunParseStages(&context, progress);
        // Must follow the stages, since it converts the records they made. ArtToolInfo can be
        // dropped only after it, because the conversion records the new frame there.
        ConvertFileCoordinates(&context);
        if (!IsArtToolDataIncluded(file))
            context.Root.ArtToolInfo = nullptr;
        if (attachedFile != nullptr && attachedFile[0] != 0)
            AttachFileAsExtendedData(&context, attachedFile);
        PlaceRecordTypes(context.Writer, file);
        DataTreeWriterSetFlags(context.Writer, GetItemSettingBool(file, IncludeTypeTableSettingId)
                                                   ? 0u
                                                   : uint32_t(DataTreeWriterRawFile));
        // Testing finished first keeps a cancelled or failed run away from the writer.
        written = finished && WriteGraph(&context, builder, progress);
    }
    FreeDataTreeWriter(context.Writer);
    // Cleared so that FreeSceneParser does not free the same writer again.
    parser->Writer = nullptr;
    return written;
}
