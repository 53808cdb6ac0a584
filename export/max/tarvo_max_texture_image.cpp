#include "export/max/tarvo_max_texture_image.h"

#include "export/max/tarvo_max_materials_walk.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/shared/tarvo_dds.h"
#include "export/tarvo_settings_vocabulary.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// A bitmap texture that loaded no bitmap renders itself at this size.
constexpr int32_t kRenderedSide = 256;

// Where an image's pixels come from.
struct image_source
{
    const MCHAR* Name; // the image file, or null
    Bitmap* Loaded; // the bitmap the host loaded, or null
    BitmapTex* Texture; // a bitmap texture, which can render itself without a loaded bitmap
    uint8_t HasAlpha;
};

// False for a bitmap list whose entry has no loaded bitmap.
bool FindImageSource(Texmap* map, int32_t subIndex, TimeValue t, image_source* source)
{
    *source = {};
    if (IsBitmapTexture(map))
    {
        source->Texture = dynamic_cast<BitmapTex*>(map);
        if (source->Texture)
        {
            source->HasAlpha = source->Texture->GetAlphaSource() == 0 ? 1 : 0;
            source->Name = source->Texture->GetMapName();
            source->Loaded = source->Texture->GetBitmap(t);
        }
        return true;
    }
    BitmapInfo* info = ListedBitmapInfo(map, subIndex);
    if (!info)
        return true;
    source->Name = info->Name();
    source->Loaded = BitmapListOf(map)->GetBitmap(subIndex);
    if (!source->Loaded)
        return false;
    source->HasAlpha = source->Loaded->HasAlpha() ? 1 : 0;
    return true;
}

// Cleared pixels and a copy of the name; null when the block cannot be had.
tool_image* NewToolImage(int32_t width, int32_t height, uint8_t hasAlpha, const MCHAR* name)
{
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockZeroFill(&block);
    uint64_t owner = AggrBlockAddArray(&block, static_cast<void*>(nullptr), sizeof(tool_image));
    AggrBlockAddMemberArray(&block, owner, offsetof(tool_image, Pixels),
                            uint64_t(width) * uint64_t(height) * 4);
    tool_image* image = static_cast<tool_image*>(
        AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageGeneral));
    if (!image)
        return nullptr;
    image->HasAlpha = hasAlpha;
    image->Width = width;
    image->Height = height;
    image->SourceName = CopyHostTextOnHostHeap(name);
    return image;
}

// A DDS source at its own size, whatever size the host gives its bitmap; null when the file
// cannot be read (the host's pixels are taken instead) or the image cannot be allocated.
tool_image* ReadDDSSource(const char* fileName, const image_source& source, bool* read)
{
    void* pixels = nullptr;
    int32_t width = 0, height = 0;
    *read = ReadDDSFile(fileName, &pixels, &width, &height);
    if (!*read)
        return nullptr;
    tool_image* image = NewToolImage(width, height, source.HasAlpha, source.Name);
    if (image)
        std::memcpy(image->Pixels, pixels, size_t(width) * size_t(height) * 4);
    TARVO_DEALLOCATE(pixels);
    return image;
}

uint8_t ToEightBits(WORD channel) { return uint8_t(uint32_t(channel) * 255u / 65535u); }

void ConvertBitmap(Bitmap* bitmap, tool_image* image)
{
    const bool alpha = bitmap->HasAlpha() != 0;
    std::vector<BMM_Color_64> row(size_t(image->Width));
    for (int32_t y = 0; y < image->Height; ++y)
    {
        if (!bitmap->GetPixels(0, y, image->Width, row.data()))
            continue;
        uint8_t* out = image->Pixels + size_t(y) * size_t(image->Width) * 4;
        for (const BMM_Color_64& pixel : row)
        {
            *out++ = ToEightBits(pixel.r);
            *out++ = ToEightBits(pixel.g);
            *out++ = ToEightBits(pixel.b);
            *out++ = alpha ? ToEightBits(pixel.a) : 255;
        }
    }
}

