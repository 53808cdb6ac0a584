/*
 * Casts rays from a low-resolution surface onto high-resolution meshes and writes what they meet
 * as normal, bump and colour images. CastAttributes sets up an engine, the meshes are extracted,
 * and the kept high-resolution triangles go into a voxel grid. Each low-resolution triangle is
 * then rasterised over its texture, and CastPiece casts rays for every piece of a texel and adds
 * weighted results to a float texture. Only after all rays are in are the colour sums corrected
 * for misses, the holes filled and the images written, in that order. The jitter state is shared
 * by successive casts.
 */
#include "export/tarvo_downcast.h"

#include "export/shared/tarvo_progress.h"
#include "export/shared/tarvo_user_dialogs.h"
#include "export/tarvo_cast_inputs.h"
#include "export/tarvo_hdr_texture.h"
#include "export/tarvo_texel_rasteriser.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/image/tarvo_pixel_layout.h"
#include "rt/io/tarvo_file_reader.h"
#include "rt/math/tarvo_math.h"

#include <cmath>
#include <cstring>

namespace {

// Stands for "no limit" in the ray distances and is the starting value for an empty bounding box.
constexpr float kFloatMax = 3.4028235e38f;
// Cells along each axis, so the grid has 150 × 150 × 150 = 3,375,000 of them.
constexpr int32_t kGridCells = 150;

// It runs on from one cast to the next unless SetCastJitterState resets it, so supersampled
// results depend on the casts before.
uint32_t g_castJitterState = CastJitterInitialState;

const char* YesNo(uint32_t value) { return value ? "yes" : "no"; }
const char* OrText(const char* text, const char* otherwise) { return text ? text : otherwise; }

const char* FormatName(int32_t format)
{
    switch (format)
    {
    case CastOutputObjectSpaceNormalMap:
        return "Object-space Normal Map";
    case CastOutputTangentSpaceNormalMap:
        return "Tangent-space Normal Map";
    case CastOutputBumpMap:
        return "Bump map";
    default:
        return "(unknown)";
    }
}

// With no entries the names are not read, so the list may be null.
void PrintList(progress_window* progress, const char* title, int32_t count, const char* const* names)
{
    if (count <= 0)
    {
        ProgressPrintf(progress, "  %s: (disabled)", title);
        return;
    }
    ProgressPrintf(progress, "  %s:", title);
    for (int32_t i = 0; i < count; ++i)
        ProgressPrintf(progress, "    %d: \"%s\"", i, names[i]);
}

// An exact comparison is enough, because the value for "none" is stored and passed on without
// arithmetic.
void PrintDistance(progress_window* progress, const char* title, float value, float none)
{
    if (value == none)
        ProgressPrintf(progress, "  %s: none", title);
    else
        ProgressPrintf(progress, "  %s: %f", title, double(value));
}

void PrintParameters(progress_window* progress, const cast_parameters& p)
{
    ProgressPrintf(progress, "Parameters:");
    ProgressPrintf(progress, "  Debugging: %s", OrText(p.debug, "(disabled)"));
    ProgressPrintf(progress, "  Custom Filename Attribute: %s", OrText(p.attrib, "(disabled)"));
    ProgressPrintf(progress, "  Overwrite files without asking: %s", YesNo(p.overwrite));
    ProgressPrintf(progress, "  Supersampling: %d", p.supersampling);
    ProgressPrintf(progress, "  Cast alpha-channels: %s", YesNo(p.alpha));
    PrintList(progress, "Channel restrictions", p.channelCount, p.channel);
    PrintList(progress, "Material restrictions", p.materialCount, p.material);
    if (p.mirrorOn)
        ProgressPrintf(progress, "  Mirroring: planar, {%f, %f, %f, %f}", double(p.mirrorPlane[0]),
                       double(p.mirrorPlane[1]), double(p.mirrorPlane[2]), double(p.mirrorPlane[3]));
    else
        ProgressPrintf(progress, "  Mirroring: none");
    ProgressPrintf(progress, "  Default output width: %d", p.uPixels);
    ProgressPrintf(progress, "  Default output height: %d", p.vPixels);
    ProgressPrintf(progress, "  Default filename suffix: %s", p.suffix);
    ProgressPrintf(progress, "  Substitute ray normal for misses: %s", YesNo(p.useRayNormalForMisses));
    ProgressPrintf(progress, "  Fill uncast pixels: %s", YesNo(p.fillUncastPixels));
    ProgressPrintf(progress, "  Bump format: %s", FormatName(p.outputFormat));
    ProgressPrintf(progress, "  High-res bump height: %f", double(p.bumpHeight));
    ProgressPrintf(progress, "  Wrap low-res UVs: %s", YesNo(p.wrapToTexture));
    ProgressPrintf(progress, "  Bump map channel name: %s", OrText(p.bumpMapChannelName, "(default)"));
    ProgressPrintf(progress, "  Allow fallback casting: %s", YesNo(p.allowFallback));
    ProgressPrintf(progress, "  Use absolute value: %s", YesNo(p.primary.useAbsoluteValue));
    ProgressPrintf(progress, "  Pick: %s", p.primary.pickClosest ? "closest" : "farthest");
    ProgressPrintf(progress, "  Allow front-facing: %s", YesNo(p.primary.allowFrontFacing));
    PrintDistance(progress, "Floor", p.primary.floorDistance, -kFloatMax);
    PrintDistance(progress, "Ceiling", p.primary.ceilingDistance, kFloatMax);
    ProgressPrintf(progress, "  UMultiplier: %f", double(p.uMultiplier));
    ProgressPrintf(progress, "  VMultiplier: %f", double(p.vMultiplier));
    ProgressPrintf(progress, "  NMultiplier: %f", double(p.nMultiplier));
    ProgressPrintf(progress, " TangentMerge: %f", double(p.tangentMergeTolerance));
}

// Loops ask this before each step. When it turns false they end early instead of returning, so the
// code after them still frees the grid, textures and buffers.
bool CastGoesOn(const cast_engine* engine) { return ProgressPoll(engine->Progress); }

void LogCastError(const char* text) { TARVO_LOG_ERROR(LogCategoryExporter, "%s", text); }

// ---------------------------------------------------------------------------------------------
// Images of the high-resolution materials

// A coordinate's fraction; one that is no number reads the image's first texel.
float Fraction(float x)
{
    if (!std::isfinite(x))
        return 0.0f;
    // Rounding down, not towards zero, makes negative coordinates wrap as well: -0.25 gives 0.75
    // and 1.25 gives 0.25.
    float f = x - std::floor(x);
    // A tiny negative coordinate such as -1e-9 rounds to exactly 1.0 in the subtraction, which
    // would index one past the last texel.
    return f >= 1.0f ? 0.999999f : f;
}

bool HasPixels(const cast_image* image) { return image->Width > 0 && image->Height > 0; }

const uint8_t* PixelAt(const cast_image* image, float u, float v)
{
    int32_t x = int32_t(float(image->Width) * Fraction(u));
    int32_t y = int32_t(float(image->Height) * Fraction(v));
    // Keeps the index inside the image however the float product rounds.
    x = x < image->Width ? x : image->Width - 1;
    y = y < image->Height ? y : image->Height - 1;
    // Stride counts pixels, not bytes, and is multiplied by the four bytes of a pixel; 64 bits
    // keep the product from overflowing for large images.
    return image->Pixels + 4 * (int64_t(y) * image->Stride + x);
}

// Red, green, blue and alpha in 0..1, or the image's constant colour without pixels.
void SampleImage(const cast_image* image, float u, float v, float* colour)
{
    if (!HasPixels(image))
    {
        std::memcpy(colour, image->Colour, sizeof(image->Colour));
        return;
    }
    const uint8_t* pixel = PixelAt(image, u, v);
    // The factor is 1/255, so a byte of 255 gives 1 and 51 gives 0.2.
    for (int32_t i = 0; i < 4; ++i)
        colour[i] = float(pixel[i]) * 0.003921569f;
}

// The height is the first byte of the pixel. An image without pixels gives 0 here, and its
// constant colour isn't used.
float BumpHeightAt(const cast_image* image, float u, float v)
{
    return HasPixels(image) ? float(PixelAt(image, u, v)[0]) * 0.003921569f : 0.0f;
}

// The gradient holds two floats a pixel in rows of Width, without the stride that the pixels have.
// The caller must have checked that the image has both pixels and a gradient.
const float* GradientAt(const cast_image* image, float u, float v)
{
    int32_t x = int32_t(float(image->Width - 1) * Fraction(u));
    int32_t y = int32_t(float(image->Height - 1) * Fraction(v));
    return image->Gradient + 2 * (int64_t(y) * image->Width + x);
}

// ---------------------------------------------------------------------------------------------
// Samples

struct material_cast
{
    // The struct goes through the rasteriser as the callback's user pointer and owns nothing;
    // texture and outputs must outlive the rasterising.
    cast_engine* Engine;
    float_texture* Texture;
    const cast_material_outputs* Outputs;
    // Places in a texel follow from this: 0 to 2 hold the normal or bump, then each channel takes
    // this many. With alpha and two channels these are 3 to 6 and 7 to 10, and the hits' weight,
    // when kept, is at 11.
    int32_t ChannelValues; // C
    int32_t ChannelsCast; // channel outputs with room in the texture
    int32_t HitWeight; // the sum of the hits' weights, or -1 when misses add no weight
};

// The high-resolution vertex blended at the hit: members from first, count floats.
void BlendVertex(const cast_mesh& mesh, int32_t triangle, const voxel_hit& hit, int32_t first, int32_t count,
                 float* out)
{
    // The first corner gets what the other two leave, so the weights add up to 1: B1 = 0.25 and B2
    // = 0.5 leave 0.25.
    float weights[3] = {1.0f - hit.B1 - hit.B2, hit.B1, hit.B2};
    for (int32_t i = 0; i < count; ++i)
        out[i] = 0.0f;
    for (int32_t corner = 0; corner < 3; ++corner)
    {
        const float* v = mesh.Vertices + int64_t(mesh.Indices[3 * triangle + corner]) * CastVertexFloats +
                         first;
        for (int32_t i = 0; i < count; ++i)
            out[i] += weights[corner] * v[i];
    }
}

// Blending unit vectors that differ gives a shorter one, so the result is brought back to unit
// length.
void BlendUnit(const cast_mesh& mesh, int32_t triangle, const voxel_hit& hit, int32_t first, float* out)
{
    BlendVertex(mesh, triangle, hit, first, 3, out);
    Vec3NormalizeSafe(out);
}

// Tilts the blended normal by the slope of the bump image at the hit. The result is no longer of
// unit length; AddNormal normalises it afterwards.
void PerturbByBump(const cast_engine* engine, const cast_mesh& mesh, int32_t triangle, const voxel_hit& hit,
                   const cast_image* bump, const float* uv, float* normal)
{
    float tangent[3], binormal[3], surface[3], cross[3];
    BlendUnit(mesh, triangle, hit, CastVertexTangent, tangent);
    BlendUnit(mesh, triangle, hit, CastVertexBinormal, binormal);
    BlendUnit(mesh, triangle, hit, CastVertexNormal, surface);
    const float* g = GradientAt(bump, uv[0], uv[1]);
    float gx = g[0], gy = g[1];
    Vec3Cross(cross, tangent, binormal);
    // Where the texture is mirrored on the surface, tangent × binormal points against the normal.
    // Both cross products below then change direction relative to the tangents, and negating the
    // slopes makes up for it.
    if (Vec3Dot(surface, cross) < 0.0f)
    {
        gx = -gx;
        gy = -gy;
    }
    float alongX[3], alongY[3];
    // With tangent x, binormal y and normal z these give -x and -y, so the normal leans away from
    // the side where the height rises.
    Vec3Cross(alongX, surface, binormal);
    Vec3Cross(alongY, tangent, surface);
    float height = engine->Parameters.bumpHeight;
    for (int32_t i = 0; i < 3; ++i)
        normal[i] += height * (gx * alongX[i] + gy * alongY[i]);
}

void AddScaled(float* values, float w, const float* v, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] += w * v[i];
}

