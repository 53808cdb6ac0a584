#pragma once
// The records of a parse that describe the file rather than the scene: the file root's
// arrays, the art-tool and exporter records, the coordinate frame and an attached file.

#include <cstdint>

struct parse_context;

// Every reference array of the file root, with room for the most entries the graph can
// give, each with count 0. False when the arena has no room.
bool AllocateFileRootArrays(parse_context* context);
// ArtToolInfo (units and axes always; name, revisions and extended data only with art-tool
// data included), ExporterInfo when asked for, and the scene's file name.
bool FillFileDescription(parse_context* context);
// Replaces the tool's axes when the "Tool Coordinate System" setting asks for others.
void ApplyToolCoordinateSystem(parse_context* context);
// Converts every record of the file into the frame of the "Coordinate system" setting and,
// when rescaling is on, the "Units per Meter" setting, and records that frame in ArtToolInfo.
// Units or a frame that cannot be converted to leave the file in the tool's, with a warning.
void ConvertFileCoordinates(parse_context* context);
// Embeds the file as the root's extended data; a file that cannot be read is left out.
void AttachFileAsExtendedData(parse_context* context, const char* path);