void RenderMap(BitmapTex* texture, tool_image* image)
{
    BitmapInfo info;
    info.SetType(BMM_TRUE_64);
    info.SetFlags(MAP_HAS_ALPHA);
    info.SetWidth(image->Width);
    info.SetHeight(image->Height);
    Bitmap* bitmap = TheManager->Create(&info);
    if (!bitmap)
        return;
    texture->RenderBitmap(0, bitmap, 1.0f, TRUE);
    ConvertBitmap(bitmap, image);
    bitmap->DeleteThis();
}

// The host's pixels: its bitmap, or what the bitmap texture renders without one.
tool_image* ReadHostPixels(const image_source& source)
{
    const int32_t width = source.Loaded ? source.Loaded->Width() : kRenderedSide;
    const int32_t height = source.Loaded ? source.Loaded->Height() : kRenderedSide;
    tool_image* image = NewToolImage(width, height, source.HasAlpha, source.Name);
    if (!image)
        return nullptr;
    if (source.Loaded)
        ConvertBitmap(source.Loaded, image);
    else if (source.Texture)
        RenderMap(source.Texture, image);
    return image;
}

bool SomeAlphaBelowOpaque(const tool_image* image)
{
    const size_t pixels = size_t(image->Width) * size_t(image->Height);
    for (size_t i = 0; i < pixels; ++i)
    {
        if (image->Pixels[4 * i + 3] < 255)
            return true;
    }
    return false;
}

bool IsDDSName(const char* name) { return name && FindSubstringIgnoringCase(name, ".dds"); }

} // namespace

tool_image* ToolReadTextureImage(max_tool_interface* tool, texture_record* record)
{
    image_source source;
    if (!FindImageSource(static_cast<Texmap*>(record->HostMap), record->SubIndex, tool->CurrentTime, &source))
        return nullptr;
    char* fileName = CopyHostText(source.Name);
    bool ddsRead = false;
    tool_image* image = IsDDSName(fileName) ? ReadDDSSource(fileName, source, &ddsRead) : nullptr;
    TARVO_DEALLOCATE(fileName);
    if (!ddsRead)
    {
        image = ReadHostPixels(source);
        // A map that neither loads nor renders an image gives its cleared pixels as they are.
        if (image && !source.Loaded && !source.Texture)
            return image;
    }
    if (image && SomeAlphaBelowOpaque(image))
        image->HasAlpha = 1;
    return image;
}

void ToolFreeImage(max_tool_interface* tool, tool_image* image)
{
    if (!image)
        return;
    MAX_delete_array(image->SourceName);
    TARVO_DEALLOCATE(image);
}

bool ToolImageHasAlpha(const tool_image* image) { return image->HasAlpha != 0; }
int32_t ToolGetImageWidth(const tool_image* image) { return image->Width; }
int32_t ToolGetImageHeight(const tool_image* image) { return image->Height; }
int32_t ToolGetImageStride(const tool_image* image) { return image->Width * 4; }
const uint8_t* ToolGetImagePixels(const tool_image* image) { return image->Pixels; }

uint32_t ToolGetImageSourceFormat(const tool_image* image)
{
    if (!IsDDSName(image->SourceName))
        return image->HasAlpha ? RawRGBA8888OptionId : RawRGB888OptionId;
    if (!image->HasAlpha)
        return S3TCNoAlphaOptionId;
    // Alpha only at its ends is the one bit DXT1 keeps.
    const size_t pixels = size_t(image->Width) * size_t(image->Height);
    for (size_t i = 0; i < pixels; ++i)
    {
        const uint8_t alpha = image->Pixels[4 * i + 3];
        if (alpha != 0 && alpha != 255)
            return S3TCAutoAlphaOptionId;
    }
    return S3TCOneBitAlphaOptionId;
}