// Gives a ray without a hit the plain surface's normal. For a bump map nothing is added but the
// weight, so the miss counts as height 0.
void AddMiss(const material_cast& cast, float* texel, float w, const float* direction)
{
    const cast_parameters& p = cast.Engine->Parameters;
    // Without the option the texel stays untouched; if no ray of it hits, its weight remains 0 and
    // it can be filled as a hole.
    if (!p.useRayNormalForMisses)
        return;
    if (p.outputFormat == CastOutputObjectSpaceNormalMap)
        AddScaled(texel, w, direction, 3);
    else if (p.outputFormat == CastOutputTangentSpaceNormalMap)
        texel[2] += w;
    *FloatTextureWeight(cast.Texture, texel) += w;
}

// Perturbs the normal first, while it is still in the space of the mesh's tangents, then turns it
// into the texel's frame and normalises it last.
void AddNormal(const material_cast& cast, float* texel, float w, const cast_mesh& mesh, int32_t triangle,
               const voxel_hit& hit, const cast_source_material& source, const float* uv, const float* frame)
{
    const cast_parameters& p = cast.Engine->Parameters;
    float normal[3];
    BlendVertex(mesh, triangle, hit, CastVertexNormal, 3, normal);
    if (p.bumpHeight != 0.0f && HasPixels(&source.Bump) && source.Bump.Gradient)
        PerturbByBump(cast.Engine, mesh, triangle, hit, &source.Bump, uv, normal);
    if (p.outputFormat == CastOutputTangentSpaceNormalMap)
    {
        // The frame is tangent, binormal and normal, three floats each. The multipliers act before
        // normalising, so they change the direction and not the length; -1 flips an axis.
        float local[3] = {Vec3Dot(normal, frame) * p.uMultiplier, Vec3Dot(normal, frame + 3) * p.vMultiplier,
                          Vec3Dot(normal, frame + 6) * p.nMultiplier};
        std::memcpy(normal, local, sizeof(local));
    }
    // Written as a negation so that a length that is no number also takes this branch. Such a
    // normal adds nothing to the sums, though AddHit still counts its weight.
    if (!(Vec3Length(normal) > NormalizeSafeThreshold))
        normal[0] = normal[1] = normal[2] = 0.0f;
    else
        Vec3Normalize(normal);
    AddScaled(texel, w, normal, 3);
}

