#include "export/tarvo_hdr_texture.h"

#include "export/shared/tarvo_bmp.h"
#include "export/shared/tarvo_dds.h"
#include "export/shared/tarvo_tga.h"
#include "export/shared/tarvo_tif.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_single_precision.h"
#include "rt/base/tarvo_string.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kFarthestGather = 8; // a filled texel looks at most 8 texels away
constexpr float kFalloffPerSquaredStep = 0.0078125f;

// The hole filler's sums are rounded to single precision after every operation in every build,
// so that a build whose compiler keeps floats wider (the x87 unit of the 32-bit builds) fills a
// texture to the same bits as the others.
inline float Rounded(float value) { return RoundedToType(value); }

uint32_t LoadBits(const float* slot)
{
    uint32_t bits;
    std::memcpy(&bits, slot, sizeof(bits));
    return bits;
}

void StoreBits(float* slot, uint32_t bits) { std::memcpy(slot, &bits, sizeof(bits)); }

uint32_t PackLink(int32_t x, int32_t y)
{
    return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
}

// ---- Filling holes ----

struct HoleChain
{
    float_texture* Texture;
    uint32_t Head;
    uint32_t Tail;
};

float* TexelAt(const float_texture* texture, int32_t x, int32_t y)
{
    int64_t texel = static_cast<int64_t>(texture->Width) * y + x;
    return texture->Values + texel * texture->ValuesPerTexel;
}

void AppendToChain(HoleChain* chain, int32_t x, int32_t y, int32_t flag)
{
    float_texture* texture = chain->Texture;
    float* texel = TexelAt(texture, x, y);
    StoreBits(texel + texture->FlagIndex, static_cast<uint32_t>(flag));
    StoreBits(texel + texture->LinkIndex, FloatTextureChainEnd);
    uint32_t link = PackLink(x, y);
    if (chain->Head == FloatTextureChainEnd)
        chain->Head = link;
    else
        StoreBits(TexelAt(texture, static_cast<int32_t>(chain->Tail & 0xFFFFu),
                          static_cast<int32_t>(chain->Tail >> 16)) +
                      texture->LinkIndex,
                  link);
    chain->Tail = link;
}

bool TouchesCastTexel(const float_texture* texture, int32_t x, int32_t y)
{
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
        {
            int32_t qx = x + dx, qy = y + dy;
            if ((dx || dy) && qx >= 0 && qx < texture->Width && qy >= 0 && qy < texture->Height &&
                TexelAt(texture, qx, qy)[texture->WeightIndex] != 0.0f)
                return true;
        }
    return false;
}

// Flag 1 for cast texels; the uncast ones beside them start the chain with flag 2.
void StartChain(HoleChain* chain)
{
    float_texture* texture = chain->Texture;
    for (int32_t y = 0; y < texture->Height; ++y)
        for (int32_t x = 0; x < texture->Width; ++x)
        {
            float* texel = TexelAt(texture, x, y);
            if (texel[texture->WeightIndex] != 0.0f)
                StoreBits(texel + texture->FlagIndex, 1u);
            else if (TouchesCastTexel(texture, x, y))
                AppendToChain(chain, x, y, 2);
            else
                StoreBits(texel + texture->FlagIndex, 0u);
        }
}

// A texel with flag f sums, from every neighbour up to f - 1 (at most 8) steps away that holds
// a weight and lies nearer the cast texels, its average times the falloff; the weight slot
// gathers the falloffs themselves. Its square of neighbours, as offsets clipped to the texture:
struct Square
{
    int32_t Low[2]; // dx, dy
    int32_t High[2];
    bool Whole; // not clipped
};

int32_t GatherRadius(int32_t flag) { return (flag - 1 < kFarthestGather) ? flag - 1 : kFarthestGather; }

Square SquareAround(const float_texture* texture, int32_t x, int32_t y, int32_t radius)
{
    Square square;
    square.Low[0] = (x - radius > 0) ? -radius : -x;
    square.High[0] = (x + radius < texture->Width) ? radius : texture->Width - 1 - x;
    square.Low[1] = (y - radius > 0) ? -radius : -y;
    square.High[1] = (y + radius < texture->Height) ? radius : texture->Height - 1 - y;
    square.Whole = square.Low[0] == -radius && square.High[0] == radius && square.Low[1] == -radius &&
                   square.High[1] == radius;
    return square;
}

