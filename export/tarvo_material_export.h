#pragma once
// The material of each included material or texture-map record: made for every record before
// any is filled, so that a map slot can lead to a material made later in the same pass, then
// filled with its map slots, its texture and its host properties.

struct parse_context;
struct material_record;

// A cleared material named for the record, appended to the file root's Materials and kept in
// the record's parser slot. False, with nothing appended, when the arena has no room.
bool AddFileMaterial(parse_context* context, material_record* record);
// Fills the material that AddFileMaterial made for the record; a record it made none for is
// left without one.
void ExportMaterial(parse_context* context, material_record* record);
