#include "rt/codec/tarvo_range_model_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kTableStart = 32768;
constexpr uint16_t kTableEnd = 49152; // the table spans exactly 2^14
constexpr uint32_t kTableShift = 14;
constexpr uint32_t kTableSpan = 16384;
constexpr uint32_t kFixedCumulative = 8;

// A few lookup entries per tabled slot keep the search short; more would cost the rebuild
// more than they save. The lookup never gets finer than 2^6 units: models of many symbols keep
// it within a few pages of memory, and walk a little more.
constexpr uint32_t kEntriesPerSlot = 4;
constexpr uint32_t kFinestLookupShift = 6;

uint32_t LookupShiftFor(uint32_t tabledSlots)
{
    uint32_t shift = kTableShift;
    while (shift > kFinestLookupShift && (kTableSpan >> shift) < kEntriesPerSlot * tabledSlots)
        --shift;
    return shift;
}

// Room for the finest lookup the model can reach: every slot tabled, the escape among them.
uint32_t LookupEntries(uint32_t symbolCount) { return (kTableSpan >> LookupShiftFor(symbolCount + 1)) + 1; }

// Room for v entries: v + 5 rounded down to a multiple of 4, so slots 0 to v and the
// decoder's sentinels always fit.
uint32_t Room(uint32_t entries) { return (entries + 5) & ~3u; }

size_t AlignRecord(size_t bytes)
{
    constexpr size_t align = alignof(RangeModel);
    return (bytes + align - 1) & ~(align - 1);
}

size_t ModelBytes(uint32_t slotEntries, uint32_t symbolCount, bool decoding)
{
    size_t entries = kFixedCumulative + 2 * size_t{Room(symbolCount)} + slotEntries;
    size_t lookupBytes = decoding ? sizeof(RangeModelLookupEntry) * LookupEntries(symbolCount) : 0;
    return AlignRecord(sizeof(RangeModel) + lookupBytes + 2 * entries);
}

bool IsEncoding(const RangeModel* model) { return model->SlotSymbols != nullptr; }

// The escape's own count stops once the model is full, so that a dropped escape stays empty.
bool EscapeAlive(const RangeModel* model) { return model->Used < model->SymbolCount; }

void CountEscape(RangeModel* model)
{
    if (!EscapeAlive(model) && model->Frequencies[0] == 0)
        return;
    model->Frequencies[0] += 1;
    model->Total += 1;
}

void DropEscapeWhenFull(RangeModel* model)
{
    if (model->Used != model->SymbolCount)
        return;
    model->Total -= model->Frequencies[0];
    model->Frequencies[0] = 0;
}

uint32_t SymbolOfSlot(const RangeModel* model, uint32_t slot)
{
    return IsEncoding(model) ? model->SlotSymbols[slot] : model->Slots[slot];
}

void SetSlotSymbol(RangeModel* model, uint32_t slot, uint32_t value)
{
    if (IsEncoding(model))
    {
        model->SlotSymbols[slot] = static_cast<uint16_t>(value);
        model->Slots[value] = static_cast<uint16_t>(slot);
    }
    else
    {
        model->Slots[slot] = static_cast<uint16_t>(value);
    }
}

void ForgetSlot(RangeModel* model, uint32_t slot)
{
    if (IsEncoding(model))
        model->Slots[model->SlotSymbols[slot]] = 0;
    model->Frequencies[slot] = 0;
}

// The last slot's symbol and frequency move into slot, whose own symbol loses its place.
void MoveLastInto(RangeModel* model, uint32_t slot)
{
    uint32_t last = model->Used;
    uint16_t frequency = model->Frequencies[last];
    uint32_t symbol = SymbolOfSlot(model, last);
    ForgetSlot(model, slot);
    model->Frequencies[last] = 0;
    SetSlotSymbol(model, slot, symbol);
    model->Frequencies[slot] = frequency;
    model->Used -= 1;
}

