#pragma once
// The file builder's record: the sections with their pending stream bytes and fixup chains,
// the temporary files and the target. Only the builder and its tests look inside.

#include <cstdint>

#include "rt/base/tarvo_stack_allocator.h"
#include "rt/io/tarvo_file_writer.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/tv2/tarvo_file_format.h"

struct PointerFixupNode
{
    StreamReference From; // the pointer slot
    StreamReference To; // what it points at
    PointerFixupNode* Next;
};

struct SwapFixupNode
{
    uint32_t Count;
    StreamReference Type; // the objects' type definition
    StreamReference Object; // the first object
    SwapFixupNode* Next;
};

// Appends are gathered here before they reach the stream's file.
struct StreamBuffer
{
    uint8_t* Bytes;
    uint32_t Used;
};

struct FileBuilderSection
{
    SectionHeader Header;
    uint32_t StreamSize[MarshallingStreamCount];
    FileWriter* Streams[MarshallingStreamCount];
    StreamBuffer Pending[MarshallingStreamCount];
    PointerFixupNode* FirstPointerFixup;
    PointerFixupNode* LastPointerFixup;
    SwapFixupNode* FirstSwapFixup;
    SwapFixupNode* LastSwapFixup;
};

struct FileBuilder
{
    FileSignature TargetSignature; // only the magic words matter
    // For a non-native target the data tree writer moves its raw-file flag here; the
    // re-encoding then leaves the type tree out.
    uint32_t OmitTypeTree;
    uint32_t FileAlignment;
    StackAllocator PointerFixupNodes;
    StackAllocator SwapFixupNodes;
    uint32_t ContentTag;
    uint32_t SpareWord;
    uint32_t SpareTags[4];
    char TempFolder[BuilderPathCapacity];
    char TempRoot[BuilderPathCapacity];
    uint32_t TempId;
    // Held open without sharing for the builder's life: it reserves TempId against other
    // builders, in this process or another, that share the folder and root.
    FileWriter* MasterFile;
    StreamReference RootObject;
    StreamReference RootType;
    int32_t SectionCount;
    FileBuilderSection* Sections;
    // Cleared by the first failure; nothing more is written then and finishing fails.
    uint32_t Ok;
};
