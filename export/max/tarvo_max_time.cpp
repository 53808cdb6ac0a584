// The exporter samples without knowing the host's time base: it asks for sample i of n and
// the tool object's current time lands on that fraction of the whole frames of a range.

#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"

namespace {

// start + (frames × ticksPerFrame × sample) / sampleCount in 64 bits, truncated: the last of
// n + 1 samples lands on the last whole frame. No samples leave the time at the start.
TimeValue SampleTime(int32_t start, int32_t frames, int32_t ticksPerFrame, uint32_t sample,
                     int32_t sampleCount)
{
    if (sampleCount <= 0)
        return start;
    const int64_t ticks = int64_t(ticksPerFrame) * int64_t(sample) * int64_t(frames);
    return TimeValue(int64_t(start) + ticks / sampleCount);
}

} // namespace

double TicksToSeconds(int32_t ticks)
{
    return double(ticks) * (1.0 / double(GetTicksPerFrame())) * (1.0 / double(GetFrameRate()));
}

int32_t ToolCountSceneFrames(max_tool_interface* tool)
{
    const Interval range = tool->Host->GetAnimRange();
    const int32_t ticksPerFrame = GetTicksPerFrame();
    return ticksPerFrame > 0 ? (range.End() - range.Start()) / ticksPerFrame : 0;
}

float ToolGetSceneDuration(max_tool_interface* tool)
{
    const Interval range = tool->Host->GetAnimRange();
    return float(TicksToSeconds(range.End() - range.Start()));
}

void ToolSetSceneSampleTime(max_tool_interface* tool, uint32_t sample, int32_t sampleCount)
{
    const Interval range = tool->Host->GetAnimRange();
    tool->CurrentTime = SampleTime(range.Start(), ToolCountSceneFrames(tool), GetTicksPerFrame(), sample,
                                   sampleCount);
}

int32_t ToolCountAnimationFrames(animation_record* record) { return record->FrameCount; }

float ToolGetAnimationFrameDuration(animation_record* record)
{
    return float(double(record->TicksPerFrame) * (1.0 / double(GetTicksPerFrame())) *
                 (1.0 / double(GetFrameRate())));
}

void ToolSetAnimationSampleTime(max_tool_interface* tool, animation_record* record, uint32_t sample,
                                int32_t sampleCount)
{
    tool->CurrentTime = SampleTime(record->StartTick, record->FrameCount, record->TicksPerFrame, sample,
                                   sampleCount);
}
