/*
 * Builds a mesh's vertex data and triangle topology from vertices and triangles handed over one at
 * a time. Setters fill a current vertex or a current triangle, and the append and add calls commit
 * it and clear that input. The declared vertices all have to be appended before the first
 * triangle, because each corner is welded into a ring of copies around its base vertex and the
 * copies take the indices after the base vertices. Triangles are chained per material as they
 * arrive. Finishing lays everything out in two memory blocks from the caller, whose sizes come
 * from the same declarations that place the contents.
 */
#include "rt/mesh/tarvo_mesh_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_assert.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder_internal.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/tv2/tarvo_typed_conversion.h"

namespace {

// Largest distance at which two values of one corner attribute still count as equal; it applies to
// the attribute as a vector, not to its single components.
constexpr float kDefaultTolerance = 0.001f;
constexpr float kDefaultTangentMergeCosine = 0.25f;
constexpr const char* kOutOfMemory = "Out of memory in mesh builder";

// The declared counts, checked, and what follows from them.
struct builder_shape
{
    int32_t VertexCount, TriangleCount, MaterialCount, BoneCount;
    const TypeDefinition* VertexType;
    int32_t VertexBytes, ChannelCount, InfluenceCount, VertexMembers, CornerMembers;
    // Twice the triangle count is accepted and each triangle adds at most three vertices, so
    // vertices + 6 x triangles is the real ceiling and this room covers it: 8 vertices and 10
    // triangles give 152 against a worst case of 68.
    int32_t VertexRoom; // 12 x triangles + 4 x vertices
};

// Checks the declared counts and derives the sizes every later allocation uses. Nothing is written
// to shape when it returns false.
bool ShapeFor(int32_t vertexCount, int32_t triangleCount, int32_t materialCount, int32_t boneCount,
              const TypeDefinition* vertexType, builder_shape* shape)
{
    if (vertexType == nullptr || vertexCount < 0 || triangleCount < 0 || materialCount < 0 || boneCount < 0)
        return false;
    uint32_t vertexBytes = TypeObjectSize(vertexType);
    // Computed in 64 bits and then held to INT32_MAX, which also bounds the smaller products made
    // later in 32 bits: the doubled triangle capacity, its three corners per triangle (6 x
    // triangles) and the side codes (below 8 x triangles).
    int64_t room = 12 * int64_t(triangleCount) + 4 * int64_t(vertexCount);
    int32_t channels = CountVertexChannels(vertexType), influences = VertexInfluenceCount(vertexType);
    // The channel limit is the length of the builder's ChannelTolerance array, and the influence
    // limit is that of the weights buffer in which the strongest bones are collected.
    if (vertexBytes == 0 || vertexBytes > uint32_t(INT32_MAX) || room > INT32_MAX ||
        channels > MeshBuilderChannelLimit || influences > WeightsBufferInfluences)
        return false;
    int32_t members = CountTypeMembers(vertexType);
    *shape = builder_shape{
        vertexCount,          triangleCount, materialCount, boneCount, vertexType,
        int32_t(vertexBytes), channels,      influences,    members,   CornerFrameMemberCount + channels,
        int32_t(room)};
    return true;
}

// Only registers the array; the variable gets its address when the block is allocated, so it must
// still be alive then.
template <typename T>
void DeclareArray(AggrBlockBuilder* block, T** variable, int64_t count)
{
    AggrBlockAddArray(block, variable, uint64_t(count) * sizeof(T));
}

// The builder and every array whose size the declared counts fix, in one block.
mesh_builder* AllocateBuilder(const builder_shape& shape)
{
    mesh_builder* builder = nullptr;
    float* sums = nullptr;
    int32_t *weighted = nullptr, *heads = nullptr, *remap = nullptr;
    uint8_t *flags = nullptr, *corners = nullptr, *roundTrip = nullptr, *scratchCorner = nullptr;
    uint8_t* scratchVertex = nullptr;
    TypeDefinition* cornerType = nullptr;
    const char** names = nullptr;
    weld_comparison* comparisons = nullptr;
    vertex_conversion_step* steps[6] = {};
    // One step per member of each conversion's destination type. The order must match the
    // conversions array below and the step limits passed in InitConversions.
    const int32_t stepCounts[6] = {
        shape.VertexMembers, shape.CornerMembers, shape.VertexMembers, shape.VertexMembers, 3,
        shape.VertexMembers};
    int32_t cornerBytes = CornerFrameBytes + CornerChannelBytes * shape.ChannelCount;
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, alignof(std::max_align_t));
    // FillDefaults relies on the zero fill: it never sets the vertex, triangle, weighted bone and
    // used material counts, and it adds to BoneWeightsOffset and WeldComparisonCount without
    // clearing them first.
    AggrBlockZeroFill(&block);
    // The builder is declared first because FreeMeshBuilder passes its address to the deallocator
    // to give back the whole block.
    DeclareArray(&block, &builder, 1);
    DeclareArray(&block, &sums, shape.BoneCount);
    DeclareArray(&block, &weighted, shape.BoneCount);
    DeclareArray(&block, &flags, shape.BoneCount);
    DeclareArray(&block, &heads, shape.MaterialCount);
    DeclareArray(&block, &remap, 2 * int64_t(shape.TriangleCount));
    // One definition more than there are members, for the end marker BuildCornerType writes.
    DeclareArray(&block, &cornerType, shape.CornerMembers + 1);
    DeclareArray(&block, &corners, 3 * int64_t(cornerBytes));
    DeclareArray(&block, &roundTrip, cornerBytes);
    DeclareArray(&block, &scratchCorner, cornerBytes);
    DeclareArray(&block, &scratchVertex, shape.VertexBytes);
    DeclareArray(&block, &names, shape.VertexMembers);
    DeclareArray(&block, &comparisons, shape.CornerMembers);
    for (int32_t i = 0; i < 6; ++i)
        DeclareArray(&block, &steps[i], stepCounts[i]);
    if (!AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageBuilder))
        return nullptr;
    builder->BoneWeightSums = sums;
    builder->WeightedBones = weighted;
    builder->BoneWeighted = flags;
    builder->MaterialHead = heads;
    builder->TriangleRemap = remap;
    builder->CornerType = cornerType;
    builder->CornerBytes = cornerBytes;
    builder->CornerRecords = corners;
    builder->RoundTripCorner = roundTrip;
    builder->ScratchCorner = scratchCorner;
    builder->ScratchVertex = scratchVertex;
    builder->ComponentNames = names;
    builder->WeldComparisons = comparisons;
    vertex_conversion* conversions[6] = {&builder->CornerToVertex,        &builder->VertexToCorner,
                                         &builder->PositionToVertex,      &builder->WeightsToVertex,
                                         &builder->VertexToTangentSource, &builder->TangentSpaceToVertex};
    for (int32_t i = 0; i < 6; ++i)
        conversions[i]->Steps = steps[i];
    return builder;
}

