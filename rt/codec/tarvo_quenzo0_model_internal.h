#pragma once
// The adaptive frequency model of the older Quenzo0 format. Slot 0 is the escape; the slots
// are gathered in 16 groups whose cumulative starts are kept, so a symbol is found by a short
// scan instead of a walk over every slot. Cumulative order is slot order.
#include <cstddef>
#include <cstdint>

struct Quenzo0Model
{
    uint16_t Boundaries[15]; // cumulative frequency at the start of groups 1 to 15
    uint16_t Total;
    uint16_t Used;
    uint16_t GroupedSlots; // first slot of group 15
    uint16_t GroupShift;
    uint16_t GroupSize;
    uint32_t SymbolCount;
    uint16_t* SlotSymbols;
    uint16_t* Frequencies;
};

// Rescale once the total reaches this.
constexpr uint32_t Quenzo0RescaleTotal = 16384;

size_t Quenzo0ModelSize(uint32_t symbolCount);
Quenzo0Model* Quenzo0ModelInit(void* memory, uint32_t symbolCount);
void Quenzo0ModelRescale(Quenzo0Model* model);
// Adds amount to a slot's frequency, keeping the total and the group starts.
void Quenzo0ModelCount(Quenzo0Model* model, uint32_t slot, uint32_t amount);
// Opens the next slot for a new symbol (the caller has checked Used < SymbolCount).
uint32_t Quenzo0ModelAddSlot(Quenzo0Model* model);
uint32_t Quenzo0ModelCumulative(const Quenzo0Model* model, uint32_t slot);
// The slot whose interval holds target (target < Total), with its cumulative start; Used + 1
// when none does.
uint32_t Quenzo0ModelFindSlot(const Quenzo0Model* model, uint32_t target, uint32_t* start);
// The group shift for n slots (exposed for tests of the layout rule).
uint32_t Quenzo0GroupShift(uint32_t slots);
