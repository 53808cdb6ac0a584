#pragma once
// The texture of each included texture record: its pixels read through the tool interface
// and encoded as its settings say, or, when they cannot be had or are not wanted, a record
// that holds only the name of its source file ("by reference only").

struct max_tool_interface;
struct texture_record;
struct parse_context;

// Appends the texture to the file root's Textures and keeps it in the record's parser slot.
void ExportTexture(max_tool_interface* tool, texture_record* record, parse_context* context);