// Frame members first, then one Real32[4] member per channel under the channel's name.
void BuildCornerType(mesh_builder* builder)
{
    TypeDefinition* member = builder->CornerType;
    for (int32_t i = 0; i < CornerFrameMemberCount; ++i)
        *member++ = CornerFrameType[i];
    // Channels are the vertex members that are not geometric, numbered in member order. The
    // channel index taken by MeshBuilderSetCornerChannel, the tolerance index and the float offset
    // 12 + 4 x channel all follow this order.
    for (const MemberDefinition* m = builder->VertexType; m->MemberKind != EndMember; ++m)
        if (!IsGeometricVertexMember(m->Name))
        {
            *member = CornerChannelTemplate[0];
            member->Name = m->Name;
            ++member;
        }
    *member = EndOfMembers();
}

// Needs the finished corner type, since the first two conversions read it. Each call passes the
// step array AllocateBuilder reserved together with its capacity.
void InitConversions(mesh_builder* builder, const builder_shape& shape)
{
    const TypeDefinition* vertex = builder->VertexType;
    InitVertexConversion(&builder->CornerToVertex, builder->CornerType, vertex, builder->CornerToVertex.Steps,
                         shape.VertexMembers);
    InitVertexConversion(&builder->VertexToCorner, vertex, builder->CornerType, builder->VertexToCorner.Steps,
                         shape.CornerMembers);
    InitVertexConversion(&builder->PositionToVertex, PositionVertexType, vertex,
                         builder->PositionToVertex.Steps, shape.VertexMembers);
    InitVertexConversion(&builder->WeightsToVertex, WeightsBufferVertexType, vertex,
                         builder->WeightsToVertex.Steps, shape.VertexMembers);
    InitVertexConversion(&builder->VertexToTangentSource, vertex, TangentSourceVertexType,
                         builder->VertexToTangentSource.Steps, 3);
    InitVertexConversion(&builder->TangentSpaceToVertex, TangentSpaceVertexType, vertex,
                         builder->TangentSpaceToVertex.Steps, shape.VertexMembers);
}

bool CopiesReals(const vertex_conversion_step& step)
{
    return step.Action == VertexConversionCopy && step.Source->MemberKind == Real32Member;
}

// The vertex member that the corner member `corner` is filled from is filled from `corner`.
bool FilledFromEachOther(const mesh_builder* builder, const vertex_conversion_step& toCorner)
{
    const vertex_conversion& back = builder->CornerToVertex;
    // Members are compared by address, which works because both conversions were set up from the
    // same two type arrays. A vertex member that no step fills gives false.
    for (int32_t i = 0; i < back.StepCount; ++i)
        if (back.Steps[i].Destination == toCorner.Source)
            return back.Steps[i].Source == toCorner.Destination && CopiesReals(back.Steps[i]);
    return false;
}

// Maps a float index in the corner record to the tolerance of its attribute. The first 12 floats
// are four vectors of three, so index 3 is the tangent; after them come four floats per channel,
// so index 17 is (17 - 12) / 4 = channel 1.
float ToleranceOf(const mesh_builder* builder, int32_t cornerFloat)
{
    const float frames[CornerFrameMemberCount] = {builder->NormalTolerance, builder->TangentTolerance,
                                                  builder->BinormalTolerance, builder->CrossTolerance};
    if (cornerFloat < 3 * CornerFrameMemberCount)
        return frames[cornerFloat / 3];
    return builder->ChannelTolerance[(cornerFloat - 3 * CornerFrameMemberCount) / 4];
}

// ComparesVertexBytes stays set only if both conversions work member by member and each corner
// member is a Real32 copy of a vertex member that is itself copied from that corner member.
// WeldCorner then leaves out the conversion there and back. The first member that fails clears the
// flag and ends the loop.
void PlanWeldComparisons(mesh_builder* builder)
{
    const vertex_conversion& toCorner = builder->VertexToCorner;
    builder->ComparesVertexBytes = toCorner.ByMembers && builder->CornerToVertex.ByMembers;
    for (int32_t i = 0; builder->ComparesVertexBytes && i < toCorner.StepCount; ++i)
    {
        const vertex_conversion_step& step = toCorner.Steps[i];
        builder->ComparesVertexBytes = CopiesReals(step) && FilledFromEachOther(builder, step);
        // Offsets are in bytes and the tolerances go by float: a DestinationOffset of 48 gives
        // float 12, the start of channel 0.
        int32_t cornerFloat = int32_t(step.DestinationOffset / sizeof(float));
        float tolerance = ToleranceOf(builder, cornerFloat);
        // The tolerance is stored squared, to be held against a squared distance without a square
        // root.
        builder->WeldComparisons[builder->WeldComparisonCount++] = weld_comparison{
            cornerFloat, step.SourceOffset, int32_t(step.CopyBytes / sizeof(float)), tolerance * tolerance};
    }
}

void FillDefaults(mesh_builder* builder, const builder_shape& shape)
{
    builder->NormalTolerance = builder->TangentTolerance = kDefaultTolerance;
    builder->BinormalTolerance = builder->CrossTolerance = kDefaultTolerance;
    builder->TangentMergeCosine = kDefaultTangentMergeCosine;
    std::fill_n(builder->ChannelTolerance, MeshBuilderChannelLimit, kDefaultTolerance);
    // The pointer is kept, not the type copied, and the corner type borrows member names from it,
    // so the caller's type has to outlive the builder.
    builder->VertexType = shape.VertexType;
    builder->VertexBytes = shape.VertexBytes;
    builder->ChannelCount = shape.ChannelCount;
    builder->BaseVertexCount = shape.VertexCount;
    // Twice the declared number of triangles is accepted; VertexRoom is sized for that.
    builder->TriangleCapacity = 2 * shape.TriangleCount;
    builder->BoneCount = shape.BoneCount;
    builder->InfluenceCount = shape.InfluenceCount;
    builder->MaterialCount = shape.MaterialCount;
    builder->ComponentNameCount = shape.VertexMembers;
    std::fill_n(builder->MaterialHead, shape.MaterialCount, -1);
    // Until a finish call fills it, the remap answers -1 for each triangle.
    std::fill_n(builder->TriangleRemap, builder->TriangleCapacity, -1);
    std::fill_n(builder->CurrentCornerVertex, 3, -1);
    builder->CurrentTriangleKey = -1;
    std::fill_n(builder->CurrentCornerKey, 3, -1);
    MemberLookup weights = {};
    if (FindMemberByName(shape.VertexType, nullptr, "BoneWeights", &weights))
    {
        builder->BoneWeightsMember = weights.Member;
        // The byte offset of the weights is the sum of the sizes of the members before them; it
        // stays 0 when the type has no BoneWeights.
        for (const MemberDefinition* m = shape.VertexType; m != weights.Member; ++m)
            builder->BoneWeightsOffset += MemberSize(m);
    }
    // These three run in this order: the conversions read the corner type, and the comparison plan
    // reads the conversions' steps.
    BuildCornerType(builder);
    InitConversions(builder, shape);
    PlanWeldComparisons(builder);
}

