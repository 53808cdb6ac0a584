/*
 * Checks the conversion of objects from one described type to another, where members are paired by
 * name and each value is converted between kinds. Plain conversion clears whatever the source does
 * not supply, while merging keeps what the destination already held. The first tests push single
 * values through ConvertOne; the later ones use whole records, the lookup by name and an override
 * that can take over chosen pairs.
 */
#include "rt/tv2/tarvo_typed_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rt/math/tarvo_half_float.h"
#include "rt/math/tarvo_transform.h"

namespace {
// Converts one value of the source kind into one value of the destination kind.
template <typename To, typename From>
To ConvertOne(MemberKind from, From value, MemberKind to)
{
    // The names differ in case on purpose of the lookup, which ignores it; if they did not pair,
    // the result would be the cleared value and not the converted one.
    const TypeDefinition source[] = {Member(from, "V"), EndOfMembers()};
    const TypeDefinition destination[] = {Member(to, "v"), EndOfMembers()};
    To result{};
    ConvertObjectToType(source, &value, destination, &result);
    return result;
}
} // namespace

// The halves tell the rounding rules apart: 2.5 becomes 3, where rounding to even would give 2,
// and -1.5 becomes -2, where adding a half and rounding down would give -1.
TEST(TypedConversion, RealsBecomeIntegersRoundedHalfAwayFromZero)
{
    struct Case
    {
        float In;
        int16_t Out;
    } cases[] = {{1.4f, 1}, {1.5f, 2}, {-1.5f, -2}, {-1.0f, -1}, {-0.4f, 0}, {2.5f, 3}, {-2.5f, -3}};
    for (const Case& c : cases)
        EXPECT_EQ(ConvertOne<int16_t>(Real32Member, c.In, Int16Member), c.Out) << c.In;
    // Out of range reals are held at the ends rather than cast with undefined results.
    EXPECT_EQ(ConvertOne<int32_t>(Real32Member, 1e20f, Int32Member), INT32_MAX);
    EXPECT_EQ(ConvertOne<int32_t>(Real32Member, -1e20f, Int32Member), INT32_MIN);
    EXPECT_EQ(ConvertOne<int32_t>(Real16Member, static_cast<uint16_t>(EncodeHalfFloat(-2.5f)), Int32Member),
              -3);
}

// Values are scaled by the largest integer of the kind: 0.5 * 255 = 127.5 becomes 128, and -0.5 *
// 127 = -63.5 becomes -64. Without the clamp 1.002 would reach 256, which a byte cannot hold. The
// signed kinds end at -127 and -32767, so the lowest integer is not produced.
TEST(TypedConversion, NormalisedKindsAreRoundedAndClamped)
{
    struct Case
    {
        float In;
        MemberKind To;
        int32_t Out;
    } cases[] = {
        {1.002f, NormalUInt8Member, 255},   {-0.1f, NormalUInt8Member, 0},
        {0.5f, NormalUInt8Member, 128},     {-1.5f, BinormalInt8Member, -127},
        {1.0f, BinormalInt8Member, 127},    {-0.5f, BinormalInt8Member, -64},
        {2.0f, NormalUInt16Member, 65535},  {-2.0f, BinormalInt16Member, -32767},
        {0.5f, BinormalInt16Member, 16384},
    };
    for (const Case& c : cases)
    {
        int32_t out = 0;
        // The result type must have the width and signedness of the kind, or widening to int32_t
        // would change the value compared.
        switch (c.To)
        {
        case NormalUInt8Member:
            out = ConvertOne<uint8_t>(Real32Member, c.In, c.To);
            break;
        case BinormalInt8Member:
            out = ConvertOne<int8_t>(Real32Member, c.In, c.To);
            break;
        case NormalUInt16Member:
            out = ConvertOne<uint16_t>(Real32Member, c.In, c.To);
            break;
        default:
            out = ConvertOne<int16_t>(Real32Member, c.In, c.To);
            break;
        }
        EXPECT_EQ(out, c.Out) << c.In << " into kind " << c.To;
    }
    // The byte passes through its real value, 255 / 255 = 1.0, and is not copied or clamped as an
    // integer.
    EXPECT_EQ(ConvertOne<int8_t>(NormalUInt8Member, uint8_t{255}, BinormalInt8Member), 127);
}