void ExchangeSlots(RangeModel* model, uint32_t a, uint32_t b)
{
    uint32_t symbolA = SymbolOfSlot(model, a);
    uint32_t symbolB = SymbolOfSlot(model, b);
    uint16_t frequency = model->Frequencies[a];
    model->Frequencies[a] = model->Frequencies[b];
    model->Frequencies[b] = frequency;
    SetSlotSymbol(model, a, symbolB);
    SetSlotSymbol(model, b, symbolA);
}

void RebuildSlotSymbols(RangeModel* model)
{
    for (uint32_t value = 0; value <= model->LargestValue; ++value)
    {
        if (model->Slots[value] != 0)
            model->SlotSymbols[model->Slots[value]] = static_cast<uint16_t>(value);
    }
}

// Halves every frequency, drops the slots that fall below 2 and puts the most frequent
// symbol in the last slot.
void Rescale(RangeModel* model)
{
    if (IsEncoding(model))
    {
        if (model->Used > model->MostUsed)
            model->MostUsed = model->Used;
        RebuildSlotSymbols(model);
    }
    model->Frequencies[0] >>= 1;
    model->Total = model->Frequencies[0];
    uint32_t bestSlot = 0;
    uint16_t bestFrequency = 0;
    for (uint32_t slot = 1; slot <= model->Used; ++slot)
    {
        bool ended = false;
        while (model->Frequencies[slot] < 2)
        {
            if (slot == model->Used)
            {
                ForgetSlot(model, slot);
                model->Used -= 1;
                ended = true;
                break;
            }
            MoveLastInto(model, slot);
        }
        if (ended)
            break;
        model->Frequencies[slot] >>= 1;
        model->Total += model->Frequencies[slot];
        if (model->Frequencies[slot] > bestFrequency)
        {
            bestFrequency = model->Frequencies[slot];
            bestSlot = slot;
        }
    }
    if (bestFrequency != 0 && model->Used != 0 && bestSlot != model->Used)
    {
        ExchangeSlots(model, bestSlot, model->Used);
    }
    if (model->Used != model->SymbolCount && model->Frequencies[0] == 0)
    {
        model->Frequencies[0] = 1;
        model->Total += 1;
    }
}

RangeModelLookupEntry EntryOfSlot(const RangeModel* model, uint32_t slot)
{
    const uint16_t* cumulative = model->Cumulative;
    return RangeModelLookupEntry{static_cast<uint16_t>(cumulative[slot] - kTableStart),
                                 static_cast<uint16_t>(cumulative[slot + 1] - kTableStart),
                                 static_cast<uint16_t>(slot), static_cast<uint16_t>(slot == model->Tabled)};
}

// Each entry is that of the slot whose interval holds the entry's first unit: slot s fills the
// entries that start inside its interval.
void RebuildLookup(RangeModel* model)
{
    const uint16_t* cumulative = model->Cumulative;
    RangeModelLookupEntry* lookup = model->Lookup;
    uint32_t shift = LookupShiftFor(model->Tabled + 1u);
    model->LookupShift = shift;
    uint32_t entry = 0;
    for (uint32_t slot = 0; slot <= model->Tabled; ++slot)
    {
        // Entries whose first unit lies below the end of this slot's interval.
        uint32_t end = (uint32_t(cumulative[slot + 1] - kTableStart) + (1u << shift) - 1) >> shift;
        if (end <= entry)
            continue;
        RangeModelLookupEntry filler = EntryOfSlot(model, slot);
        for (; entry < end; ++entry)
            lookup[entry] = filler;
    }
    // The last slot's interval ends at the table's end: every entry is filled. One more past them
    // answers a value beyond the last entry's first slot.
    TARVO_ASSERT(entry == kTableSpan >> shift);
    lookup[entry] = EntryOfSlot(model, model->Tabled);
}

