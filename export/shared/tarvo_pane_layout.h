#pragma once
// The arithmetic of the requester pane that needs no window: which settings get a row, how
// far a row is indented, where the controls of a row go, how far the pane may scroll and the
// identifier path by which an edit is carried into other requesters. The Win32 pane only
// feeds it measured sizes.
#include "export/shared/tarvo_requester.h"

// Sizes in pixels, the same for every pane of a settings window.
struct pane_metrics
{
    int32_t LeftMargin = 3;
    int32_t TopMargin = 3;
    int32_t HorizontalGap = 3;
    int32_t VerticalGap = 3;
    int32_t ButtonInsetX = 4;
    int32_t TextInsetY = 2;
    int32_t CheckBoxAllowance = 10;
    int32_t NumberEditWidth = 100;
    int32_t TrackbarWidth = 100;
    int32_t TrackbarHeight = 30;
    int32_t FileTextWidth = 100;
    int32_t SeparatorWidth = 30;
    int32_t SeparatorHeight = 20;
    int32_t IndentPerLevel = 8;
    int32_t ComboboxWidth = 100;
};

// A setting gets a row unless it is above the pane's detail level, or it is a separator
// directly after a shown separator (hidden settings between them do not count).
bool IsPaneRowShown(const setting* candidate, uint32_t detailLevel, const setting* previousShown);

// Rows of one container start this far right: the margin plus one indent per dependency
// level below the shallowest row of the container.
int32_t PaneRowLeft(const pane_metrics& metrics, uint32_t dependencyDepth, uint32_t baseDepth);

// One control of a row: its natural size in, its place out.
struct pane_row_control
{
    int32_t Width;
    int32_t Height;
    bool Grows; // takes an equal share of the width left over
    bool IsLock; // right-aligned at the row's end
    int32_t X = 0, Y = 0, PlacedWidth = 0; // the placement, written by LayoutPaneRow
};

// Places the controls of a row between left and right, starting at top, each centred
// vertically on the row; gives the top of the next row.
int32_t LayoutPaneRow(const pane_metrics& metrics, int32_t left, int32_t right, int32_t top,
                      pane_row_control* controls, uint32_t count);

// The content height of a container whose last row ends at bottom; 0 without rows.
int32_t PaneContentHeight(const pane_metrics& metrics, int32_t bottom, bool anyRows);

// A trackbar's page size and tick frequency.
int32_t RangeTickFrequency(int32_t minimum, int32_t maximum);

// One scroll axis of the pane.
struct pane_scroll_axis
{
    int32_t Position;
    int32_t Page;
    int32_t Range;
};

enum class pane_scroll_request : uint32_t
{
    line_up,
    line_down,
    page_up,
    page_down,
    thumb, // to the thumb's position, while tracking and at its end
    top,
    bottom,
};

int32_t MaxScrollPosition(const pane_scroll_axis& axis);
// The position a request moves to, within 0..MaxScrollPosition.
int32_t ScrollTarget(const pane_scroll_axis& axis, pane_scroll_request request, int32_t thumb);
// After a new page or range: a position beyond the new maximum moves back to it.
void ClampScrollAxis(pane_scroll_axis* axis);

// One option sub-pane on the way from the pane down to a setting.
struct pane_option_hop
{
    uint32_t ComboboxId;
    uint32_t OptionId;
};

// The identifier path of a setting: combobox and option id for each hop, outermost first,
// then the setting's id; cut at the capacity. Gives the length written.
uint32_t MakeSettingPath(uint32_t capacity, uint32_t* ids, const pane_option_hop* hops, uint32_t hopCount,
                         uint32_t settingId);

// The text a range setting's trackbar tooltip shows for a position: the mapped value.
void FormatTrackbarTip(const setting* range, int32_t position, char* buffer, uint32_t size);