// One neighbour's share, in the order the plain filler adds it: the falloff over the weight
// times each value, rounded at every step.
inline void TakeShare(float* sum, const float* neighbour, const float_texture* texture, int32_t flag,
                      float falloff, int32_t sums)
{
    float weight = neighbour[texture->WeightIndex];
    if (!(weight > 0.0f) || static_cast<int32_t>(LoadBits(neighbour + texture->FlagIndex)) >= flag)
        return;
    float scale = Rounded(falloff / weight);
    for (int32_t i = 0; i < sums; ++i)
        sum[i] = Rounded(sum[i] + Rounded(scale * neighbour[i]));
}

// Gathers for Targets texels of one flag whose squares have the same offsets. Each texel's sums
// take their shares in the plain order (dy outer, dx inner); several texels at once only let
// the processor overlap their chains of additions. With Sums known the sums stay in registers.
template <int32_t Sums, int32_t Targets>
void GatherSquare(const float_texture* texture, float* const* targets, const Square& square, int32_t flag)
{
    const int32_t sums = Sums ? Sums : texture->WeightIndex + 1;
    const int64_t stride = texture->ValuesPerTexel, rowStride = stride * texture->Width;
    float local[Targets][Sums ? Sums : 1];
    float* sum[Targets];
    for (int32_t t = 0; t < Targets; ++t)
    {
        sum[t] = Sums ? local[t] : targets[t];
        for (int32_t i = 0; i < Sums; ++i)
            local[t][i] = targets[t][i];
    }
    for (int32_t dy = square.Low[1]; dy <= square.High[1]; ++dy)
        for (int32_t dx = square.Low[0]; dx <= square.High[0]; ++dx)
        {
            if (dx == 0 && dy == 0)
                continue;
            float falloff = 1.0f - static_cast<float>(dx * dx + dy * dy) * kFalloffPerSquaredStep;
            int64_t offset = dy * rowStride + dx * stride;
            for (int32_t t = 0; t < Targets; ++t)
                TakeShare(sum[t], targets[t] + offset, texture, flag, falloff, sums);
        }
    for (int32_t t = 0; t < Targets; ++t)
        for (int32_t i = 0; i < Sums; ++i)
            targets[t][i] = local[t][i];
}

template <int32_t Sums>
void GatherOneOrTwo(const float_texture* texture, float* const* targets, const Square& square, bool pair,
                    int32_t flag)
{
    if (pair)
        GatherSquare<Sums, 2>(texture, targets, square, flag);
    else
        GatherSquare<Sums, 1>(texture, targets, square, flag);
}

typedef void GatherFunction(const float_texture* texture, float* const* targets, const Square& square,
                            bool pair, int32_t flag);

// Sums of 1 to 8 values (three normal values and a channel or two) in registers; more in place.
constexpr GatherFunction* kGatherBySums[] = {GatherOneOrTwo<0>, GatherOneOrTwo<1>, GatherOneOrTwo<2>,
                                             GatherOneOrTwo<3>, GatherOneOrTwo<4>, GatherOneOrTwo<5>,
                                             GatherOneOrTwo<6>, GatherOneOrTwo<7>, GatherOneOrTwo<8>};

void Gather(const float_texture* texture, float* const* targets, const Square& square, bool pair,
            int32_t flag)
{
    int32_t sums = texture->WeightIndex + 1;
    kGatherBySums[(sums < 9) ? sums : 0](texture, targets, square, pair, flag);
}

void ExtendChain(HoleChain* chain, int32_t x, int32_t y, int32_t flag)
{
    const float_texture* texture = chain->Texture;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
        {
            int32_t qx = x + dx, qy = y + dy;
            if ((dx || dy) && qx >= 0 && qx < texture->Width && qy >= 0 && qy < texture->Height &&
                LoadBits(TexelAt(texture, qx, qy) + texture->FlagIndex) == 0u)
                AppendToChain(chain, qx, qy, flag + 1);
        }
}

// ---- Conversions ----

float Average(const float* texel, int32_t value, int32_t weightIndex)
{
    float weight = texel[weightIndex];
    return (weight != 0.0f) ? texel[value] / weight : texel[value] * 0.0f;
}

uint8_t FractionByte(float fraction)
{
    if (!(fraction > 0.0f))
        return 0;
    if (fraction >= 1.0f)
        return 255;
    return static_cast<uint8_t>(fraction * 255.0f + 0.5f);
}

uint8_t NormalByte(float component)
{
    if (!(component > -1.0f))
        return 0;
    if (component >= 1.0f)
        return 255;
    return static_cast<uint8_t>((component + 1.0f) * 127.5f + 0.5f);
}