// A triangle whose material index is outside the entry's materials has no source; AddHit then uses
// height 0, no bump image and white channels.
const cast_source_material* SourceOf(const cast_mesh_entry& entry, int32_t triangle)
{
    int32_t material = entry.Mesh.TriangleMaterials[triangle];
    if (material < 0 || material >= entry.MaterialCount)
        return nullptr;
    return &HighMaterials(&entry)[material];
}

void AddHit(const material_cast& cast, float* texel, float w, const cast_mesh_entry& entry, int32_t triangle,
            const voxel_hit& hit, const float* frame)
{
    const cast_parameters& p = cast.Engine->Parameters;
    const cast_mesh& mesh = entry.Mesh;
    const cast_source_material* source = SourceOf(entry, triangle);
    float uv[2];
    BlendVertex(mesh, triangle, hit, CastVertexUV, 2, uv);
    if (p.outputFormat == CastOutputBumpMap)
    {
        float h = source ? BumpHeightAt(&source->Bump, uv[0], uv[1]) : 0.0f;
        // The image's height is scaled before hit.T is added: a height of 0.5 with bumpHeight 2, T
        // 3 and weight 0.25 adds (1 + 3) × 0.25 = 1 to each of the three sums.
        float value = (h * p.bumpHeight + hit.T) * w;
        for (int32_t i = 0; i < 3; ++i)
            texel[i] += value;
    }
    else
    {
        // A zeroed material has no bump pixels, so AddNormal leaves the mesh normal as it is.
        static const cast_source_material kNoSource = {};
        AddNormal(cast, texel, w, mesh, triangle, hit, source ? *source : kNoSource, uv, frame);
    }
    for (int32_t j = 0; j < cast.ChannelsCast; ++j)
    {
        float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // The slot, not the position j, picks the source image, while j decides where the colour
        // goes in the texel.
        int32_t slot = cast.Outputs->ChannelOutputs[j].Slot;
        if (source && source->Images)
            SampleImage(&source->Images[slot], uv[0], uv[1], colour);
        // Channel j starts at 3 + j × ChannelValues; WriteChannelImage computes the same place, so
        // both must change together.
        AddScaled(texel + 3 + j * cast.ChannelValues, w, colour, cast.ChannelValues);
    }
    *FloatTextureWeight(cast.Texture, texel) += w;
    // Kept beside the texel's total weight, which also counts misses, so that UndiluteChannels can
    // tell the two apart.
    if (cast.HitWeight >= 0)
        texel[cast.HitWeight] += w;
}

