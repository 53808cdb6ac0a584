#pragma once
// What the settings window does that needs no window: the location text, the contents
// list's columns and their order, the merged settings of several selected items, where a
// pane edit goes, the window's layout and divider, and the snapshot that Cancel restores.
#include "export/shared/tarvo_window_placement.h"
#include "export/tarvo_settings_item.h"

#include <vector>

// Settings the window reads when it opens and writes back when it closes.
enum : uint32_t
{
    AutoCloseSettingId = 67,
    DialogWidthSettingId = 147,
    DialogHeightSettingId = 148,
    DetailedSettingsSettingId = 228,
};

// The names from the root down to the item joined by '\', cut to the buffer.
void BuildLocationText(const settings_item* item, char* buffer, uint32_t size);

enum : uint32_t
{
    NameColumn = 0,
    IncludedColumn = 1,
    LockedColumn = 2,
    SubItemsColumn = 3,
};

// "yes", "name only" or "".
const char* IncludedColumnText(const settings_item* item);
// 1 for an included reference plus 1 for included data.
uint32_t InclusionScore(const settings_item* item);
// The text of columns 1 to 3 (column 0 is the item's name).
void FormatContentsColumn(const settings_item* item, uint32_t column, char* buffer, uint32_t size);
// Negative, 0 or positive: names ascending ignoring ASCII case, the other columns
// descending.
int32_t CompareContentsRows(const settings_item* a, const settings_item* b, uint32_t column);

// The settings that every item has, with the first item's values: a copy of the first
// item's nearest requester intersected with every other's, drawn from the pools passed.
requester* MergeSelectedRequesters(MemoryArena* arena, StackAllocator* requesterPool,
                                   StackAllocator* settingPool, settings_item* const* items, uint32_t count);

// Carries an edit of the merged copy into every selected item: forced on the item itself,
// and forced on its sub-items only for a lock toggle, so a sub-item's own lock holds
// against a changed value.
void ApplyPaneEdit(const setting* changed, uint32_t pathLength, const uint32_t* path, bool lockToggle,
                   settings_item* const* items, uint32_t count);

// Where the window's parts go for a client rectangle, a text height h and a divider ratio.
struct settings_window_widths
{
    int32_t Back, Cancel, Accept, CloseWhenComplete, Detailed; // text widths
};

struct settings_window_layout
{
    window_rect List, Pane, Divider;
    int32_t RangeStart, RangeEnd;
    window_rect Back, Location, Cancel, Accept, CloseWhenComplete, Detailed;
};

settings_window_layout LayoutSettingsWindow(window_rect client, int32_t textHeight, float ratio,
                                            const settings_window_widths& widths);
// The divider ratio for a pointer at x: 0 left of the range, 1 right of it.
float DividerRatioAt(int32_t x, int32_t rangeStart, int32_t rangeEnd);
// Strictly inside, as the divider's hit test asks.
bool IsInsideRect(const window_rect& rect, int32_t x, int32_t y);

// Every requester value and lock of a tree, to put back what an abandoned dialog changed.
struct settings_snapshot
{
    std::vector<uint8_t> Bytes;
};
settings_snapshot TakeSettingsSnapshot(const settings_item* root);
void RestoreSettingsSnapshot(settings_item* root, const settings_snapshot& snapshot);
