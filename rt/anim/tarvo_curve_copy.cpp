/*
 * Copies a curve into arena memory by way of a curve builder, which is loaded from the source,
 * asked for its size and finished into a block of that size. The copy is emptied first, so a null
 * source needs no further work.
 */
#include "rt/anim/tarvo_curve_copy.h"

#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/base/tarvo_memory_arena.h"

int32_t CopyCurveIntoArena(MemoryArena* arena, const curve2* source, curve2* copy)
{
    *copy = curve2{{nullptr, nullptr}};
    if (source == nullptr)
        return 0;
    const int32_t dimension = GetCurveDimension(source);
    // Wider identities are copied like any other curve.
    if (IsIdentityCurve(source) && dimension >= 0 && dimension < IdentityCurveDataCount)
    {
        *copy = curve2{{DaIdentityType, const_cast<curve_data_DaIdentity*>(&IdentityCurveData[dimension])}};
        // No arena bytes were used. The record is shared constant data, so nothing may write
        // through the copy's pointer.
        return 0;
    }
    curve_builder curveBuilder;
    InitCurveBuilderFromCurve(&curveBuilder, source);
    const int32_t size = CurveBuilderResultDataSize(&curveBuilder);
    void* memory = size > 0 ? MemoryArenaAlloc(arena, size) : nullptr;
    if (memory == nullptr || CurveBuilderFinishData(&curveBuilder, copy, memory) == nullptr)
    {
        *copy = curve2{{nullptr, nullptr}};
        return 0;
    }
    return size;
}