// The fallback settings are tried only when the primary ones find nothing, so a hit of the primary
// ray is never replaced.
const voxel_triangle_ref* CastRay(const cast_engine* engine, const float* origin, const float* direction,
                                  voxel_hit* hit)
{
    const voxel_triangle_ref* found = VoxelGridCastRay(engine->Grid, &engine->Parameters.primary, origin,
                                                       direction, hit);
    if (!found && engine->Parameters.allowFallback)
        found = VoxelGridCastRay(engine->Grid, &engine->Parameters.fallback, origin, direction, hit);
    return found;
}

void CastSample(const material_cast& cast, float* texel, float w, const texel_record& sample)
{
    const float* origin = sample.Values + TexelRecordPosition;
    const float* direction = sample.Values + TexelRecordNormal;
    voxel_hit hit = {};
    const voxel_triangle_ref* found = CastRay(cast.Engine, origin, direction, &hit);
    if (!found)
    {
        AddMiss(cast, texel, w, direction);
        return;
    }
    // The caller value is the entry pointer that FillGrid gave to VoxelGridAddMesh, so this type
    // must match what is passed there.
    const cast_mesh_entry* entry = static_cast<const cast_mesh_entry*>(
        cast.Engine->Grid->Meshes[found->Mesh].CallerValue);
    AddHit(cast, texel, w, *entry, found->Triangle, hit, sample.Values + TexelRecordFrame);
}

// Adds the areas of the two triangles that share the edge from upper right to lower left. Absolute
// values make the winding irrelevant, and a full texel gives (1 + 1) × 0.5 = 1.
float PieceArea(const texel_record* corners[4])
{
    auto cross = [](const texel_record* a, const texel_record* b, const texel_record* c) {
        float ux = a->Values[TexelRecordX] - b->Values[TexelRecordX];
        float uy = a->Values[TexelRecordY] - b->Values[TexelRecordY];
        float vx = b->Values[TexelRecordX] - c->Values[TexelRecordX];
        float vy = b->Values[TexelRecordY] - c->Values[TexelRecordY];
        return std::fabs(ux * vy - uy * vx);
    };
    return (cross(corners[0], corners[1], corners[2]) + cross(corners[1], corners[2], corners[3])) * 0.5f;
}

// A bilinear blend in which s runs from left to right and t from top to bottom. With s = 0.25 and
// t = 0.5 the weights are 0.375, 0.125, 0.375 and 0.125.
void Blend(texel_record* out, const texel_record* corners[4], float s, float t)
{
    float weights[4] = {(1.0f - t) * (1.0f - s), (1.0f - t) * s, (1.0f - s) * t, s * t};
    // The first corner overwrites the record, which is uninitialised on entry; the others are
    // added to it.
    TexelRecordScale(out, weights[0], corners[0]);
    for (int32_t i = 1; i < 4; ++i)
        TexelRecordAccumulate(out, weights[i], corners[i]);
}

// Called by the rasteriser for each piece of a triangle inside one texel. The piece's area is the
// weight, so where several triangles share a texel each counts by the part it covers.
void CastPiece(void* user, int32_t x, int32_t y, const texel_record* upperLeft,
               const texel_record* upperRight, const texel_record* lowerLeft, const texel_record* lowerRight)
{
    const material_cast& cast = *static_cast<const material_cast*>(user);
    // Triangles may reach beyond the texture; their pieces outside are dropped, not wrapped.
    if (x < 0 || y < 0 || x >= FloatTextureWidth(cast.Texture) || y >= FloatTextureHeight(cast.Texture))
        return;
    const texel_record* corners[4] = {upperLeft, upperRight, lowerLeft, lowerRight};
    float w = PieceArea(corners);
    // Drops slivers of up to a hundredth of a texel, and areas that are no number.
    if (!(w > 0.01f))
        return;
    float* texel = FloatTextureTexel(cast.Texture, x, y);
    texel_record sample;
    int32_t samples = cast.Engine->Parameters.supersampling;
    if (samples < 2)
    {
        Blend(&sample, corners, 0.5f, 0.5f);
        CastSample(cast, texel, w, sample);
        return;
    }
    // Each sample adds the full weight. As every piece takes the same number of samples, the
    // proportions between pieces stay right and the average doesn't change.
    for (int32_t i = 0; i < samples; ++i)
    {
        // Both values lie in 0 to 1 with the ends included. The draw for t comes before that for
        // s, and swapping them changes the samples for a given jitter state.
        float t = float(NextCastJitter()) / 32767.0f;
        float s = float(NextCastJitter()) / 32767.0f;
        Blend(&sample, corners, s, t);
        CastSample(cast, texel, w, sample);
    }
}

// ---------------------------------------------------------------------------------------------
// Materials

void CornerOf(const cast_mesh& mesh, int32_t triangle, int32_t corner, rasteriser_vertex* vertex,
              rasteriser_frame* frame)
{
    const float* v = mesh.Vertices + int64_t(mesh.Indices[3 * triangle + corner]) * CastVertexFloats;
    std::memcpy(vertex->Position, v + CastVertexPosition, sizeof(vertex->Position));
    std::memcpy(vertex->Normal, v + CastVertexNormal, sizeof(vertex->Normal));
    vertex->U = v[CastVertexUV];
    vertex->V = v[CastVertexUV + 1];
    std::memcpy(frame->Tangent, v + CastVertexTangent, sizeof(frame->Tangent));
    std::memcpy(frame->Binormal, v + CastVertexBinormal, sizeof(frame->Binormal));
    // The normal is copied twice because the rasteriser takes it once with the vertex and once as
    // part of the frame.
    std::memcpy(frame->Normal, v + CastVertexNormal, sizeof(frame->Normal));
}

