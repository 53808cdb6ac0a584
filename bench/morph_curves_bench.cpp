// Vertex morph curves of one mesh: BuildVertexMorphCurves on 10k vertices x 100 snapshots
// (position, normal, one colour and one texture channel) at the mesh settings' defaults,
// beside the same fits made by CompressSampledCurve alone, with nothing kept. Prints the time, the ratio, the bytes of the
// sample buffers (V x N x (6 + 4C + 4T) floats) and the process's peak resident size.
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_timer.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_tool_node_graph.h"
#include "export/tarvo_vertex_morph_curves.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_compress_curve.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/base/tarvo_memory.h"
#include "tests/export/settings_fixture.h"

namespace {

// Fills one set of synthetic snapshots and runs two timed jobs over it: BuildVertexMorphCurves
// with a settings item and context of its own, then FitAlone, which makes the fits one by one and
// frees them. Both read the same sample buffers, so these must be filled before either job and
// freed after both. The peak memory is read on each side of the first job and before the second,
// because the figure covers the whole process and cannot be reset between them.
constexpr int32_t kVertices = 10000, kSamples = 100, kColors = 1, kTextures = 1;
constexpr float kTimeStep = 1.0f / 30.0f;

// A wave over the mesh: each vertex rises and turns with its own phase; colours rest.
void FillSamples(morph_curve_samples* s)
{
    for (int32_t v = 0; v < s->VertexCount; ++v)
        for (int32_t t = 0; t < s->SampleCount; ++t)
        {
            // The snapshots spread over one full turn, and each vertex starts 0.001 radian after
            // the one before. For vertex 0 of 100 snapshots, t = 25 gives 1.5708, a quarter turn;
            // the last snapshot stops one step short of the full turn.
            const float phase = 0.001f * float(v) + 6.2831853f * float(t) / float(s->SampleCount);
            float* p = MorphCurvePosition(s, v, t);
            // The vertices form a grid 100 wide: vertex 257 stands at x = 57, y = 2. Only the
            // height changes with time.
            p[0] = float(v % 100), p[1] = float(v / 100), p[2] = 2.0f * std::sin(phase);
            float* n = MorphCurveNormal(s, v, t);
            // The x part stays within 0.3, so the root is taken of at least 0.91 and the normal
            // keeps unit length.
            n[0] = 0.3f * std::cos(phase), n[1] = 0, n[2] = std::sqrt(1 - n[0] * n[0]);
            float* c = MorphCurveColor(s, 0, v, t);
            c[0] = 1, c[1] = 0.5f, c[2] = 0.25f, c[3] = 1;
            float* uv = MorphCurveTextureCoordinates(s, 0, v, t);
            uv[0] = 0.01f * float(v % 100) + 0.05f * std::sin(phase), uv[1] = 0.01f * float(v / 100),
            uv[2] = 0, uv[3] = 0;
        }
}

// The peer: the same fits with the mesh settings' defaults (degrees, tolerances, quantised
// candidates), each curve freed at once, nothing named or kept.
struct peer_set
{
    const float* Samples;
    int32_t Dimension, Degree;
    float Tolerance, Jump, Crease;
    // Candidate encodings tried for this set; EncodingCount must match the length of the array
    // behind it.
    const TypeDefinition* const* Encodings;
    int32_t EncodingCount;
    const TypeDefinition* Constant;
    // Null for the sets without an identity encoding; FitAlone then passes a null identity value
    // as well.
    const TypeDefinition* Identity;
};

void FitAlone(const morph_curve_samples* s)
{
    static const TypeDefinition* const positions[] = {DaK32fC32fType, D3I1K8uC8uType, D3I1K16uC16uType,
                                                      D3K8uC8uType,   D3K16uC16uType, D3I1K32fC32fType};
    static const TypeDefinition* const normals[] = {DaK32fC32fType, D3K8uC8uType, D3K16uC16uType};
    static const TypeDefinition* const channels[] = {DaK32fC32fType, DaK8uC8uType, DaK16uC16uType};
    static const float zero[4] = {};
    // One row for each buffer. The single colour row and single texture row are enough because
    // kColors and kTextures are 1; higher counts need further rows, or the peer would fit less
    // than the builder does.
    const peer_set sets[4] = {
        {s->Positions, 3, 2, 0.01f, 10, 10, positions, 6, D3Constant32fType, DaIdentityType},
        {s->Normals, 3, 1, 0.01f, 0.2f, 0.2f, normals, 3, D3Constant32fType, nullptr},
        {s->Colors, 4, 1, 0.01f, 0.2f, 0.2f, channels, 3, D4Constant32fType, nullptr},
        {s->TextureCoordinates, 4, 1, 0.0009765625f, 0.1f, 0.1f, channels, 3, D4Constant32fType, nullptr},
    };
    // One fitter serves all sets and vertices, so its making is paid once per call. The rows need
    // degree 2 and dimension 4 at most.
    spline_fitter* fitter = NewSplineFitter(3, kSamples, 4);
    for (const peer_set& set : sets)
    {
        const curve_fit_options options = {set.Degree,
                                           1,
                                           1,
                                           set.Tolerance,
                                           set.Jump,
                                           set.Crease,
                                           set.Encodings,
                                           set.EncodingCount,
                                           set.Constant,
                                           set.Identity,
                                           set.Identity ? zero : nullptr};
        for (int32_t v = 0; v < s->VertexCount; ++v)
        {
            bool achieved = false;
            // Each vertex owns a run of kSamples x Dimension floats, so vertex 3 of the normals
            // starts at float 900.
            curve2* curve = CompressSampledCurve(fitter, 54, &options,
                                                 set.Samples + int64_t(v) * kSamples * set.Dimension,
                                                 set.Dimension, kSamples, kTimeStep, &achieved);
            KeepResult(curve);
            // Freed before the next fit, so the peer holds one curve at a time.
            FreeResultMemory(curve);
        }
    }
    FreeSplineFitter(fitter);
}

long PeakKilobytes()
{
    // ru_maxrss is a high-water mark that never falls; Linux gives it in kilobytes.
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main()
{
    morph_curve_samples samples;
    if (!AllocateMorphCurveSamples(&samples, kVertices, kSamples, kColors, kTextures))
        return 1;
    FillSamples(&samples);
    const long before = PeakKilobytes();
    // The settings are built inside the timed body, so their cost counts in this time and each run
    // starts with a fresh arena and string table.
    const double ours = BestSeconds(3, [&] {
        SettingsContext settings;
        settings_item* item = settings.NewItem("Mesh", nullptr, settings.Build(BuildMeshSettingsTemplate));
        mesh_record record = {};
        record.SettingsItem = item;
        parse_context context = {};
        context.Arena = settings.Arena;
        context.Strings = settings.Strings;
        BuildVertexMorphCurves(&context, &record, "Wave", &samples, kTimeStep);
        KeepResult(record.MorphCurves);
    });
    const long peak = PeakKilobytes();
    const double peer = BestSeconds(3, [&] { FitAlone(&samples); });
    // The cast comes first so that the product is formed in 64 bits. Here it is 10000 x 100 x 14 x
    // 4 = 56,000,000 bytes, printed as 56.0 MB.
    const uint64_t bufferBytes = uint64_t(kVertices) * kSamples * (6 + 4 * kColors + 4 * kTextures) *
                                 sizeof(float);
    std::printf("Vertex morph curves, %d vertices x %d snapshots, 1 colour and 1 texture channel\n",
                kVertices, kSamples);
    std::printf("BuildVertexMorphCurves %8.1f ms, the fits alone %8.1f ms, ratio %.2f\n", ours * 1e3,
                peer * 1e3, ours / peer);
    std::printf("sample buffers %.1f MB; peak resident %.1f MB (%.1f MB before the curves)\n",
                double(bufferBytes) / 1e6, double(peak) / 1e3, double(before) / 1e3);
    FreeMorphCurveSamples(&samples);
    return 0;
}
