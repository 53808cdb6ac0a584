#pragma once
// The serialised form of an item and, to a given depth, of its sub-items
// that own requesters. Settings files and the whole-tree scene chunk hold
// the root's block written with depth 1.

#include "export/tarvo_settings_item.h"

constexpr uint32_t ItemBlockMagic = 0xD1CEBABA;

uint32_t ItemBlockSize(const settings_item* item, uint32_t depth);
// The position after the block.
uint8_t* WriteItemBlock(const settings_item* item, uint32_t depth, uint8_t* buffer);
// Reads at most size bytes into an existing tree; sub-items are matched by
// requester id. False when the block is corrupted: that is reported and the
// tree keeps its values. A damaged sub-item block is reported and skipped on
// its own.
bool ReadItemBlock(settings_item* item, const uint8_t* data, uint32_t size);
