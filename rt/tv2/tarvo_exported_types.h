#pragma once
// The record types a file can hold, in the order, with the tags and names that placement
// settings and the export pipeline rely on. The table ends with an all-zero row.

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

struct ExportedType
{
    uint32_t Tag; // also the identifier of the type's placement setting
    const char* Name;
    const TypeDefinition* Definition; // null while the record's component is not built
};

extern const ExportedType ExportedTypeTable[];
uint32_t CountExportedTypes(); // 30, the end row not counted
