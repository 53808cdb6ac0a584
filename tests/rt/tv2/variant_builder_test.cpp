/*
 * Checks the builder that collects named values and lays them out as a type definition with a
 * matching object. A test creates a builder on the fixture's string table, adds members, asks for
 * both sizes and then finishes into memory of its own. Finishing also ends the builder's life,
 * whether it succeeds or not, so the builder is not used afterwards.
 */
#include "rt/tv2/tarvo_variant_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rt/tv2/tarvo_basic_types.h"
#include "rt/base/tarvo_string_table.h"
#include "rt/tv2/tarvo_typed_conversion.h"

namespace {
// Type and Object point into the two byte vectors, so they are valid only as long as this value
// lives; a copy would still point into the original's memory.
struct Finished
{
    std::vector<uint8_t> TypeBytes;
    std::vector<uint8_t> ObjectBytes;
    TypeDefinition* Type = nullptr;
    void* Object = nullptr;
};

// Finishes into memory filled with a marker, so that bytes left unwritten show.
Finished Finish(VariantBuilder* builder)
{
    Finished result;
    // The sizes have to be read before finishing, which frees the builder.
    result.TypeBytes.assign(VariantBuilderTypeSize(builder), 0xCD);
    result.ObjectBytes.assign(VariantBuilderObjectSize(builder), 0xCD);
    EXPECT_TRUE(VariantBuilderFinishInPlace(builder, result.TypeBytes.data(), &result.Type,
                                            result.ObjectBytes.data(), &result.Object));
    return result;
}

// Names and string values live in this table, so finished objects must be read before TearDown
// destroys it.
struct VariantBuilderTest : ::testing::Test
{
    StringTable* strings = StringTableCreate();
    void TearDown() override { StringTableDestroy(strings); }
};
} // namespace

TEST_F(VariantBuilderTest, MembersComeOutInOrderWithInternedTexts)
{
    VariantBuilder* builder = VariantBuilderCreate(strings);
    ASSERT_NE(builder, nullptr);
    const float reals[2] = {0.5f, 1.5f};
    int32_t target = 17;
    VariantBuilderAddInt32(builder, "Count", -3);
    VariantBuilderAddString(builder, "Title", "Count");
    VariantBuilderAddReal32Array(builder, "Pair", 2, reals);
    VariantBuilderAddReference(builder, "Target", Int32Type, &target);
    VariantBuilderAddUInt32(builder, "Flags", 0x80000000u);
    // Five members and the end record.
    EXPECT_EQ(VariantBuilderTypeSize(builder), 6 * sizeof(MemberDefinition));
    Finished done = Finish(builder);
    const char* expectedNames[] = {"Count", "Title", "Pair", "Target", "Flags"};
    for (uint32_t i = 0; i < 5; ++i)
    {
        const char* name = done.Type[i].Name; // a packed field: read, never bound
        EXPECT_STREQ(name, expectedNames[i]);
    }
    EXPECT_EQ(done.Type[5].MemberKind, EndMember);
    const TypeDefinition* element = done.Type[3].ElementType;
    EXPECT_EQ(element, Int32Type);
    // The object is packed: on a 64-bit build 4 + 8 + 8 + 8 + 4 = 32 bytes, which puts the Title
    // pointer at offset 4.
    EXPECT_EQ(TypeObjectSize(done.Type), done.ObjectBytes.size());

    MemberLookup title, count, pair, reference;
    ASSERT_TRUE(FindMemberByName(done.Type, done.Object, "Title", &title));
    ASSERT_TRUE(FindMemberByName(done.Type, done.Object, "Count", &count));
    ASSERT_TRUE(FindMemberByName(done.Type, done.Object, "Pair", &pair));
    ASSERT_TRUE(FindMemberByName(done.Type, done.Object, "Target", &reference));
    const char* text = nullptr;
    // Copied out because the pointer may lie off its natural alignment.
    std::memcpy(&text, title.Data, sizeof text);
    // A name and a value of the same text are one interned copy.
    const char* firstName = done.Type[0].Name;
    EXPECT_EQ(text, firstName);
    EXPECT_EQ(MemberToInt32(count.Member, count.Data), -3);
    EXPECT_EQ(static_cast<float*>(pair.Data)[1], 1.5f);
    void* pointer = nullptr;
    std::memcpy(&pointer, reference.Data, sizeof pointer);
    // The reference holds the caller's own address, so the target is not copied and must outlive
    // the object.
    EXPECT_EQ(pointer, &target);
}

TEST_F(VariantBuilderTest, AnEmptyBuilderFinishesIntoAWholeEndRecordAndFourBytes)
{
    VariantBuilder* builder = VariantBuilderCreate(strings);
    EXPECT_EQ(VariantBuilderObjectSize(builder), 4u);
    Finished done = Finish(builder);
    const MemberDefinition zero = {};
    // Compares the whole record and not just its kind, since fields left unwritten would still
    // hold the 0xCD fill.
    EXPECT_EQ(0, std::memcmp(done.Type, &zero, sizeof zero));
    // The four bytes are reserved but not written, so the fill is still there.
    EXPECT_EQ(done.ObjectBytes, std::vector<uint8_t>(4, 0xCD));
}

TEST_F(VariantBuilderTest, ArraysOfNoElementsReadNothingOfTheCaller)
{
    VariantBuilder* builder = VariantBuilderCreate(strings);
    // Null is acceptable here because a count of zero or less reads no elements.
    VariantBuilderAddInt32Array(builder, "None", 0, nullptr);
    VariantBuilderAddReal32Array(builder, "Negative", -2, nullptr);
    VariantBuilderAddReferenceArray(builder, "Refs", 0, Int32Type, nullptr);
    Finished done = Finish(builder);
    // Each is still one value wide, and that value is zero.
    EXPECT_EQ(done.ObjectBytes.size(), 4u + 4u + MemberSize(&done.Type[2]));
    EXPECT_EQ(done.ObjectBytes, std::vector<uint8_t>(done.ObjectBytes.size(), 0));
}

TEST_F(VariantBuilderTest, FinishingWithoutMemoryWritesNothingAndStillFrees)
{
    VariantBuilder* builder = VariantBuilderCreate(strings);
    VariantBuilderAddInt32(builder, "X", 1);
    // Starting from a non-null value shows that a refused finish sets both results to null.
    TypeDefinition* type = reinterpret_cast<TypeDefinition*>(1);
    void* object = reinterpret_cast<void*>(1);
    std::vector<uint8_t> typeMemory(VariantBuilderTypeSize(builder));
    // Only the object memory is missing, and that alone makes the finish fail.
    EXPECT_FALSE(VariantBuilderFinishInPlace(builder, typeMemory.data(), &type, nullptr, &object));
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(VariantBuilderFinishInPlace(nullptr, typeMemory.data(), &type, typeMemory.data(), &object));
    VariantBuilderAbort(nullptr);
}
