/*
 * Keeps symbol frequencies that adapt as data is decoded, and maps a target value to the slot
 * whose interval holds it. A model starts with only the escape weighted; coded symbols add to
 * their slots and an escape opens another. When the total reaches the limit the caller rescales,
 * which halves the counts, drops rare symbols and lays the groups out anew. Boundaries and Total
 * are derived from Frequencies, so a frequency change has to go through Quenzo0ModelCount or be
 * followed by RecomputeSums.
 */
#include "rt/codec/tarvo_quenzo0_model_internal.h"

#include <cstring>

namespace {

constexpr uint32_t kGroups = 16;

size_t AlignRecord(size_t bytes)
{
    constexpr size_t align = alignof(Quenzo0Model);
    return (bytes + align - 1) & ~(align - 1);
}

uint32_t GroupFirstSlot(const Quenzo0Model* model, uint32_t group)
{
    uint32_t first = group << model->GroupShift;
    return group == kGroups - 1 || first > model->GroupedSlots ? model->GroupedSlots : first;
}

void LayOutGroups(Quenzo0Model* model, uint32_t slots)
{
    // With up to five slots, groups 1 to 15 all start at slot 0 with boundary 0, so a search is a
    // plain scan from the escape.
    if (slots < 6)
    {
        model->GroupShift = 15;
        model->GroupSize = 0;
        model->GroupedSlots = 0;
        return;
    }
    uint32_t shift = Quenzo0GroupShift(slots);
    model->GroupShift = static_cast<uint16_t>(shift);
    model->GroupSize = static_cast<uint16_t>(1u << shift);
    model->GroupedSlots = static_cast<uint16_t>(15u << shift);
}

void RecomputeSums(Quenzo0Model* model)
{
    uint32_t total = 0;
    uint32_t group = 1;
    for (uint32_t slot = 0; slot <= model->Used; ++slot)
    {
        while (group < kGroups && GroupFirstSlot(model, group) <= slot)
        {
            model->Boundaries[group - 1] = static_cast<uint16_t>(total);
            ++group;
        }
        total += model->Frequencies[slot];
    }
    // Groups starting beyond the used slots get the whole total. It exceeds a valid target, so the
    // search passes over them.
    for (; group < kGroups; ++group)
        model->Boundaries[group - 1] = static_cast<uint16_t>(total);
    model->Total = static_cast<uint16_t>(total);
}

void MoveSlot(Quenzo0Model* model, uint32_t to, uint32_t from)
{
    model->Frequencies[to] = model->Frequencies[from];
    model->SlotSymbols[to] = model->SlotSymbols[from];
    // A freed slot has to read zero, because Quenzo0ModelAddSlot later adds 2 to what is there.
    model->Frequencies[from] = 0;
}

void ExchangeSlots(Quenzo0Model* model, uint32_t a, uint32_t b)
{
    uint16_t frequency = model->Frequencies[a];
    uint16_t symbol = model->SlotSymbols[a];
    model->Frequencies[a] = model->Frequencies[b];
    model->SlotSymbols[a] = model->SlotSymbols[b];
    model->Frequencies[b] = frequency;
    model->SlotSymbols[b] = symbol;
}

} // namespace

// Picks the shift whose largest group is smallest, the lower shift on a tie. For 66 slots, shift 1
// leaves 36 in the last group, shift 2 leaves 6 and shift 3 makes groups of 8, so 2 wins.
uint32_t Quenzo0GroupShift(uint32_t slots)
{
    uint32_t bestShift = 0;
    uint32_t bestRating = 0xFFFFFFFFu;
    for (uint32_t shift = 0;; ++shift)
    {
        uint32_t size = 1u << shift;
        uint32_t groups = (slots + size - 1) / size;
        if (groups > kGroups)
            groups = kGroups;
        uint32_t largest = slots - (groups - 1) * size;
        uint32_t rating = largest > size ? largest : size;
        if (rating < bestRating)
        {
            bestRating = rating;
            bestShift = shift;
        }
        if (size > slots || shift == 15)
            break;
    }
    return bestShift;
}

size_t Quenzo0ModelSize(uint32_t symbolCount)
{
    size_t entries = size_t{symbolCount} + 2;
    return AlignRecord(sizeof(Quenzo0Model) + 2 * 2 * entries);
}

Quenzo0Model* Quenzo0ModelInit(void* memory, uint32_t symbolCount)
{
    std::memset(memory, 0, Quenzo0ModelSize(symbolCount));
    auto* model = static_cast<Quenzo0Model*>(memory);
    auto* arrays = reinterpret_cast<uint16_t*>(model + 1);
    model->SymbolCount = symbolCount;
    model->SlotSymbols = arrays;
    model->Frequencies = arrays + symbolCount + 2;
    LayOutGroups(model, symbolCount + 1);
    // The escape holds the whole total at first, so the first symbol decoded has to be a new one.
    model->Frequencies[0] = 3;
    RecomputeSums(model);
    return model;
}

