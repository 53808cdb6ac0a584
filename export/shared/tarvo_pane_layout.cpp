/*
 * Does the sums behind a scrolling pane of settings without touching a window. For a row, the
 * caller decides whether it is shown, finds its left edge from its depth, and lays out its
 * controls; the value returned by the layout is the top for the next row. The resulting content
 * size can then serve as a scroll range, against which positions are clamped. No state is kept
 * between calls, so the caller carries the previous shown setting and the running top.
 */
#include "export/shared/tarvo_pane_layout.h"

#include "rt/base/tarvo_format.h"

bool IsPaneRowShown(const setting* candidate, uint32_t detailLevel, const setting* previousShown)
{
    if (!candidate || candidate->DetailLevel > detailLevel)
        return false;
    // Settings hidden between two separators would otherwise leave an empty band.
    return !(candidate->Kind == separator_setting && previousShown &&
             previousShown->Kind == separator_setting);
}

int32_t PaneRowLeft(const pane_metrics& metrics, uint32_t dependencyDepth, uint32_t baseDepth)
{
    // A depth above the base counts as no indent, since the unsigned difference would wrap. With
    // the default metrics, depth 3 over base 1 gives 3 + 2 * 8 = 19.
    uint32_t levels = dependencyDepth > baseDepth ? dependencyDepth - baseDepth : 0;
    return metrics.LeftMargin + (int32_t)levels * metrics.IndentPerLevel;
}

// Works in two passes, because the space for growing controls is known only after the fixed and
// lock widths are summed. From 3 to 200 with gaps of 3, a 50-wide text, a growing control and a
// 16-wide lock leave the flow ending at 178. The text sits at 3, the growing control at 56 with
// width 122, and the lock at 181.
int32_t LayoutPaneRow(const pane_metrics& metrics, int32_t left, int32_t right, int32_t top,
                      pane_row_control* controls, uint32_t count)
{
    int32_t rowHeight = 0;
    int32_t flowRight = right;
    int32_t fixedWidth = 0;
    uint32_t flowing = 0, growing = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        pane_row_control& control = controls[i];
        rowHeight = control.Height > rowHeight ? control.Height : rowHeight;
        if (control.IsLock)
        {
            flowRight -= control.Width + 2 * metrics.HorizontalGap;
            continue;
        }
        fixedWidth += control.Grows ? 0 : control.Width;
        growing += control.Grows ? 1 : 0;
        ++flowing;
    }
    int32_t gaps = flowing > 1 ? (int32_t)(flowing - 1) * metrics.HorizontalGap : 0;
    int32_t spare = flowRight - left - fixedWidth - gaps;
    int32_t share = growing ? spare / (int32_t)growing : 0;
    int32_t x = left;
    int32_t lockX = flowRight + metrics.HorizontalGap;
    for (uint32_t i = 0; i < count; ++i)
    {
        pane_row_control& control = controls[i];
        control.Y = top + (rowHeight - control.Height) / 2;
        if (control.IsLock)
        {
            control.X = lockX;
            control.PlacedWidth = control.Width;
            lockX += control.Width + metrics.HorizontalGap;
            continue;
        }
        // The natural width is a minimum: in a narrow pane, where the share is small or negative,
        // the row runs past its right edge instead of shrinking.
        control.PlacedWidth = control.Grows ? (share > control.Width ? share : control.Width) : control.Width;
        control.X = x;
        x += control.PlacedWidth + metrics.HorizontalGap;
    }
    return top + rowHeight + metrics.VerticalGap;
}

int32_t PaneContentHeight(const pane_metrics& metrics, int32_t bottom, bool anyRows)
{
    return anyRows ? bottom + metrics.VerticalGap + metrics.TopMargin : 0;
}

int32_t RangeTickFrequency(int32_t minimum, int32_t maximum)
{
    // Subtracts in 64 bits, as the distance between two int32_t limits may not fit in 32. A range
    // of 0 to 100 gives 10; 0 to 5 gives 0, raised to 1.
    int32_t frequency = (int32_t)(((int64_t)maximum - minimum) / 10);
    return frequency < 1 ? 1 : frequency;
}

int32_t MaxScrollPosition(const pane_scroll_axis& axis)
{
    int32_t most = axis.Range - axis.Page;
    return most > 0 ? most : 0;
}

int32_t ScrollTarget(const pane_scroll_axis& axis, pane_scroll_request request, int32_t thumb)
{
    const int32_t LineStep = 10;
    // Held in 64 bits so that adding a page cannot overflow before the clamp. With range 500 and
    // page 200 the limit is 300, so a page down from 150 aims at 350 and stops at 300.
    int64_t target = axis.Position;
    switch (request)
    {
    case pane_scroll_request::line_up:
        target -= LineStep;
        break;
    case pane_scroll_request::line_down:
        target += LineStep;
        break;
    case pane_scroll_request::page_up:
        target -= axis.Page;
        break;
    case pane_scroll_request::page_down:
        target += axis.Page;
        break;
    case pane_scroll_request::thumb:
        target = thumb;
        break;
    case pane_scroll_request::top:
        target = 0;
        break;
    case pane_scroll_request::bottom:
        target = MaxScrollPosition(axis);
        break;
    }
    int32_t most = MaxScrollPosition(axis);
    return target < 0 ? 0 : target > most ? most : (int32_t)target;
}

void ClampScrollAxis(pane_scroll_axis* axis)
{
    int32_t most = MaxScrollPosition(*axis);
    if (axis->Position > most)
        axis->Position = most;
    if (axis->Position < 0)
        axis->Position = 0;
}

// Room is tested before every id, so a cut may fall inside a hop. Two hops need 5 entries; with a
// capacity of 4 the setting's own id is lost, and the length returned does not reveal it.
uint32_t MakeSettingPath(uint32_t capacity, uint32_t* ids, const pane_option_hop* hops, uint32_t hopCount,
                         uint32_t settingId)
{
    uint32_t length = 0;
    for (uint32_t hop = 0; hop < hopCount; ++hop)
    {
        if (length < capacity)
            ids[length++] = hops[hop].ComboboxId;
        if (length < capacity)
            ids[length++] = hops[hop].OptionId;
    }
    if (length < capacity)
        ids[length++] = settingId;
    return length;
}

void FormatTrackbarTip(const setting* range, int32_t position, char* buffer, uint32_t size)
{
    int32_t value = position;
    // Without a range setting or a mapping, the raw position is shown.
    if (range && range->Kind == range_setting && range->Value.Range.Mapping)
        value = range->Value.Range.Mapping(position);
    FormatString(size, buffer, "%d", value);
}
