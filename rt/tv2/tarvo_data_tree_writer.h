#pragma once
// Lays a typed object graph into the sections of a file builder. From one root object it
// follows every reference, array, variant and string the type definitions describe, stores
// each object, array, string and type definition once, and records the pointer and swap
// fixups and the file's root references. Equal type definitions and equal strings are stored
// once whatever their addresses.
//
// Objects are identified by address alone: an address reached twice, under whatever type,
// leads to the bytes stored the first time. The writer normalises the graph in place (empty
// arrays, half-set variants, empty references), so callers hand it data they own.

#include <cstdint>

#include "rt/tv2/tarvo_type_system.h"

struct FileBuilder;

enum : uint32_t
{
    // A raw file: the empty type is stored as the root type, so no type tree is written.
    DataTreeWriterRawFile = 1,
};

struct DataTreeWriter;

// Null, with nothing left allocated, when any part cannot be allocated.
DataTreeWriter* NewDataTreeWriter(const TypeDefinition* rootType, void* rootObject,
                                  uint32_t defaultTypeSection, uint32_t defaultObjectSection);
void FreeDataTreeWriter(DataTreeWriter* writer);
void DataTreeWriterSetFlags(DataTreeWriter* writer, uint32_t flags);
// Objects of this type whose records are made after the call go to the section.
void DataTreeWriterSetTypeSection(DataTreeWriter* writer, const TypeDefinition* type, uint32_t section);
// This address goes to the section, whatever refers to it.
void DataTreeWriterSetObjectSection(DataTreeWriter* writer, const void* object, uint32_t section);
// Stores the whole graph and sets the builder's root references; false only when the
// write's string table cannot be made.
bool DataTreeWriterWrite(DataTreeWriter* writer, FileBuilder* builder);

// The checksum that finds candidates among stored definitions; equality is decided by name.
uint32_t TypeChecksum(const TypeDefinition* type);
