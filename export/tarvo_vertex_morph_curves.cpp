/*
 * Fits a curve through the sampled positions, normals, colours and texture coordinates of each
 * vertex and turns the moving sets into vertex annotation sets. AllocateMorphCurveSamples makes
 * the buffers, which are filled through the accessors that return addresses into them.
 * BuildVertexMorphCurves then fits every set and leaves the curves on the mesh record, from where
 * BuildMorphCurveAnnotationSets copies them, asking the mesh builder which vertices are split
 * copies. The samples are not needed after the fit, while the curves and annotation arrays live in
 * the context's arena.
 */
#include "export/tarvo_vertex_morph_curves.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/anim/tarvo_bspline_solver.h"
#include "rt/anim/tarvo_compress_curve.h"
#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_copy.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_curve_line.h"
#include "rt/anim/tarvo_curve_quantised.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"

namespace {

enum : uint32_t
{
    UseQuantizedCurvesSettingId = 230,
    QuantizeOnMissedToleranceSettingId = 231,
    AggressiveCompressionSettingId = 232,
};

// Jumps and creases allowed, with the two flags every export fit carries; knot reduction on
// top for aggressive compression.
constexpr uint32_t kFitFlags = 54, kAggressiveFitFlags = 118;
// One fitter serves all sets, so its dimension is that of the widest ones, the four-wide channels.
constexpr int32_t kFitterDegree = 3, kFitterDimension = 4;
constexpr int32_t kPositionDimension = 3, kChannelDimension = 4;

struct set_settings
{
    // Setting ids, which FitOptions looks up on the mesh's settings item, not the values
    // themselves.
    uint32_t Degree, Tolerance, Jump, Crease;
};

constexpr set_settings kPositionSettings = {189, 190, 191, 192};
constexpr set_settings kNormalSettings = {194, 195, 196, 197};
// Degree is 200 and tolerance 199 here, the reverse of the rising order in the other sets.
constexpr set_settings kColorSettings = {200, 199, 201, 202};
constexpr set_settings kTextureSettings = {204, 205, 206, 207};

// The first encoding of each list is the one left when quantised curves are switched off, so the
// plain 32-bit float type must stay in front. CurveSets states the length of each list by hand and
// has to follow a change here.
const TypeDefinition* const kPositionEncodings[] = {DaK32fC32fType, D3I1K8uC8uType, D3I1K16uC16uType,
                                                    D3K8uC8uType,   D3K16uC16uType, D3I1K32fC32fType};
const TypeDefinition* const kNormalEncodings[] = {DaK32fC32fType, D3K8uC8uType, D3K16uC16uType};
const TypeDefinition* const kChannelEncodings[] = {DaK32fC32fType, DaK8uC8uType, DaK16uC16uType};
const float kNoOffset[3] = {};

// One set to fit: its samples (vertex-major), width, settings and encodings.
struct curve_set
{
    const char* Name;
    const float* Samples;
    int32_t Dimension;
    set_settings Settings;
    const TypeDefinition* const* Encodings;
    int32_t EncodingCount;
    const TypeDefinition* ConstantEncoding;
    const TypeDefinition* IdentityEncoding;
    const float* IdentityValue;
};

float* SampleAt(float* buffer, const morph_curve_samples* samples, int32_t dimension, int32_t channel,
                int32_t vertex, int32_t sample)
{
    // Channel, vertex, sample and component run from slowest to fastest. With 10 vertices, 5
    // samples and 4 floats, channel 1, vertex 2, sample 3 starts at ((1 * 10 + 2) * 5 + 3) * 4 =
    // 252. The cast of channel carries the whole sum in 64 bits.
    const int64_t index =
        ((int64_t(channel) * samples->VertexCount + vertex) * samples->SampleCount + sample) * dimension;
    return buffer + index;
}

// The flag is cleared on failure and never set again, so several calls can share it and be checked
// once at the end.
float* AllocateFloats(uint64_t count, bool* ok)
{
    // Past what a 32-bit address space can offer, the request is refused before it is made.
    if (count > (uint64_t(SIZE_MAX) >> 3))
    {
        *ok = false;
        return nullptr;
    }
    auto* buffer = static_cast<float*>(TARVO_ALLOCATE(alignof(float), count * sizeof(float), 0));
    *ok = *ok && buffer != nullptr;
    return buffer;
}

const char* ColorSetName(StringTable* strings, int32_t channel)
{
    char name[64];
    if (channel == 0)
        return StringTableIntern(strings, "VertexMorphCurveDiffuseColor");
    if (channel == 1)
        return StringTableIntern(strings, "VertexMorphCurveSpecularColor");
    // Channel 2 is the first to get a numbered name, VertexMorphCurveColor2. Interning is needed
    // because the buffer ends with the call.
    std::snprintf(name, sizeof name, "VertexMorphCurveColor%d", int(channel));
    return StringTableIntern(strings, name);
}

const char* TextureSetName(StringTable* strings, int32_t channel)
{
    char name[64];
    std::snprintf(name, sizeof name, "VertexMorphCurveTextureCoordinates%d", int(channel));
    return StringTableIntern(strings, name);
}

// The order is fixed: position, normal, colours, then texture coordinates, so two colour channels
// and one texture channel make five sets. FillAnnotationSet counts on position being set 0.
std::vector<curve_set> CurveSets(parse_context* context, const morph_curve_samples* samples)
{
    std::vector<curve_set> sets;
    sets.push_back({StringTableIntern(context->Strings, "VertexMorphCurvePosition"), samples->Positions,
                    kPositionDimension, kPositionSettings, kPositionEncodings, 6, D3Constant32fType,
                    DaIdentityType, kNoOffset});
    sets.push_back({StringTableIntern(context->Strings, "VertexMorphCurveNormal"), samples->Normals,
                    kPositionDimension, kNormalSettings, kNormalEncodings, 3, D3Constant32fType, nullptr,
                    nullptr});
    for (int32_t c = 0; c < samples->ColorCount; ++c)
        sets.push_back({ColorSetName(context->Strings, c),
                        SampleAt(samples->Colors, samples, kChannelDimension, c, 0, 0), kChannelDimension,
                        kColorSettings, kChannelEncodings, 3, D4Constant32fType, nullptr, nullptr});
    for (int32_t u = 0; u < samples->TextureCount; ++u)
        sets.push_back({TextureSetName(context->Strings, u),
                        SampleAt(samples->TextureCoordinates, samples, kChannelDimension, u, 0, 0),
                        kChannelDimension, kTextureSettings, kChannelEncodings, 3, D4Constant32fType, nullptr,
                        nullptr});
    return sets;
}

curve_fit_options FitOptions(const settings_item* item, const curve_set& set)
{
    curve_fit_options options = {};
    // Stored degrees come back unchecked; the fitter is made for cubics at most.
    options.Degree = std::clamp(GetItemSettingInt(item, set.Settings.Degree), 0, kFitterDegree);
    options.DetectFlatCurves = 1;
    options.AcceptOverToleranceCandidates = GetItemSettingBool(item, QuantizeOnMissedToleranceSettingId);
    options.Tolerance = GetItemSettingFloat(item, set.Settings.Tolerance);
    options.JumpTolerance = GetItemSettingFloat(item, set.Settings.Jump);
    options.CreaseTolerance = GetItemSettingFloat(item, set.Settings.Crease);
    options.CandidateEncodings = set.Encodings;
    options.CandidateCount = GetItemSettingBool(item, UseQuantizedCurvesSettingId) ? set.EncodingCount : 1;
    options.ConstantEncoding = set.ConstantEncoding;
    options.IdentityEncoding = set.IdentityEncoding;
    options.IdentityValue = set.IdentityValue;
    return options;
}

// The fitted curve in the arena; a fit that could not be made holds the first sample, and
// counts as a miss.
typed_curve_reference FitVertexCurve(parse_context* context, spline_fitter* fitter, uint32_t fitFlags,
                                     const curve_fit_options& options, const float* samples,
                                     const curve_set& set, int32_t sampleCount, float timeStep,
                                     bool* achieved)
{
    curve2* fitted = CompressSampledCurve(fitter, fitFlags, &options, samples, set.Dimension, sampleCount,
                                          timeStep, achieved);
    if (fitted == nullptr)
    {
        *achieved = false;
        fitted = CompressFewSamples(fitFlags, &options, samples, set.Dimension, 1);
    }
    curve2 copy = {{nullptr, nullptr}};
    // The fit comes in result memory of its own, so it is copied to the arena before that memory
    // is released; the reference returned points at the copy.
    CopyCurveIntoArena(context->Arena, fitted, &copy);
    FreeResultMemory(fitted);
    return typed_curve_reference{copy.CurveData.Type, copy.CurveData.Object};
}

curve2 AsCurve(const typed_curve_reference& reference)
{
    return curve2{{static_cast<const TypeDefinition*>(reference.Type), reference.Curve}};
}

// Curves lie set after set with one entry per vertex, MorphCurveCapacity being the vertex count:
// with 100 vertices, set 2 starts at entry 200. A single vertex whose curve is not flat makes the
// whole set count as moving.
bool SetMoves(const mesh_record* record, int32_t set)
{
    const typed_curve_reference* curves = record->MorphCurves + int64_t(set) * record->MorphCurveCapacity;
    for (uint32_t v = 0; v < record->MorphCurveCapacity; ++v)
    {
        const curve2 curve = AsCurve(curves[v]);
        if (curve.CurveData.Object != nullptr && !IsFlatCurve(&curve))
            return true;
    }
    return false;
}

// The vertex whose position curve a split copy shares: the first output vertex of its base
// vertex, or -1 for a vertex that is its own.
int32_t SharedPositionVertex(const mesh_builder* builder, int32_t vertex)
{
    const int32_t base = MeshBuilderBaseVertex(builder, vertex);
    return base >= 0 && base != vertex ? base : -1;
}

// An unindexed set gets a curve for each vertex, flat ones included, so that entry v belongs to
// vertex v. An indexed set stores moving curves alone and reaches them through one index per
// vertex, -1 for a still one. The set is written at the end, so a failed allocation leaves it as
// it was.
bool FillAnnotationSet(parse_context* context, const mesh_builder* builder, const mesh_record* record,
                       int32_t setIndex, bool indexed, vertex_annotation_set* set)
{
    const uint32_t vertexCount = record->MorphCurveCapacity;
    const typed_curve_reference* curves = record->MorphCurves + int64_t(setIndex) * vertexCount;
    auto* values = static_cast<curve2*>(
        MemoryArenaAlloc(context->Arena, int64_t(vertexCount) * int64_t(sizeof(curve2))));
    int32_t* indices = indexed ? static_cast<int32_t*>(MemoryArenaAlloc(
                                     context->Arena, int64_t(vertexCount) * int64_t(sizeof(int32_t))))
                               : nullptr;
    if ((values == nullptr && vertexCount > 0) || (indexed && indices == nullptr && vertexCount > 0))
        return false;
    const bool positions = setIndex == 0;
    uint32_t appended = 0;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const curve2 curve = AsCurve(curves[v]);
        if (indexed)
        {
            const int32_t shared = positions ? SharedPositionVertex(builder, int32_t(v)) : -1;
            if (curve.CurveData.Object == nullptr || IsFlatCurve(&curve))
            {
                indices[v] = -1;
                continue;
            }
            // The base vertex must come earlier, as its index is otherwise not written yet. If
            // vertices 0 and 1 move and vertex 2 is split from 0, the position indices are 0, 1, 0
            // with two curves stored.
            if (shared >= 0 && uint32_t(shared) < v && indices[shared] >= 0)
            {
                indices[v] = indices[shared];
                continue;
            }
            indices[v] = int32_t(appended);
        }
        CopyCurveIntoArena(context->Arena, &curve, &values[appended++]);
    }
    set->Name = record->MorphCurveNames[setIndex];
    set->VertexAnnotationType = Curve2Type;
    set->VertexAnnotationCount = appended;
    set->VertexAnnotations = values;
    set->IndicesMapFromVertexToAnnotation = indexed ? 1 : 0;
    set->VertexAnnotationIndexCount = indexed ? vertexCount : 0;
    set->VertexAnnotationIndices = indices;
    return true;
}

} // namespace

