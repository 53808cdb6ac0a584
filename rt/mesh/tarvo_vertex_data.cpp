/*
 * Reads, writes and transforms vertices whose layout is known only at run time, from a type
 * description. Single members are set by merging a one-member object into the vertex, which leaves
 * its other members alone. Basis changes expand each vertex into a full frame layout, apply
 * separate maps to positions, tangents and normals, and merge the result back, so packed and float
 * vertices take one path. Integer weight correction works in place on the stored components.
 */
#include "rt/mesh/tarvo_vertex_data.h"

#include <cmath>
#include <cstring>

#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_string.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_vertex_conversion.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "rt/tv2/tarvo_typed_conversion.h"

namespace {

const char* const kGeometricNames[] = {
    "Position", "Normal", "Tangent", "Binormal", "TangentBinormalCross", "BoneIndices", "BoneWeights",
};

// Room for the member pairs of a basis change; a vertex type with more pairs matches by name
// for each vertex instead.
constexpr int32_t kBasisSteps = 32;

// Describes the values as a type with one Real32[3] member of this name, so they must point to
// three floats, for texture coordinates as well. The override packs them when the vertex keeps a
// normal or tangent in one UInt32.
void MergeNamedVector(const TypeDefinition* vertexType, void* vertex, const char* name, const float* values)
{
    const TypeDefinition single[] = {Member(Real32Member, name, nullptr, 3), EndOfMembers()};
    MergeObjectIntoType(single, values, vertexType, vertex, VertexMemberConversion);
}

void MemberNameWithIndex(const char* stem, int32_t index, char* buffer)
{
    FormatString(VertexMemberNameCapacity, buffer, "%s%d", stem, index);
}

struct NormKind
{
    // The stored integer for 1.0, which is also the sum the weights must reach.
    int32_t One;
    int32_t Highest; // raised while below it
    int32_t Lowest; // lowered while above it
    uint32_t Bytes;
    bool Signed;
};

// Highest equals One, so a single component can hold the whole weight. Lowest is 0 for the signed
// kinds too, so lowering never takes a weight below zero.
bool NormKindOf(MemberKind kind, NormKind* norm)
{
    switch (kind)
    {
    case BinormalInt8Member:
        *norm = NormKind{127, 127, 0, 1, true};
        return true;
    case NormalUInt8Member:
        *norm = NormKind{255, 255, 0, 1, false};
        return true;
    case BinormalInt16Member:
        *norm = NormKind{32767, 32767, 0, 2, true};
        return true;
    case NormalUInt16Member:
        *norm = NormKind{65535, 65535, 0, 2, false};
        return true;
    default:
        return false;
    }
}

// The same bits widen by kind: 0xFFFF is -1 when signed and 65535 when not.
int32_t LoadComponent(const NormKind& norm, const uint8_t* data, uint32_t i)
{
    if (norm.Bytes == 1)
        return norm.Signed ? int32_t(int8_t(data[i])) : int32_t(data[i]);
    uint16_t value;
    std::memcpy(&value, data + 2 * i, 2);
    return norm.Signed ? int32_t(int16_t(value)) : int32_t(value);
}

void StoreComponent(const NormKind& norm, uint8_t* data, uint32_t i, int32_t value)
{
    if (norm.Bytes == 1)
    {
        data[i] = uint8_t(value);
        return;
    }
    uint16_t bits = uint16_t(value);
    std::memcpy(data + 2 * i, &bits, 2);
}

// Passes over the components, each moved one step when it may be, until the difference is gone.
void SpreadDifference(const NormKind& norm, uint8_t* data, uint32_t count, int64_t difference)
{
    // For bytes 250, 2, 1 the sum is 253, and the difference of 2 raises the first two to 251 and
    // 3. Given at least one component the loop ends, because components all at Highest already sum
    // to One or more.
    while (difference > 0)
        for (uint32_t i = 0; i < count && difference > 0; ++i)
        {
            int32_t value = LoadComponent(norm, data, i);
            if (value < norm.Highest)
            {
                StoreComponent(norm, data, i, value + 1);
                --difference;
            }
        }
    // Going backwards, bytes 200, 57, 0 with a difference of -2 skip the 0 and become 199, 56, 0.
    // Components all at or below 0 cannot sum to more than One, so this loop ends as well.
    while (difference < 0)
        for (uint32_t i = count; i-- > 0 && difference < 0;)
        {
            int32_t value = LoadComponent(norm, data, i);
            if (value > norm.Lowest)
            {
                StoreComponent(norm, data, i, value - 1);
                ++difference;
            }
        }
}

// The matrix is row-major. The output must be separate from v, because out[0] is written while
// v[0] is still needed.
void Multiply(const float* m, const float* v, float* out)
{
    out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
    out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
    out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

// The maps of one change: positions, tangent-like vectors and normal-like vectors, each
// applied as out = M v.
struct frame_maps
{
    const float* Affine; // null: no offset
    const float* Position;
    const float* Tangent;
    const float* Normal;
};

void ChangeBasis(full_frame_vertex* frame, const frame_maps& maps, bool renormalise)
{
    // This copy keeps the inputs intact while the frame's own vectors are overwritten.
    full_frame_vertex in = *frame;
    Multiply(maps.Position, in.Position, frame->Position);
    if (maps.Affine != nullptr)
        for (int32_t i = 0; i < 3; ++i)
            frame->Position[i] += maps.Affine[i];
    Multiply(maps.Tangent, in.Tangent, frame->Tangent);
    Multiply(maps.Tangent, in.Binormal, frame->Binormal);
    Multiply(maps.Normal, in.Normal, frame->Normal);
    Multiply(maps.Normal, in.TangentBinormalCross, frame->TangentBinormalCross);
    if (!renormalise)
        return;
    NormalizeFrameVector(frame->Tangent);
    NormalizeFrameVector(frame->Binormal);
    NormalizeFrameVector(frame->TangentBinormalCross);
    NormalizeFrameVector(frame->Normal);
}

void ChangeBasisOfVertices(int32_t count, const TypeDefinition* vertexType, void* vertices,
                           const frame_maps& maps, bool renormalise)
{
    // Both conversions point into these arrays, so they must stay in scope for the whole loop.
    vertex_conversion_step readSteps[kBasisSteps], writeSteps[kBasisSteps];
    vertex_conversion read, write;
    InitVertexConversion(&read, vertexType, FullFrameVertexType, readSteps, kBasisSteps);
    InitVertexConversion(&write, FullFrameVertexType, vertexType, writeSteps, kBasisSteps);
    uint64_t stride = TypeObjectSize(vertexType);
    auto* vertex = static_cast<uint8_t*>(vertices);
    for (int32_t i = 0; i < count; ++i, vertex += stride)
    {
        full_frame_vertex frame;
        // The frame is cleared first, so members the vertex type lacks start from a defined value.
        // Merging back skips those and keeps vertex members that have no match in the full frame
        // layout.
        RunVertexConversion(&read, vertex, &frame, true);
        ChangeBasis(&frame, maps, renormalise);
        RunVertexConversion(&write, &frame, vertex, false);
    }
}

} // namespace

bool IsGeometricVertexMember(const char* name)
{
    for (const char* geometric : kGeometricNames)
        if (StringsMatch(name, geometric))
            return true;
    return false;
}

// A type with Position, Normal, DiffuseColor0 and TextureCoordinates0 has 2 channels.
int32_t CountVertexChannels(const TypeDefinition* vertexType)
{
    int32_t channels = 0;
    for (const MemberDefinition* m = vertexType; m != nullptr && m->MemberKind != EndMember; ++m)
        if (!IsGeometricVertexMember(m->Name))
            ++channels;
    return channels;
}

int32_t VertexInfluenceCount(const TypeDefinition* vertexType)
{
    MemberLookup found = {};
    if (FindMemberByName(vertexType, nullptr, "BoneWeights", &found) ||
        FindMemberByName(vertexType, nullptr, "BoneIndices", &found))
        return int32_t(MemberArrayLength(found.Member));
    return 0;
}

int32_t CountTypeMembers(const TypeDefinition* type)
{
    int32_t count = 0;
    for (const MemberDefinition* m = type; m != nullptr && m->MemberKind != EndMember; ++m)
        ++count;
    return count;
}

void TextureCoordinatesMemberName(int32_t index, char* buffer)
{
    MemberNameWithIndex("TextureCoordinates", index, buffer);
}

void DiffuseColorMemberName(int32_t index, char* buffer)
{
    MemberNameWithIndex("DiffuseColor", index, buffer);
}

void ConvertVertexToLayout(const TypeDefinition* vertexType, const void* vertices, int32_t index,
                           const TypeDefinition* layout, void* destination)
{
    // The 64-bit product holds offsets past 4 GB. The index is not checked here, so the caller
    // must keep it in range.
    const auto* vertex = static_cast<const uint8_t*>(vertices) + uint64_t(TypeObjectSize(vertexType)) * index;
    ConvertObjectToType(vertexType, vertex, layout, destination, VertexMemberConversion);
}

void ConvertVertexDataVertex(const vertex_data* vertexData, int32_t index, const TypeDefinition* layout,
                             void* destination)
{
    // A null vertexData returns here too, leaving the destination as it was rather than cleared.
    // Clearing below relies on the layout and destination having passed this test.
    if (vertexData == nullptr || layout == nullptr || destination == nullptr)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        return;
    }
    if (index < 0 || uint32_t(index) >= vertexData->VertexCount)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryVertexData);
        ClearTypedObject(layout, destination);
        return;
    }
    ConvertVertexToLayout(vertexData->VertexType, vertexData->Vertices, index, layout, destination);
}