// Counts below 2 would halve to nothing, so their slots are filled from the end. Slots 1 to 4 with
// 5, 1, 1, 6 become 2, 3: slot 4 moves into slot 2, and slot 3, by then the last, is cleared.
void Quenzo0ModelRescale(Quenzo0Model* model)
{
    LayOutGroups(model, model->Used + 1u);
    model->Frequencies[0] >>= 1;
    uint32_t bestSlot = 0;
    uint16_t bestFrequency = 0;
    for (uint32_t slot = 1; slot <= model->Used; ++slot)
    {
        bool ended = false;
        // Repeats because the slot moved in may be too rare itself.
        while (model->Frequencies[slot] < 2)
        {
            if (slot == model->Used)
            {
                model->Frequencies[slot] = 0;
                model->Used -= 1;
                ended = true;
                break;
            }
            MoveSlot(model, slot, model->Used);
            model->Used -= 1;
        }
        if (ended)
            break;
        model->Frequencies[slot] >>= 1;
        if (model->Frequencies[slot] > bestFrequency)
        {
            bestFrequency = model->Frequencies[slot];
            bestSlot = slot;
        }
    }
    // A search tries groups from the top and enters at the first slot, so the commonest symbol is
    // met on the first probe there. Slot 0 is the escape's, hence the minimum of 1.
    if (bestFrequency != 0)
    {
        // The most frequent symbol moves to the first slot of the last group in use.
        uint32_t target = model->Used < model->GroupedSlots
                              ? (uint32_t{model->Used} >> model->GroupShift) << model->GroupShift
                              : model->GroupedSlots;
        if (target == 0)
            target = 1;
        ExchangeSlots(model, bestSlot, target);
    }
    // Symbols can still be added, so the escape needs some weight; it may have been zeroed while
    // the model was full, or halved away.
    if (model->Used != model->SymbolCount && model->Frequencies[0] == 0)
        model->Frequencies[0] = 2;
    RecomputeSums(model);
}

void Quenzo0ModelCount(Quenzo0Model* model, uint32_t slot, uint32_t amount)
{
    model->Frequencies[slot] = static_cast<uint16_t>(model->Frequencies[slot] + amount);
    model->Total = static_cast<uint16_t>(model->Total + amount);
    for (uint32_t group = 1; group < kGroups; ++group)
    {
        // Only groups starting after the slot have it in their cumulative sum.
        if (GroupFirstSlot(model, group) > slot)
        {
            model->Boundaries[group - 1] = static_cast<uint16_t>(model->Boundaries[group - 1] + amount);
        }
    }
}

// New slots follow the layout as it stands; those past GroupedSlots lengthen the last group until
// the next rescale.
uint32_t Quenzo0ModelAddSlot(Quenzo0Model* model)
{
    model->Used += 1;
    Quenzo0ModelCount(model, model->Used, 2);
    if (model->Used == model->SymbolCount)
    {
        // No new symbol can come once the model is full, so the escape gives up its share. That
        // lowers the later sums, hence the full recount.
        model->Frequencies[0] = 0;
        RecomputeSums(model);
    }
    return model->Used;
}

uint32_t Quenzo0ModelCumulative(const Quenzo0Model* model, uint32_t slot)
{
    uint32_t group = kGroups - 1;
    while (group > 0 && GroupFirstSlot(model, group) > slot)
        --group;
    uint32_t first = group == 0 ? 0 : GroupFirstSlot(model, group);
    uint32_t cumulative = group == 0 ? 0 : model->Boundaries[group - 1];
    for (uint32_t k = first; k < slot; ++k)
        cumulative += model->Frequencies[k];
    return cumulative;
}

uint32_t Quenzo0ModelFindSlot(const Quenzo0Model* model, uint32_t target, uint32_t* start)
{
    uint32_t group = kGroups - 1;
    while (group > 0 && model->Boundaries[group - 1] > target)
        --group;
    uint32_t slot = group == 0 ? 0 : GroupFirstSlot(model, group);
    uint32_t cumulative = group == 0 ? 0 : model->Boundaries[group - 1];
    // A slot of frequency 0, such as the escape of a full model, has an empty interval and is
    // passed over. From cumulative 40, a slot of frequency 5 takes targets 40 to 44.
    for (; slot <= model->Used; ++slot)
    {
        uint32_t next = cumulative + model->Frequencies[slot];
        if (target < next)
        {
            *start = cumulative;
            return slot;
        }
        cumulative = next;
    }
    return model->Used + 1u;
}
