/*
 * Moves values between objects of two layouts by walking the destination definition and looking up
 * a source member of the same name for each entry. Inline members recurse, equal kinds are copied
 * as bytes, and differing kinds are read as an integer or a real and then encoded for the
 * destination. Converting and merging share this walk and differ only in whether a destination
 * member is cleared before it is filled. Addresses come from adding up member sizes, so both
 * objects must be packed exactly as their definitions say. Nothing is allocated: copied strings
 * and references still point at the source's data.
 */
#include "rt/tv2/tarvo_typed_conversion.h"

#include <cmath>
#include <cstring>

#include "rt/math/tarvo_half_float.h"
#include "rt/base/tarvo_number_text.h"
#include "rt/base/tarvo_string.h"

namespace {
// Handed down unchanged through the recursion, so nested inline objects are cleared and overridden
// by the same rules as the outermost one.
struct ConversionState
{
    bool ClearFirst;
    MemberConversionOverride* Override;
};

// Members follow each other without padding, so an address may be misaligned for T: a real after a
// single 8-bit member sits at offset 1. Copying the bytes is defined there, dereferencing a cast
// pointer is not.
template <typename T>
T Load(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

template <typename T>
void Store(void* data, T value)
{
    std::memcpy(data, &value, sizeof value);
}

// Half away from zero, held to the range: a cast of an out-of-range real is undefined and a
// wrapped normalised value turns white into black.
int64_t RoundToRange(float value, int64_t low, int64_t high)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it. Zero
    // lies inside the range of each caller.
    if (std::isnan(value))
        return 0;
    // The limits are compared as doubles because a float cannot hold INT32_MAX; it would round up
    // to 2147483648 and let that value through to the cast.
    double rounded = std::round(static_cast<double>(value));
    if (rounded <= static_cast<double>(low))
        return low;
    if (rounded >= static_cast<double>(high))
        return high;
    return static_cast<int64_t>(rounded);
}

int32_t RoundToInt32(float value) { return static_cast<int32_t>(RoundToRange(value, INT32_MIN, INT32_MAX)); }

float DecodeHalf(const void* data)
{
    float value = 0.0f;
    DecodeHalfFloat(Load<uint16_t>(data), &value);
    return value;
}

// Rounds a signed normalised value to -1, 0 or 1 without going through a real. The half is the
// smallest raw value worth at least 0.5: with 64, raw 64 (64/127, about 0.504) gives 1 and raw 63
// (about 0.496) gives 0.
int32_t NormalisedSign(int32_t value, int32_t half) { return value >= half ? 1 : value <= -half ? -1 : 0; }

// Kinds made of pointers, and the transform, cannot be built from a number. The question is asked
// only after the equal-kind copy, so a reference still reaches a reference.
bool IsUnconvertibleDestination(MemberKind kind)
{
    switch (kind)
    {
    case ReferenceMember:
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
    case VariantReferenceMember:
    case ReferenceToVariantArrayMember:
    case TransformMember:
    case EmptyReferenceMember:
        return true;
    default:
        return false;
    }
}

// Writes one element. The destination kind picks the route: plain integers read the source through
// MemberToInt32, reals and normalised kinds through MemberToReal32.
void StoreNumber(const MemberDefinition* destinationMember, void* destination,
                 const MemberDefinition* sourceMember, const void* source)
{
    switch (destinationMember->MemberKind)
    {
    case Real32Member:
        Store(destination, MemberToReal32(sourceMember, source));
        break;
    case Int8Member:
    case UInt8Member:
        // Signed and unsigned share a case because the cast keeps the low eight bits for both: -1
        // is stored as 255, which an Int8Member reads back as -1. Integers are not held to the
        // narrow range, so 300 becomes 44.
        Store(destination, static_cast<uint8_t>(MemberToInt32(sourceMember, source)));
        break;
    case Int16Member:
    case UInt16Member:
        Store(destination, static_cast<uint16_t>(MemberToInt32(sourceMember, source)));
        break;
    case Int32Member:
    case UInt32Member:
        Store(destination, MemberToInt32(sourceMember, source));
        break;
    case BinormalInt8Member:
        // The range stops at -127 so that -1 and 1 have mirrored codes. A NormalUInt8Member of 51
        // reads as 0.2, scales to 25.4 and is stored as 25.
        Store(destination,
              static_cast<int8_t>(RoundToRange(MemberToReal32(sourceMember, source) * 127.0f, -127, 127)));
        break;
    case NormalUInt8Member:
        // Plain integers are taken at face value, not as fractions: a UInt8Member of 200 reads as
        // 200.0 and is held to 255, while anything negative becomes 0.
        Store(destination,
              static_cast<uint8_t>(RoundToRange(MemberToReal32(sourceMember, source) * 255.0f, 0, 255)));
        break;
    case BinormalInt16Member:
        Store(destination, static_cast<int16_t>(
                               RoundToRange(MemberToReal32(sourceMember, source) * 32767.0f, -32767, 32767)));
        break;
    case NormalUInt16Member:
        Store(destination,
              static_cast<uint16_t>(RoundToRange(MemberToReal32(sourceMember, source) * 65535.0f, 0, 65535)));
        break;
    case Real16Member:
        if (sourceMember->MemberKind == Real16Member)
            std::memcpy(destination, source, 2);
        else
            Store(destination, static_cast<uint16_t>(EncodeHalfFloat(MemberToReal32(sourceMember, source))));
        break;
    default:
        break;
    }
}

// Tries the override, then the byte copy for equal kinds, then the conversion through numbers. The
// order matters: the copy is what lets strings, references and transforms through before the later
// test turns such destinations away.
void ConvertMemberPair(const ConversionState& state, const MemberDefinition* sourceMember,
                       const uint8_t* source, const MemberDefinition* destinationMember, uint8_t* destination)
{
    if (state.Override != nullptr && state.Override(sourceMember, source, destinationMember, destination))
        return;
    if (sourceMember->MemberKind == destinationMember->MemberKind)
    {
        uint32_t sourceSize = MemberSize(sourceMember);
        uint32_t destinationSize = MemberSize(destinationMember);
        // The smaller size protects both objects when array lengths differ. Four reals into three
        // copy 12 bytes; three into four leave the last real as it was.
        std::memcpy(destination, source, sourceSize < destinationSize ? sourceSize : destinationSize);
        return;
    }
    // Text of another kind would need memory that outlives the call, which no caller gives;
    // the destination string stays as it is (null when cleared).
    if (IsUnconvertibleDestination(destinationMember->MemberKind) ||
        destinationMember->MemberKind == StringMember)
        return;
    uint32_t sourceLength = MemberArrayLength(sourceMember);
    uint32_t destinationLength = MemberArrayLength(destinationMember);
    uint32_t count = sourceLength < destinationLength ? sourceLength : destinationLength;
    uint32_t sourceUnit = MemberUnitSize(sourceMember);
    uint32_t destinationUnit = MemberUnitSize(destinationMember);
    // A source kind with no numeric reading, such as a reference, yields 0, and that 0 is stored
    // even in a merge.
    for (uint32_t element = 0; element < count; ++element)
        StoreNumber(destinationMember, destination + element * destinationUnit, sourceMember,
                    source + element * sourceUnit);
}

void ConvertObject(const ConversionState& state, const TypeDefinition* sourceType, const void* sourceObject,
                   const TypeDefinition* destinationType, void* destinationObject);

// Converts embedded objects pairwise up to the shorter length; further destination elements keep
// what they held, or their cleared state.
void ConvertInlineElements(const ConversionState& state, const MemberDefinition* sourceMember,
                           const uint8_t* source, const MemberDefinition* destinationMember,
                           uint8_t* destination)
{
    // An inline source has nothing to give a destination of any other kind.
    if (destinationMember->MemberKind != InlineMember)
        return;
    uint32_t sourceLength = MemberArrayLength(sourceMember);
    uint32_t destinationLength = MemberArrayLength(destinationMember);
    uint32_t count = sourceLength < destinationLength ? sourceLength : destinationLength;
    // The stride is the size of the element type, as MemberKindSize has no size for inline
    // members. Source and destination strides differ whenever their element types do.
    uint32_t sourceUnit = TypeObjectSize(sourceMember->ElementType);
    uint32_t destinationUnit = TypeObjectSize(destinationMember->ElementType);
    for (uint32_t element = 0; element < count; ++element)
        ConvertObject(state, sourceMember->ElementType, source + element * sourceUnit,
                      destinationMember->ElementType, destination + element * destinationUnit);
}

// The destination drives the walk, so source members without a counterpart are ignored, and two
// destination members of one name are both filled from the same first match.
void ConvertObject(const ConversionState& state, const TypeDefinition* sourceType, const void* sourceObject,
                   const TypeDefinition* destinationType, void* destinationObject)
{
    if (destinationType == nullptr || destinationObject == nullptr)
        return;
    auto* destination = static_cast<uint8_t*>(destinationObject);
    for (const MemberDefinition* member = destinationType; member->MemberKind != EndMember; ++member)
    {
        // Clearing comes before the lookup, so a member without a match is left neutral. It covers
        // the whole member, including array elements that a shorter source will not reach.
        if (state.ClearFirst)
            ClearMember(member, destination);
        MemberLookup source = {};
        // A null source object skips the lookup, which would otherwise report members at a null
        // address. A conversion then only clears, and a merge changes nothing.
        if (sourceObject != nullptr &&
            FindMemberByName(sourceType, const_cast<void*>(sourceObject), member->Name, &source))
        {
            const auto* sourceData = static_cast<const uint8_t*>(source.Data);
            // The override is not offered an inline source as a whole; it meets the members inside
            // when the recursion reaches them.
            if (source.Member->MemberKind == InlineMember)
                ConvertInlineElements(state, source.Member, sourceData, member, destination);
            else
                ConvertMemberPair(state, source.Member, sourceData, member, destination);
        }
        // Advances whether or not a source was found, since later members keep their place.
        destination += MemberSize(member);
    }
}
} // namespace

