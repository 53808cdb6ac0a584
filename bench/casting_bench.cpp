// Attribute casting, phase by phase, on a fine sphere cast onto a coarse one whose every
// triangle is a chart of its own: 100k and 1M high-resolution triangles, 1024 and 4096 texels
// a side, one and four samples a piece, object-space normals into one TGA file. The phases
// are told apart by what the cast reports to its progress window: extraction, marking, the
// grid's fill, the cast, the hole fill and the write. The goal: at 1M triangles and 1024
// texels, everything but the cast and the fill under a quarter of the whole; the cast's time
// in proportion to texels times samples (its time per texel-sample stays level). The rays'
// peer, Embree, is measured in casting_geometry_bench.

#include "export/tarvo_downcast.h"
#include "rt/io/tarvo_file_operations.h"

#include "tests/export/cast_fake_scene.h"

#include <cstdio>
#include <string>

namespace {

enum phase : int32_t
{
    PhaseExtract,
    PhaseMark,
    PhaseGridFill,
    PhaseCast,
    PhaseFill,
    PhaseWrite,
    PhaseCount,
};
const char* const kPhaseNames[PhaseCount] = {"extract", "mark", "grid fill", "cast", "fill", "write"};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The phase times from the window's events: each phase starts with its status, the hole fill
// after the cast's last step setting, the write with its first line.
void PhaseTimes(const progress_window& progress, double* seconds)
{
    double start[PhaseCount + 1] = {};
    for (const auto& [event, at] : progress.Events)
    {
        if (event == "status:Extracting low-res meshes" && start[PhaseExtract] == 0)
            start[PhaseExtract] = at;
        else if (event == "status:Processing meshes")
            start[PhaseMark] = at;
        else if (event == "status:Processing high-res meshes")
            start[PhaseGridFill] = at;
        else if (event == "status:Casting lowres mesh" && start[PhaseCast] == 0)
            start[PhaseCast] = at;
        else if (event == "current" && start[PhaseCast] != 0 && start[PhaseWrite] == 0)
            start[PhaseFill] = at;
        else if (StartsWith(event, "line:Writing") && start[PhaseWrite] == 0)
            start[PhaseWrite] = at;
        else if (event == "status:Casting complete")
            start[PhaseCount] = at;
    }
    for (int32_t p = 0; p < PhaseCount; ++p)
        seconds[p] = start[p + 1] - start[p];
}

struct bench_scene
{
    FakeCastScene Scene;
    explicit bench_scene(int32_t rings)
    {
        material_record* material = Scene.AddMaterial("Coarse");
        Scene.SetSlot(material, "Bump", Scene.AddTextureMap("CoarseBump", "bump.tga"));
        Scene.AddMesh(Scene.Low, Sphere(12, 24, true), {material});
        Scene.AddMesh(Scene.High, Sphere(rings, rings, false), {});
    }
};

void Run(bench_scene* scene, int32_t highTriangles, int32_t side, int32_t supersampling,
         double* castPerSample)
{
    static const std::string path = std::string(GetTempDirectoryPath()) + "tarvo_casting_bench.tga";
    cast_parameters p;
    InitCastParameters(&p);
    p.writeToFile = path.c_str();
    p.overwrite = 1;
    p.outputFormat = CastOutputObjectSpaceNormalMap;
    p.uPixels = p.vPixels = side;
    p.supersampling = supersampling;
    progress_window progress;
    progress.Timed = true;
    CastAttributes(&scene->Scene.Tool, scene->Scene.Low, scene->Scene.High, &p, &progress);
    double seconds[PhaseCount], total = 0;
    PhaseTimes(progress, seconds);
    for (double s : seconds)
        total += s;
    std::printf("%8d triangles %5d^2 ss %d: total %7.3f s |", highTriangles, side, supersampling, total);
    for (int32_t i = 0; i < PhaseCount; ++i)
        std::printf(" %s %.3f (%4.1f%%)", kPhaseNames[i], seconds[i], 100.0 * seconds[i] / total);
    double samples = double(side) * double(side) * double(supersampling < 2 ? 1 : supersampling);
    *castPerSample = seconds[PhaseCast] / samples * 1e9;
    double other = total - seconds[PhaseCast] - seconds[PhaseFill];
    std::printf(" | others %.1f%% | cast %.1f ns per texel-sample\n", 100.0 * other / total, *castPerSample);
    std::remove(path.c_str());
}

} // namespace

int main()
{
    const int32_t rings[] = {224, 707}; // about 100k and 1M triangles
    for (int32_t r : rings)
    {
        bench_scene scene(r);
        int32_t triangles = 2 * r * (r - 1);
        double first = 0;
        for (int32_t side : {1024, 4096})
            for (int32_t supersampling : {1, 4})
            {
                double perSample = 0;
                Run(&scene, triangles, side, supersampling, &perSample);
                if (first == 0)
                    first = perSample;
                else
                    std::printf("    cast per texel-sample against 1024^2 ss 1: %.2fx\n", perSample / first);
            }
    }
    return 0;
}