// Reads TriangleCapacity, so FillDefaults has to come first. A false return may leave some stacks
// set up and others not; NewMeshBuilder then frees the builder as a whole.
bool InitStacks(mesh_builder* builder, const builder_shape& shape)
{
    constexpr int32_t units = MeshBuilderUnitsPerBlock;
    int32_t room = shape.VertexRoom, triangles = builder->TriangleCapacity;
    if (!StackAllocatorInitIndexed(&builder->Vertices, shape.VertexBytes, units, room) ||
        !StackAllocatorInitIndexed(&builder->VertexLinks, sizeof(mesh_builder_vertex), units, room) ||
        !StackAllocatorInitIndexed(&builder->Triangles, sizeof(mesh_builder_triangle), units, triangles) ||
        !StackAllocatorInitIndexed(&builder->TriangleFrames, sizeof(tangent_frame), units, triangles) ||
        !StackAllocatorInitIndexed(&builder->VertexFrames, sizeof(tangent_frame), units, room))
        return false;
    // Links for all base vertices exist from the start, while the vertices themselves arrive with
    // MeshBuilderAppendVertex. The two stacks are equally long only once every declared vertex is
    // appended, and from then on PushCopy grows them together. A NextInRing of -1 marks a vertex
    // no triangle has used.
    for (int32_t v = 0; v < shape.VertexCount; ++v)
    {
        auto* links = static_cast<mesh_builder_vertex*>(StackAllocatorPush(&builder->VertexLinks, nullptr));
        if (links == nullptr)
            return false;
        *links = mesh_builder_vertex{-1, -1, -1, -1, v};
    }
    return true;
}

void ReleaseStacks(mesh_builder* builder)
{
    StackAllocatorRelease(&builder->Vertices);
    StackAllocatorRelease(&builder->VertexLinks);
    StackAllocatorRelease(&builder->Triangles);
    StackAllocatorRelease(&builder->TriangleFrames);
    StackAllocatorRelease(&builder->VertexFrames);
}

bool IsBuilder(const mesh_builder* builder)
{
    if (builder == nullptr)
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
    return builder != nullptr;
}

// The setters return nothing, so a bad argument is remembered here and makes the next
// MeshBuilderAddTriangle return false. ResetTriangleInput clears the flag, so one bad argument
// costs one triangle.
void RefuseTriangle(mesh_builder* builder)
{
    TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
    builder->CurrentTriangleRefused = true;
}

// The corner's record, or null (the triangle refused) for a corner outside 0..2.
float* CornerRecord(mesh_builder* builder, int32_t corner)
{
    if (corner < 0 || corner > 2)
    {
        RefuseTriangle(builder);
        return nullptr;
    }
    return reinterpret_cast<float*>(builder->CornerRecords + corner * builder->CornerBytes);
}

// The vector number picks three floats of the corner record: 0 the normal, 1 the tangent, 2 the
// binormal, 3 the cross, which is the order ToleranceOf and CornersWeld read them in.
void SetCornerVector(mesh_builder* builder, int32_t corner, int32_t vector, float x, float y, float z)
{
    if (!IsBuilder(builder))
        return;
    if (float* record = CornerRecord(builder, corner))
    {
        record[3 * vector] = x;
        record[3 * vector + 1] = y;
        record[3 * vector + 2] = z;
    }
}

// Keeps the strongest influences in descending order: a weight enters before the first slot
// it beats, so a later bone of equal weight never displaces an earlier one.
void InsertInfluence(weights_buffer_vertex* top, int32_t slots, int32_t bone, float weight)
{
    // Written as a negated comparison so that NaN is turned away along with zero, negative and too
    // small weights. Passing it also guarantees that the search below stops, because the last slot
    // is beaten.
    if (!(weight > top->BoneWeights[slots - 1]))
        return;
    int32_t slot = 0;
    while (!(weight > top->BoneWeights[slot]))
        ++slot;
    // With slots 0.5, 0.3, 0.1, 0 and a new weight of 0.3, the search stops at slot 2; 0.1 moves
    // to slot 3 and the result is 0.5, 0.3, 0.3, 0.1.
    for (int32_t i = slots - 1; i > slot; --i)
    {
        top->BoneWeights[i] = top->BoneWeights[i - 1];
        top->BoneIndices[i] = top->BoneIndices[i - 1];
    }
    top->BoneWeights[slot] = weight;
    top->BoneIndices[slot] = uint32_t(bone);
}

// Turns the weights summed per bone into the fixed number of influences the vertex type holds,
// leaving them in TopInfluences. A type without influences has nothing to fill.
void ChooseInfluences(mesh_builder* builder)
{
    int32_t slots = builder->InfluenceCount;
    if (slots == 0)
        return;
    weights_buffer_vertex* top = &builder->TopInfluences;
    std::fill_n(top->BoneWeights, slots, 0.0f);
    std::fill_n(top->BoneIndices, slots, 0u);
    // Bones in index order: only weighted bones can enter, and ties go to the lower bone.
    std::sort(builder->WeightedBones, builder->WeightedBones + builder->WeightedBoneCount);
    for (int32_t i = 0; i < builder->WeightedBoneCount; ++i)
    {
        int32_t bone = builder->WeightedBones[i];
        InsertInfluence(top, slots, bone, builder->BoneWeightSums[bone]);
    }
    float sum = 0.0f;
    for (int32_t i = 0; i < slots; ++i)
        sum += top->BoneWeights[i];
    // Scales the kept weights to a sum of one, which also makes up for bones that found no slot:
    // 0.6 and 0.2 become 0.75 and 0.25.
    if (sum > 0.0f)
    {
        float scale = 1.0f / sum;
        for (int32_t i = 0; i < slots; ++i)
            top->BoneWeights[i] *= scale;
    }
    else
        top->BoneWeights[0] = 1.0f;
    // Unused slots repeat the strongest bone, so that a slot of zero weight does not name bone 0
    // when the vertex has nothing to do with it.
    for (int32_t i = 1; i < slots; ++i)
        if (top->BoneWeights[i] == 0.0f)
            top->BoneIndices[i] = top->BoneIndices[0];
}

// Clears only the bones on the weighted list, so the cost follows the weights given and not the
// bone count. The list must be emptied last, since it says which entries to clear.
void ResetVertexInput(mesh_builder* builder)
{
    std::fill_n(builder->CurrentPosition, 3, 0.0f);
    for (int32_t i = 0; i < builder->WeightedBoneCount; ++i)
    {
        int32_t bone = builder->WeightedBones[i];
        builder->BoneWeightSums[bone] = 0.0f;
        builder->BoneWeighted[bone] = 0;
    }
    builder->WeightedBoneCount = 0;
}

