/*
 * Moves the top-level settings between a settings item tree and a file on disk. Saving measures
 * the root's block, writes it to a buffer and hands that to a replacing writer. Loading and
 * dumping share one read path, so a dump also overwrites the values of the tree it is given; only
 * loading then passes them on to the items below the categories.
 */
#include "export/tarvo_settings_file.h"

#include "export/tarvo_settings_item_block.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_file_reader.h"
#include "rt/io/tarvo_file_writer.h"
#include "rt/io/tarvo_replacing_file_writer.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"

#include <cstdio>

namespace {

constexpr uint32_t ValueTextBytes = 512;

// Beside the target, which only a whole file replaces.
bool WriteWholeFile(const char* path, const uint8_t* bytes, uint32_t size)
{
    FileWriter* writer = NewReplacingFileWriter(path);
    // The write runs first, as an argument, and its result tells the finishing call whether the
    // block went out.
    return writer && FinishReplacingFileWriter(writer, writer->Write(writer, size, bytes));
}

// The whole file in one buffer, freed with DeallocateMemory; null after
// logging why not.
uint8_t* ReadWholeFile(FileReader* reader, const char* path, uint32_t* size)
{
    *size = GetFileSizeByName(path);
    uint8_t* buffer = (uint8_t*)TARVO_ALLOCATE(4, *size, MemoryUsageGeneral);
    if (!buffer)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to allocate file reading buffer");
        return nullptr;
    }
    // A short read counts as a failure, so the parser is not handed a buffer with an unfilled
    // tail.
    if (reader->ReadAt(reader, 0, *size, buffer) < *size)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to read settings from file");
        TARVO_DEALLOCATE(buffer);
        return nullptr;
    }
    return buffer;
}

// Reads the settings file into the tree; false after logging why not.
bool ReadSettingsIntoTree(settings_item* root, const char* path)
{
    FileReader* reader = OpenFileReader(path);
    if (!reader)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to open settings file");
        return false;
    }
    uint32_t size = 0;
    uint8_t* buffer = ReadWholeFile(reader, path, &size);
    bool read = buffer && ReadItemBlock(root, buffer, size);
    TARVO_DEALLOCATE(buffer);
    reader->Close(reader);
    return read;
}

// Walks only the category's own list, so settings inside a combobox's options are not printed. The
// first failed fputs ends both the line and the loop.
bool WriteCategoryLines(std::FILE* text, const requester* category)
{
    bool written = std::fputs(category->Name ? category->Name : "", text) >= 0 && std::fputs("\n", text) >= 0;
    for (const setting* at = category->FirstSetting; at && written; at = at->Next)
    {
        if (at->Kind == separator_setting)
            continue;
        char value[ValueTextBytes];
        if (!FormatSettingValue(at, value, sizeof(value)))
            value[0] = 0; // a value without text prints as empty
        written = std::fputs("  ", text) >= 0 && std::fputs(at->Name ? at->Name : "", text) >= 0 &&
                  std::fputs(": ", text) >= 0 && std::fputs(value, text) >= 0 && std::fputs("\n", text) >= 0;
    }
    return written;
}

} // namespace

bool SaveSettingsFile(const settings_item* root, const char* path)
{
    if (!root)
        return false;
    // Measuring and writing must use the same depth: the buffer is exactly this long, and
    // WriteItemBlock is not told where it ends.
    uint32_t size = ItemBlockSize(root, 1);
    uint8_t* buffer = (uint8_t*)TARVO_ALLOCATE(4, size, MemoryUsageGeneral);
    if (!buffer)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to allocate settings buffer");
        return false;
    }
    WriteItemBlock(root, 1, buffer);
    bool saved = path && WriteWholeFile(path, buffer, size);
    if (!saved)
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to write settings file");
    TARVO_DEALLOCATE(buffer);
    return saved;
}

bool LoadSettingsFile(settings_item* root, const char* path)
{
    if (!root || !ReadSettingsIntoTree(root, path))
        return false;
    // A block of depth 1 holds no object values, so the categories' new ones are pushed down here.
    // With both force flags false, locked settings keep their values.
    for (settings_item* category = root->FirstChild; category; category = category->NextSibling)
        ApplyRequesterToItemTree(category->Requester, category, false, false);
    return true;
}

bool DumpSettingsFile(settings_item* root, const char* settingsPath, const char* textPath)
{
    if (!root || !ReadSettingsIntoTree(root, settingsPath))
        return false;
    // Opened only after the settings have been read, because "w" empties an existing text file.
    std::FILE* text = textPath ? std::fopen(textPath, "w") : nullptr;
    if (!text)
        return false;
    bool written = true;
    for (const settings_item* category = root->FirstChild; category && written;
         category = category->NextSibling)
    {
        if (category->Requester)
            written = WriteCategoryLines(text, category->Requester);
    }
    // fclose comes first so that the file is closed even after a failed line. Its result counts
    // too, since buffered text may fail to be written only now.
    return std::fclose(text) == 0 && written;
}
