#pragma once
// The hole filler written as plainly as it can be, for the tests and the benchmark to hold the
// texture's own against: one chain in texel order, each texel looking at its square of
// neighbours row by row (dy outer, dx inner), gathering and extending the chain in one loop.

#include "export/tarvo_hdr_texture.h"
#include "rt/base/tarvo_single_precision.h"

#include <cstdint>
#include <cstring>

namespace hole_fill_reference {

// Every operation rounded to single precision, as the texture's filler does in every build
// (a plain float operation where floats are not kept wider).
inline float Rounded(float value) { return RoundedToType(value); }

inline float* Texel(float_texture* t, int32_t x, int32_t y)
{
    return t->Values + (static_cast<int64_t>(t->Width) * y + x) * t->ValuesPerTexel;
}

inline uint32_t Bits(const float* slot)
{
    uint32_t bits;
    std::memcpy(&bits, slot, 4);
    return bits;
}

inline void SetBits(float* slot, uint32_t bits) { std::memcpy(slot, &bits, 4); }

inline bool Inside(const float_texture* t, int32_t x, int32_t y)
{
    return x >= 0 && x < t->Width && y >= 0 && y < t->Height;
}

struct Chain
{
    uint32_t Head = 0xFFFFFFFFu;
    uint32_t Tail = 0xFFFFFFFFu;
};

inline void Append(float_texture* t, Chain* chain, int32_t x, int32_t y, uint32_t flag)
{
    uint32_t link = (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
    float* texel = Texel(t, x, y);
    SetBits(texel + t->FlagIndex, flag);
    SetBits(texel + t->LinkIndex, 0xFFFFFFFFu);
    if (chain->Head == 0xFFFFFFFFu)
        chain->Head = link;
    else
        SetBits(Texel(t, chain->Tail & 0xFFFF, chain->Tail >> 16) + t->LinkIndex, link);
    chain->Tail = link;
}

inline void FillHoles(float_texture* t)
{
    Chain chain;
    for (int32_t y = 0; y < t->Height; ++y)
        for (int32_t x = 0; x < t->Width; ++x)
        {
            float* texel = Texel(t, x, y);
            if (texel[t->WeightIndex] != 0.0f)
            {
                SetBits(texel + t->FlagIndex, 1);
                continue;
            }
            bool besideCast = false;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && Inside(t, x + dx, y + dy) &&
                        Texel(t, x + dx, y + dy)[t->WeightIndex] != 0.0f)
                        besideCast = true;
            if (besideCast)
                Append(t, &chain, x, y, 2);
            else
                SetBits(texel + t->FlagIndex, 0);
        }
    for (uint32_t link = chain.Head; link != 0xFFFFFFFFu;)
    {
        int32_t x = link & 0xFFFF, y = link >> 16;
        float* texel = Texel(t, x, y);
        int32_t flag = static_cast<int32_t>(Bits(texel + t->FlagIndex));
        int32_t r = flag - 1 < 8 ? flag - 1 : 8;
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx)
            {
                if ((dx == 0 && dy == 0) || !Inside(t, x + dx, y + dy))
                    continue;
                float* q = Texel(t, x + dx, y + dy);
                int32_t qFlag = static_cast<int32_t>(Bits(q + t->FlagIndex));
                if (q[t->WeightIndex] > 0.0f && qFlag < flag)
                {
                    float scale = Rounded((1.0f - static_cast<float>(dx * dx + dy * dy) * 0.0078125f) /
                                          q[t->WeightIndex]);
                    for (int32_t i = 0; i <= t->WeightIndex; ++i)
                        texel[i] = Rounded(texel[i] + Rounded(scale * q[i]));
                }
                if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 && qFlag == 0)
                    Append(t, &chain, x + dx, y + dy, static_cast<uint32_t>(flag + 1));
            }
        link = Bits(texel + t->LinkIndex);
    }
}

} // namespace hole_fill_reference