// Writes position and influences into a freshly pushed vertex. The second conversion runs with
// false because it must leave the position written by the first in place.
void WriteAppendedVertex(mesh_builder* builder, uint8_t* vertex)
{
    ChooseInfluences(builder);
    position_vertex position;
    std::memcpy(position.Position, builder->CurrentPosition, sizeof position.Position);
    RunVertexConversion(&builder->PositionToVertex, &position, vertex, true);
    RunVertexConversion(&builder->WeightsToVertex, &builder->TopInfluences, vertex, false);
    // Works on the weights as the vertex type stores them, after the conversion, because storing
    // them in a narrower form can round a sum of one away from one.
    if (builder->BoneWeightsMember != nullptr)
        EnsureExactOneNorm(builder->BoneWeightsMember, vertex + builder->BoneWeightsOffset);
}

// Material 0 and zeroed corner attributes are the defaults of the next triangle, while corner
// vertices have to be set anew. The triangle key and corner keys are not touched, so they carry
// over until they are set again.
void ResetTriangleInput(mesh_builder* builder)
{
    builder->CurrentMaterial = 0;
    std::fill_n(builder->CurrentCornerVertex, 3, -1);
    std::memset(builder->CornerRecords, 0, size_t(3) * size_t(builder->CornerBytes));
    builder->CurrentTriangleRefused = false;
}

bool TriangleIsComplete(const mesh_builder* builder)
{
    if (builder->CurrentTriangleRefused)
        return false; // logged where it was refused
    // Copies are pushed behind the base vertices, so no triangle may enter while base vertices are
    // outstanding. With a material count of 0 the default material 0 is out of range too, and no
    // triangle is accepted.
    bool complete = builder->AppendedVertexCount == builder->BaseVertexCount &&
                    builder->CurrentMaterial < builder->MaterialCount &&
                    builder->TriangleCount < builder->TriangleCapacity;
    for (int32_t corner = 0; corner < 3; ++corner)
        complete = complete && builder->CurrentCornerVertex[corner] >= 0;
    if (!complete)
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
    return complete;
}

// Compares squared distance with squared tolerance. At 0.001, a difference of 0.0005 on three axes
// gives 7.5e-7 and passes against 1e-6, while 0.0007 on each gives 1.47e-6 and fails although each
// axis alone is below the tolerance. A NaN component never passes.
bool WithinTolerance(const float* a, const float* b, int32_t count, float tolerance)
{
    float distance = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        float d = a[i] - b[i];
        distance += d * d;
    }
    return distance <= tolerance * tolerance;
}

// Every attribute has to agree within its own tolerance; a close normal does not make up for a
// distant channel. The offsets follow the corner record: four vectors of three floats, then four
// floats per channel.
bool CornersWeld(const mesh_builder* builder, const uint8_t* a, const uint8_t* b)
{
    const auto* x = reinterpret_cast<const float*>(a);
    const auto* y = reinterpret_cast<const float*>(b);
    if (!WithinTolerance(x, y, 3, builder->NormalTolerance) ||
        !WithinTolerance(x + 3, y + 3, 3, builder->TangentTolerance) ||
        !WithinTolerance(x + 6, y + 6, 3, builder->BinormalTolerance) ||
        !WithinTolerance(x + 9, y + 9, 3, builder->CrossTolerance))
        return false;
    for (int32_t channel = 0; channel < builder->ChannelCount; ++channel)
        if (!WithinTolerance(x + 12 + 4 * channel, y + 12 + 4 * channel, 4,
                             builder->ChannelTolerance[channel]))
            return false;
    return true;
}

// What welding one corner changed, so that a triangle whose later corner finds no memory can
// be taken back whole.
struct weld_undo
{
    int32_t Vertex; // -1: an existing copy was reused
    int32_t Last; // the ring member the new vertex was linked behind
    bool Pushed;
};

// Takes back one WeldCorner. Calls have to run from the latest corner to the earliest, since
// popping removes only the newest vertex and a later copy may be linked behind an earlier one of
// the same triangle.
void UndoWeld(mesh_builder* builder, int32_t base, const weld_undo& undo)
{
    if (undo.Vertex < 0)
        return;
    // The corner had claimed the base vertex itself. Its links return to the unused state, and the
    // next corner to claim it writes its attributes over the ones left there.
    if (!undo.Pushed)
    {
        *BuilderLinks(builder, base) = mesh_builder_vertex{-1, -1, -1, -1, base};
        return;
    }
    // Last closed the ring before the copy was added, so pointing it back at the base closes the
    // ring again.
    BuilderLinks(builder, undo.Last)->NextInRing = base;
    StackAllocatorPop(&builder->Vertices, 1);
    StackAllocatorPop(&builder->VertexLinks, 1);
}

// The first copy in the ring of `base` whose attributes agree with the record, or -1.
int32_t FindWeldingCopy(mesh_builder* builder, int32_t base, const uint8_t* record, int32_t* last)
{
    int32_t candidate = base;
    // The base must already be in a ring, as an unused vertex has -1 for its next. When nothing
    // agrees, last ends up as the member that points back to the base, the place where a new copy
    // is linked in.
    do
    {
        RunVertexConversion(&builder->VertexToCorner, BuilderVertex(builder, candidate),
                            builder->ScratchCorner, true);
        if (CornersWeld(builder, record, builder->ScratchCorner))
            return candidate;
        *last = candidate;
        candidate = BuilderLinks(builder, candidate)->NextInRing;
    } while (candidate != base);
    return -1;
}

// Vertices and links are pushed as a pair because one index addresses both; if the second push
// fails, the first is popped to keep them level.
int32_t PushCopy(mesh_builder* builder)
{
    int32_t vertex = -1;
    if (StackAllocatorPush(&builder->Vertices, &vertex) == nullptr)
        return -1;
    if (StackAllocatorPush(&builder->VertexLinks, nullptr) == nullptr)
    {
        StackAllocatorPop(&builder->Vertices, 1);
        return -1;
    }
    return vertex;
}

