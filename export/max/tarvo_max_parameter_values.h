#pragma once
// The animated parameters the scene walk recorded, read at the tool's current time: their
// names and values, from the parameter block or from the record's sampler.

#include "export/tarvo_tool_interface.h"

#include <cstdint>

struct max_tool_interface;
struct parameter_record;

// Parameter names fit this many bytes with the terminator.
constexpr uint32_t ParameterNameCapacity = 512;

// The block's local name of the parameter, or the name its sampler reports; empty with
// neither. Always terminated.
void ParameterHostName(max_tool_interface* tool, parameter_record* parameter, char* name);
