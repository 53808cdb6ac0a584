// Transform tracks as a file may hold them: three curve records of any encoding (see
// fuzz/curve_input.h) in the position, orientation and scale-shear places, whatever their
// dimensions, degrees and counts. A track whose curves agree with their types, as a reader
// checks first, is classified, sampled by its direct sampler and by every other one at any
// clock, frame and loop, and moved into another basis; nothing may be read or written
// outside the records, the track or the caller's matrices.
//
// Input: flags (bit 0 loop before, bit 1 loop after, bit 2 take the frame as given); clock,
// duration, time step, frame, blend factor and basis tolerance; nine floats of a linear map
// and three of an offset; then per curve its Format byte, row and degree and its record.

#include "fuzz/curve_input.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/anim/tarvo_track_group_basis.h"
#include "rt/anim/tarvo_track_sampling.h"
#include "rt/math/tarvo_math.h"

#include <cstddef>
#include <cstdint>

namespace {

const float kParent[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};

void SampleEveryWay(const sample_context* context, const transform_track* track,
                    const bone_track_binding* binding, float factor)
{
    float out[16];
    binding->Sampler(context, track, binding, &binding->LODTransform, kParent, out);
    SampleTrackGeneral(context, track, binding, nullptr, kParent, out);
    SampleTrackFadedToLOD(context, track, binding, nullptr, kParent, out, factor);
    SampleLODTransform(context, track, binding, nullptr, kParent, out);
    SampleScaleShearOnly(context, track, binding, nullptr, kParent, out);
    float position[3], orientation[4];
    SampleTrackPositionOrientation(context, track, position, orientation);
    Transform start;
    TrackStartTransform(track, &start);
}

void Bind(const transform_track* track, bone_track_binding* binding)
{
    *binding = bone_track_binding{};
    binding->Track = track;
    ClassifyBoneTrackCurves(binding);
    binding->Sampler = ChooseTrackSampler(track);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in(data, size);
    uint8_t flags = in.Take<uint8_t>();
    float clock = in.Take<float>(), duration = in.Take<float>(), timeStep = in.Take<float>();
    int32_t frame = in.Take<int32_t>();
    float factor = in.Take<float>(), tolerance = in.Take<float>();
    float linear[9], offset[3];
    in.Bytes(linear, sizeof linear);
    in.Bytes(offset, sizeof offset);
    fuzzed_record records[3];
    curve2 curves[3];
    for (int k = 0; k < 3; ++k)
    {
        uint8_t format = in.Take<uint8_t>(), row = in.Take<uint8_t>(), degree = in.Take<uint8_t>();
        curves[k] = FillCurve(format, row, degree, &in, &records[k]);
    }
    transform_track track = {"bone", 0, curves[1], curves[0], curves[2]};
    track_group group = {};
    group.TransformTrackCount = 1;
    group.TransformTracks = &track;
    if (!TrackGroupCurvesMatchTheirTypes(&group))
        return 0;

    sample_context context = {clock, duration, flags & 1, (flags >> 1) & 1, 0};
    SampleContextSetFrame(&context, clock, duration, timeStep);
    if (flags & 4)
        context.FrameIndex = frame;
    bone_track_binding binding;
    Bind(&track, &binding);
    SampleEveryWay(&context, &track, &binding, factor);

    float inverse[9];
    if (!InvertMatrix3x3(inverse, linear))
        return 0;
    ApplyBasisToTrackGroup(&group, offset, linear, inverse, 1.0f, tolerance);
    Bind(&track, &binding);
    SampleEveryWay(&context, &track, &binding, factor);
    return 0;
}
