#pragma once
// Adaptive frequency models coded through the range coder, for coders outside the codec
// layer: a model has an escape for symbols it has not seen yet, after which the caller sends
// the value itself (uniformly or as raw bits). A model lives in caller memory sized by
// RangeModelSizeWithMap (encoding form, with a scratch map of RangeModelMapSize bytes that
// models of one coder may share) or RangeModelSize (decoding form). Its record stays with the
// codec (tarvo_range_model_internal.h).
#include <cstddef>
#include <cstdint>

#include "rt/codec/tarvo_range_coder.h"

struct RangeModel;

// RangeModelEncode's answer for a symbol the caller must now send by value.
constexpr uint32_t RangeModelNewSymbol = 0x20000;
// RangeModelDecode's answer when the data asks for a new symbol the model has no room for.
constexpr uint32_t RangeModelNoRoom = 0x40000;

size_t RangeModelSizeWithMap(uint32_t largestValue, uint32_t symbolCount);
size_t RangeModelSize(uint32_t symbolCount);
size_t RangeModelMapSize(uint32_t entryCount);
// scratchMap non-null makes the encoding form. largestValue and symbolCount are at most 65535.
// Memory 8-aligned.
RangeModel* RangeModelInit(void* memory, uint16_t* scratchMap, uint32_t largestValue, uint32_t symbolCount);

// The value, or RangeModelNewSymbol when the caller must now send the value itself.
uint32_t RangeModelEncode(RangeModel* model, RangeEncoder* encoder, uint32_t value);
// The symbol value; for a new symbol RangeModelNewSymbol with *newSlot pointing at the entry the
// caller fills with the value it decodes next; RangeModelNoRoom when the model is full.
uint32_t RangeModelDecode(RangeModel* model, RangeDecoder* decoder, uint16_t** newSlot);
// Decodes a symbol and, when it is new, its value among uniformCount. RangeModelNoRoom when the
// model is full.
uint32_t RangeModelDecodeValue(RangeModel* model, RangeDecoder* decoder, uint32_t uniformCount);
