/*
 * Ties a leak mark, and the walked scene with its parser, to the lifetime of C++ objects.
 */
#include "export/max/tarvo_max_script_scopes.h"

#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_scene_parser.h"
#include "rt/base/tarvo_memory.h"
#include "standin/max.h"

leak_check_scope::leak_check_scope() : mark_(PlaceLeakMark()) {}

leak_check_scope::~leak_check_scope() { ReportLeaksSinceMark(mark_); }

scene_scope::scene_scope(uint8_t selectedOnly, uint8_t separateTextureRecords)
    : tool_(nullptr), parser_(nullptr)
{
    // Set before the tool object is created, so that the scene walk already sees it.
    separate_texture_records = separateTextureRecords;
    try
    {
        tool_ = ToolCreateObject(selectedOnly, nullptr, 0);
        if (tool_ == nullptr)
            throw RuntimeError(_M("Unable to walk MAX DAG"));
        parser_ = CreateSceneParser(tool_);
        if (parser_ == nullptr)
            throw RuntimeError(_M("Unable to parse scene"));
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so the undoing happens here.
        ToolFreeObject(tool_);
        separate_texture_records = 0;
        throw;
    }
}

scene_scope::~scene_scope()
{
    // The parser was made from the tool object, so it goes first.
    FreeSceneParser(parser_);
    ToolFreeObject(tool_);
    separate_texture_records = 0;
}
