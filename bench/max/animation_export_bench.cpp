// The animation export on a walking chain of B bones keyed on every one of F frames in the
// stand-in host (B = 20, 60; F = 100, 1000). One run times the export of the animation (the
// host sampled on the calling thread, then the curves fitted on the fitting workers and
// assembled) and apart, on the same scene, the host's sampling alone (every sample time set and
// every included bone's transforms read, as the export reads them). Fitting is the export's
// time less the sampling's. Built in the 64-bit Windows build and run under Wine by
// scripts/bench-animation-export, never as a test.
//
//   animation_export_bench [runs, default 2]
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/bench_timer.h"
#include "bench/max/standin_parse_run.h"
#include "export/tarvo_animation_export.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/anim/tarvo_track_group.h"
#include "standin/max_interface.h"
#include "standin/standin_scene.h"

namespace {

constexpr uint32_t OversamplingSettingId = 173;
constexpr uint32_t SyntheticOversamplingSettingId = 260;

// Each bone swings about its parent like a leg in a walk, a phase behind its parent, and
// the root walks forward.
void BuildWalkingChain(int32_t bones, int32_t frames)
{
    standin::ResetScene();
    const int tick = GetTicksPerFrame();
    GetCOREInterface()->SetAnimRange(Interval(0, frames * tick));
    INode* parent = nullptr;
    for (int32_t b = 0; b < bones; ++b)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Bone%02d", b);
        MCHAR wide[32] = {};
        for (size_t c = 0; name[c] != 0; ++c)
            wide[c] = MCHAR(name[c]);
        INode* node = standin::AddNode(wide, standin::NewBoxObject(1, 1, 1), parent);
        for (int32_t f = 0; f <= frames; ++f)
        {
            const float phase = 6.2831853f * float(f) / 30.0f - 0.4f * float(b);
            const Point3 position = b == 0 ? Point3(0.05f * float(f), 0, 1 + 0.1f * std::sin(2 * phase))
                                           : Point3(0, 0, -1);
            const Point3 angles(0.5f * std::sin(phase), 0.2f * std::cos(phase), 0.1f * std::sin(3 * phase));
            standin::SetLocalTransformKey(node, f * tick,
                                          standin::MakeTransform(position, angles, Point3(1, 1, 1)));
        }
        parent = node;
    }
}

// What the export's sampling asks of the host, into one array.
void SampleAlone(parse_run* run, animation_record* record, std::vector<float>* samples)
{
    const settings_item* item = record->SettingsItem;
    const int32_t oversampling = std::clamp(GetItemSettingInt(item, OversamplingSettingId), 1, 8);
    const bool synthetic = GetItemSettingBool(item, SyntheticOversamplingSettingId);
    const int32_t last = std::max(ToolCountAnimationFrames(record), 0) * oversampling;
    samples->clear();
    for (int32_t s = 0; s <= last; ++s)
    {
        if (synthetic && s % oversampling != 0)
            continue;
        ToolSetAnimationSampleTime(run->Tool, record, uint32_t(s), last);
        for (node_iterator it = FirstNodeRecord(run->Context.Graph); it.Current != nullptr;
             NextNodeRecord(&it))
        {
            if (!IsItemDataIncluded(it.Current->BoneAnimationSettingsItem))
                continue;
            float position[3], orientation[4], scaleShear[9], world[16];
            ToolGetNodeTransforms(run->Tool, it.Current, position, orientation, scaleShear, world, world + 3,
                                  world + 7);
            samples->insert(samples->end(), position, position + 3);
            samples->insert(samples->end(), orientation, orientation + 4);
            samples->insert(samples->end(), scaleShear, scaleShear + 9);
        }
    }
}

struct animation_times
{
    double Export = 1e30, Sampling = 1e30;
    size_t Samples = 0;
    uint32_t Tracks = 0;
};

animation_times Measure(int32_t bones, int32_t frames, int32_t runs)
{
    BuildWalkingChain(bones, frames);
    animation_times t;
    for (int32_t i = 0; i < runs; ++i)
    {
        parse_run run;
        BeginParse(&run);
        animation_record* record = FirstAnimationRecord(run.Context.Graph);
        if (record == nullptr)
        {
            std::printf("the scene has no animation\n");
            std::exit(1);
        }
        bool failed = false;
        animation* exported = nullptr;
        t.Export = std::min(t.Export, BestSeconds(1, [&] {
                                exported = ExportAnimation(run.Tool, record, &run.Context, nullptr, &failed);
                            }));
        if (exported == nullptr || failed || exported->TrackGroupCount == 0)
        {
            std::printf("the chain's animation was not exported\n");
            std::exit(1);
        }
        t.Tracks = exported->TrackGroups[0]->TransformTrackCount;
        std::vector<float> samples;
        t.Sampling = std::min(t.Sampling, BestSeconds(1, [&] { SampleAlone(&run, record, &samples); }));
        t.Samples = samples.size() / 16;
        EndParse(&run);
    }
    return t;
}

void PrintRow(int32_t bones, int32_t frames, const animation_times& t)
{
    const double ms = 1e3, fitting = std::max(t.Export - t.Sampling, 0.0);
    std::printf("%5d %6d %6u | %9.1f | %9.1f %9.1f | %6.2f | %8.0f\n", bones, frames, t.Tracks, t.Export * ms,
                t.Sampling * ms, fitting * ms, fitting / t.Sampling, t.Sampling / double(t.Samples) * 1e9);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int32_t runs = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 2;
    std::printf("%5s %6s %6s | %9s | %9s %9s | %6s | %8s\n", "bones", "frames", "tracks", "export ms",
                "sampling", "fitting", "ratio", "ns/bone");
    std::printf("%22s (sampling alone on the same scene; fitting = export - sampling; ratio = fitting / "
                "sampling; ns per bone sample)\n",
                "");
    for (const int32_t bones : {20, 60})
        for (const int32_t frames : {100, 1000})
            PrintRow(bones, frames, Measure(bones, frames, runs));
    standin::ResetScene();
    return 0;
}
