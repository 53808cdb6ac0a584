/*
 * Turns a tree of settings items into texts, row orders, rectangles and merged values for a
 * window, and carries edits back into the tree. No state is kept here between calls; the merged
 * copy and the snapshot are handed to the caller. An edit is made on the copy from
 * MergeSelectedRequesters and reaches the items through ApplyPaneEdit. A snapshot has to be taken
 * before such edits and restored into a tree of the same shape, since the walk pairs its bytes
 * with items by order alone.
 */
#include "export/tarvo_settings_window_model.h"

#include "export/shared/tarvo_requester_block.h"
#include "export/shared/tarvo_requester_propagation.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_string.h"

#include <cstddef>

void BuildLocationText(const settings_item* item, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return;
    // The walk goes upward, so chain[0] is the item itself. Past 64 levels it is the names nearest
    // the root that are left out, not the item's own.
    const settings_item* chain[64];
    uint32_t depth = 0;
    for (const settings_item* at = item; at && depth < 64; at = at->Parent)
        chain[depth++] = at;
    char* cursor = buffer;
    // One byte is held back for the closing zero; a null item leaves just that zero, an empty
    // text.
    int32_t remaining = (int32_t)size - 1;
    *cursor = 0;
    // The test comes before the decrement, so i runs down to 0 without wrapping: depth 3 gives i =
    // 2, 1, 0, with a separator after 2 and 1 and none after the item's own name.
    for (uint32_t i = depth; i-- > 0;)
    {
        AppendStringToBuffer(chain[i]->Name ? chain[i]->Name : "", &cursor, &remaining);
        if (i)
            AppendStringToBuffer("\\", &cursor, &remaining);
    }
}

const char* IncludedColumnText(const settings_item* item)
{
    bool reference = IsItemReferenceIncluded(item);
    bool data = IsItemDataIncluded(item);
    if (reference && data)
        return "yes";
    if (reference)
        return "name only";
    // Data without its reference, or neither of them, is left to the general test.
    return IsItemIncluded(item) ? "yes" : "";
}

uint32_t InclusionScore(const settings_item* item)
{
    return (IsItemReferenceIncluded(item) ? 1u : 0u) + (IsItemDataIncluded(item) ? 1u : 0u);
}

void FormatContentsColumn(const settings_item* item, uint32_t column, char* buffer, uint32_t size)
{
    switch (column)
    {
    case IncludedColumn:
        FormatString(size, buffer, "%s", IncludedColumnText(item));
        break;
    case LockedColumn:
        FormatString(size, buffer, "%u", CountLockedSettings(item));
        break;
    case SubItemsColumn:
        FormatString(size, buffer, "%u", CountChildItems(item));
        break;
    default:
        FormatString(size, buffer, "%s", item && item->Name ? item->Name : "");
        break;
    }
}

// Compares instead of subtracting, as an unsigned difference would wrap: 2 against 5 gives 1,
// which puts the 5 first.
static int32_t Descending(uint32_t a, uint32_t b) { return a > b ? -1 : a < b ? 1 : 0; }

static int32_t CompareNamesIgnoringCase(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    for (;; ++a, ++b)
    {
        // Adding 32 maps 'A' (65) to 'a' (97). Other bytes are read as signed, so those from 128
        // up turn negative and sort before ASCII, even before a name's end.
        int32_t x = (*a >= 'A' && *a <= 'Z') ? *a + 32 : (int8_t)*a;
        int32_t y = (*b >= 'A' && *b <= 'Z') ? *b + 32 : (int8_t)*b;
        // Ends at the first difference or when both names end together: "ab" against "abc" meets 0
        // against 'c', so the shorter name comes first.
        if (x != y || x == 0)
            return x < y ? -1 : x > y ? 1 : 0;
    }
}

int32_t CompareContentsRows(const settings_item* a, const settings_item* b, uint32_t column)
{
    switch (column)
    {
    case IncludedColumn:
        return Descending(InclusionScore(a), InclusionScore(b));
    case LockedColumn:
        return Descending(CountLockedSettings(a), CountLockedSettings(b));
    case SubItemsColumn:
        return Descending(CountChildItems(a), CountChildItems(b));
    default:
        return CompareNamesIgnoringCase(a->Name, b->Name);
    }
}

requester* MergeSelectedRequesters(MemoryArena* arena, StackAllocator* requesterPool,
                                   StackAllocator* settingPool, settings_item* const* items, uint32_t count)
{
    if (count == 0)
        return nullptr;
    requester* merged = CopyRequester(arena, requesterPool, settingPool, FindNearestRequester(items[0]),
                                      nullptr);
    if (!merged)
        return nullptr;
    const requester* previous = FindNearestRequester(items[0]);
    for (uint32_t i = 1; i < count; ++i)
    {
        const requester* other = FindNearestRequester(items[i]);
        // Items of one category mostly share a template: intersecting with the same
        // requester again cannot remove anything.
        if (other == previous)
            continue;
        // An item without a requester has no setting in common with the others, so there is
        // nothing to merge.
        if (!other)
            return nullptr;
        IntersectRequester(other, merged);
        previous = other;
    }
    return merged;
}

