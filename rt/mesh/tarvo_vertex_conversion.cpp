/*
 * Moves vertices between vertex types, holding frame vectors either as three floats or as one
 * packed 32-bit word. A conversion is prepared once, by matching members by name into a flat list
 * of offset steps, and then run for each vertex. When that list cannot be built, running falls
 * back to the typed conversion with the packing rule passed in as its override. Both routes choose
 * and carry out packing through the same code, so their packed values agree.
 */
#include "rt/mesh/tarvo_vertex_conversion.h"

#include <cstring>

#include "rt/base/tarvo_string.h"
#include "rt/tv2/tarvo_typed_conversion.h"

namespace {

// Matches by substring, so Binormal qualifies through "normal" and TangentBinormalCross through
// either word.
bool NamesAFrameVector(const char* name)
{
    return name != nullptr && (FindSubstringIgnoringCase(name, "normal") != nullptr ||
                               FindSubstringIgnoringCase(name, "tangent") != nullptr);
}

bool Packs(const MemberDefinition* source, const MemberDefinition* destination)
{
    return source->MemberKind == Real32Member && source->ArrayLength == 3 &&
           destination->MemberKind == UInt32Member && destination->ArrayLength == 0 &&
           NamesAFrameVector(source->Name);
}

bool Unpacks(const MemberDefinition* source, const MemberDefinition* destination)
{
    return source->MemberKind == UInt32Member && source->ArrayLength == 0 &&
           destination->MemberKind == Real32Member && destination->ArrayLength == 3 &&
           NamesAFrameVector(source->Name);
}

int32_t ActionFor(const MemberDefinition* source, const MemberDefinition* destination)
{
    if (Packs(source, destination))
        return VertexConversionPack;
    if (Unpacks(source, destination))
        return VertexConversionUnpack;
    return source->MemberKind == destination->MemberKind ? VertexConversionCopy : VertexConversionConvert;
}

// Sums the sizes of the members before this one, so objects are taken to be laid out in member
// order without padding. The member must be an element of this type's own array: the loop stops
// only on reaching it.
uint32_t MemberOffset(const TypeDefinition* type, const MemberDefinition* member)
{
    uint32_t offset = 0;
    for (const MemberDefinition* m = type; m != member; ++m)
        offset += MemberSize(m);
    return offset;
}

bool HoldsKind(const TypeDefinition* type, MemberKind kind)
{
    for (const MemberDefinition* m = type; m != nullptr && m->MemberKind != EndMember; ++m)
        if (m->MemberKind == kind)
            return true;
    return false;
}

bool MatchMembers(vertex_conversion* conversion, int32_t capacity)
{
    uint32_t destinationOffset = 0;
    for (const MemberDefinition* d = conversion->DestinationType; d->MemberKind != EndMember; ++d)
    {
        MemberLookup found = {};
        if (FindMemberByName(conversion->SourceType, nullptr, d->Name, &found))
        {
            // A false return can leave steps already written; ByMembers is then false and they are
            // not run.
            if (conversion->StepCount == capacity || found.Member->MemberKind == InlineMember)
                return false;
            vertex_conversion_step& step = conversion->Steps[conversion->StepCount++];
            // The smaller size bounds a copy: Real32[2] into Real32[3] copies 8 bytes and leaves
            // the third float as clearing or merging had it.
            uint32_t sourceBytes = MemberSize(found.Member), destinationBytes = MemberSize(d);
            step = vertex_conversion_step{MemberOffset(conversion->SourceType, found.Member),
                                          destinationOffset,
                                          sourceBytes < destinationBytes ? sourceBytes : destinationBytes,
                                          ActionFor(found.Member, d),
                                          found.Member,
                                          d};
        }
        // Advances for unmatched members too, since they still take up room in the destination.
        destinationOffset += MemberSize(d);
    }
    return true;
}

void RunStep(const vertex_conversion_step& step, const uint8_t* source, uint8_t* destination)
{
    const uint8_t* from = source + step.SourceOffset;
    uint8_t* to = destination + step.DestinationOffset;
    switch (step.Action)
    {
    case VertexConversionCopy:
        std::memcpy(to, from, step.CopyBytes);
        break;
    case VertexConversionPack: {
        float vector[3];
        std::memcpy(vector, from, sizeof vector);
        uint32_t packed = PackVertexNormal(vector);
        std::memcpy(to, &packed, sizeof packed);
        break;
    }
    case VertexConversionUnpack: {
        uint32_t packed;
        std::memcpy(&packed, from, sizeof packed);
        float vector[3];
        UnpackVertexNormal(packed, vector);
        std::memcpy(to, vector, sizeof vector);
        break;
    }
    default:
        ConvertMemberValue(step.Source, from, step.Destination, to);
        break;
    }
}

} // namespace

