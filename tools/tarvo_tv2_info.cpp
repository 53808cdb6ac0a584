// Shows what a TV2 file holds, read back with the run-time's own file loading: its
// platform, each section's compression and sizes, the records of its root with its skeletons,
// meshes and models, its track groups and animations, and every curve reached from the root.
//
//   tarvo_tv2_info <file.tv2>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_periodic_loop.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/image/tarvo_s3tc.h"
#include "rt/image/tarvo_texture.h"
#include "rt/mesh/tarvo_material.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_model.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/tv2/tarvo_file_format.h"
#include "rt/tv2/tarvo_file_root.h"
#include "tools/tarvo_variant_tree.h"
#include "tools/tarvo_whole_file.h"

namespace {

// Turns a section's CompressionKind into the word PrintSections shows. A value outside the listed
// cases becomes "unknown" instead of stopping the listing.
const char* CompressionName(uint32_t kind)
{
    switch (kind)
    {
    case 0:
        return "stored";
    case 1:
        return "Quenzo-0";
    case 2:
        return "Quenzo-1";
    default:
        return "unknown";
    }
}

// Names in a file may be null, and passing null to a printf %s is undefined, so names go through
// here before they are printed or appended to a string.
const char* Text(const char* text) { return text != nullptr ? text : "(none)"; }

// Arrays of pointers in a file of 4-byte packing need not be aligned for 8-byte pointers.
template <typename T>
T Read(const void* at)
{
    // memcpy into a local works at any address, where a plain load through a misaligned pointer is
    // undefined behaviour. T must be trivially copyable.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The position of a record in one of the root's arrays, or -1 when it is not there.
template <typename T>
int32_t IndexIn(T* const* records, uint32_t count, const T* record)
{
    // Compares addresses, not contents: two equal records at different places are different here.
    // A null record fails the loop condition before the first pass and gives -1, and when a
    // pointer is listed twice the first position wins.
    for (uint32_t i = 0; record != nullptr && i < count; ++i)
        if (Read<const T*>(&records[i]) == record)
            return int32_t(i);
    return -1;
}

// Starts with a space and ends without a newline, so callers can chain several vectors on one line
// and must end that line themselves.
void PrintVector(const char* name, const float* v) { std::printf(" %s (%g %g %g)", name, v[0], v[1], v[2]); }

// Needs only the section headers, which is why main calls it before checking Ok(): a file whose
// records cannot be loaded still gets its sections listed.
void PrintSections(const LoadedFile* file)
{
    for (int32_t i = 0; i < file->SectionCount; ++i)
    {
        const SectionHeader* section = LoadedSectionHeader(file, i);
        std::printf("  section %s: %s, %u bytes stored, %u bytes unpacked, alignment %u\n",
                    StandardSectionName(uint32_t(i)), CompressionName(section->CompressionKind),
                    section->StoredSize, section->UnpackedSize, section->LoadAlignment);
    }
}

// Long arrays (an attached file's bytes) show their first elements only.
constexpr uint32_t ShownElements = 16;

// A variant can only be described with both its type and its object, so either one missing counts
// as none.
void PrintExtendedData(const VariantReference& data)
{
    if (data.Type == nullptr || data.Object == nullptr)
    {
        std::printf("    ExtendedData: none\n");
        return;
    }
    // Depth 3 means six spaces, two columns further in than this heading. The described lines
    // bring their own newlines, so the format adds none at the end.
    std::printf("    ExtendedData:\n%s", DescribeVariant(data, 3, ShownElements).c_str());
}

void PrintSkeleton(const skeleton* built)
{
    std::printf("  skeleton \"%s\": %u bones, LOD type %d\n", Text(built->Name), built->BoneCount,
                built->LODType);
    for (uint32_t i = 0; i < built->BoneCount; ++i)
    {
        const bone& b = built->Bones[i];
        // The parent is printed as stored even when it names no bone: in a skeleton of 5 bones, a
        // parent of 9 reads "parent 9 (none)", and so does a root's -1 with its own number.
        const int32_t parent = b.ParentIndex;
        const Transform local = b.Transform;
        // A file is outside input: a parent index is looked up only inside the bones.
        const bool known = parent >= 0 && uint32_t(parent) < built->BoneCount;
        std::printf("    %u \"%s\": parent %d (%s), LOD error %g,", i, Text(b.Name), parent,
                    known ? Text(built->Bones[parent].Name) : "none", b.LODError);
        PrintVector("position", local.Position);
        std::printf("\n");
        const VariantReference data = b.ExtendedData;
        // Bones without extended data print nothing here, unlike PrintExtendedData's "none" line,
        // which keeps long skeletons short. Depth 4 sets the members below a heading that is
        // itself six columns in.
        if (data.Type != nullptr && data.Object != nullptr)
            std::printf("      ExtendedData:\n%s", DescribeVariant(data, 4, ShownElements).c_str());
    }
}

void PrintModel(const file_root* root, const model* exported)
{
    // The model points at its skeleton; the listing shows the position in the root's array
    // instead. -1 means that the model has no skeleton or that the root does not list it.
    const int32_t skeletonIndex = IndexIn(root->Skeletons, root->SkeletonCount, exported->Skeleton);
    const Transform placement = exported->InitialPlacement;
    std::printf("  model \"%s\": skeleton %d, InitialPlacement", Text(exported->Name), skeletonIndex);
    PrintVector("position", placement.Position);
    std::printf(" orientation (%g %g %g %g), %u mesh bindings\n", placement.Orientation[0],
                placement.Orientation[1], placement.Orientation[2], placement.Orientation[3],
                exported->MeshBindingCount);
}

std::string DescribeLayout(const TypeDefinition* type)
{
    // Collects "name type[count]" for each member, so a member of three elements ends in "[3]". A
    // null type gives an empty string.
    std::string layout;
    // A type definition is an array of members closed by an EndMember entry; without that entry
    // the loop would run past the array.
    for (const MemberDefinition* m = type; m != nullptr && m->MemberKind != EndMember; ++m)
    {
        // MemberKind comes from the file and indexes MemberTypeTable, so a value outside the table
        // must be caught first; it is shown as "?".
        const bool known = m->MemberKind > EndMember && m->MemberKind < MemberKindCount;
        layout += std::string(layout.empty() ? "" : ", ") + Text(m->Name) + " " +
                  (known ? MemberTypeTable[m->MemberKind].Name : "?") + "[" +
                  std::to_string(m->ArrayLength > 1 ? m->ArrayLength : 1) + "]";
    }
    return layout;
}

void PrintMeshTopology(const tri_topology* topology)
{
    // The indices sit in one of two arrays, and a nonzero 32-bit count picks the wide one. Three
    // indices make a triangle, so an IndexCount of 36 prints 12 triangles. With both counts zero
    // the line reads 0 triangles, 16-bit.
    const bool wide = topology->IndexCount != 0;
    std::printf("    topology: %u triangles, %s-bit indices, %u groups, adjacency %s, %u per-triangle bones, "
                "%u triangle annotation sets\n",
                (wide ? topology->IndexCount : topology->Index16Count) / 3, wide ? "32" : "16",
                topology->GroupCount, topology->SideToNeighborCount ? "kept" : "none",
                topology->TriangleToBoneIndexCount, topology->TriAnnotationSetCount);
    // The printed range includes its last triangle: TriFirst 10 with TriCount 5 reads "triangles
    // 10 to 14".
    for (uint32_t g = 0; g < topology->GroupCount; ++g)
        std::printf("      group %u: material binding %d, triangles %d to %d\n", g,
                    topology->Groups[g].MaterialIndex, topology->Groups[g].TriFirst,
                    topology->Groups[g].TriFirst + topology->Groups[g].TriCount - 1);
    for (uint32_t a = 0; a < topology->TriAnnotationSetCount; ++a)
    {
        // An annotation set carries its own type definition, so its layout is described the same
        // way as a vertex type. "indexed" is added when the set has an index array of nonzero
        // length.
        const tri_annotation_set& set = topology->TriAnnotationSets[a];
        std::printf("      annotation \"%s\": %s, %u values%s\n", Text(set.Name),
                    DescribeLayout(set.TriAnnotationType).c_str(), set.TriAnnotationCount,
                    set.TriAnnotationIndexCount ? ", indexed" : "");
    }
}

void PrintMesh(const mesh* exported)
{
    std::printf("  mesh \"%s\": %u morph targets, %u material bindings, %u bone bindings\n",
                Text(exported->Name), exported->MorphTargetCount, exported->MaterialBindingCount,
                exported->BoneBindingCount);
    // Vertex data and topology are optional: a mesh without one of them simply lacks those lines,
    // while its bindings and extended data are still listed.
    if (const vertex_data* vertices = exported->PrimaryVertexData)
    {
        std::printf("    vertices: %u of %s\n", vertices->VertexCount,
                    DescribeLayout(vertices->VertexType).c_str());
        std::string names;
        // The component names are an array of pointers, so each pointer is fetched through Read
        // before Text checks it for null.
        for (uint32_t i = 0; i < vertices->VertexComponentNameCount; ++i)
            names += std::string(i ? ", " : "") + Text(Read<const char*>(&vertices->VertexComponentNames[i]));
        std::printf("    component names: %s\n", names.c_str());
    }
    if (exported->PrimaryTopology)
        PrintMeshTopology(exported->PrimaryTopology);
    for (uint32_t i = 0; i < exported->MaterialBindingCount; ++i)
    {
        // A binding may have no material; the line is kept so that the printed numbers still match
        // the MaterialIndex values shown for the topology's groups.
        const material* bound = exported->MaterialBindings[i].Material;
        std::printf("    material binding %u: %s\n", i, bound ? Text(bound->Name) : "(none)");
    }
    for (uint32_t i = 0; i < exported->BoneBindingCount; ++i)
    {
        const bone_binding& binding = exported->BoneBindings[i];
        std::printf("    bone binding %u \"%s\": %u triangles,", i, Text(binding.BoneName),
                    binding.TriangleIndexCount);
        PrintVector("box from", binding.OBBMin);
        PrintVector("to", binding.OBBMax);
        std::printf("\n");
    }
    PrintExtendedData(exported->ExtendedData);
}

void PrintRoot(const file_root* root)
{
    std::printf("file root:\n");
    // The art tool and exporter records are both optional, and each prints "none" when absent, so
    // the two are accounted for in every listing.
    if (const art_tool_info* art = root->ArtToolInfo)
    {
        std::printf("  ArtToolInfo: \"%s\" revision %d.%d, %d-bit pointers, %g units per meter,",
                    Text(art->FromArtToolName), art->ArtToolMajorRevision, art->ArtToolMinorRevision,
                    art->ArtToolPointerSize, art->UnitsPerMeter);
        PrintVector("origin", art->Origin);
        PrintVector("right", art->RightVector);
        PrintVector("up", art->UpVector);
        PrintVector("back", art->BackVector);
        std::printf("\n");
        PrintExtendedData(art->ExtendedData);
    }
    else
    {
        std::printf("  ArtToolInfo: none\n");
    }
    if (const exporter_info* exporter = root->ExporterInfo)
    {
        std::printf("  ExporterInfo: \"%s\" %d.%d, customization %d, build %d\n",
                    Text(exporter->ExporterName), exporter->ExporterMajorRevision,
                    exporter->ExporterMinorRevision, exporter->ExporterCustomization,
                    exporter->ExporterBuildNumber);
        PrintExtendedData(exporter->ExtendedData);
    }
    else
        std::printf("  ExporterInfo: none\n");
    std::printf("  FromFileName: \"%s\"\n", Text(root->FromFileName));
    std::printf(
        "  Textures %u, Materials %u, Skeletons %u, VertexDatas %u, TriTopologies %u, Meshes %u, Models %u, "
        "TrackGroups %u, Animations %u\n",
        root->TextureCount, root->MaterialCount, root->SkeletonCount, root->VertexDataCount,
        root->TriTopologyCount, root->MeshCount, root->ModelCount, root->TrackGroupCount,
        root->AnimationCount);
    // Done here instead of with PrintExtendedData because the root's lines are indented by two
    // columns, not four; depth 2 puts the members at four.
    if (root->ExtendedData.Type != nullptr && root->ExtendedData.Object != nullptr)
        std::printf("  ExtendedData:\n%s", DescribeVariant(root->ExtendedData, 2, ShownElements).c_str());
    else
        std::printf("  ExtendedData: none\n");
    // Skeletons, meshes and models are arrays of pointers, so each entry is read by copy before it
    // is followed. PrintModel also gets the root, which it needs to turn its skeleton pointer into
    // an index.
    for (uint32_t i = 0; i < root->SkeletonCount; ++i)
        PrintSkeleton(Read<const skeleton*>(&root->Skeletons[i]));
    for (uint32_t i = 0; i < root->MeshCount; ++i)
        PrintMesh(Read<const mesh*>(&root->Meshes[i]));
    for (uint32_t i = 0; i < root->ModelCount; ++i)
        PrintModel(root, Read<const model*>(&root->Models[i]));
}

// The curve's encoding, degree, dimension, knots and the bytes of its encoded data. Every
// query dispatches on the data's Format byte, so it must agree with the type first.
std::string DescribeCurve(const curve2& curve)
{
    const auto* data = static_cast<const uint8_t*>(curve.CurveData.Object);
    // The result is used in two ways: as an index into CurveEncodingTable and as the value the
    // data's first byte must hold. A negative result means the type is not a curve encoding, and
    // must be ruled out before the table is read.
    int32_t format = FindCurveEncodingIndex(curve.CurveData.Type);
    // Tested before the type, so a curve without data is "empty" whatever its type says, and the
    // data[0] read below cannot go through null.
    if (data == nullptr)
        return "empty";
    if (format < 0)
        return "not a curve encoding";
    char text[160];
    // On a mismatch only the type's name and the stored byte are reported. Calling the curve
    // queries here would let them read the data in the layout of another encoding.
    if (data[0] != format)
    {
        std::snprintf(text, sizeof text, "%s, but its data says Format %u", CurveEncodingTable[format]->Name,
                      unsigned(data[0]));
        return text;
    }
    // The size of the encoded data is not stored with the curve; it is worked out by setting up a
    // builder from the existing curve and asking how large its result would be.
    curve_builder builder;
    InitCurveBuilderFromCurve(&builder, &curve);
    int32_t knots = CountCurveKnots(&curve);
    std::snprintf(text, sizeof text, "%s, degree %d, dimension %d, %d knot%s, %d bytes",
                  CurveEncodingTable[format]->Name, GetCurveDegree(&curve), GetCurveDimension(&curve), knots,
                  knots == 1 ? "" : "s", CurveBuilderResultDataSize(&builder));
    return text;
}

// The encoding and bytes alone, for the lines that list tracks; data that several curves
// share (the identities) counts once in the total.
std::string CurveInBrief(const curve2& curve, std::set<const void*>* counted, int32_t* totalBytes)
{
    // Repeats DescribeCurve's checks in the same order. Anything that cannot be sized is handed to
    // DescribeCurve for its wording and adds nothing to the total.
    const auto* data = static_cast<const uint8_t*>(curve.CurveData.Object);
    int32_t format = FindCurveEncodingIndex(curve.CurveData.Type);
    if (data == nullptr)
        return "empty";
    if (format < 0 || data[0] != format)
        return DescribeCurve(curve);
    curve_builder builder;
    InitCurveBuilderFromCurve(&builder, &curve);
    int32_t bytes = CurveBuilderResultDataSize(&builder);
    // insert reports true only the first time an address is seen. Three tracks sharing one 8-byte
    // block each print 8 bytes but add 8 to the total, not 24.
    if (counted->insert(data).second)
        *totalBytes += bytes;
    return std::string(CurveEncodingTable[format]->Name) + " (" + std::to_string(bytes) + " bytes)";
}

void PrintLoop(const periodic_loop* loop)
{
    if (loop == nullptr)
    {
        std::printf("    PeriodicLoop: none\n");
        return;
    }
    std::printf("    PeriodicLoop: radius %g, dAngle %g, dZ %g,", loop->Radius, loop->dAngle, loop->dZ);
    PrintVector("axis", loop->Axis);
    PrintVector("basis x", loop->BasisX);
    PrintVector("basis y", loop->BasisY);
    std::printf("\n");
}

void PrintTextTrack(const text_track& track)
{
    std::printf("    text \"%s\": %u entr%s", Text(track.Name), track.EntryCount,
                track.EntryCount == 1 ? "y" : "ies");
    // The count before the list is the full one, but at most ShownElements entries follow: a track
    // of 20 entries says 20, prints 16 and ends in ", ...".
    for (uint32_t i = 0; i < track.EntryCount && i < ShownElements; ++i)
        std::printf("%s %g \"%s\"", i == 0 ? ":" : ",", track.Entries[i].TimeStamp,
                    Text(track.Entries[i].Text));
    std::printf(track.EntryCount > ShownElements ? ", ...\n" : "\n");
}

void PrintTrackGroup(uint32_t index, const track_group* group)
{
    int32_t low, high;
    // The accumulation flags come out in two parts through the out parameters; the first is
    // printed in hexadecimal and the second as a decimal mask.
    ReadAccumulationFlags(group, &low, &high);
    std::printf("  TrackGroups[%u] \"%s\": %u vector, %u transform, %u text tracks, %u LOD errors; "
                "accumulation flags 0x%x, mask %d\n",
                index, Text(group->Name), group->VectorTrackCount, group->TransformTrackCount,
                group->TextTrackCount, group->TransformLODErrorCount, unsigned(low), high);
    // The whole transform is copied out with Read, so its fields are used from an aligned local
    // and not from their place in the packed record.
    const Transform placement = Read<Transform>(&group->InitialPlacement);
    std::printf("    InitialPlacement: flags %u,", placement.Flags);
    PrintVector("position", placement.Position);
    std::printf(" orientation (%g %g %g %g); LoopTranslation (%g %g %g)\n", placement.Orientation[0],
                placement.Orientation[1], placement.Orientation[2], placement.Orientation[3],
                group->LoopTranslation[0], group->LoopTranslation[1], group->LoopTranslation[2]);
    PrintLoop(group->PeriodicLoop);
    int32_t curveBytes = 0;
    // The set and the total start afresh for each group, so a block shared by two groups counts
    // once in each, and the groups' totals may add up to more than the file holds.
    std::set<const void*> counted;
    for (uint32_t i = 0; i < group->VectorTrackCount; ++i)
    {
        const vector_track& track = group->VectorTracks[i];
        std::string curve = CurveInBrief(Read<curve2>(&track.ValueCurve), &counted, &curveBytes);
        std::printf("    vector \"%s\", key 0x%x, dimension %d: %s\n", Text(track.Name), track.TrackKey,
                    track.Dimension, curve.c_str());
    }
    for (uint32_t i = 0; i < group->TransformTrackCount; ++i)
    {
        const transform_track& track = group->TransformTracks[i];
        // A transform track's three curves share the same set and total, so identity data used by
        // position, orientation and scale-shear alike is counted a single time.
        std::string position = CurveInBrief(Read<curve2>(&track.PositionCurve), &counted, &curveBytes);
        std::string orientation = CurveInBrief(Read<curve2>(&track.OrientationCurve), &counted, &curveBytes);
        std::string scaleShear = CurveInBrief(Read<curve2>(&track.ScaleShearCurve), &counted, &curveBytes);
        std::printf("    transform \"%s\", flags %d: position %s, orientation %s, scale-shear %s\n",
                    Text(track.Name), track.Flags, position.c_str(), orientation.c_str(), scaleShear.c_str());
    }
    for (uint32_t i = 0; i < group->TextTrackCount; ++i)
        PrintTextTrack(group->TextTracks[i]);
    std::printf("    %d bytes of curves\n", curveBytes);
}

void PrintAnimations(const file_root* root)
{
    std::printf("track groups:\n");
    for (uint32_t i = 0; i < root->TrackGroupCount; ++i)
        PrintTrackGroup(i, Read<const track_group*>(&root->TrackGroups[i]));
    if (root->TrackGroupCount == 0)
        std::printf("  none\n");
    std::printf("animations:\n");
    for (uint32_t i = 0; i < root->AnimationCount; ++i)
    {
        const animation* walk = Read<const animation*>(&root->Animations[i]);
        std::printf(
            "  Animations[%u] \"%s\": %g s, time step %g s, oversampling %g, loop count %d, flags 0x%x, "
            "track groups",
            i, Text(walk->Name), walk->Duration, walk->TimeStep, walk->Oversampling, walk->DefaultLoopCount,
            unsigned(walk->Flags));
        // An animation points at its track groups, and they are shown by name instead of by index.
        // The first name follows a colon and later ones a comma; with no groups the line ends in
        // ": none".
        for (uint32_t g = 0; g < walk->TrackGroupCount; ++g)
            std::printf("%s \"%s\"", g == 0 ? ":" : ",",
                        Text(Read<const track_group*>(&walk->TrackGroups[g])->Name));
        std::printf(walk->TrackGroupCount == 0 ? ": none\n" : "\n");
    }
    if (root->AnimationCount == 0)
        std::printf("  none\n");
}

// The encoding with what says more of it: the S3TC format, Ravlo's codec flags, raw pixels' size.
std::string EncodingInBrief(const texture* t)
{
    // What SubFormat means depends on Encoding: an S3TC format number in one case, codec flags in
    // another. It is not shown for the other encodings.
    const int32_t subFormat = t->SubFormat;
    switch (t->Encoding)
    {
    case TextureEncodingRaw:
        return "raw, " + std::to_string(t->Layout.BytesPerPixel) + " bytes a pixel";
    case TextureEncodingS3TC:
        // S3TCFormatLabel gives null for a format it has no label for, and the number is printed
        // instead, so an unfamiliar format can still be told apart.
        return S3TCFormatLabel(subFormat) ? S3TCFormatLabel(subFormat)
                                          : "S3TC, format " + std::to_string(subFormat);
    case TextureEncodingRavlo:
        return "Ravlo, codec flags " + std::to_string(subFormat);
    case TextureEncodingYCoCg:
        return "YCoCg in DXT5 blocks";
    default:
        return "encoding " + std::to_string(t->Encoding);
    }
}

void PrintTextures(const file_root* root)
{
    std::printf("textures:\n");
    for (uint32_t i = 0; i < root->TextureCount; ++i)
    {
        const texture* t = Read<const texture*>(&root->Textures[i]);
        std::printf("  Textures[%u] \"%s\": %d x %d, %s, %u image%s\n", i, Text(t->FromFileName), t->Width,
                    t->Height, EncodingInBrief(t).c_str(), t->ImageCount, t->ImageCount == 1 ? "" : "s");
        for (uint32_t m = 0; m < t->ImageCount; ++m)
        {
            const texture_image& image = t->Images[m];
            std::printf("    image %u: %u level%s", m, image.MIPLevelCount,
                        image.MIPLevelCount == 1 ? "" : "s");
            // Levels are capped like other long lists: the line gives the full level count first,
            // then the byte counts of the first 16 at most.
            for (uint32_t level = 0; level < image.MIPLevelCount && level < ShownElements; ++level)
                std::printf("%s %u bytes", level == 0 ? ":" : ",", image.MIPLevels[level].PixelByteCount);
            std::printf(image.MIPLevelCount > ShownElements ? ", ...\n" : "\n");
        }
    }
    if (root->TextureCount == 0)
        std::printf("  none\n");
}

void PrintMaterials(const file_root* root)
{
    std::printf("materials:\n");
    for (uint32_t i = 0; i < root->MaterialCount; ++i)
    {
        const material* m = Read<const material*>(&root->Materials[i]);
        // The texture is shown by its position in the root's array, the same number as in the
        // "Textures[N]" lines printed before. It is -1 for a material without one.
        const int32_t texture = IndexIn(root->Textures, root->TextureCount, m->Texture);
        std::printf("  Materials[%u] \"%s\": texture %d, %u map%s\n", i, Text(m->Name), texture, m->MapCount,
                    m->MapCount == 1 ? "" : "s");
        const material_map* maps = m->Maps;
        // A map links this material to another one under a usage name. The number printed is that
        // material's own "Materials[N]", so chains can be followed by hand through the listing.
        for (uint32_t s = 0; s < m->MapCount; ++s)
            std::printf("    \"%s\": material %d\n", Text(maps[s].Usage),
                        IndexIn(root->Materials, root->MaterialCount, maps[s].Map));
        PrintExtendedData(m->ExtendedData);
    }
    if (root->MaterialCount == 0)
        std::printf("  none\n");
}

// Walks every object reachable from the root by its type definitions, once per object and
// type, and prints each curve it meets: its place, encoding, degree, dimension, knots and
// the bytes of its encoded data.
class curve_listing
{
public:
    void Walk(const TypeDefinition* type, const uint8_t* object, const std::string& place)
    {
        // The key pairs the address with the type because a record and its first inline member
        // start at the same address; the address alone would keep the walk out of that member. The
        // entry is made before descending, so records that refer back to each other end the
        // recursion.
        if (type == nullptr || object == nullptr || !m_seen.insert({object, type}).second)
            return;
        // Members lie one after another, so the object pointer moves on by each member's size. A
        // size that disagreed with the data would put every later member at the wrong place.
        for (const MemberDefinition* member = type; member->MemberKind != EndMember; ++member)
        {
            // Builds the path printed for a curve: member "Name" inside "Meshes[1]" becomes
            // "Meshes[1].Name", while members of the root get no leading dot.
            WalkMember(member, object,
                       place.empty() ? std::string(member->Name) : place + "." + member->Name);
            object += MemberSize(member);
        }
    }
    int32_t Count() const { return m_count; }

private:
    static std::string Index(const std::string& place, uint32_t i)
    {
        return place + "[" + std::to_string(i) + "]";
    }

    void WalkMember(const MemberDefinition* member, const uint8_t* at, const std::string& place)
    {
        const TypeDefinition* element = member->ElementType;
        switch (member->MemberKind)
        {
        // An inline member's records are part of this object, so no pointer is followed. An index
        // is added to the place only when there is more than one of them.
        case InlineMember:
            for (uint32_t i = 0; i < MemberArrayLength(member); ++i)
                Walk(element, at + i * TypeObjectSize(element),
                     MemberArrayLength(member) > 1 ? Index(place, i) : place);
            break;
        case ReferenceMember:
            Walk(element, Read<const uint8_t*>(at), place);
            break;
        // The member holds a 4-byte count with the pointer directly behind it at offset 4, without
        // padding, hence the Read. An array without an element type is skipped because its stride
        // is unknown.
        case ReferenceToArrayMember:
            for (uint32_t i = 0, count = Read<uint32_t>(at); element != nullptr && i < count; ++i)
                Walk(element, Read<const uint8_t*>(at + 4) + i * TypeObjectSize(element), Index(place, i));
            break;
        // One more step than the case above: the pointer at offset 4 leads to an array of
        // pointers, and each of those is read in turn to reach its record.
        case ArrayOfReferencesMember:
            for (uint32_t i = 0, count = Read<uint32_t>(at); element != nullptr && i < count; ++i)
                Walk(element, Read<const uint8_t*>(Read<const uint8_t*>(at + 4) + i * sizeof(void*)),
                     Index(place, i));
            break;
        // A variant is two pointers, first the type and then the object, so the object is found 8
        // bytes in on a 64-bit build.
        case VariantReferenceMember:
            Variant(Read<const TypeDefinition*>(at), Read<const uint8_t*>(at + sizeof(void*)), place);
            break;
        default:
            break;
        }
    }

    void Variant(const TypeDefinition* type, const uint8_t* object, const std::string& place)
    {
        // Curve data is recognised by its type and is where the walk ends. Any other variant,
        // extended data for example, is walked like an ordinary record and may lead to further
        // curves; a null type also goes that way and Walk drops it.
        if (FindCurveEncodingIndex(type) < 0)
        {
            Walk(type, object, place);
            return;
        }
        // Uses the same set as Walk, so data shared by many tracks is listed once, under the first
        // place that reached it.
        if (object == nullptr || !m_seen.insert({object, type}).second)
            return;
        ++m_count;
        // DescribeCurve takes a whole curve, so one is put together around the bare type and data.
        curve2 curve = {{type, const_cast<uint8_t*>(object)}};
        std::printf("  %s: %s\n", place.c_str(), DescribeCurve(curve).c_str());
    }

    std::set<std::pair<const uint8_t*, const TypeDefinition*>> m_seen;
    int32_t m_count = 0;
};

void PrintCurves(const TypeDefinition* rootType, const void* root)
{
    std::printf("curves:\n");
    curve_listing listing;
    listing.Walk(rootType, static_cast<const uint8_t*>(root), "");
    if (listing.Count() == 0)
        std::printf("  none\n");
}

} // namespace

// Exits with 2 for wrong usage, 1 when the file cannot be read or its records cannot be loaded,
// and 0 once everything is printed.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tarvo_tv2_info <file.tv2>\n");
        return 2;
    }
    tv2_whole_file file(argv[1]);
    // Failure comes in two stages. Without Original there is nothing to show; when only Ok() fails
    // further down, the file line and the sections have already been printed.
    if (file.Original == nullptr)
    {
        std::fprintf(stderr, "%s: not a readable TV2 file\n", argv[1]);
        return 1;
    }
    const LoadedFile* original = file.Original;
    // The tool runs on little-endian machines: a swapped file is a big-endian one.
    std::printf("%s: %u bytes, platform %u-bit %s endian, %d sections\n", argv[1], original->FileSize,
                original->PointerBytes * 8, original->Swapped != 0 ? "big" : "little",
                original->SectionCount);
    PrintSections(original);
    if (!file.Ok())
    {
        std::fprintf(stderr, "%s: the file's records could not be loaded\n", argv[1]);
        return 1;
    }
    // The casts to file_root below rely on this check: they read the root through the compiled
    // structure, which only fits when the file's root type matches it by name.
    if (TypesMatchByName(file.RootType, FileRootType))
    {
        PrintRoot(static_cast<const file_root*>(file.Root));
        PrintTextures(static_cast<const file_root*>(file.Root));
        PrintMaterials(static_cast<const file_root*>(file.Root));
        PrintAnimations(static_cast<const file_root*>(file.Root));
    }
    else
    {
        std::printf("root: not a file root\n");
    }
    // Runs for either kind of root, since the walk follows the file's own type definitions and
    // needs no compiled structure.
    PrintCurves(file.RootType, file.Root);
    return 0;
}