// The vertex that takes the corner: an agreeing copy, the base vertex itself when no triangle
// has used it, or a new copy at the end of its ring. -1 when memory runs out.
//
// Copies are compared with the corner as the vertex type gives it back, but a new copy stores
// the corner's own attributes: a packed normal read back and packed again comes out one step
// lower (the unpacking divides by 1024, the packing multiplies by 1023), so storing the
// read-back value would leave every stored normal a step off and no later corner would ever
// weld with it.
int32_t WeldCorner(mesh_builder* builder, int32_t corner, int32_t triangle, weld_undo* undo)
{
    int32_t base = builder->CurrentCornerVertex[corner];
    const uint8_t* record = builder->CornerRecords + corner * builder->CornerBytes;
    *undo = weld_undo{-1, base, false};
    int32_t vertex = base, last = base;
    // A base vertex no triangle has used skips the search and takes the corner's attributes
    // itself, so a mesh without seams gets no copies at all.
    if (BuilderLinks(builder, base)->NextInRing != -1)
    {
        const uint8_t* compared = record;
        if (!builder->ComparesVertexBytes)
        {
            RunVertexConversion(&builder->CornerToVertex, record, builder->ScratchVertex, true);
            RunVertexConversion(&builder->VertexToCorner, builder->ScratchVertex, builder->RoundTripCorner,
                                true);
            compared = builder->RoundTripCorner;
        }
        int32_t found = FindWeldingCopy(builder, base, compared, &last);
        if (found >= 0)
            return found;
        vertex = PushCopy(builder);
        if (vertex < 0)
            return -1;
        // Brings over the position and weights, which the corner record does not hold. The
        // conversion below then replaces the corner's attributes and runs with false to keep the
        // rest.
        std::memcpy(BuilderVertex(builder, vertex), BuilderVertex(builder, base),
                    size_t(builder->VertexBytes));
    }
    *undo = weld_undo{vertex, last, vertex != base};
    RunVertexConversion(&builder->CornerToVertex, record, BuilderVertex(builder, vertex), false);
    // In a ring 5, 12, a new copy 20 gives 12 -> 20 -> 5. For a first use last, vertex and base
    // are the same, and the vertex ends up pointing at itself. The creating triangle is stored by
    // its order of addition; WriteVertexMaps translates it.
    BuilderLinks(builder, last)->NextInRing = vertex;
    *BuilderLinks(builder, vertex) = mesh_builder_vertex{base, triangle, builder->CurrentTriangleKey,
                                                         builder->CurrentCornerKey[corner], base};
    return vertex;
}

// Enters the triangle whole or not at all. The triangle count and the material chain change only
// after all three corners have a vertex, so a failure has just the welds and the pushed triangle
// to take back.
bool EnterTriangle(mesh_builder* builder)
{
    int32_t t = builder->TriangleCount;
    auto* triangle = static_cast<mesh_builder_triangle*>(StackAllocatorPush(&builder->Triangles, nullptr));
    if (triangle == nullptr)
        return false;
    weld_undo undo[3];
    for (int32_t corner = 0; corner < 3; ++corner)
    {
        int32_t vertex = WeldCorner(builder, corner, t, &undo[corner]);
        if (vertex < 0)
        {
            // Starts at the corner before the failed one, which left nothing behind itself, and
            // goes down to 0.
            for (int32_t c = corner; c-- > 0;)
                UndoWeld(builder, builder->CurrentCornerVertex[c], undo[c]);
            StackAllocatorPop(&builder->Triangles, 1);
            return false;
        }
        triangle->Corners[corner] = vertex;
    }
    int32_t material = builder->CurrentMaterial;
    // Counts a material at its first triangle. DeclareTopology reserves exactly this many groups.
    if (builder->MaterialHead[material] == -1)
        ++builder->UsedMaterialCount;
    // New triangles go to the front of the material's chain, which is why output within a group
    // runs from the newest to the oldest.
    triangle->NextInMaterial = builder->MaterialHead[material];
    builder->MaterialHead[material] = t;
    builder->TriangleCount = t + 1;
    return true;
}

bool IsVertexIndex(const mesh_builder* builder, int32_t vertex)
{
    if (builder == nullptr || vertex < 0 || vertex >= BuilderVertexCount(builder))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        return false;
    }
    return true;
}

// ---- Finishing ----

struct vertex_data_parts
{
    vertex_data* Record;
    char* Texts;
};

// Has to add up to what WriteVertexData copies: each name with its terminator, an unset name being
// written as an empty text.
int64_t NameTextBytes(const mesh_builder* builder)
{
    int64_t bytes = 0;
    for (int32_t i = 0; i < builder->ComponentNameCount; ++i)
        bytes += StringLength(builder->ComponentNames[i]) + 1;
    return bytes;
}

// Serves both the size query and the placing, so the two cannot disagree as long as the builder is
// unchanged between them. A field added to the output has to be declared here.
void DeclareVertexData(const mesh_builder* builder, AggrBlockBuilder* block, vertex_data_parts* parts)
{
    AggrBlockInit(block, __FILE__, __LINE__);
    AggrBlockSetAlignment(block, alignof(const char*)); // the name pointers
    uint64_t owner = AggrBlockAddArray(block, &parts->Record, sizeof(vertex_data));
    AggrBlockAddMemberArray(block, owner, offsetof(vertex_data, VertexType),
                            TypeDefinitionSize(builder->VertexType));
    AggrBlockAddCountedArray(block, owner, offsetof(vertex_data, VertexCount),
                             offsetof(vertex_data, Vertices), BuilderVertexCount(builder),
                             uint64_t(builder->VertexBytes));
    AggrBlockAddCountedArray(block, owner, offsetof(vertex_data, VertexComponentNameCount),
                             offsetof(vertex_data, VertexComponentNames), builder->ComponentNameCount,
                             sizeof(const char*));
    AggrBlockAddArray(block, &parts->Texts, uint64_t(NameTextBytes(builder)));
}

// Declares 32-bit indices only. The 16-bit indices, the bone lists and the annotation sets are not
// declared and stay empty through the clearing in FinishInPlace.
void DeclareTopology(const mesh_builder* builder, AggrBlockBuilder* block, tri_topology** record)
{
    int32_t vertices = BuilderVertexCount(builder);
    int32_t corners = 3 * builder->TriangleCount;
    AggrBlockInit(block, __FILE__, __LINE__);
    uint64_t owner = AggrBlockAddArray(block, record, sizeof(tri_topology));
    AggrBlockAddCountedArray(block, owner, offsetof(tri_topology, GroupCount), offsetof(tri_topology, Groups),
                             builder->UsedMaterialCount, sizeof(tri_material_group));
    AggrBlockAddCountedArray(block, owner, offsetof(tri_topology, IndexCount),
                             offsetof(tri_topology, Indices), corners, sizeof(int32_t));
    AggrBlockAddCountedArray(block, owner, offsetof(tri_topology, VertexToVertexCount),
                             offsetof(tri_topology, VertexToVertexMap), vertices, sizeof(int32_t));
    AggrBlockAddCountedArray(block, owner, offsetof(tri_topology, VertexToTriangleCount),
                             offsetof(tri_topology, VertexToTriangleMap), vertices, sizeof(int32_t));
    AggrBlockAddCountedArray(block, owner, offsetof(tri_topology, SideToNeighborCount),
                             offsetof(tri_topology, SideToNeighborMap),
                             builder->MaterialCount == 0 ? 0 : corners, sizeof(int32_t));
}

// Returns 0 for a block larger than INT32_MAX bytes, so callers must take 0 as a failure and not
// as an empty result.
uint32_t BlockSize(AggrBlockBuilder* block)
{
    uint64_t size = AggrBlockSize(block, __FILE__, __LINE__);
    if (size > uint64_t(INT32_MAX))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        return 0;
    }
    return uint32_t(size);
}