void RebuildTable(RangeModel* model)
{
    if (model->NextUpdate >= model->RescaleLimit)
        Rescale(model);
    uint32_t scale = model->Total != 0 ? 131072u / model->Total : 0;
    uint16_t* cumulative = model->Cumulative;
    cumulative[0] = kTableStart;
    for (uint32_t k = 0; k <= model->Used; ++k)
    {
        cumulative[k + 1] = static_cast<uint16_t>(cumulative[k] + ((model->Frequencies[k] * scale) >> 3));
    }
    cumulative[model->Used + 1] = kTableEnd;
    if (2 * model->Increment <= model->IncrementCap)
    {
        model->Increment *= 2;
        model->NextUpdate = static_cast<uint16_t>(model->Total + model->Increment);
    }
    else
    {
        model->NextUpdate = static_cast<uint16_t>(model->Total + model->IncrementCap);
    }
    model->Tabled = model->Used;
    if (!IsEncoding(model))
    {
        for (uint32_t k = 2; k <= 6; ++k)
            cumulative[model->Tabled + k] = kTableEnd;
        RebuildLookup(model);
    }
}

void RebuildWhenDue(RangeModel* model)
{
    if (model->Total >= model->NextUpdate)
        RebuildTable(model);
}

void CountSlot(RangeModel* model, uint32_t slot, uint16_t amount)
{
    model->Frequencies[slot] += amount;
    model->Total += amount;
}

} // namespace

size_t RangeModelSizeWithMap(uint32_t largestValue, uint32_t symbolCount)
{
    return ModelBytes(Room(largestValue), symbolCount, false);
}

size_t RangeModelSize(uint32_t symbolCount) { return ModelBytes(Room(symbolCount), symbolCount, true); }

size_t RangeModelMapSize(uint32_t entryCount) { return 2 * size_t{Room(entryCount)}; }

RangeModel* RangeModelInit(void* memory, uint16_t* scratchMap, uint32_t largestValue, uint32_t symbolCount)
{
    if (memory == nullptr)
        return nullptr;
    uint32_t slotEntries = scratchMap ? Room(largestValue) : Room(symbolCount);
    auto* model = static_cast<RangeModel*>(memory);
    auto* arrays = reinterpret_cast<uint16_t*>(model + 1);
    std::memset(model, 0, sizeof(RangeModel));
    if (scratchMap == nullptr)
    {
        // Each rebuild writes the lookup entries it reads; before the first only two are read.
        model->Lookup = reinterpret_cast<RangeModelLookupEntry*>(model + 1);
        arrays = reinterpret_cast<uint16_t*>(model->Lookup + LookupEntries(symbolCount));
    }
    size_t end = ModelBytes(slotEntries, symbolCount, scratchMap == nullptr);
    std::memset(arrays, 0, static_cast<uint8_t*>(memory) + end - reinterpret_cast<uint8_t*>(arrays));
    model->Cumulative = arrays;
    model->Frequencies = arrays + kFixedCumulative + Room(symbolCount);
    model->Slots = model->Frequencies + Room(symbolCount);
    model->SlotSymbols = scratchMap;
    model->LookupShift = kTableShift;
    model->SymbolCount = static_cast<uint16_t>(symbolCount);
    model->LargestValue = static_cast<uint16_t>(largestValue);
    model->Frequencies[0] = 4;
    model->Total = 4;
    model->NextUpdate = 8;
    model->Increment = 4;
    uint32_t rescaleLimit = 32 * largestValue < 256 ? 256 : 32 * largestValue;
    if (rescaleLimit > 15160)
        rescaleLimit = 15160;
    model->RescaleLimit = static_cast<uint16_t>(rescaleLimit);
    // Small models keep 128 although it passes their RescaleLimit / 2 - 32: streams rebuild
    // where this rule says, and NextUpdate = Total + 128 reaches a RescaleLimit of 256 first.
    uint32_t incrementCap = 128;
    if (2 * largestValue >= 128)
        incrementCap = std::min(2 * largestValue, rescaleLimit / 2 - 32);
    model->IncrementCap = static_cast<uint16_t>(incrementCap);
    model->Cumulative[0] = kTableStart;
    for (uint32_t k = 1; k <= 5; ++k)
        model->Cumulative[k] = kTableEnd;
    if (model->Lookup != nullptr)
        model->Lookup[0] = model->Lookup[1] = EntryOfSlot(model, 0);
    return model;
}

