#pragma once
// The serialised form of a requester: its serialisable settings and its
// child groups, all words 32-bit little-endian. Blocks come from scene
// chunks and settings files, so reading checks every count and size
// against the bytes it was given.

#include "export/shared/tarvo_requester.h"

constexpr uint32_t RequesterBlockMagic = 0xD1CEEEEE;
// Logged, as an error of the exporter, once for every block that is rejected.
#define TARVO_CORRUPTED_SETTINGS_TEXT "Corrupted settings data encountered"

uint32_t RequesterBlockSize(const requester* group);
// The position after the block.
uint8_t* WriteRequesterBlock(const requester* group, uint8_t* buffer);
// Reads the block at data, at most size bytes, into an existing requester.
// Gives the position after what it consumed, or null when the block is
// corrupted: that is reported and nothing is changed. A damaged inner block
// is reported and skipped on its own; the rest is read.
const uint8_t* ReadRequesterBlock(requester* group, const uint8_t* data, uint32_t size);

// For readers of blocks that embed requester blocks.
struct block_cursor
{
    const uint8_t* At;
    const uint8_t* End;
    bool Apply; // false: check the structure only, change nothing
};

bool ReadBlockWord(block_cursor& cursor, uint32_t* word);
uint8_t* WriteBlockWord(uint8_t* at, uint32_t word);
// A count of entries (signed: none below 1) that the bytes left can hold.
bool ReadBlockEntryCount(block_cursor& cursor, uint32_t* count);
// An entry's id and stored size; the body lies within the bytes left and the
// cursor moves past it.
bool ReadBlockEntry(block_cursor& cursor, uint32_t* id, const uint8_t** body, uint32_t* size);
// Reads one requester block at the cursor and leaves the cursor behind it;
// false when it is corrupted. A null requester is skipped over.
bool WalkRequesterBlock(block_cursor& cursor, requester* group);
// Checks the bounded block first and applies it only when it is sound.
bool ReadBoundedRequesterBlock(requester* group, const uint8_t* data, uint32_t size, bool apply);
