// Shows what a TV2 file holds, read back with the run-time's own file loading: its
// platform, each section's compression and sizes, and the records of its root.
//
//   tarvo_tv2_info <file.tv2>
#include <cstdio>

#include "rt/tv2/tarvo_file_format.h"
#include "rt/tv2/tarvo_file_root.h"
#include "tools/tarvo_whole_file.h"

namespace {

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

const char* Text(const char* text) { return text != nullptr ? text : "(none)"; }

void PrintVector(const char* name, const float* v) { std::printf(" %s (%g %g %g)", name, v[0], v[1], v[2]); }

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

void PrintRoot(const file_root* root)
{
    std::printf("file root:\n");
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
    }
    else
    {
        std::printf("  ArtToolInfo: none\n");
    }
    if (const exporter_info* exporter = root->ExporterInfo)
        std::printf("  ExporterInfo: \"%s\" %d.%d, customization %d, build %d\n",
                    Text(exporter->ExporterName), exporter->ExporterMajorRevision,
                    exporter->ExporterMinorRevision, exporter->ExporterCustomization,
                    exporter->ExporterBuildNumber);
    else
        std::printf("  ExporterInfo: none\n");
    std::printf("  FromFileName: \"%s\"\n", Text(root->FromFileName));
    std::printf(
        "  Textures %u, Materials %u, Skeletons %u, VertexDatas %u, TriTopologies %u, Meshes %u, Models %u, "
        "TrackGroups %u, Animations %u\n",
        root->TextureCount, root->MaterialCount, root->SkeletonCount, root->VertexDataCount,
        root->TriTopologyCount, root->MeshCount, root->ModelCount, root->TrackGroupCount,
        root->AnimationCount);
    std::printf("  ExtendedData: %s\n", root->ExtendedData.Type != nullptr ? "present" : "none");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tarvo_tv2_info <file.tv2>\n");
        return 2;
    }
    tv2_whole_file file(argv[1]);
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
    PrintRoot(static_cast<const file_root*>(file.Root));
    return 0;
}