// Walks from the start and sums the sizes of the members passed over, so the cost grows with the
// position. A null type, or a null name on either side, matches nothing.
bool FindMemberByName(const TypeDefinition* type, void* object, const char* name, MemberLookup* result)
{
    MemberLookup found = {};
    uint64_t offset = 0;
    for (const MemberDefinition* member = type; member != nullptr && member->MemberKind != EndMember;
         ++member)
    {
        if (member->Name != nullptr && name != nullptr &&
            StringsMatchIgnoringCaseWithOverride(member->Name, name))
        {
            // Without an object the member is still found, at no address.
            found = MemberLookup{member,
                                 object != nullptr ? static_cast<uint8_t*>(object) + offset : nullptr};
            break;
        }
        offset += MemberSize(member);
    }
    if (result != nullptr)
        *result = found;
    return found.Member != nullptr;
}

void ConvertObjectToType(const TypeDefinition* sourceType, const void* sourceObject,
                         const TypeDefinition* destinationType, void* destinationObject,
                         MemberConversionOverride* override)
{
    ConvertObject(ConversionState{true, override}, sourceType, sourceObject, destinationType,
                  destinationObject);
}

void MergeObjectIntoType(const TypeDefinition* sourceType, const void* sourceObject,
                         const TypeDefinition* destinationType, void* destinationObject,
                         MemberConversionOverride* override)
{
    ConvertObject(ConversionState{false, override}, sourceType, sourceObject, destinationType,
                  destinationObject);
}