void CastMaterial(material_cast* cast, const cast_mesh& mesh, int32_t material)
{
    ProgressPrintf(cast->Engine->Progress, "Casting material \"%s\"", cast->Outputs->Name);
    texel_callback callback = {CastPiece, cast};
    int32_t width = FloatTextureWidth(cast->Texture), height = FloatTextureHeight(cast->Texture);
    for (int32_t t = 0; t < mesh.TriangleCount && CastGoesOn(cast->Engine); ++t)
    {
        // Goes through the whole mesh for each material and rasterises only the triangles that
        // were kept and belong to it.
        if (mesh.Kept[t] && mesh.TriangleMaterials[t] == material)
        {
            rasteriser_vertex v[3];
            rasteriser_frame f[3];
            for (int32_t corner = 0; corner < 3; ++corner)
                CornerOf(mesh, t, corner, &v[corner], &f[corner]);
            RasteriseTriangle(width, height, &v[0], &f[0], &v[1], &f[1], &v[2], &f[2], &callback);
        }
        if (t % 26 == 25)
            ProgressAdvance(cast->Engine->Progress, 25);
    }
    // The steps in the loop are coarse and leave a remainder, so the bar is put at its end here.
    ProgressSetCurrent(cast->Engine->Progress, mesh.TriangleCount);
}

int32_t ChannelValues(const cast_engine* engine) { return engine->Parameters.alpha ? 4 : 3; }

bool HasCastableTextures(const cast_material_outputs& outputs)
{
    return outputs.NormalOutput || outputs.ChannelOutputCount > 0;
}

// A file counts as existing when it can be opened for reading. With the overwrite parameter set,
// neither the file nor the user is asked.
bool MayWrite(const cast_engine* engine, const char* fileName)
{
    if (engine->Parameters.overwrite)
        return true;
    FileReader* existing = OpenFileReader(fileName);
    if (!existing)
        return true;
    // Closed before the question, so that no reader holds the file when it is written.
    existing->Close(existing);
    // The words of the question take 66 characters, so 80 leaves room for them and the terminator
    // beside the name.
    char question[CastNameBufferSize + 80];
    FormatString(sizeof(question), question,
                 "Are you sure you'd like to overwrite %s with a newly casted version?", fileName);
    return AskUserQuestion(question);
}

// One buffer serves all images of a material in turn. Each conversion overwrites it, so an image
// must be written before the next is converted.
struct write_target
{
    const float_texture* Texture;
    void* Pixels;
};

void WriteConverted(const cast_engine* engine, const write_target& target, const char* fileName,
                    const char* what, const pixel_layout* layout)
{
    if (!MayWrite(engine, fileName))
    {
        ProgressPrintf(engine->Progress, "Skipping %s \"%s\"", what, fileName);
        return;
    }
    ProgressPrintf(engine->Progress, "Writing %s \"%s\"", what, fileName);
    int32_t width = FloatTextureWidth(target.Texture), height = FloatTextureHeight(target.Texture);
    // The buffer holds four bytes a pixel in red, green, blue, alpha order; the layout given last
    // is that of the file.
    WriteImageFile(fileName, width, height, &ByteOrderRGBA, width * 4, target.Pixels, layout);
}

void WriteNormalImage(const cast_engine* engine, const write_target& target, const char* fileName)
{
    if (engine->Parameters.outputFormat == CastOutputBumpMap)
        FloatTextureToGreyscale(target.Texture, target.Pixels, 0);
    else
        FloatTextureToNormals(target.Texture, target.Pixels, 0, false);
    WriteConverted(engine, target, fileName, "normal map", &ByteOrderBGR);
}

// Must be given the same alpha setting as the cast, since it decides where each channel starts:
// with alpha, channel 1 begins at 3 + 1 × 4 = 7.
void WriteChannelImage(const cast_engine* engine, const write_target& target, int32_t channel,
                       const char* fileName)
{
    FloatTextureToColour(target.Texture, target.Pixels, 3 + channel * ChannelValues(engine));
    WriteConverted(engine, target, fileName, "texture map",
                   engine->Parameters.alpha ? &ByteOrderBGRA : &ByteOrderBGR);
}

// Width × height pixels of four bytes, sized in 64 bits; null, with the error, when not had.
void* NewConversionBuffer(const float_texture* texture)
{
    // At the largest side, 32767 × 32767 × 4 = 4,294,705,156 bytes, more than a signed 32-bit
    // value holds.
    uint64_t bytes = uint64_t(FloatTextureWidth(texture)) * uint64_t(FloatTextureHeight(texture)) * 4u;
    void* buffer = TARVO_ALLOCATE(4, bytes, MemoryUsageWorking);
    if (!buffer)
        LogCastError("Unable to allocate conversion buffer");
    return buffer;
}

void WriteMaterialImages(const cast_engine* engine, const float_texture* texture,
                         const cast_material_outputs& outputs)
{
    write_target target = {texture, NewConversionBuffer(texture)};
    // Without the buffer none of this material's images is written, but the cast goes on with the
    // next material.
    if (!target.Pixels)
        return;
    if (outputs.NormalOutput && outputs.NormalOutput->FileName)
        WriteNormalImage(engine, target, outputs.NormalOutput->FileName);
    for (int32_t j = 0; j < outputs.ChannelOutputCount; ++j)
        WriteChannelImage(engine, target, j, outputs.ChannelOutputs[j].FileName);
    TARVO_DEALLOCATE(target.Pixels);
}

// A miss weighs in the texel's weight for the normal it gives, but has no colour: the texture
// then keeps the hits' own weight in one more sum, last before the weight.
int32_t HitWeightSums(const cast_engine* engine) { return engine->Parameters.useRayNormalForMisses ? 1 : 0; }

int32_t HitWeightIndex(const cast_engine* engine, int64_t sums)
{
    // The hits' weight is the last sum: 3 + 2 × 4 + 1 = 12 sums put it at index 11. The result -1
    // tells later steps that misses add no weight.
    return HitWeightSums(engine) ? int32_t(sums - 1) : -1;
}

