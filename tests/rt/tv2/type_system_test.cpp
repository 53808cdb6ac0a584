/*
 * Checks how record layouts described by tables of MemberDefinition are measured, compared and
 * cleared. A type is an array of such records closed by EndOfMembers(), and its size, marshalling
 * bits and references come from its members and, for inline members, from the types inside them.
 * The tables shared between tests are small enough that the expected numbers can be added up by
 * hand. Misuse is reported through the log, so the tests that provoke it hold a LogCapture while
 * they call.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "log_capture.h"
#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_type_system.h"

namespace {

// Filters by severity, category and text together, so unrelated messages do not disturb a count;
// each comparison adds 0 or 1.
size_t CountParameterChecks(const LogCapture& capture)
{
    size_t count = 0;
    for (const CapturedMessage& message : capture.Messages())
        count += message.Severity == LogSeverityError && message.Category == LogCategoryDataTypes &&
                 message.Text == TARVO_PARAMETER_CHECK_TEXT;
    return count;
}

// Sizes grow only by the pointers inside a kind. ReferenceToArrayMember is a 4-byte count and a
// pointer, 4 + 4 = 8 or 4 + 8 = 12, and ReferenceToVariantArrayMember adds a type pointer, 12 or
// 20.
TEST(TypeSystem, MemberKindSizesAndClassesInBothPointerWidths)
{
    struct Row
    {
        MemberKind Kind;
        const char* Name;
        uint32_t Size32, Size64, Marshalling;
    };
    const Row rows[] = {
        {EndMember, "EndMember", 0, 0, 0},
        {ReferenceMember, "ReferenceMember", 4, 8, 0},
        {ReferenceToArrayMember, "ReferenceToArrayMember", 8, 12, 4},
        {ArrayOfReferencesMember, "ArrayOfReferencesMember", 8, 12, 4},
        {VariantReferenceMember, "VariantReferenceMember", 8, 16, 0},
        {RemovedMember, "__REMOVED", 0, 0, 0},
        {ReferenceToVariantArrayMember, "ReferenceToVariantArrayMember", 12, 20, 4},
        {StringMember, "StringMember", 4, 8, 4},
        {TransformMember, "TransformMember", 68, 68, 4},
        {Real32Member, "Real32Member", 4, 4, 4},
        {Int8Member, "Int8Member", 1, 1, 1},
        {UInt8Member, "UInt8Member", 1, 1, 1},
        {BinormalInt8Member, "BinormalInt8Member", 1, 1, 1},
        {NormalUInt8Member, "NormalUInt8Member", 1, 1, 1},
        {Int16Member, "Int16Member", 2, 2, 2},
        {UInt16Member, "UInt16Member", 2, 2, 2},
        {BinormalInt16Member, "BinormalInt16Member", 2, 2, 2},
        {NormalUInt16Member, "NormalUInt16Member", 2, 2, 2},
        {Int32Member, "Int32Member", 4, 4, 4},
        {UInt32Member, "UInt32Member", 4, 4, 4},
        {Real16Member, "Real16Member", 2, 2, 2},
        {EmptyReferenceMember, "EmptyReferenceMember", 4, 8, 0},
    };
    LogCapture capture;
    for (const Row& row : rows)
    {
        EXPECT_EQ(MemberKindSize(row.Kind, 32), row.Size32) << row.Name;
        EXPECT_EQ(MemberKindSize(row.Kind, 64), row.Size64) << row.Name;
        // A width of 16 yields 0 even for kinds that hold no pointer, and logs nothing, as the
        // count of 0 after the loop confirms.
        EXPECT_EQ(MemberKindSize(row.Kind, 16), 0u) << row.Name;
        EXPECT_STREQ(MemberTypeTable[row.Kind].Name, row.Name);
        MemberDefinition member = Member(row.Kind, "m");
        EXPECT_EQ(MemberMarshalling(&member), row.Marshalling) << row.Name;
        EXPECT_EQ(MemberUnitSize(&member), NativePointerBits == 64 ? row.Size64 : row.Size32) << row.Name;
    }
    EXPECT_EQ(CountParameterChecks(capture), 0u);
    // An inline member has no size without its element type, and 23 is not accepted as a kind.
    // Both give 0 and together account for the two logged checks.
    EXPECT_EQ(MemberKindSize(InlineMember, 64), 0u);
    EXPECT_EQ(MemberKindSize(MemberKind(23), 64), 0u);
    EXPECT_EQ(CountParameterChecks(capture), 2u);
}

// No padding goes before the 8-byte pointers of a 64-bit build: 4 for the kind, 8 and 8 for two
// pointers, 4 for the length, 12 for three ints and 8 for the last pointer make 44. With 4-byte
// pointers the same sum is 32.
TEST(TypeSystem, MemberRecordLayoutIsTheFileLayout)
{
    const bool wide = NativePointerBits == 64;
    EXPECT_EQ(sizeof(MemberDefinition), wide ? 44u : 32u);
    EXPECT_EQ(offsetof(MemberDefinition, Name), 4u);
    EXPECT_EQ(offsetof(MemberDefinition, ElementType), wide ? 12u : 8u);
    EXPECT_EQ(offsetof(MemberDefinition, ArrayLength), wide ? 20u : 12u);
    EXPECT_EQ(offsetof(MemberDefinition, ReservedInts), wide ? 24u : 16u);
    EXPECT_EQ(offsetof(MemberDefinition, ReservedPointer), wide ? 36u : 28u);
    EXPECT_EQ(sizeof(VariantReference), wide ? 16u : 8u);
}

const TypeDefinition Empty[] = {EndOfMembers()};
// Takes 1 + 68 = 69 bytes with the transform at offset 1, because members follow one another
// without alignment padding.
const TypeDefinition Pair[] = {Member(UInt8Member, "Tag"), Member(TransformMember, "Placement"),
                               EndOfMembers()};

// Lengths 0 and 1 both mean one value, and 3 means 3 * 4 = 12 bytes. A negative length logs a
// check and still measures one value, as does a length on a ReferenceMember or StringMember, for
// the string even a length of 1. An inline member without a type measures 0 and is logged; one
// with an empty type measures 0 silently.
TEST(TypeSystem, SizesFollowArrayLengthRules)
{
    const bool wide = NativePointerBits == 64;
    struct Case
    {
        MemberDefinition Member;
        uint32_t Size;
        size_t Errors;
    };
    const Case cases[] = {
        {Member(Real32Member, "a", nullptr, 0), 4, 0},
        {Member(Real32Member, "a", nullptr, 1), 4, 0},
        {Member(Real32Member, "a", nullptr, 3), 12, 0},
        {Member(Real32Member, "a", nullptr, -2), 4, 1},
        {Member(ReferenceToArrayMember, "a", Pair), wide ? 12u : 8u, 0},
        {Member(ReferenceMember, "a", Pair, 2), wide ? 8u : 4u, 1}, // counts as one value
        {Member(StringMember, "a", nullptr, 1), wide ? 8u : 4u, 1},
        {Member(InlineMember, "a", Pair, 3), 3 * 69u, 0},
        {Member(InlineMember, "a", nullptr, 2), 0, 1},
        {Member(InlineMember, "a", Empty), 0, 0},
    };
    for (const Case& c : cases)
    {
        // A capture for each case keeps one case's check from being counted against the next.
        LogCapture capture;
        EXPECT_EQ(MemberSize(&c.Member), c.Size) << MemberTypeTable[c.Member.MemberKind].Name;
        EXPECT_EQ(CountParameterChecks(capture), c.Errors) << MemberTypeTable[c.Member.MemberKind].Name;
    }
    EXPECT_EQ(TypeObjectSize(Empty), 0u);
    // Unlike the object size, this counts the end record: one record for Empty, three for the two
    // members of Pair.
    EXPECT_EQ(TypeDefinitionSize(Empty), wide ? 44u : 32u);
    EXPECT_EQ(TypeDefinitionSize(Pair), 3 * sizeof(MemberDefinition));
    EXPECT_EQ(TypeObjectSize(Pair), 69u);
    EXPECT_EQ(TypeObjectSize(nullptr), 0u);
    EXPECT_EQ(TypeDefinitionSize(nullptr), 0u);
}

const TypeDefinition WithReference[] = {Member(ReferenceMember, "Next", Pair), EndOfMembers()};
// A reference without an element type does not count for TypeHasReferences, nor does
// EmptyReferenceMember, although both take up a pointer's space.
const TypeDefinition WithUntypedReference[] = {Member(ReferenceMember, "Raw"), EndOfMembers()};
const TypeDefinition WithEmptyReference[] = {Member(EmptyReferenceMember, "Nothing"), EndOfMembers()};
const TypeDefinition InlineWithReference[] = {Member(Int32Member, "Count"),
                                              Member(InlineMember, "Inner", WithReference), EndOfMembers()};
const TypeDefinition InlineWithoutReference[] = {Member(InlineMember, "Inner", WithEmptyReference),
                                                 EndOfMembers()};
const TypeDefinition WithString[] = {Member(StringMember, "Name"), EndOfMembers()};
const TypeDefinition WithVariantArray[] = {Member(ReferenceToVariantArrayMember, "Items"), EndOfMembers()};
const TypeDefinition Mixed[] = {Member(UInt8Member, "a"), Member(Int16Member, "b"), Member(Real32Member, "c"),
                                EndOfMembers()};
const TypeDefinition Words[] = {Member(Real32Member, "a"), Member(StringMember, "b"),
                                Member(ReferenceToArrayMember, "c", Pair), EndOfMembers()};
const TypeDefinition InlineMixed[] = {Member(Int16Member, "a"), Member(InlineMember, "b", Pair),
                                      EndOfMembers()};

// A type's marshalling is the OR of its members' bits, inline members included. Mixed gives 1 | 2
// | 4 = 7, Words gives 4 from three members alike, and InlineMixed joins 2 with the 1 | 4 of Pair.
// More than one bit makes a type mixed.
TEST(TypeSystem, MarshallingAndReferences)
{
    struct Case
    {
        const TypeDefinition* Type;
        uint32_t Marshalling;
        bool Mixed;
        bool References;
    };
    const Case cases[] = {
        {Mixed, 7, true, false},
        {Words, 4, false, true},
        {InlineMixed, 7, true, false}, // the transform counts as 32-bit data
        {WithReference, 0, false, true},
        {WithUntypedReference, 0, false, false},
        {WithEmptyReference, 0, false, false},
        {InlineWithReference, 4, false, true},
        {InlineWithoutReference, 0, false, false},
        {WithString, 4, false, true},
        {WithVariantArray, 4, false, true},
        {Empty, 0, false, false},
        {nullptr, 0, false, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& c = cases[i];
        EXPECT_EQ(TypeMarshalling(c.Type), c.Marshalling) << i;
        EXPECT_EQ(IsMixedMarshalling(TypeMarshalling(c.Type)), c.Mixed) << i;
        EXPECT_EQ(TypeHasReferences(c.Type), c.References) << i;
    }
    EXPECT_FALSE(IsMixedMarshalling(0));
    EXPECT_TRUE(IsMixedMarshalling(Marshalling8Bit | Marshalling32Bit));
}

// Two lists that refer to themselves, and a pair of types that refer to each other.
extern const TypeDefinition ListA[];
extern const TypeDefinition ListB[];
const TypeDefinition ListA[] = {Member(Int32Member, "Value"), Member(ReferenceMember, "Next", ListA),
                                EndOfMembers()};
const TypeDefinition ListB[] = {Member(Int32Member, "Value"), Member(ReferenceMember, "Next", ListB),
                                EndOfMembers()};
// The edge tables need the addresses of node tables defined after them. Without extern these lines
// would be definitions of const arrays and would need their initializers here.
extern const TypeDefinition TreeNodeA[];
extern const TypeDefinition TreeNodeB[];
const TypeDefinition TreeEdgeA[] = {Member(ReferenceMember, "To", TreeNodeA), EndOfMembers()};
const TypeDefinition TreeEdgeB[] = {Member(ReferenceMember, "To", TreeNodeB), EndOfMembers()};
const TypeDefinition TreeNodeA[] = {Member(ReferenceToArrayMember, "Edges", TreeEdgeA), EndOfMembers()};
const TypeDefinition TreeNodeB[] = {Member(ReferenceToArrayMember, "Edges", TreeEdgeB), EndOfMembers()};
const TypeDefinition ListCased[] = {Member(Int32Member, "value"), Member(ReferenceMember, "Next", ListB),
                                    EndOfMembers()};
const TypeDefinition ListPrefix[] = {Member(Int32Member, "Value"), EndOfMembers()};
const TypeDefinition LengthZero[] = {Member(Real32Member, "V", nullptr, 0), EndOfMembers()};
const TypeDefinition LengthOne[] = {Member(Real32Member, "V", nullptr, 1), EndOfMembers()};
// Mixed and Words share the member names a, b and c, so these two differ only in the kinds found
// behind the reference.
const TypeDefinition DeepA[] = {Member(ReferenceMember, "R", Mixed), EndOfMembers()};
const TypeDefinition DeepB[] = {Member(ReferenceMember, "R", Words), EndOfMembers()};
const TypeDefinition UntypedA[] = {Member(ReferenceMember, "R"), EndOfMembers()};
const TypeDefinition UntypedB[] = {Member(ReferenceMember, "R"), EndOfMembers()};
// A second empty table at its own address, so its match with Empty cannot come from equal
// pointers.
const TypeDefinition AnotherEmpty[] = {EndOfMembers()};
const TypeDefinition RemovedA[] = {Member(RemovedMember, "Switch", Mixed), EndOfMembers()};
const TypeDefinition RemovedB[] = {Member(RemovedMember, "Switch", Words), EndOfMembers()};

// Next leads from ListA and ListB back to the same pair of types, so a comparison that simply
// followed every reference would never return.
TEST(TypeSystem, TypesMatchByNameIsStructural)
{
    struct Case
    {
        const TypeDefinition* A;
        const TypeDefinition* B;
        bool Match;
    };
    const Case cases[] = {
        {ListA, ListB, true}, // self-referential, no endless recursion
        {TreeNodeA, TreeNodeB, true}, // mutually referential
        {ListA, ListCased, false}, // names compare with case
        {ListA, ListPrefix, false}, // a prefix is not the whole
        {ListPrefix, ListA, false},   {LengthZero, LengthOne, false}, // raw array lengths
        {DeepA, DeepB, false}, // element types differ
        {UntypedA, UntypedB, true},   {Empty, AnotherEmpty, true},
        {nullptr, nullptr, true},     {ListA, nullptr, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        EXPECT_EQ(TypesMatchByName(cases[i].A, cases[i].B), cases[i].Match) << i;
        // Asked both ways round, because a walk that stopped at the end of its first type would
        // accept ListPrefix against ListA.
        EXPECT_EQ(TypesMatchByName(cases[i].B, cases[i].A), cases[i].Match) << i;
    }
}

// The element types are the same unequal pair as in DeepA and DeepB, but for this kind they do not
// decide the match. The pair is accepted with a single warning.
TEST(TypeSystem, RemovedKindWarnsAndMatches)
{
    LogCapture capture;
    EXPECT_TRUE(TypesMatchByName(RemovedA, RemovedB));
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].Severity, LogSeverityWarning);
    EXPECT_EQ(capture.Messages()[0].Category, LogCategoryGeneral);
    EXPECT_EQ(capture.Messages()[0].Text, "Switchable types no longer supported in Tarvo 2.7+");
}

// A 64-bit build places Flag at 0, Pairs at 1, Name at 139, Values at 147 and Indices at 159, 165
// bytes in all; with 32-bit pointers it is 157.
const TypeDefinition Cleared[] = {
    Member(UInt8Member, "Flag"), // puts everything after it off a 4-byte boundary
    Member(InlineMember, "Pairs", Pair, 2),
    Member(StringMember, "Name"),
    Member(ReferenceToArrayMember, "Values", Pair),
    Member(Int16Member, "Indices", nullptr, 3),
    EndOfMembers(),
};

TEST(TypeSystem, ClearingResetsTransformsAndZeroesTheRest)
{
    uint32_t size = TypeObjectSize(Cleared);
    // The fill exposes bytes that clearing skips, and the eight extra bytes expose writes past the
    // end.
    std::vector<unsigned char> object(size + 8, 0xAB);
    EXPECT_EQ(ClearTypedObject(Cleared, object.data()), size);

    Transform identity;
    ResetTransform(&identity);
    // The transform follows the 1-byte Tag in each Pair, which gives offsets 2 and 71.
    const uint32_t transformOffsets[] = {1 + 1, 1 + 69 + 1};
    unsigned char expected[256] = {};
    // Must come before the comparison, which would otherwise read past the expected buffer.
    ASSERT_LE(size, sizeof(expected));
    for (uint32_t offset : transformOffsets)
        std::memcpy(expected + offset, &identity, sizeof(identity));
    EXPECT_EQ(std::memcmp(object.data(), expected, size), 0);
    for (size_t i = size; i < object.size(); ++i)
        EXPECT_EQ(object[i], 0xAB) << "cleared beyond the object at " << i;

    EXPECT_EQ(ClearMember(&Cleared[1], object.data()), 2 * 69u);
    EXPECT_EQ(ClearTypedObject(nullptr, object.data()), 0u);
}

} // namespace
