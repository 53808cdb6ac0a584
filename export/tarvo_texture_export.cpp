/*
 * Exports one texture record into the file being built. When the item's data is included, the
 * host's image is read, encoded through a builder and finished into the context's arena; if that
 * gives no texture at any step, an imageless one takes its place. Both kinds then get their source
 * file name, join the root's list and are kept in the record for later use. The host image is
 * temporary and is freed before the builder is finished.
 */
#include "export/tarvo_texture_export.h"

#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_texture_encoding.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/image/tarvo_texture.h"
#include "rt/image/tarvo_texture_builder.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_file_format.h"

namespace {

constexpr uint32_t PixelDataPlacementSettingId = 132;

// A builder holding the host's image, or null when there is no image to encode (warned) or
// its format is not known.
texture_builder* BuildFromToolImage(max_tool_interface* tool, texture_record* record, const char* name)
{
    tool_image* image = ToolReadTextureImage(tool, record);
    // An image without pixels has nothing to resample from.
    if (!image || ToolGetImageWidth(image) < 1 || ToolGetImageHeight(image) < 1)
    {
        TARVO_LOG_WARNING(LogCategoryExporter, "Texture %s stored by reference only", name);
        // One exit serves both a missing and an empty image, since freeing null is allowed.
        ToolFreeImage(tool, image);
        return nullptr;
    }
    // The values are given by position and must follow the field order of texture_source. Pixels
    // is borrowed from the host image, which therefore has to outlive the build.
    const texture_source source = {ToolGetImageWidth(image),       ToolGetImageHeight(image),
                                   ToolGetImageStride(image),      ToolGetImagePixels(image),
                                   ToolImageHasAlpha(image),       record->UsedAsBump != 0,
                                   ToolGetImageSourceFormat(image)};
    texture_builder* builder = BuildTextureFromSource(record->SettingsItem, &source, name);
    ToolFreeImage(tool, image);
    return builder;
}

texture* FinishInArena(texture_builder* builder, MemoryArena* arena)
{
    // The size is asked for first because the caller supplies the memory. With a size of 0 or a
    // full arena the builder is still finished, with null, so it is used up on every path.
    const uint32_t size = TextureBuilderResultSize(builder);
    void* memory = size != 0 ? MemoryArenaAlloc(arena, size) : nullptr;
    return TextureBuilderFinishInPlace(builder, memory);
}

// What the builder makes of an empty raw image, which it no longer begins: no pixels at all.
texture* ByReferenceTexture(MemoryArena* arena)
{
    texture* made = static_cast<texture*>(MemoryArenaAlloc(arena, sizeof(texture)));
    if (!made)
        return nullptr;
    // Clearing comes before the fields are set, or it would wipe them. It also leaves the image
    // count at 0, which PlacePixelData relies on.
    ClearTypedObject(TextureType, made);
    made->TextureType = TextureTypeColorMap;
    made->Encoding = TextureEncodingRaw;
    made->Layout = ByteOrderRGBA;
    return made;
}

void PlacePixelData(parse_context* context, const texture* made)
{
    const uint32_t section = GetItemPlacementSection(context->FileSettings, PixelDataPlacementSettingId,
                                                     StandardTextureSection);
    for (uint32_t i = 0; i < made->ImageCount; ++i)
    {
        const texture_image& image = made->Images[i];
        for (uint32_t level = 0; level < image.MIPLevelCount; ++level)
        {
            // Levels without bytes have no object to assign to a section.
            if (image.MIPLevels[level].PixelBytes)
                DataTreeWriterSetObjectSection(context->Writer, image.MIPLevels[level].PixelBytes, section);
        }
    }
}

} // namespace

void ExportTexture(max_tool_interface* tool, texture_record* record, parse_context* context)
{
    const char* name = ToolGetTextureName(tool, record, context->Strings);
    // An item whose data is left out skips the image without a warning, unlike a failed read.
    texture_builder* builder = IsItemDataIncluded(record->SettingsItem)
                                   ? BuildFromToolImage(tool, record, name)
                                   : nullptr;
    texture* made = builder ? FinishInArena(builder, context->Arena) : nullptr;
    if (!made)
        made = ByReferenceTexture(context->Arena);
    // Even the imageless texture found no room, so the root's list and the record's slot stay
    // untouched.
    if (!made)
        return;
    made->FromFileName = ToolGetTextureFileName(tool, record, context->Strings);
    // Textures must already have room for this entry; only the count is advanced here.
    context->Root.Textures[context->Root.TextureCount++] = made;
    record->ParserSlot = made;
    PlacePixelData(context, made);
}