// Scales the channel sums (values 3 up to the hits' weight) of every texel that misses
// reached too, so that over the texel's weight they average the hits' colours alone.
void UndiluteChannels(float_texture* texture, int32_t hitWeight)
{
    if (hitWeight < 0)
        return;
    for (int32_t y = 0; y < FloatTextureHeight(texture); ++y)
        for (int32_t x = 0; x < FloatTextureWidth(texture); ++x)
        {
            float* texel = FloatTextureTexel(texture, x, y);
            float weight = *FloatTextureWeight(texture, texel), hits = texel[hitWeight];
            // Skips texels without a hit, which would divide by zero, and those without a miss,
            // which need no change.
            if (!(hits > 0.0f && weight > hits))
                continue;
            // One hit of red 0.8 and three misses, all of weight 1, leave a sum of 0.8 over a
            // weight of 4. Scaled by 4 / 1 the sum is 3.2, which averages to 0.8 again.
            float scale = weight / hits;
            for (int32_t i = 3; i < hitWeight; ++i)
                texel[i] *= scale;
        }
}

// A texel that misses alone reached has a normal but no colour: its weight is all misses'.
bool OnlyMissesReached(float_texture* texture, float* texel, int32_t hitWeight)
{
    return *FloatTextureWeight(texture, texel) > 0.0f && !(texel[hitWeight] > 0.0f);
}

// Finds out whether separate fills are needed at all. The index must not be -1, which
// FillCastHoles checks first.
bool AnyTexelOnlyMissesReached(float_texture* texture, int32_t hitWeight)
{
    for (int32_t y = 0; y < FloatTextureHeight(texture); ++y)
        for (int32_t x = 0; x < FloatTextureWidth(texture); ++x)
            if (OnlyMissesReached(texture, FloatTextureTexel(texture, x, y), hitWeight))
                return true;
    return false;
}

// The normal sums (values 0 to 2) and the weight of every texel, in a texture of their own.
float_texture* CopyNormals(float_texture* texture)
{
    int32_t width = FloatTextureWidth(texture), height = FloatTextureHeight(texture);
    // Three sums are enough, since the weight is kept beside them and not counted.
    float_texture* normals = FloatTextureCreate(width, height, 3);
    if (!normals)
    {
        LogCastError("Unable to allocate casting buffer");
        return nullptr;
    }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            float* from = FloatTextureTexel(texture, x, y);
            float* to = FloatTextureTexel(normals, x, y);
            std::memcpy(to, from, 3 * sizeof(float));
            *FloatTextureWeight(normals, to) = *FloatTextureWeight(texture, from);
        }
    return normals;
}

// A weight of 0 marks a texel as uncast for the hole filler. The normal sums stay, but the weight
// to average them by is lost, so CopyNormals must run before this.
void ClearWeightsOfMissesAlone(float_texture* texture, int32_t hitWeight)
{
    for (int32_t y = 0; y < FloatTextureHeight(texture); ++y)
        for (int32_t x = 0; x < FloatTextureWidth(texture); ++x)
        {
            float* texel = FloatTextureTexel(texture, x, y);
            if (OnlyMissesReached(texture, texel, hitWeight))
                *FloatTextureWeight(texture, texel) = 0.0f;
        }
}

// Puts the separately filled normals and their weights back, and rescales the channel sums
// (values 3 up to the hits' weight) to average over those weights what they did over their
// own. Where both fills met the same texels the weights are equal and nothing changes.
void RestoreNormals(float_texture* texture, float_texture* normals, int32_t hitWeight)
{
    for (int32_t y = 0; y < FloatTextureHeight(texture); ++y)
        for (int32_t x = 0; x < FloatTextureWidth(texture); ++x)
        {
            float* texel = FloatTextureTexel(texture, x, y);
            float* kept = FloatTextureTexel(normals, x, y);
            std::memcpy(texel, kept, 3 * sizeof(float));
            float* weight = FloatTextureWeight(texture, texel);
            float keptWeight = *FloatTextureWeight(normals, kept);
            if (*weight == keptWeight)
                continue;
            // A channel sum of 1 over a weight of 2 averages 0.5. If the kept weight is 3, the
            // scale is 1.5 and 1.5 / 3 is 0.5 again; an own weight of 0 clears the channels.
            float scale = *weight > 0.0f ? keptWeight / *weight : 0.0f;
            for (int32_t i = 3; i < hitWeight; ++i)
                texel[i] *= scale;
            *weight = keptWeight;
        }
}

// Fills the holes. A texel that misses alone reached keeps the ray's normal, but for its
// channels it is a hole like an uncast one, filled from the hits around it: the channels fill
// with the weights of such texels cleared, the normals (when they are written) in a texture
// of their own with every weight.
void FillCastHoles(float_texture* texture, int32_t hitWeight, bool normalsWritten, bool channelsWritten)
{
    // One fill does for everything when misses add no weight, no channel is written, or each
    // weighted texel has a hit.
    if (hitWeight < 0 || !channelsWritten || !AnyTexelOnlyMissesReached(texture, hitWeight))
    {
        FloatTextureFillHoles(texture);
        return;
    }
    float_texture* normals = normalsWritten ? CopyNormals(texture) : nullptr;
    // Without memory for the copy, the normals take precedence: one common fill runs with all
    // weights kept, and texels reached by misses alone aren't filled with colour.
    if (normalsWritten && !normals)
    {
        FloatTextureFillHoles(texture);
        return;
    }
    ClearWeightsOfMissesAlone(texture, hitWeight);
    FloatTextureFillHoles(texture);
    if (!normals)
        return;
    // The same filler runs on the copy, where texels with only misses still have weight and so
    // keep their normals.
    FloatTextureFillHoles(normals);
    RestoreNormals(texture, normals, hitWeight);
    FreeFloatTexture(normals);
}