uint32_t PackVertexNormal(const float* vector)
{
    uint32_t packed = 0;
    for (int32_t i = 0; i < 3; ++i)
    {
        float c = vector[i];
        // The negated test also sends a value that is not a number here. Without the clamp a field
        // could exceed 1023 and spill into the next component's bits.
        if (!(c > -1.0f))
            c = -1.0f;
        else if (c >= 1.0f)
            c = 1.0f;
        // Truncation packs 0 to 511 (from 511.5), which unpacks to -0.001953125; -1 packs to 0 and
        // comes back exactly.
        packed |= static_cast<uint32_t>((c + 1.0f) * 0.5f * 1023.0f) << (10 * i);
    }
    return packed;
}

void UnpackVertexNormal(uint32_t packed, float* vector)
{
    for (int32_t i = 0; i < 3; ++i)
        vector[i] = static_cast<float>((packed >> (10 * i)) & 0x3FF) * (1.0f / 1024.0f) * 2.0f - 1.0f;
}

bool VertexMemberConversion(const MemberDefinition* sourceMember, const void* sourceData,
                            const MemberDefinition* destinationMember, void* destinationData)
{
    int32_t action = ActionFor(sourceMember, destinationMember);
    // False hands the pair back to the typed conversion's own rule.
    if (action != VertexConversionPack && action != VertexConversionUnpack)
        return false;
    // The pointers already address the members, so both offsets are 0; CopyBytes is not read for
    // packing or unpacking.
    vertex_conversion_step step = {0, 0, 0, action, sourceMember, destinationMember};
    RunStep(step, static_cast<const uint8_t*>(sourceData), static_cast<uint8_t*>(destinationData));
    return true;
}

// The conversion keeps the steps pointer, so that memory must outlive it. ByMembers starts false,
// so an early return leaves the fallback route in force.
void InitVertexConversion(vertex_conversion* conversion, const TypeDefinition* sourceType,
                          const TypeDefinition* destinationType, vertex_conversion_step* steps,
                          int32_t capacity)
{
    *conversion = vertex_conversion{
        sourceType, destinationType, TypeObjectSize(destinationType), false, false, 0, steps};
    if (sourceType == nullptr || destinationType == nullptr || HoldsKind(destinationType, InlineMember))
        return;
    conversion->ClearsByZeroing = !HoldsKind(destinationType, TransformMember);
    conversion->ByMembers = MatchMembers(conversion, capacity);
}

void RunVertexConversion(const vertex_conversion* conversion, const void* source, void* destination,
                         bool clearFirst)
{
    if (!conversion->ByMembers)
    {
        if (clearFirst)
            ConvertObjectToType(conversion->SourceType, source, conversion->DestinationType, destination,
                                VertexMemberConversion);
        else
            MergeObjectIntoType(conversion->SourceType, source, conversion->DestinationType, destination,
                                VertexMemberConversion);
        return;
    }
    auto* to = static_cast<uint8_t*>(destination);
    // Clearing comes before the source is read, so source and destination must be separate
    // objects.
    if (clearFirst)
    {
        if (conversion->ClearsByZeroing)
            std::memset(to, 0, conversion->DestinationBytes);
        else
            ClearTypedObject(conversion->DestinationType, to);
    }
    const auto* from = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < conversion->StepCount; ++i)
        RunStep(conversion->Steps[i], from, to);
}