void WriteVertexData(const mesh_builder* builder, void* memory, vertex_data** result)
{
    vertex_data_parts parts = {};
    AggrBlockBuilder block;
    DeclareVertexData(builder, &block, &parts);
    // Clears the fields no declaration covers, such as the annotation sets. It must come before
    // the placing, which fills in counts and pointers.
    std::memset(memory, 0, sizeof(vertex_data));
    AggrBlockPlace(&block, __FILE__, __LINE__, memory);
    vertex_data* record = parts.Record;
    // The type goes into the block with the vertices, so the result does not point at the caller's
    // type array.
    std::memcpy(const_cast<TypeDefinition*>(record->VertexType), builder->VertexType,
                TypeDefinitionSize(builder->VertexType));
    if (record->VertexCount > 0)
        StackAllocatorCopyOut(&builder->Vertices, record->Vertices);
    char* text = parts.Texts;
    for (int32_t i = 0; i < builder->ComponentNameCount; ++i)
    {
        const char* name = builder->ComponentNames[i] != nullptr ? builder->ComponentNames[i] : "";
        // The names lie one after another in Texts, and each entry points at its own. Copying the
        // pointer as bytes makes no demand on the alignment of the entry.
        std::memcpy(record->VertexComponentNames + i, &text, sizeof text);
        text += CopyString(name, text);
    }
    *result = record;
}

// Triangles by material, each material's newest first; the remap follows each to its place.
void WriteGroupsAndIndices(mesh_builder* builder, tri_topology* topology)
{
    // Clears the whole capacity, so entries past the last added triangle read -1 and a repeated
    // finish starts afresh.
    std::fill_n(builder->TriangleRemap, builder->TriangleCapacity, -1);
    int32_t emitted = 0, group = 0;
    for (int32_t material = 0; material < builder->MaterialCount; ++material)
    {
        int32_t first = emitted;
        // Triangles 0, 1, 2 with materials 1, 0, 1 come out as 1, 2, 0. The remap becomes 2, 0, 1
        // and the groups are material 0 with one triangle from 0 and material 1 with two from 1.
        for (int32_t t = builder->MaterialHead[material]; t != -1;)
        {
            const mesh_builder_triangle* triangle = BuilderTriangle(builder, t);
            std::memcpy(topology->Indices + 3 * emitted, triangle->Corners, sizeof triangle->Corners);
            builder->TriangleRemap[t] = emitted++;
            t = triangle->NextInMaterial;
        }
        if (emitted > first)
            topology->Groups[group++] = tri_material_group{material, first, emitted - first};
    }
    TARVO_ASSERT(group == builder->UsedMaterialCount && emitted == builder->TriangleCount);
}

// Needs the remap, so it runs after WriteGroupsAndIndices. The triangle given for a vertex is the
// one whose corner created or first claimed it, in output numbering.
void WriteVertexMaps(const mesh_builder* builder, tri_topology* topology)
{
    for (uint32_t v = 0; v < topology->VertexToVertexCount; ++v)
    {
        const mesh_builder_vertex* links = BuilderLinks(builder, int32_t(v));
        topology->VertexToVertexMap[v] = links->NextInRing;
        topology->VertexToTriangleMap[v] = links->CreatingTriangle < 0
                                               ? -1
                                               : builder->TriangleRemap[links->CreatingTriangle];
    }
}

// Working memory of the adjacency: each vertex's base, and every side sorted by the lower base
// vertex of its edge (a counting sort, so that the sides of nearby vertices stay near each
// other in memory at any mesh size), each side with the higher base vertex.
struct side_entry
{
    int32_t High;
    int32_t Side;
};

struct edge_table
{
    // Edges are matched by base vertex, so two triangles that meet at a seam with different copies
    // are still neighbours.
    int32_t* BaseOf; // [vertices]
    int32_t* LowEnd; // [base vertices]: the end of each lower vertex's sides
    side_entry* Entries; // [sides]
};

// The one allocation of finishing. The returned pointer owns all three arrays, and the caller
// gives it back.
void* AllocateEdgeTable(const mesh_builder* builder, edge_table* table)
{
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    DeclareArray(&block, &table->BaseOf, BuilderVertexCount(builder));
    DeclareArray(&block, &table->LowEnd, builder->BaseVertexCount);
    DeclareArray(&block, &table->Entries, 3 * int64_t(builder->TriangleCount));
    void* memory = AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsageWorking);
    if (memory == nullptr)
        return nullptr;
    for (int32_t v = 0; v < BuilderVertexCount(builder); ++v)
        table->BaseOf[v] = BuilderLinks(builder, v)->BaseVertex;
    // This block is not declared zero-filled, and LowEnd begins as a counter per base vertex.
    std::fill_n(table->LowEnd, builder->BaseVertexCount, 0);
    return memory;
}

struct edge_key
{
    int32_t Low, High;
};

// Sides are numbered 3 x triangle + corner here, not in the 4 x triangle code of the output. Side
// 5 belongs to the triangle starting at 3, its next corner is 3 + (2 + 1) % 3 = 3, so it runs from
// corner 2 back to corner 0. Ordering the pair makes both directions of an edge equal.
edge_key SideEdge(const edge_table& table, const int32_t* indices, int32_t side)
{
    int32_t first = side - side % 3;
    int32_t p = table.BaseOf[indices[side]];
    int32_t q = table.BaseOf[indices[first + (side - first + 1) % 3]];
    return p < q ? edge_key{p, q} : edge_key{q, p};
}

// Buckets of sides by their lower vertex, each in ascending side order.
void SortSidesByLowerVertex(const edge_table& table, const int32_t* indices, int32_t sides, int32_t bases)
{
    for (int32_t side = 0; side < sides; ++side)
        ++table.LowEnd[SideEdge(table, indices, side).Low];
    int32_t start = 0;
    for (int32_t v = 0; v < bases; ++v)
    {
        // Counts 2, 1, 0 become the starts 0, 2, 3. Placing moves each cursor forward by its
        // count, which leaves 2, 3, 3: the ends of the buckets, as WriteAdjacency expects them.
        int32_t count = table.LowEnd[v];
        table.LowEnd[v] = start; // the bucket's cursor until every side is placed
        start += count;
    }
    for (int32_t side = 0; side < sides; ++side)
    {
        edge_key key = SideEdge(table, indices, side);
        table.Entries[table.LowEnd[key.Low]++] = side_entry{key.High, side};
    }
}

// Turns side 7, which is triangle 2 side 1, into 4 x 2 + 1 = 9.
int32_t SideCode(int32_t side) { return 4 * (side / 3) + side % 3; }