// Runs without clearing or an override, so destination elements beyond the source's length, and
// destinations that cannot be converted, stay untouched.
void ConvertMemberValue(const MemberDefinition* sourceMember, const void* sourceData,
                        const MemberDefinition* destinationMember, void* destinationData)
{
    ConvertMemberPair(ConversionState{false, nullptr}, sourceMember, static_cast<const uint8_t*>(sourceData),
                      destinationMember, static_cast<uint8_t*>(destinationData));
}

// Reads a single element at the address; callers step through arrays themselves. Null arguments
// and kinds without a numeric reading give 0.
int32_t MemberToInt32(const MemberDefinition* member, const void* value)
{
    if (member == nullptr || value == nullptr)
        return 0;
    switch (member->MemberKind)
    {
    case StringMember: {
        const char* text = Load<const char*>(value);
        return text != nullptr ? ParseInt32(text) : 0;
    }
    case Real32Member:
        return RoundToInt32(Load<float>(value));
    case Int8Member:
        return Load<int8_t>(value);
    case UInt8Member:
        return Load<uint8_t>(value);
    case BinormalInt8Member:
        return NormalisedSign(Load<int8_t>(value), 64);
    case NormalUInt8Member:
        return Load<uint8_t>(value) >= 128 ? 1 : 0;
    case Int16Member:
        return Load<int16_t>(value);
    case UInt16Member:
        return Load<uint16_t>(value);
    case BinormalInt16Member:
        return NormalisedSign(Load<int16_t>(value), 16384);
    case NormalUInt16Member:
        return Load<uint16_t>(value) >= 32768 ? 1 : 0;
    case Int32Member:
    case UInt32Member:
        // Both kinds return the raw 32 bits, so an unsigned 4294967295 comes back as -1 and
        // regains its value when stored in a UInt32Member.
        return Load<int32_t>(value);
    case Real16Member:
        return RoundToInt32(DecodeHalf(value));
    default:
        return 0;
    }
}

// Normalised kinds come back as fractions and plain integers at face value. The result is not held
// to a range: a BinormalInt8Member of -128 gives about -1.008, and StoreNumber limits it when
// encoding.
float MemberToReal32(const MemberDefinition* member, const void* value)
{
    if (member == nullptr || value == nullptr)
        return 0.0f;
    switch (member->MemberKind)
    {
    case StringMember: {
        const char* text = Load<const char*>(value);
        return text != nullptr ? ParseReal32(text, true) : 0.0f;
    }
    case Real32Member:
        return Load<float>(value);
    case Int8Member:
        return Load<int8_t>(value);
    case UInt8Member:
        return Load<uint8_t>(value);
    case BinormalInt8Member:
        return Load<int8_t>(value) * (1.0f / 127.0f);
    case NormalUInt8Member:
        return Load<uint8_t>(value) * (1.0f / 255.0f);
    case Int16Member:
        return Load<int16_t>(value);
    case UInt16Member:
        return Load<uint16_t>(value);
    case BinormalInt16Member:
        return Load<int16_t>(value) * (1.0f / 32767.0f);
    case NormalUInt16Member:
        return Load<uint16_t>(value) * (1.0f / 65535.0f);
    case Int32Member:
        return static_cast<float>(Load<int32_t>(value));
    case UInt32Member:
        // Unlike the integer reading, this must tell unsigned from signed, or values from
        // 2147483648 up would turn negative. Beyond 16777216 a float no longer holds every
        // integer, so large values are rounded.
        return static_cast<float>(Load<uint32_t>(value));
    case Real16Member:
        return DecodeHalf(value);
    default:
        return 0.0f;
    }
}