void ApplyPaneEdit(const setting* changed, uint32_t pathLength, const uint32_t* path, bool lockToggle,
                   settings_item* const* items, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        ApplySettingPathToItemTree(changed, items[i], pathLength, path, true, lockToggle);
}

settings_window_layout LayoutSettingsWindow(window_rect client, int32_t h, float ratio,
                                            const settings_window_widths& widths)
{
    const int32_t third = h / 3, half = h / 2, row = 5 * h / 4;
    settings_window_layout layout = {};
    layout.RangeStart = client.Left + 200;
    layout.RangeEnd = client.Right - 200;
    int32_t rangeWidth = layout.RangeEnd - layout.RangeStart;
    // Taking off h / 4, half the divider's width, centres the divider on the ratio. For a client
    // from 0 to 1000, h = 16 and ratio 0.5, the range is 200 to 800, List ends at 200 + 300 - 4 =
    // 496 and Divider covers 496 to 504.
    int32_t listRight = layout.RangeStart + (int32_t)((float)rangeWidth * ratio) - h / 4;
    int32_t top = client.Top + half + row + third;
    int32_t bottom = client.Bottom - half - row - third;
    layout.List = {client.Left + third, top, listRight, bottom};
    layout.Pane = {listRight + half, top, client.Right - third, bottom};
    layout.Divider = {listRight, top, listRight + half, bottom};

    int32_t buttonsTop = client.Bottom - half - row, buttonsBottom = client.Bottom - half;
    int32_t cancelRight = client.Right - third;
    layout.Cancel = {cancelRight - (widths.Cancel + 40), buttonsTop, cancelRight, buttonsBottom};
    int32_t acceptRight = layout.Cancel.Left - half;
    layout.Accept = {acceptRight - (widths.Accept + 40), buttonsTop, acceptRight, buttonsBottom};
    int32_t closeLeft = client.Left + third;
    layout.CloseWhenComplete = {closeLeft, buttonsTop, closeLeft + widths.CloseWhenComplete + 30,
                                buttonsBottom};
    layout.Detailed = {layout.CloseWhenComplete.Right, buttonsTop,
                       layout.CloseWhenComplete.Right + widths.Detailed + 30, buttonsBottom};

    int32_t topRowTop = client.Top + half, topRowBottom = top - half;
    layout.Back = {client.Left + third, topRowTop, client.Left + third + widths.Back + 40, topRowBottom};
    layout.Location = {layout.Back.Right + half, topRowTop, client.Right - third, topRowBottom};
    return layout;
}

float DividerRatioAt(int32_t x, int32_t rangeStart, int32_t rangeEnd)
{
    // A client 400 wide or less gives a range without length; answering 0 keeps the division below
    // from meeting a zero. In a range of 200 to 800, x = 500 gives 0.5.
    if (rangeEnd <= rangeStart || x <= rangeStart)
        return 0.0f;
    if (x >= rangeEnd)
        return 1.0f;
    return (float)(x - rangeStart) / (float)(rangeEnd - rangeStart);
}

bool IsInsideRect(const window_rect& rect, int32_t x, int32_t y)
{
    return x > rect.Left && x < rect.Right && y > rect.Top && y < rect.Bottom;
}

// Requester blocks in tree order; the same walk reads them back, so items whose
// requesters share an id (every mesh of a scene) each get their own values again.
static void SnapshotItem(const settings_item* item, std::vector<uint8_t>& bytes)
{
    if (item->Requester)
    {
        // The old size is kept as an offset, not a pointer, since resize may move the bytes.
        size_t at = bytes.size();
        bytes.resize(at + RequesterBlockSize(item->Requester));
        WriteRequesterBlock(item->Requester, bytes.data() + at);
    }
    for (const settings_item* child = item->FirstChild; child; child = child->NextSibling)
        SnapshotItem(child, bytes);
}

// Returns where the next block starts, so that siblings go on reading after whatever a subtree
// used. Once data reaches end, the remaining items keep the values they have.
static const uint8_t* RestoreItem(settings_item* item, const uint8_t* data, const uint8_t* end)
{
    if (item->Requester && data < end)
        data = ReadRequesterBlock(item->Requester, data, (uint32_t)(end - data));
    for (settings_item* child = item->FirstChild; child; child = child->NextSibling)
        data = RestoreItem(child, data, end);
    return data;
}

settings_snapshot TakeSettingsSnapshot(const settings_item* root)
{
    settings_snapshot snapshot;
    if (root)
        SnapshotItem(root, snapshot.Bytes);
    return snapshot;
}

void RestoreSettingsSnapshot(settings_item* root, const settings_snapshot& snapshot)
{
    if (root && !snapshot.Bytes.empty())
        RestoreItem(root, snapshot.Bytes.data(), snapshot.Bytes.data() + snapshot.Bytes.size());
}