void SetVertexPosition(const TypeDefinition* vertexType, void* vertex, const float* position)
{
    MergeNamedVector(vertexType, vertex, "Position", position);
}

void SetVertexNormal(const TypeDefinition* vertexType, void* vertex, const float* normal)
{
    MergeNamedVector(vertexType, vertex, "Normal", normal);
}

void SetVertexDiffuseColor(const TypeDefinition* vertexType, void* vertex, int32_t index, const float* color)
{
    char name[VertexMemberNameCapacity];
    DiffuseColorMemberName(index, name);
    MergeNamedVector(vertexType, vertex, name, color);
}

void SetVertexTextureCoordinates(const TypeDefinition* vertexType, void* vertex, int32_t index,
                                 const float* coordinates)
{
    char name[VertexMemberNameCapacity];
    TextureCoordinatesMemberName(index, name);
    MergeNamedVector(vertexType, vertex, name, coordinates);
}

void EnsureExactOneNorm(const MemberDefinition* member, void* data)
{
    if (member->MemberKind == Real32Member || member->MemberKind == Real16Member)
        return;
    NormKind norm;
    if (!NormKindOf(member->MemberKind, &norm))
    {
        TARVO_LOG_ERROR(LogCategoryTriangleTopology, "EnsureExactOneNorm called on unsupported type %d\n",
                        int32_t(member->MemberKind));
        return;
    }
    auto* components = static_cast<uint8_t*>(data);
    uint32_t count = MemberArrayLength(member);
    int64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += LoadComponent(norm, components, i);
    // Rounded weights can miss the target: bytes 127, 127, 0, 0 of the unsigned kind sum to 254,
    // so the difference is 1 and the first becomes 128.
    SpreadDifference(norm, components, count, norm.One - sum);
}