// Each edge's sides form a cycle in order of addition (ascending side number): a side's
// neighbour is the edge's next side, the last one's the first.
void LinkBucket(side_entry* begin, side_entry* end, int32_t* map)
{
    if (end - begin > 16)
        std::sort(begin, end, [](const side_entry& a, const side_entry& b) {
            // std::sort does not keep the order of equal elements, so the side number breaks ties.
            // The insertion sort below needs no such rule: it moves an entry only past a strictly
            // higher one, and the bucket arrives in ascending side order. Both ways give the same
            // result.
            return a.High != b.High ? a.High < b.High : a.Side < b.Side;
        });
    else
        for (side_entry* i = begin + 1; i < end; ++i)
            for (side_entry* j = i; j > begin && j[-1].High > j->High; --j)
                std::swap(j[-1], j[0]);
    for (side_entry* group = begin; group < end;)
    {
        side_entry* next = group + 1;
        while (next < end && next->High == group->High)
            ++next;
        // Sides 1, 5 and 9 on one edge give map[1] = 6, map[5] = 12 and map[9] = 1. An edge with a
        // single side maps to its own code, which marks the boundary.
        for (side_entry* e = group; e < next; ++e)
            map[e->Side] = SideCode((e + 1 < next ? e[1] : group[0]).Side);
        group = next;
    }
}

void WriteAdjacency(const edge_table& table, int32_t bases, tri_topology* topology)
{
    int32_t sides = int32_t(topology->SideToNeighborCount);
    SortSidesByLowerVertex(table, topology->Indices, sides, bases);
    int32_t begin = 0;
    for (int32_t v = 0; v < bases; ++v)
    {
        // The end of one bucket is the beginning of the next. A vertex that is the lower end of no
        // edge has an empty bucket, for which LinkBucket does nothing.
        LinkBucket(table.Entries + begin, table.Entries + table.LowEnd[v], topology->SideToNeighborMap);
        begin = table.LowEnd[v];
    }
}

bool FinishInPlace(mesh_builder* builder, void* vertexDataMemory, vertex_data** vertexData,
                   void* topologyMemory, tri_topology** topology)
{
    if (builder == nullptr)
        return false;
    if (vertexDataMemory == nullptr || topologyMemory == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        return false;
    }
    // The working table is allocated before any output is written, so running out of memory leaves
    // the caller's blocks untouched. No step after it reports failure.
    edge_table table = {};
    void* working = AllocateEdgeTable(builder, &table);
    if (working == nullptr)
    {
        TARVO_LOG_ERROR(LogCategoryTriangleTopology, kOutOfMemory);
        return false;
    }
    WriteVertexData(builder, vertexDataMemory, vertexData);
    AggrBlockBuilder block;
    tri_topology* record = nullptr;
    DeclareTopology(builder, &block, &record);
    std::memset(topologyMemory, 0, sizeof(tri_topology));
    AggrBlockPlace(&block, __FILE__, __LINE__, topologyMemory);
    // The order matters: this call fills the remap WriteVertexMaps reads and the indices
    // WriteAdjacency reads.
    WriteGroupsAndIndices(builder, record);
    WriteVertexMaps(builder, record);
    WriteAdjacency(table, builder->BaseVertexCount, record);
    TARVO_DEALLOCATE(working);
    *topology = record;
    return true;
}

} // namespace

// Returns null for counts or a type ShapeFor refuses and when memory runs out. The caller owns the
// builder and ends it with FreeMeshBuilder or MeshBuilderFinishInPlaceAndFree.
mesh_builder* NewMeshBuilder(int32_t vertexCount, int32_t triangleCount, int32_t materialCount,
                             int32_t boneCount, const TypeDefinition* vertexType)
{
    builder_shape shape;
    if (!ShapeFor(vertexCount, triangleCount, materialCount, boneCount, vertexType, &shape))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        return nullptr;
    }
    mesh_builder* builder = AllocateBuilder(shape);
    if (builder == nullptr)
        return nullptr;
    FillDefaults(builder, shape);
    if (!InitStacks(builder, shape))
    {
        FreeMeshBuilder(builder);
        return nullptr;
    }
    return builder;
}

// The stacks hold memory of their own and go first, since their records lie inside the builder's
// block. Finished output is in the caller's memory and is not affected.
void FreeMeshBuilder(mesh_builder* builder)
{
    if (builder == nullptr)
        return;
    ReleaseStacks(builder);
    TARVO_DEALLOCATE(builder);
}

void MeshBuilderSetTangentMergeCosine(mesh_builder* builder, float cosine)
{
    if (!IsBuilder(builder))
        return;
    builder->TangentMergeCosine = cosine;
}

// Takes one name per vertex type member. Only the pointers are copied, so the texts have to stay
// valid until the finish. They count towards the vertex data size, so set them before asking for
// it.
void MeshBuilderSetComponentNames(mesh_builder* builder, int32_t count, const char* const* names)
{
    if (builder == nullptr || count != builder->ComponentNameCount || (count > 0 && names == nullptr))
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        return;
    }
    std::copy_n(names, count, builder->ComponentNames);
}

void MeshBuilderSetVertexPosition(mesh_builder* builder, float x, float y, float z)
{
    if (!IsBuilder(builder))
        return;
    builder->CurrentPosition[0] = x;
    builder->CurrentPosition[1] = y;
    builder->CurrentPosition[2] = z;
}

// Repeated weights for one bone add up: 0.25 given twice counts as 0.5. An index out of range is
// logged and dropped, and the vertex can still be appended.
void MeshBuilderAddVertexWeight(mesh_builder* builder, int32_t bone, float weight)
{
    if (builder == nullptr || bone < 0 || bone >= builder->BoneCount)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        return;
    }
    builder->BoneWeightSums[bone] += weight;
    // The flag puts a bone on the list once per vertex, which keeps the list within its BoneCount
    // entries.
    if (!builder->BoneWeighted[bone])
    {
        builder->BoneWeighted[bone] = 1;
        builder->WeightedBones[builder->WeightedBoneCount++] = bone;
    }
}

// Vertices are numbered in the order they are appended, and corners refer to those numbers.
// Position and weights are cleared whether or not the vertex was taken, so after a false return
// they have to be set again.
bool MeshBuilderAppendVertex(mesh_builder* builder)
{
    if (!IsBuilder(builder))
        return false;
    bool appended = false;
    if (builder->AppendedVertexCount >= builder->BaseVertexCount)
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
    else if (auto* vertex = static_cast<uint8_t*>(StackAllocatorPush(&builder->Vertices, nullptr)))
    {
        WriteAppendedVertex(builder, vertex);
        ++builder->AppendedVertexCount;
        appended = true;
    }
    else
        TARVO_LOG_ERROR(LogCategoryVertexData, kOutOfMemory);
    ResetVertexInput(builder);
    return appended;
}

void MeshBuilderSetTriangleMaterial(mesh_builder* builder, int32_t material)
{
    if (!IsBuilder(builder))
        return;
    if (material < 0 || material >= builder->MaterialCount)
        RefuseTriangle(builder);
    else
        builder->CurrentMaterial = material;
}