uint32_t RangeModelEncode(RangeModel* model, RangeEncoder* encoder, uint32_t value)
{
    RebuildWhenDue(model);
    uint32_t slot = model->Slots[value];
    uint32_t coded = slot <= model->Tabled ? slot : 0;
    const uint16_t* cumulative = model->Cumulative;
    RangeEncodeShift(encoder, cumulative[coded] - kTableStart, cumulative[coded + 1] - cumulative[coded],
                     kTableShift, kTableSpan);
    if (coded != 0)
    {
        CountSlot(model, coded, 1);
        return value;
    }
    CountEscape(model);
    if (slot != 0)
    {
        RangeEncodeShiftUniform(encoder, 1, 1, 2);
        RangeEncodeUniform(encoder, slot - model->Tabled - 1u, model->Used - model->Tabled);
        CountSlot(model, slot, 2);
        return value;
    }
    if (model->Used != model->Tabled)
        RangeEncodeShiftUniform(encoder, 0, 1, 2);
    model->Used += 1;
    model->Slots[value] = model->Used;
    DropEscapeWhenFull(model);
    CountSlot(model, model->Used, 2);
    return RangeModelNewSymbol;
}

void RangeModelRebuild(RangeModel* model) { RebuildTable(model); }

uint32_t RangeModelDecode(RangeModel* model, RangeDecoder* decoder, uint16_t** newSlot)
{
    return RangeModelDecodeInline(model, decoder, newSlot);
}

uint32_t RangeModelDecodeValue(RangeModel* model, RangeDecoder* decoder, uint32_t uniformCount)
{
    return RangeModelDecodeValueInline(model, decoder, uniformCount);
}

RangeModelLookupEntry RangeModelFindEntry(const RangeModel* model, uint32_t value, uint32_t slot)
{
    // The table's end (49152, above every target) stops the walk at the last tabled slot.
    const uint16_t* cumulative = model->Cumulative;
    uint32_t target = value + kTableStart;
    while (cumulative[slot + 1] <= target)
        ++slot;
    return EntryOfSlot(model, slot);
}

uint32_t RangeModelDecodeEscape(RangeModel* model, RangeDecoder* decoder, uint16_t** newSlot)
{
    CountEscape(model);
    if (model->Used != model->Tabled && RangeDecodeShiftUniform(decoder, 1, 2) == 1)
    {
        uint32_t known = model->Tabled + 1u + RangeDecodeUniform(decoder, model->Used - model->Tabled);
        CountSlot(model, known, 2);
        return model->Slots[known];
    }
    if (model->Used >= model->SymbolCount)
        return RangeModelNoRoom;
    model->Used += 1;
    CountSlot(model, model->Used, 2);
    DropEscapeWhenFull(model);
    *newSlot = &model->Slots[model->Used];
    return RangeModelNewSymbol;
}

void RangeModelAdjust(RangeModel* model, uint32_t value, int32_t delta)
{
    uint32_t slot = model->Slots[value];
    if (slot == 0)
    {
        model->Frequencies[0] += 1;
        model->Used += 1;
        model->Total += 1;
        slot = model->Used;
        model->Slots[value] = static_cast<uint16_t>(slot);
    }
    model->Frequencies[slot] = static_cast<uint16_t>(model->Frequencies[slot] + delta);
    model->Total = static_cast<uint16_t>(model->Total + delta);
    if (model->Frequencies[slot] == 0)
    {
        model->Frequencies[0] -= 1;
        model->Total -= 1;
        model->Slots[value] = 0;
        model->Used -= 1;
    }
}

uint32_t RangeModelMostUsed(RangeModel* model)
{
    if (model->Used > model->MostUsed)
        model->MostUsed = model->Used;
    return model->MostUsed;
}