void StorePixel(void* pixels, int64_t pixel, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    uint8_t* bytes = static_cast<uint8_t*>(pixels) + pixel * 4;
    bytes[0] = red;
    bytes[1] = green;
    bytes[2] = blue;
    bytes[3] = alpha;
}

int64_t TexelCount(const float_texture* texture)
{
    return static_cast<int64_t>(texture->Width) * texture->Height;
}

// The unit direction of a cast texel's three values; zero when they hold none. Vectors too
// short or too long to square in single precision are scaled by their largest component first.
void UnitDirection(float* v)
{
    float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(lengthSquared >= FLT_MIN && lengthSquared <= FLT_MAX))
    {
        float largest = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
        if (!(largest > 0.0f && largest <= FLT_MAX))
        {
            v[0] = v[1] = v[2] = 0.0f;
            return;
        }
        for (int32_t k = 0; k < 3; ++k)
            v[k] /= largest;
        lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    }
    float scale = 1.0f / std::sqrt(lengthSquared);
    for (int32_t k = 0; k < 3; ++k)
        v[k] *= scale;
}

// ---- Image files ----

typedef bool ImageWriter(const char* fileName, int32_t width, int32_t height,
                         const pixel_layout* sourceLayout, int32_t sourceStride, const void* sourcePixels,
                         const pixel_layout* destLayout);

// The extensions by kind: 0 "tga", 1 "bmp", 2 "dds", 3 "tif", 4 "r32"; 5 for any other or none.
constexpr const char* kImageExtensions[] = {"tga", "bmp", "dds", "tif", "r32"};

int32_t ImageKind(const char* fileName)
{
    const char* dot = nullptr;
    for (const char* c = fileName; c && *c; ++c)
        if (*c == '.')
            dot = c;
    int32_t kind = 0;
    for (; dot && kind < 5; ++kind)
        if (StringsMatchIgnoringCase(dot + 1, kImageExtensions[kind]))
            return kind;
    return 5;
}

bool ValuesInside(const float_texture* texture, int32_t first, int32_t count)
{
    if (first < 0 || first > texture->WeightIndex - count)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryExporter);
        return false;
    }
    return true;
}

} // namespace

float_texture* FloatTextureCreate(int32_t width, int32_t height, int32_t sumCount)
{
    int64_t valueCount = (static_cast<int64_t>(sumCount) + 3) * width * height;
    if (width < 1 || width > FloatTextureSideLimit || height < 1 || height > FloatTextureSideLimit ||
        sumCount < 0 || valueCount > std::numeric_limits<int32_t>::max())
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryExporter);
        return nullptr;
    }
    float_texture* texture = nullptr;
    AggrBlockBuilder builder;
    AggrBlockInit(&builder, __FILE__, __LINE__);
    AggrBlockSetAlignment(&builder, alignof(float_texture));
    AggrBlockZeroFill(&builder);
    uint64_t head = AggrBlockAddArray(&builder, &texture, sizeof(float_texture));
    AggrBlockAddMemberArray(&builder, head, offsetof(float_texture, Values),
                            sizeof(float) * static_cast<uint64_t>(valueCount));
    if (!AggrBlockAllocate(&builder, __FILE__, __LINE__, MemoryUsageWorking))
        return nullptr;
    texture->Width = width;
    texture->Height = height;
    texture->ValuesPerTexel = sumCount + 3;
    texture->ValueCount = static_cast<int32_t>(valueCount);
    texture->WeightIndex = sumCount;
    texture->LinkIndex = sumCount + 1;
    texture->FlagIndex = sumCount + 2;
    return texture;
}

void FreeFloatTexture(float_texture* texture)
{
    if (texture)
        TARVO_DEALLOCATE(texture);
}

int32_t FloatTextureWidth(const float_texture* texture) { return texture->Width; }

int32_t FloatTextureHeight(const float_texture* texture) { return texture->Height; }

float* FloatTextureTexel(float_texture* texture, int32_t x, int32_t y)
{
    TARVO_ASSERT(x >= 0 && x < texture->Width && y >= 0 && y < texture->Height);
    return TexelAt(texture, x, y);
}

float* FloatTextureWeight(float_texture* texture, float* texel) { return texel + texture->WeightIndex; }