// The key is only stored with the vertices that triangles create, to be read back through
// MeshBuilderVertexKeys; welding does not look at it. It stays in force for later triangles until
// it is changed.
void MeshBuilderSetTriangleKey(mesh_builder* builder, int32_t key)
{
    if (!IsBuilder(builder))
        return;
    builder->CurrentTriangleKey = key;
}

void MeshBuilderSetCornerVertex(mesh_builder* builder, int32_t corner, int32_t vertex)
{
    if (!IsBuilder(builder))
        return;
    // Used only for its check of the corner number; the record itself is not needed.
    if (CornerRecord(builder, corner) == nullptr)
        return;
    // Tested against the declared count, so a vertex may be named before it is appended. Copies
    // cannot be named: corners refer to base vertices only.
    if (vertex < 0 || vertex >= builder->BaseVertexCount)
        RefuseTriangle(builder);
    else
        builder->CurrentCornerVertex[corner] = vertex;
}

void MeshBuilderSetCornerKey(mesh_builder* builder, int32_t corner, int32_t key)
{
    if (!IsBuilder(builder))
        return;
    if (CornerRecord(builder, corner) != nullptr)
        builder->CurrentCornerKey[corner] = key;
}

void MeshBuilderSetCornerNormal(mesh_builder* builder, int32_t corner, float x, float y, float z)
{
    SetCornerVector(builder, corner, 0, x, y, z);
}

void MeshBuilderSetCornerTangent(mesh_builder* builder, int32_t corner, float x, float y, float z)
{
    SetCornerVector(builder, corner, 1, x, y, z);
}

void MeshBuilderSetCornerBinormal(mesh_builder* builder, int32_t corner, float x, float y, float z)
{
    SetCornerVector(builder, corner, 2, x, y, z);
}

void MeshBuilderSetCornerTangentBinormalCross(mesh_builder* builder, int32_t corner, float x, float y,
                                              float z)
{
    SetCornerVector(builder, corner, 3, x, y, z);
}

void MeshBuilderSetCornerChannel(mesh_builder* builder, int32_t corner, int32_t channel, const float* values,
                                 int32_t count)
{
    if (!IsBuilder(builder))
        return;
    float* record = CornerRecord(builder, corner);
    if (record == nullptr)
        return;
    // A count of 0 may come with null values and sets the channel to zero.
    if (channel < 0 || channel >= builder->ChannelCount || count < 0 || count > 4 ||
        (count > 0 && values == nullptr))
    {
        RefuseTriangle(builder);
        return;
    }
    float* components = record + 12 + 4 * channel;
    // Missing components become 0, so two values 0.25, 0.5 are stored as 0.25, 0.5, 0, 0. Stale
    // values from an earlier call would otherwise keep corners from welding.
    for (int32_t i = 0; i < 4; ++i)
        components[i] = i < count ? values[i] : 0.0f;
}

// The triangle input is reset on every outcome, so a refused triangle does not affect the next
// one. A false return leaves the triangle count as it was.
bool MeshBuilderAddTriangle(mesh_builder* builder)
{
    if (!IsBuilder(builder))
        return false;
    bool added = TriangleIsComplete(builder);
    if (added && !EnterTriangle(builder))
    {
        TARVO_LOG_ERROR(LogCategoryVertexData, kOutOfMemory);
        added = false;
    }
    ResetTriangleInput(builder);
    return added;
}

// Copies made by later triangles add to the size, so ask after the last triangle and before
// finishing. The same holds for MeshBuilderTopologySize.
uint32_t MeshBuilderVertexDataSize(const mesh_builder* builder)
{
    if (!IsBuilder(builder))
        return 0;
    vertex_data_parts parts = {};
    AggrBlockBuilder block;
    DeclareVertexData(builder, &block, &parts);
    return BlockSize(&block);
}

uint32_t MeshBuilderTopologySize(const mesh_builder* builder)
{
    if (!IsBuilder(builder))
        return 0;
    tri_topology* record = nullptr;
    AggrBlockBuilder block;
    DeclareTopology(builder, &block, &record);
    return BlockSize(&block);
}

// The two blocks must be at least as large as the size calls report. Both results are set to null
// first, so they are null after any failure past the argument check. The builder stays usable
// afterwards.
bool MeshBuilderFinishInPlace(mesh_builder* builder, void* vertexDataMemory, vertex_data** vertexData,
                              void* topologyMemory, tri_topology** topology)
{
    if (vertexData == nullptr || topology == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        return false;
    }
    *vertexData = nullptr;
    *topology = nullptr;
    return FinishInPlace(builder, vertexDataMemory, vertexData, topologyMemory, topology);
}

// Frees the builder on failure as well, so the finish cannot be tried again, and the remap and
// vertex pointers obtained from the builder end here.
bool MeshBuilderFinishInPlaceAndFree(mesh_builder* builder, void* vertexDataMemory, vertex_data** vertexData,
                                     void* topologyMemory, tri_topology** topology)
{
    bool finished = MeshBuilderFinishInPlace(builder, vertexDataMemory, vertexData, topologyMemory, topology);
    FreeMeshBuilder(builder);
    return finished;
}

int32_t MeshBuilderVertexCount(const mesh_builder* builder)
{
    if (!IsBuilder(builder))
        return 0;
    return BuilderVertexCount(builder);
}

const TypeDefinition* MeshBuilderVertexType(const mesh_builder* builder)
{
    if (!IsBuilder(builder))
        return nullptr;
    return builder->VertexType;
}

// Points into the builder's own storage. A base vertex holds only position and weights from its
// append until the first triangle that uses it writes its corner attributes.
const void* MeshBuilderVertexAt(const mesh_builder* builder, int32_t vertex)
{
    return IsVertexIndex(builder, vertex) ? BuilderVertex(builder, vertex) : nullptr;
}

// A base vertex is its own base, and a copy gives the vertex its ring started from; -1 stands for
// an index out of range.
int32_t MeshBuilderBaseVertex(const mesh_builder* builder, int32_t vertex)
{
    return IsVertexIndex(builder, vertex) ? BuilderLinks(builder, vertex)->BaseVertex : -1;
}

// Gives the keys of the corner that created or first claimed the vertex. Corners that welded onto
// it later leave no trace, and an unused base vertex returns true with both keys at -1.
bool MeshBuilderVertexKeys(const mesh_builder* builder, int32_t vertex, int32_t* triangleKey,
                           int32_t* cornerKey)
{
    *triangleKey = *cornerKey = -1;
    if (!IsVertexIndex(builder, vertex))
        return false;
    const mesh_builder_vertex* links = BuilderLinks(builder, vertex);
    *triangleKey = links->TriangleKey;
    *cornerKey = links->CornerKey;
    return true;
}

// Indexed by order of addition and giving the place in the output, with room for twice the
// declared triangles. The array belongs to the builder and is overwritten by each finish.
const int32_t* MeshBuilderTriangleRemap(const mesh_builder* builder)
{
    if (!IsBuilder(builder))
        return nullptr;
    return builder->TriangleRemap;
}
