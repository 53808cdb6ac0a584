/*
 * Turns the export settings into a member list for one vertex, written front to back into a single
 * arena block. The block is sized for the largest possible list before anything is added, so
 * adding a member does no bounds check. Failures to copy a channel name are remembered and checked
 * once at the end, where the whole layout is given up.
 */
#include "export/tarvo_mesh_layout.h"

#include "export/tarvo_mesh_settings.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/mesh/tarvo_vertex_data.h"

namespace {

// Position, weights, indices, normal and the three frame members, then the channels.
constexpr int32_t GeometricMemberLimit = 7;
// Bone indices one byte wide reach this many bones.
constexpr int32_t ByteIndexBones = 256;
// Two bytes reach indices 0 to 65535; from 65537 bones on, indices take four.
constexpr int32_t ShortIndexBones = 65536;

struct layout_writer
{
    TypeDefinition* Members;
    int32_t Count;
    MemoryArena* Arena;
    bool Ok;
};

// The caller's capacity must cover each call; a new geometric member means raising
// GeometricMemberLimit.
void Add(layout_writer* w, MemberKind kind, const char* name, int32_t length)
{
    w->Members[w->Count++] = Member(kind, name, nullptr, length);
}

void AddChannel(layout_writer* w, MemberKind kind, void (*name)(int32_t, char*), int32_t index,
                int32_t length)
{
    char text[VertexMemberNameCapacity];
    name(index, text);
    // The name is formatted in a local buffer that ends with this call, so the member needs its
    // own copy in the arena.
    const char* copy = static_cast<const char*>(MemoryArenaCopyString(w->Arena, text));
    // Once false it stays false. The member is still added, with a null name, and the caller then
    // drops the list.
    w->Ok = w->Ok && copy != nullptr;
    Add(w, kind, copy, length);
}

MemberKind WeightKind(uint32_t format)
{
    switch (format)
    {
    case BoneWeightFormatHalf:
        return Real16Member;
    case BoneWeightFormatFloat:
        return Real32Member;
    default:
        return NormalUInt8Member;
    }
}

// One byte per index cannot name the 257th bone.
MemberKind IndexKind(int32_t boneCount)
{
    // 256 bones use indices 0 to 255 and fit a byte. 257 bones give 16-bit indices and the
    // warning.
    if (boneCount <= ByteIndexBones)
        return UInt8Member;
    TARVO_LOG_WARNING(
        LogCategoryExporter,
        "A mesh skinned to %d bones keeps its bone indices in %d bits: 8 bits name only %d bones", boneCount,
        boneCount <= ShortIndexBones ? 16 : 32, ByteIndexBones);
    return boneCount <= ShortIndexBones ? UInt16Member : UInt32Member;
}

void AddBoneMembers(layout_writer* w, const mesh_export_settings* s, int32_t boneCount)
{
    // A single influence always counts in full, so no weight is stored, and the index width does
    // not depend on the bone count.
    if (s->BonesPerVertex == 1)
    {
        Add(w, UInt32Member, "BoneIndices", 1);
        return;
    }
    // Both members have the same length, because weight k belongs to index k.
    Add(w, WeightKind(s->BoneWeightFormat), "BoneWeights", s->BonesPerVertex);
    Add(w, IndexKind(boneCount), "BoneIndices", s->BonesPerVertex);
}

} // namespace

TypeDefinition* LayOutVertexMembers(const mesh_export_settings* s, bool skinned, int32_t boneCount,
                                    int32_t colorChannels, int32_t textureChannels, MemoryArena* arena)
{
    // The last 1 is for the end marker: 2 colour and 1 texture channels make 7 + 2 + 1 + 1 = 11
    // entries. The sum is done in 64 bits.
    const int64_t capacity = GeometricMemberLimit + int64_t(colorChannels) + textureChannels + 1;
    layout_writer w = {
        static_cast<TypeDefinition*>(MemoryArenaAlloc(arena, capacity * int64_t(sizeof(TypeDefinition)))), 0,
        arena, true};
    if (!w.Members)
        return nullptr;
    Add(&w, Real32Member, "Position", 3);
    if (skinned)
        AddBoneMembers(&w, s, boneCount);
    if (s->PackedNormals)
        Add(&w, UInt32Member, "Normal", 0); // one word, packed 10:10:10
    else
        Add(&w, Real32Member, "Normal", 3);
    if (s->Tangents)
        Add(&w, Real32Member, "Tangent", 3);
    if (s->Binormals)
        Add(&w, Real32Member, "Binormal", 3);
    if (s->Crosses)
        Add(&w, Real32Member, "TangentBinormalCross", 3);
    const MemberKind colorKind = s->ByteColors ? NormalUInt8Member : Real32Member;
    for (int32_t c = 0; c < colorChannels; ++c)
        AddChannel(&w, colorKind, DiffuseColorMemberName, c, s->ElementsPerColor);
    for (int32_t t = 0; t < textureChannels; ++t)
        AddChannel(&w, Real32Member, TextureCoordinatesMemberName, t, s->ElementsPerCoordinate);
    // Readers of the list find its length by this marker, so it must follow the last member.
    w.Members[w.Count] = EndOfMembers();
    return w.Ok ? w.Members : nullptr;
}
