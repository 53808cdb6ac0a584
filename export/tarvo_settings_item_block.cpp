/*
 * Measures, writes and reads the nested block of an item: magic, requester block, child count,
 * then an id, a size and a body for each child that owns a requester. The writer relies on
 * ItemBlockSize for the size words, so the two must change together. Reading checks a block before
 * applying it, and repeats this for each child on its own.
 */
#include "export/tarvo_settings_item_block.h"

#include "export/shared/tarvo_requester_block.h"
#include "rt/base/tarvo_log.h"

uint32_t ItemBlockSize(const settings_item* item, uint32_t depth)
{
    // A root requester block of 100 bytes and one child's of 50 give 8 + 100 + 8 + (8 + 50) = 174
    // at depth 1; the second 8 is the child's id and size words.
    uint32_t size = 8 + RequesterBlockSize(item->Requester); // magic and child count
    if (depth == 0)
        return size;
    for (const settings_item* child = item->FirstChild; child; child = child->NextSibling)
    {
        if (child->Requester)
            size += 8 + ItemBlockSize(child, depth - 1);
    }
    return size;
}

uint8_t* WriteItemBlock(const settings_item* item, uint32_t depth, uint8_t* buffer)
{
    uint8_t* out = WriteBlockWord(buffer, ItemBlockMagic);
    out = WriteRequesterBlock(item->Requester, out);
    // Children without a requester are left out, so the count is known only after the loop; its
    // word is reserved here and filled in last.
    uint8_t* childCount = out;
    out += 4;
    uint32_t entries = 0;
    for (const settings_item* child = depth ? item->FirstChild : nullptr; child; child = child->NextSibling)
    {
        if (!child->Requester)
            continue;
        out = WriteBlockWord(out, child->Requester->Id);
        out = WriteBlockWord(out, ItemBlockSize(child, depth - 1));
        out = WriteItemBlock(child, depth - 1, out);
        ++entries;
    }
    WriteBlockWord(childCount, entries);
    return out;
}

static bool ReadBoundedItemBlock(settings_item* item, const uint8_t* data, uint32_t size, bool apply);

static bool WalkItemBlock(block_cursor& cursor, settings_item* item)
{
    uint32_t magic;
    if (!ReadBlockWord(cursor, &magic) || magic != ItemBlockMagic)
        return false;
    // The item's requester block carries no size: once it is damaged, the
    // rest of this item block cannot be found.
    if (!WalkRequesterBlock(cursor, item ? item->Requester : nullptr))
        return false;
    uint32_t count;
    if (!ReadBlockEntryCount(cursor, &count))
        return false;
    for (uint32_t entry = 0; entry < count; ++entry)
    {
        uint32_t id, size;
        const uint8_t* body;
        if (!ReadBlockEntry(cursor, &id, &body, &size))
            return false;
        settings_item* child = FindChildItemByRequesterId(item, id);
        // A damaged child does not fail the parent, because its stored size already marks where
        // the next entry starts. Only the applying pass logs it, which avoids a second report from
        // the checking pass. An id with no matching child is passed over.
        if (child && !ReadBoundedItemBlock(child, body, size, cursor.Apply) && cursor.Apply)
            TARVO_LOG_ERROR(LogCategoryExporter, TARVO_CORRUPTED_SETTINGS_TEXT);
    }
    return true;
}

static bool ReadBoundedItemBlock(settings_item* item, const uint8_t* data, uint32_t size, bool apply)
{
    // The first pass only checks. Without it, damage near the end would be found after earlier
    // values had already been changed.
    block_cursor check = {data, data + size, false};
    if (!WalkItemBlock(check, item))
        return false;
    if (!apply)
        return true;
    block_cursor cursor = {data, data + size, true};
    return WalkItemBlock(cursor, item);
}

bool ReadItemBlock(settings_item* item, const uint8_t* data, uint32_t size)
{
    if (!data || !ReadBoundedItemBlock(item, data, size, true))
    {
        TARVO_LOG_ERROR(LogCategoryExporter, TARVO_CORRUPTED_SETTINGS_TEXT);
        return false;
    }
    return true;
}