void FloatTextureFillHoles(float_texture* texture)
{
    HoleChain chain = {texture, FloatTextureChainEnd, FloatTextureChainEnd};
    StartChain(&chain);
    // The chain grows while it is walked; every texel of one distance is appended before any
    // of the next, so a texel's nearer neighbours are final when its turn comes.
    for (uint32_t link = chain.Head; link != FloatTextureChainEnd;)
    {
        int32_t x = static_cast<int32_t>(link & 0xFFFFu), y = static_cast<int32_t>(link >> 16);
        float* texels[2] = {TexelAt(texture, x, y), nullptr};
        int32_t flag = static_cast<int32_t>(LoadBits(texels[0] + texture->FlagIndex));
        Square square = SquareAround(texture, x, y, GatherRadius(flag));
        // The next texel of the chain, when it has the same flag and both squares are whole,
        // gathers alongside: neither looks at the other (same flag), nor at what they append.
        uint32_t next = LoadBits(texels[0] + texture->LinkIndex);
        int32_t nextX = static_cast<int32_t>(next & 0xFFFFu), nextY = static_cast<int32_t>(next >> 16);
        bool pair = false;
        if (next != FloatTextureChainEnd && square.Whole)
        {
            texels[1] = TexelAt(texture, nextX, nextY);
            pair = static_cast<int32_t>(LoadBits(texels[1] + texture->FlagIndex)) == flag &&
                   SquareAround(texture, nextX, nextY, GatherRadius(flag)).Whole;
        }
        Gather(texture, texels, square, pair, flag);
        ExtendChain(&chain, x, y, flag);
        if (pair)
            ExtendChain(&chain, nextX, nextY, flag);
        link = LoadBits(texels[pair ? 1 : 0] + texture->LinkIndex);
    }
}

void FloatTextureToColour(const float_texture* texture, void* pixels, int32_t first)
{
    if (!ValuesInside(texture, first, 3))
        return;
    int64_t count = TexelCount(texture);
    for (int64_t pixel = 0; pixel < count; ++pixel)
    {
        const float* texel = texture->Values + pixel * texture->ValuesPerTexel;
        StorePixel(pixels, pixel, FractionByte(Average(texel, first, texture->WeightIndex)),
                   FractionByte(Average(texel, first + 1, texture->WeightIndex)),
                   FractionByte(Average(texel, first + 2, texture->WeightIndex)), 255);
    }
}

void FloatTextureToGreyscale(const float_texture* texture, void* pixels, int32_t value)
{
    if (!ValuesInside(texture, value, 1))
        return;
    int64_t count = TexelCount(texture);
    float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
    for (int64_t pixel = 0; pixel < count; ++pixel)
    {
        float average = Average(texture->Values + pixel * texture->ValuesPerTexel, value,
                                texture->WeightIndex);
        if (average < lowest)
            lowest = average;
        if (average > highest)
            highest = average;
    }
    // All averages equal: 0 / 0 for every texel, so every grey is 0.
    for (int64_t pixel = 0; pixel < count; ++pixel)
    {
        float average = Average(texture->Values + pixel * texture->ValuesPerTexel, value,
                                texture->WeightIndex);
        uint8_t grey = FractionByte((average - lowest) / (highest - lowest));
        StorePixel(pixels, pixel, grey, grey, grey, 255);
    }
}

void FloatTextureToNormals(const float_texture* texture, void* pixels, int32_t first, bool alphaFromWeight)
{
    if (!ValuesInside(texture, first, 3))
        return;
    int64_t count = TexelCount(texture);
    for (int64_t pixel = 0; pixel < count; ++pixel)
    {
        const float* texel = texture->Values + pixel * texture->ValuesPerTexel;
        float weight = texel[texture->WeightIndex];
        float v[3] = {texel[first], texel[first + 1], texel[first + 2]};
        if (weight != 0.0f)
            UnitDirection(v);
        else
        {
            float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            for (float& component : v)
                component *= lengthSquared;
        }
        uint8_t alpha = alphaFromWeight ? FractionByte(weight) : 255;
        StorePixel(pixels, pixel, NormalByte(v[0]), NormalByte(v[1]), NormalByte(v[2]), alpha);
    }
}

bool WriteImageFile(const char* fileName, int32_t width, int32_t height, const pixel_layout* sourceLayout,
                    int32_t sourceStride, const void* sourcePixels, const pixel_layout* destLayout)
{
    ImageWriter* writer = WriteTGAFile;
    switch (ImageKind(fileName))
    {
    case 1:
        writer = WriteBMPFile;
        break;
    case 2:
        writer = WriteDDSFile;
        break;
    case 3:
        writer = WriteTIFFFile;
        break;
    }
    return writer(fileName, width, height, sourceLayout, sourceStride, sourcePixels, destLayout);
}