bool AllocateMorphCurveSamples(morph_curve_samples* samples, int32_t vertexCount, int32_t sampleCount,
                               int32_t colorCount, int32_t textureCount)
{
    *samples = morph_curve_samples{vertexCount, sampleCount, colorCount, textureCount,
                                   nullptr,     nullptr,     nullptr,    nullptr};
    // Widened before multiplying: 100000 vertices with 30000 samples make 3000000000, past the
    // signed 32-bit range. A negative count is taken as zero.
    const uint64_t perChannel = uint64_t(std::max(vertexCount, 0)) * uint64_t(std::max(sampleCount, 0));
    bool ok = true;
    samples->Positions = AllocateFloats(perChannel * kPositionDimension, &ok);
    samples->Normals = AllocateFloats(perChannel * kPositionDimension, &ok);
    samples->Colors = AllocateFloats(perChannel * kChannelDimension * uint64_t(std::max(colorCount, 0)), &ok);
    samples->TextureCoordinates = AllocateFloats(
        perChannel * kChannelDimension * uint64_t(std::max(textureCount, 0)), &ok);
    // One failed buffer gives up all four, so the caller holds either the full set or null
    // pointers.
    if (!ok)
        FreeMorphCurveSamples(samples);
    return ok;
}

void FreeMorphCurveSamples(morph_curve_samples* samples)
{
    TARVO_DEALLOCATE(samples->Positions);
    TARVO_DEALLOCATE(samples->Normals);
    TARVO_DEALLOCATE(samples->Colors);
    TARVO_DEALLOCATE(samples->TextureCoordinates);
    samples->Positions = samples->Normals = samples->Colors = samples->TextureCoordinates = nullptr;
}