// A sum count in 64 bits, so that no channel count makes it wrap; the texture refuses what
// it cannot hold.
float_texture* NewCastTexture(int32_t width, int32_t height, int64_t sums)
{
    float_texture* texture = sums <= INT32_MAX ? FloatTextureCreate(width, height, int32_t(sums)) : nullptr;
    if (!texture)
        LogCastError("Unable to allocate casting buffer");
    return texture;
}

void CastMaterialIntoOwnTexture(cast_engine* engine, const cast_mesh_entry& entry, int32_t material)
{
    const cast_material_outputs& outputs = LowMaterials(&entry)[material];
    int32_t c = ChannelValues(engine);
    // With alpha and two channels this is 3 + 4 × 2 = 11, or 12 when misses add weight. The weight
    // itself isn't counted.
    int64_t sums = 3 + int64_t(c) * outputs.ChannelOutputCount + HitWeightSums(engine);
    float_texture* texture = NewCastTexture(outputs.Width, outputs.Height, sums);
    if (!texture)
        return;
    material_cast cast = {
        engine, texture, &outputs, c, outputs.ChannelOutputCount, HitWeightIndex(engine, sums)};
    CastMaterial(&cast, entry.Mesh, material);
    // Comes before filling, so that holes take on colours already corrected for misses.
    UndiluteChannels(texture, cast.HitWeight);
    if (engine->Parameters.fillUncastPixels)
        FillCastHoles(texture, cast.HitWeight, outputs.NormalOutput != nullptr,
                      outputs.ChannelOutputCount > 0);
    WriteMaterialImages(engine, texture, outputs);
    FreeFloatTexture(texture);
}

bool SkipUncastable(const cast_engine* engine, const cast_material_outputs& outputs)
{
    if (HasCastableTextures(outputs))
        return false;
    ProgressPrintf(engine->Progress, "Material \"%s\" has no castable textures - skipping", outputs.Name);
    return true;
}

void CastPerMaterial(cast_engine* engine)
{
    for (int32_t i = 0; i < engine->LowCount && CastGoesOn(engine); ++i)
    {
        const cast_mesh_entry& entry = engine->Low[i];
        ProgressSetStatus(engine->Progress, "Casting lowres mesh");
        for (int32_t m = 0; m < entry.MaterialCount && CastGoesOn(engine); ++m)
        {
            // Set anew for each material, because CastMaterial counts through all triangles of the
            // mesh each time.
            ProgressSetTotal(engine->Progress, entry.Mesh.TriangleCount);
            if (!SkipUncastable(engine, LowMaterials(&entry)[m]))
                CastMaterialIntoOwnTexture(engine, entry, m);
        }
    }
}

// One texture of three normal values and one channel for everything; a material's channels
// past its first have no room there and are dropped.
void CastSingleFile(cast_engine* engine)
{
    const cast_parameters& p = engine->Parameters;
    int32_t c = ChannelValues(engine);
    int64_t sums = 3 + c + HitWeightSums(engine);
    float_texture* texture = NewCastTexture(p.uPixels, p.vPixels, sums);
    if (!texture)
        return;
    int32_t hitWeight = HitWeightIndex(engine, sums);
    bool anyNormal = false;
    for (int32_t i = 0; i < engine->LowCount && CastGoesOn(engine); ++i)
    {
        const cast_mesh_entry& entry = engine->Low[i];
        ProgressSetStatus(engine->Progress, "Casting lowres mesh");
        ProgressSetTotal(engine->Progress, entry.Mesh.TriangleCount);
        for (int32_t m = 0; m < entry.MaterialCount && CastGoesOn(engine); ++m)
        {
            const cast_material_outputs& outputs = LowMaterials(&entry)[m];
            if (SkipUncastable(engine, outputs))
                continue;
            anyNormal = anyNormal || outputs.NormalOutput;
            // At most one channel is cast, as the texture has room for no more; AddHit would write
            // past the texel with a higher count.
            material_cast cast = {engine,   texture, &outputs, c, outputs.ChannelOutputCount > 0 ? 1 : 0,
                                  hitWeight};
            CastMaterial(&cast, entry.Mesh, m);
        }
    }
    // Runs once, after all meshes are in. Run after each mesh, it would scale the same sums again.
    UndiluteChannels(texture, hitWeight);
    // One image is written: the normals when any material has them, else channel 0.
    if (p.fillUncastPixels)
        FillCastHoles(texture, hitWeight, anyNormal, !anyNormal);
    write_target target = {texture, NewConversionBuffer(texture)};
    if (target.Pixels)
    {
        if (anyNormal)
            WriteNormalImage(engine, target, p.writeToFile);
        else
            WriteChannelImage(engine, target, 0, p.writeToFile);
        TARVO_DEALLOCATE(target.Pixels);
    }
    FreeFloatTexture(texture);
}

// Puts the kept triangles of all high-resolution meshes into the grid, which must be done before
// the first ray is cast.
void FillGrid(cast_engine* engine)
{
    ProgressSetStatus(engine->Progress, "Processing high-res meshes");
    for (int32_t i = 0; i < engine->HighCount && CastGoesOn(engine); ++i)
    {
        cast_mesh_entry& entry = engine->High[i];
        const cast_mesh& mesh = entry.Mesh;
        // The grid keeps the entry's address for CastSample, so the entries must not move until
        // the casting is over.
        int32_t index = VoxelGridAddMesh(engine->Grid, mesh.TriangleCount, mesh.Indices, CastVertexStride,
                                         mesh.Vertices, &entry);
        ProgressSetTotal(engine->Progress, mesh.TriangleCount);
        // A negative index means that the mesh wasn't taken, and none of its triangles is added.
        for (int32_t t = 0; index >= 0 && t < mesh.TriangleCount; ++t)
        {
            if (mesh.Kept[t])
                VoxelGridAddTriangle(engine->Grid, index, t);
            if (t % 101 == 100)
            {
                ProgressAdvance(engine->Progress, 100);
                // Leaves the triangle loop only; the loop over the meshes asks again and ends as
                // well.
                if (!CastGoesOn(engine))
                    break;
            }
        }
        ProgressSetCurrent(engine->Progress, mesh.TriangleCount);
    }
}