TEST(TypedConversion, NumbersReadAsReals)
{
    const MemberDefinition normal = Member(NormalUInt8Member, "n");
    const MemberDefinition small = Member(Int8Member, "i");
    const MemberDefinition large = Member(UInt32Member, "u");
    const MemberDefinition text = Member(StringMember, "s");
    uint8_t full = 255;
    int8_t minusOne = -1;
    uint32_t big = 4000000000u;
    const char* number = "2.25";
    const char* none = nullptr;
    EXPECT_EQ(MemberToReal32(&normal, &full), 1.0f);
    EXPECT_EQ(MemberToReal32(&small, &minusOne), -1.0f);
    // Lies above INT32_MAX, so reading the bits as signed would give a negative number.
    EXPECT_FLOAT_EQ(MemberToReal32(&large, &big), 4.0e9f);
    EXPECT_EQ(MemberToReal32(&text, &number), 2.25f);
    // The data of a string member is the address of its pointer, and a null pointer there reads as
    // zero.
    EXPECT_EQ(MemberToReal32(&text, &none), 0.0f);
    EXPECT_EQ(MemberToInt32(&normal, &full), 1);
}

TEST(TypedConversion, ArraysNamesAndMissingMembers)
{
#pragma pack(push, 4)
    struct wide
    {
        float Position[4];
        Transform Placement;
    };
    struct narrow
    {
        float Position[3];
        int32_t Extra;
        Transform Placement;
    };
#pragma pack(pop)
    // Placement is left out of this description, so conversion does not see it although the struct
    // has it.
    const TypeDefinition wideType[] = {Member(Real32Member, "position", nullptr, 4), EndOfMembers()};
    const TypeDefinition narrowType[] = {Member(Real32Member, "Position", nullptr, 3),
                                         Member(Int32Member, "Extra"), Member(TransformMember, "Placement"),
                                         EndOfMembers()};
    wide source = {{1, 2, 3, 4}, {}};
    narrow converted;
    std::memset(&converted, 0x7F, sizeof converted);
    ConvertObjectToType(wideType, &source, narrowType, &converted);
    EXPECT_EQ(converted.Position[2], 3.0f);
    EXPECT_EQ(converted.Extra, 0);
    EXPECT_EQ(converted.Placement.Orientation[3], 1.0f); // cleared to the identity

    narrow merged = {{9, 9, 9}, 5, {}};
    // Here merged is the source and source the destination, whose Position goes from 1, 2, 3, 4 to
    // 9, 9, 9, 4.
    MergeObjectIntoType(narrowType, &merged, wideType, &source);
    EXPECT_EQ(source.Position[2], 9.0f);
    EXPECT_EQ(source.Position[3], 4.0f); // beyond the source's length: kept when merging
    wide cleared = {{1, 1, 1, 1}, {}};
    ConvertObjectToType(narrowType, &merged, wideType, &cleared);
    EXPECT_EQ(cleared.Position[3], 0.0f);

    MemberLookup lookup;
    EXPECT_TRUE(FindMemberByName(narrowType, &merged, "EXTRA", &lookup));
    EXPECT_EQ(lookup.Data, &merged.Extra);
    // A member can be found without an object; only its data is then null.
    EXPECT_TRUE(FindMemberByName(narrowType, nullptr, "Placement", &lookup));
    EXPECT_EQ(lookup.Data, nullptr);
    EXPECT_FALSE(FindMemberByName(nullptr, &merged, "Extra", &lookup));
    // A failed lookup resets the result, so the member found before does not linger.
    EXPECT_EQ(lookup.Member, nullptr);
}

TEST(TypedConversion, AnOverrideReplacesOnlyThePairsItHandles)
{
    const TypeDefinition source[] = {Member(Real32Member, "Normal", nullptr, 3),
                                     Member(Real32Member, "Weight"), EndOfMembers()};
    const TypeDefinition destination[] = {Member(UInt32Member, "Normal"), Member(UInt8Member, "Weight"),
                                          EndOfMembers()};
#pragma pack(push, 1)
    struct packed
    {
        uint32_t Normal;
        uint8_t Weight;
    } out = {};
#pragma pack(pop)
    float in[4] = {0.0f, 0.0f, 1.0f, 2.6f};
    // Returning true claims the pair, and false leaves it to the usual conversion, which turns the
    // Weight of 2.6 into 3.
    auto packNormal = [](const MemberDefinition* from, const void*, const MemberDefinition* to, void* data) {
        if (to->MemberKind != UInt32Member || std::strcmp(from->Name, "Normal") != 0)
            return false;
        uint32_t marker = 0xC0FFEEu;
        std::memcpy(data, &marker, sizeof marker);
        return true;
    };
    ConvertObjectToType(source, in, destination, &out, packNormal);
    EXPECT_EQ(out.Normal, 0xC0FFEEu);
    EXPECT_EQ(out.Weight, 3);
}