// Gives the address of three floats that may be written; the const covers the struct, not the
// buffer behind it.
float* MorphCurvePosition(const morph_curve_samples* samples, int32_t vertex, int32_t sample)
{
    return SampleAt(samples->Positions, samples, kPositionDimension, 0, vertex, sample);
}

float* MorphCurveNormal(const morph_curve_samples* samples, int32_t vertex, int32_t sample)
{
    return SampleAt(samples->Normals, samples, kPositionDimension, 0, vertex, sample);
}

// Four floats per sample here. The channel must lie below the ColorCount given at allocation.
float* MorphCurveColor(const morph_curve_samples* samples, int32_t channel, int32_t vertex, int32_t sample)
{
    return SampleAt(samples->Colors, samples, kChannelDimension, channel, vertex, sample);
}

float* MorphCurveTextureCoordinates(const morph_curve_samples* samples, int32_t channel, int32_t vertex,
                                    int32_t sample)
{
    return SampleAt(samples->TextureCoordinates, samples, kChannelDimension, channel, vertex, sample);
}

void BuildVertexMorphCurves(parse_context* context, mesh_record* record, const char* meshName,
                            const morph_curve_samples* samples, float timeStep)
{
    // Zero until the end, so a record whose memory or fitter could not be had counts as having no
    // sets, and BuildMorphCurveAnnotationSets then returns 0.
    record->MorphCurveCount = 0;
    const std::vector<curve_set> sets = CurveSets(context, samples);
    const int64_t vertexCount = samples->VertexCount;
    auto* names = static_cast<const char**>(
        MemoryArenaAlloc(context->Arena, int64_t(sets.size()) * int64_t(sizeof(const char*))));
    auto* curves = static_cast<typed_curve_reference*>(MemoryArenaAlloc(
        context->Arena, int64_t(sets.size()) * vertexCount * int64_t(sizeof(typed_curve_reference))));
    // Made once for the sample count and reused for every vertex of every set.
    spline_fitter* fitter = NewSplineFitter(kFitterDegree, samples->SampleCount, kFitterDimension);
    if (names == nullptr || (curves == nullptr && vertexCount > 0) || fitter == nullptr)
    {
        FreeSplineFitter(fitter);
        return;
    }
    const settings_item* item = record->SettingsItem;
    // The aggressive flags are the plain ones with 64 added.
    const uint32_t fitFlags = GetItemSettingBool(item, AggressiveCompressionSettingId) ? kAggressiveFitFlags
                                                                                       : kFitFlags;
    for (size_t s = 0; s < sets.size(); ++s)
    {
        const curve_set& set = sets[s];
        const curve_fit_options options = FitOptions(item, set);
        names[s] = set.Name;
        bool allAchieved = true;
        for (int64_t v = 0; v < vertexCount; ++v)
        {
            bool achieved = true;
            // set.Samples already starts at its channel, so just the vertex offset is added: with
            // 5 samples of 4 floats, vertex 3 starts at float 60.
            const float* vertexSamples = set.Samples + v * samples->SampleCount * set.Dimension;
            curves[int64_t(s) * vertexCount + v] = FitVertexCurve(context, fitter, fitFlags, options,
                                                                  vertexSamples, set, samples->SampleCount,
                                                                  timeStep, &achieved);
            // Misses are gathered over the vertices, so a set warns once however many of its
            // curves fell short.
            allAchieved = allAchieved && achieved;
        }
        if (!allAchieved)
            TARVO_LOG_WARNING(
                LogCategoryExporter,
                "Warning: Some animated vert parameters didn't achieve the\r\nspecified tolerance.  "
                "(Mesh: %s)\r\n",
                meshName);
    }
    FreeSplineFitter(fitter);
    record->MorphCurveCapacity = uint32_t(vertexCount);
    record->MorphCurveNames = names;
    record->MorphCurves = curves;
    // Set last, once names and curves are in place, because this count is what lets the set loop
    // into the arrays.
    record->MorphCurveCount = int32_t(sets.size());
}

int32_t BuildMorphCurveAnnotationSets(parse_context* context, const mesh_builder* builder,
                                      const mesh_record* record, bool indexed, vertex_annotation_set* sets)
{
    int32_t kept = 0;
    // Kept sets are packed to the front while s stays the original set number, by which position
    // is recognised. If sets 0 and 2 of three move, they land in sets[0] and sets[1] and the
    // result is 2. The array needs room for MorphCurveCount sets, as all may move. A set whose
    // arrays cannot be had is dropped like a still one.
    for (int32_t s = 0; s < record->MorphCurveCount; ++s)
        if (SetMoves(record, s) && FillAnnotationSet(context, builder, record, s, indexed, &sets[kept]))
            ++kept;
    return kept;
}