void CastThroughGrid(cast_engine* engine, const float* minimum, const float* maximum)
{
    engine->Grid = NewVoxelGrid(engine->HighCount, kGridCells, kGridCells, kGridCells, minimum, maximum);
    if (!engine->Grid)
    {
        LogCastError("Unable to voxelize meshes");
        return;
    }
    FillGrid(engine);
    // A file name in writeToFile chooses one image for everything; without it each material gets
    // images of its own.
    if (engine->Parameters.writeToFile)
        CastSingleFile(engine);
    else
        CastPerMaterial(engine);
    FreeVoxelGrid(engine->Grid);
    engine->Grid = nullptr;
}

void CastExtracted(cast_engine* engine, tool_node_graph* lowRes, tool_node_graph* highRes)
{
    ExtractLowResMeshes(engine, lowRes);
    if (CastGoesOn(engine))
        ExtractHighResMeshes(engine, highRes);
    // Only the presence of the debug text is tested here; when it is null the loop does nothing.
    for (int32_t i = 0; engine->Parameters.debug && i < engine->HighCount && CastGoesOn(engine); ++i)
        DumpSourceBitmaps(engine, &engine->High[i]);
    if (!CastGoesOn(engine))
        return;
    // The box starts inside out, so the first point it takes in replaces both ends.
    float minimum[3] = {kFloatMax, kFloatMax, kFloatMax};
    float maximum[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    MarkCastTriangles(engine, minimum, maximum);
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // The margin keeps points on the border within the grid and gives a flat mesh a box 0.2
        // thick instead of 0.
        minimum[axis] -= 0.1f;
        maximum[axis] += 0.1f;
    }
    if (CastGoesOn(engine))
        CastThroughGrid(engine, minimum, maximum);
}

} // namespace

// Sets the values a cast has before any option is applied, so it must run first: it overwrites the
// whole struct.
void InitCastParameters(cast_parameters* p)
{
    *p = {};
    p->supersampling = 1;
    // Gives the plane a proper normal even while mirroring is off.
    p->mirrorPlane[0] = 1.0f;
    p->uPixels = 512;
    p->vPixels = 512;
    p->suffix = "_TarvoCast";
    p->extension = "tga";
    p->useRayNormalForMisses = 1;
    p->fillUncastPixels = 1;
    p->outputFormat = CastOutputTangentSpaceNormalMap;
    p->bumpHeight = 1.0f;
    p->uMultiplier = p->vMultiplier = p->nMultiplier = 1.0f;
    p->tangentMergeTolerance = 75.0f;
    p->allowFallback = 1;
    p->primary = {1, -kFloatMax, kFloatMax, 1, 0};
    // Copied once, here: options that change the primary settings later don't reach the fallback.
    p->fallback = p->primary;
    p->fallback.allowFrontFacing = 0;
}

// Takes the long or the short name in any mix of capitals. On failure the format is left as it
// was.
bool ParseCastOutputFormat(const char* text, int32_t* format)
{
    static const struct
    {
        const char* Long;
        const char* Short;
        int32_t Format;
    } kFormats[] = {
        {"objectSpaceNormalMap", "object", CastOutputObjectSpaceNormalMap},
        {"tangentSpaceNormalMap", "tangent", CastOutputTangentSpaceNormalMap},
        {"bumpMap", "bump", CastOutputBumpMap},
    };
    for (const auto& entry : kFormats)
        if (StringsMatchIgnoringCase(text, entry.Long) || StringsMatchIgnoringCase(text, entry.Short))
        {
            *format = entry.Format;
            return true;
        }
    return false;
}

// Runs a whole cast with an engine that lives on the stack for this call only. The destroy calls
// are reached whether or not both the string table and the arena were created.
void CastAttributes(max_tool_interface* tool, tool_node_graph* lowRes, tool_node_graph* highRes,
                    const cast_parameters* parameters, progress_window* progress)
{
    cast_engine engine = {};
    // Copies the struct but not what it points to, so the texts and name lists must stay valid
    // until the function returns.
    engine.Parameters = *parameters;
    engine.Tool = tool;
    engine.Progress = progress;
    engine.Strings = StringTableCreate();
    engine.Arena = MemoryArenaCreate();
    PrintParameters(progress, engine.Parameters);
    if (engine.Strings && engine.Arena)
    {
        // Set before the extraction, so that it holds for whatever that takes from the arena.
        MemoryArenaSetAlignment(engine.Arena, 16);
        CastExtracted(&engine, lowRes, highRes);
        // The source images are released while the arena and the string table still exist.
        FreeCastSourceImages(&engine);
    }
    MemoryArenaDestroy(engine.Arena);
    StringTableDestroy(engine.Strings);
    ProgressSetStatus(progress, "Casting complete");
    ProgressSetTotal(progress, 1);
    ProgressSetCurrent(progress, 1);
}

// Saving this state and setting it again before another cast repeats the same sample positions.
uint32_t GetCastJitterState() { return g_castJitterState; }
void SetCastJitterState(uint32_t state) { g_castJitterState = state; }

// Steps a linear congruential generator; the unsigned arithmetic wraps at 32 bits by design. The
// result is bits 16 to 30, so 0 to 32767: from state 0 the next state is 2531011, and shifted
// right by 16 that gives 38.
int32_t NextCastJitter()
{
    g_castJitterState = g_castJitterState * 214013u + 2531011u;
    return int32_t((g_castJitterState >> 16) & 0x7FFF);
}