float NormalizeFrameVector(float* v)
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated test because length <= 0.00001f would let a length that is not a number
    // through to the division.
    if (!(length > 0.00001f))
    {
        v[0] = v[1] = v[2] = 0.0f;
        return 0.0f;
    }
    for (int32_t i = 0; i < 3; ++i)
        v[i] /= length;
    return length;
}

void ApplyBasisToVertices(int32_t count, const TypeDefinition* vertexType, void* vertices,
                          const float* affine, const float* linear, const float* inverseLinear,
                          bool renormalise, bool deltas)
{
    // Normals need the inverse transpose to stay perpendicular to the surface under uneven
    // scaling. With x doubled, tangent (1, -1, 0) becomes (2, -1, 0) and normal (1, 1, 0) becomes
    // (0.5, 1, 0), so their dot product stays 0.
    float normalMap[9];
    TransposedMatrix3x3(inverseLinear, normalMap);
    // With deltas the affine pointer is not read, because an offset cancels in a difference: (L p
    // + A) - (L q + A) = L (p - q).
    const frame_maps maps = {deltas ? nullptr : affine, linear, linear, normalMap};
    ChangeBasisOfVertices(count, vertexType, vertices, maps, renormalise);
}

void ApplyBasisToVertexDeltas(int32_t count, const TypeDefinition* vertexType, void* vertices,
                              const float* linear, const float* tangentMap, const float* normalMap)
{
    // Renormalising would destroy the size of a difference: (0, 0, 0.1) would become (0, 0, 1).
    const frame_maps maps = {nullptr, linear, tangentMap, normalMap};
    ChangeBasisOfVertices(count, vertexType, vertices, maps, false);
}

// Drops each row's scale, so (0, 2, 0) becomes (0, 1, 0). It also works with out equal to m, since
// each element is copied to its own place.
void RowNormalisedMatrix3x3(const float* m, float* out)
{
    for (int32_t row = 0; row < 3; ++row)
    {
        for (int32_t column = 0; column < 3; ++column)
            out[3 * row + column] = m[3 * row + column];
        NormalizeFrameVector(out + 3 * row);
    }
}

// The output must be separate from m: in place, element 1 would overwrite element 3 before that is
// read.
void TransposedMatrix3x3(const float* m, float* out)
{
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            out[3 * column + row] = m[3 * row + column];
}

void TransformAxisAlignedBox(const float* affine, const float* linear, float* minimum, float* maximum)
{
    // Results gather here because minimum and maximum are read again for every corner.
    float low[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float high[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    // Bit n of the corner number picks the maximum on axis n: corner 5 (binary 101) is maximum x,
    // minimum y, maximum z. Rotation or shear can make any corner the extreme one, so all eight
    // are moved.
    for (int32_t corner = 0; corner < 8; ++corner)
    {
        float point[3], moved[3];
        for (int32_t axis = 0; axis < 3; ++axis)
            point[axis] = (corner >> axis & 1) ? maximum[axis] : minimum[axis];
        Multiply(linear, point, moved);
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            moved[axis] += affine[axis];
            low[axis] = moved[axis] < low[axis] ? moved[axis] : low[axis];
            high[axis] = moved[axis] > high[axis] ? moved[axis] : high[axis];
        }
    }
    // A box with its minimum above its maximum does not stay that way: 1 and -1 on an axis come
    // out as -1 and 1 under the identity.
    std::memcpy(minimum, low, sizeof low);
    std::memcpy(maximum, high, sizeof high);
}
