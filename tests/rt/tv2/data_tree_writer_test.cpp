/*
 * Writes small hand-built object graphs through a DataTreeWriter and checks how they are stored:
 * sharing, cycles, shortened arrays, pooled strings and types, section placement and swap fixups.
 * WriteGraph is the usual path: it creates a builder and a writer, lets the test configure the
 * writer, writes, finishes into memory and loads the bytes back as a BuiltFile. Tests then compare
 * pointers inside the loaded graph, where equal pointers show that one copy was stored. LocationOf
 * turns a loaded pointer into a section and offset, for which FixupsTo counts the references. Some
 * tests also read the source objects afterwards, because writing can change them.
 */
#include "rt/tv2/tarvo_data_tree_writer_internal.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "built_file.h"
#include "log_capture.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_file_builder_internal.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/io/tarvo_memory_file_writer.h"

namespace {
#pragma pack(push, 4)
// The 4-byte packing leaves no padding, so the layout is the plain sum of the members: on a 64-bit
// build Name sits at offset 4 and a leaf takes 12 bytes.
struct leaf
{
    int32_t Value;
    const char* Name;
};

struct node
{
    leaf* First;
    leaf* Second;
    // A single ReferenceToArrayMember describes this count and the pointer after it, so the two
    // must stay adjacent and in this order. That is why six fields match five members in NodeType.
    uint32_t LeafCount;
    leaf* Leaves;
    node* Next;
    VariantReference Extra;
};
#pragma pack(pop)

const TypeDefinition LeafType[] = {Member(Int32Member, "Value"), Member(StringMember, "Name"),
                                   EndOfMembers()};
extern const TypeDefinition NodeType[];
// Next has NodeType itself as element type, so the type tree is cyclic, just as the objects can
// be.
const TypeDefinition NodeType[] = {Member(ReferenceMember, "First", LeafType),
                                   Member(ReferenceMember, "Second", LeafType),
                                   Member(ReferenceToArrayMember, "Leaves", LeafType),
                                   Member(ReferenceMember, "Next", NodeType),
                                   Member(VariantReferenceMember, "Extra"),
                                   EndOfMembers()};

using Configure = std::function<void(DataTreeWriter*)>;

// Members of packed records reach the test's checks as values, never as references.
template <typename T>
T Value(T value)
{
    // EXPECT_EQ binds its operands by const reference, which a pointer at offset 4 of a packed
    // record may be misaligned for; the parameter is an aligned copy.
    return value;
}

// Writes the graph natively with 4 sections and loads it back.
BuiltFile WriteGraph(const TypeDefinition* type, void* object, const Configure& configure = nullptr)
{
    FileBuilder* builder = NewFileBuilder(4, 0, &NativeFileSignature, GetTempDirectoryPath(),
                                          "data_tree_writer_test");
    DataTreeWriter* writer = NewDataTreeWriter(type, object, 0, 1);
    // Flags and section choices have to be in place before the write that uses them. An empty
    // std::function tests false, so the default skips this step.
    if (configure)
        configure(writer);
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // BuiltFile, so a failure here is recorded and the helper carries on.
    EXPECT_TRUE(DataTreeWriterWrite(writer, builder));
    FreeDataTreeWriter(writer);
    FileWriter* output = NewMemoryFileWriter(4096);
    EXPECT_TRUE(FileBuilderFinishToWriter(builder, output));
    BuiltFile file;
    EXPECT_TRUE(LoadBuiltFile(TakeWrittenBytes(output), &file)) << file.Problem;
    return file;
}

size_t FixupsTo(const BuiltFile& file, uint32_t section, uint32_t offset)
{
    size_t count = 0;
    // The fixups of all sections are searched, and a match needs both section and offset; the
    // comparison adds 1 or 0.
    for (const auto& table : file.PointerFixups)
        for (const PointerFixup& fixup : table)
            count += fixup.ToSection == section && fixup.ToOffset == offset;
    return count;
}

// Where the loaded bytes at an address lie.
SectionReference LocationOf(BuiltFile& file, const void* address)
{
    for (uint32_t section = 0; section < file.Sections.size(); ++section)
    {
        const uint8_t* base = file.SectionBytes(section);
        // The range is half open: an address just past a section's last byte does not belong to
        // it, and a section of size 0 holds no address.
        if (address >= base && address < base + file.Sections[section].UnpackedSize)
            return {section, static_cast<uint32_t>(static_cast<const uint8_t*>(address) - base)};
    }
    // Both halves are ~0u when no section contains the address, a value no real section index here
    // can equal.
    return {~0u, ~0u};
}
} // namespace

TEST(DataTreeWriter, AnObjectReachedTwiceIsStoredOnceAndCyclesEnd)
{
    leaf shared = {42, "shared"};
    node root = {&shared, &shared, 0, nullptr, nullptr, {}};
    // Closes a cycle of length one; the write ends only if the writer recognises an object it has
    // already met.
    root.Next = &root;
    BuiltFile file = WriteGraph(NodeType, &root);
    auto* loaded = static_cast<node*>(file.Root());
    ASSERT_NE(Value(loaded->First), nullptr);
    EXPECT_EQ(Value(loaded->First), Value(loaded->Second));
    EXPECT_EQ(Value(loaded->Next), loaded);
    EXPECT_EQ(Value(loaded->First)->Value, 42);
    EXPECT_STREQ(Value(loaded->First->Name), "shared");
    SectionReference where = LocationOf(file, loaded->First);
    // First and Second give one fixup each to the same place. Had the leaf been stored twice, this
    // count would be 1.
    EXPECT_EQ(FixupsTo(file, where.Section, where.Offset), 2u);
    // The type tree came along: the root type names its members.
    EXPECT_STREQ(Value(file.RootType()[3].Name), "Next");
    // Index 3 is Next, after First, Second and Leaves; its element type must lead back to the
    // stored root type, not to a second copy.
    EXPECT_EQ(Value(file.RootType()[3].ElementType), file.RootType());
}

TEST(DataTreeWriter, HalfSetArraysAndVariantsAreNormalisedInTheCallersObject)
{
    leaf stray = {1, nullptr};
    // Two half-set members: an array pointer with count 0, and a variant with a type but no
    // object. Writing clears the pointer and both halves of the variant in root itself.
    node root = {nullptr, nullptr, 0, &stray, nullptr, {LeafType, nullptr}};
    BuiltFile file = WriteGraph(NodeType, &root);
    EXPECT_EQ(Value(root.Leaves), nullptr);
    EXPECT_EQ(Value(root.Extra.Type), nullptr);
    EXPECT_EQ(Value(root.Extra.Object), nullptr);
    // Only the root type tree has fixups: its member names and element types.
    auto* loaded = static_cast<node*>(file.Root());
    EXPECT_EQ(Value(loaded->Leaves), nullptr);
    EXPECT_EQ(Value(loaded->Extra.Type), nullptr);

    // EmptyType is the exception to that clearing: the type is kept and the object pointer is
    // dropped.
    node empty = {nullptr, nullptr, 0, nullptr, nullptr, {EmptyType, &stray}};
    BuiltFile withEmpty = WriteGraph(NodeType, &empty);
    EXPECT_EQ(Value(empty.Extra.Type), EmptyType);
    EXPECT_EQ(Value(empty.Extra.Object), nullptr);
    const TypeDefinition* storedEmpty = static_cast<node*>(withEmpty.Root())->Extra.Type;
    ASSERT_NE(storedEmpty, nullptr);
    EXPECT_EQ(storedEmpty->MemberKind, EndMember);
}

TEST(DataTreeWriter, EqualDefinitionsAreStoredOnceAndInlineElementsTellThemApart)
{
    static const TypeDefinition A1[] = {Member(Real32Member, "X"), EndOfMembers()};
    static const TypeDefinition A2[] = {Member(Real32Member, "X"), EndOfMembers()};
    static const TypeDefinition B1[] = {Member(InlineMember, "In", A1), EndOfMembers()};
    static const TypeDefinition B2[] = {Member(InlineMember, "In", LeafType), EndOfMembers()};
    EXPECT_EQ(TypeChecksum(A1), TypeChecksum(A2));
    // The checksum does not tell the two inline element types apart, so a match alone cannot prove
    // two definitions equal; the writer has to compare the element types as well.
    EXPECT_EQ(TypeChecksum(B1), TypeChecksum(B2));
    struct four
    {
        // Four adjacent pairs of pointers have the same layout as the four separate variant
        // members in FourType.
        VariantReference V[4];
    } values = {};
    float x = 1.0f, y = 2.0f, z = 3.0f, w = 4.0f;
    values.V[0] = {A1, &x};
    values.V[1] = {A2, &y};
    values.V[2] = {B1, &z};
    values.V[3] = {B2, &w};
    static const TypeDefinition FourType[] = {
        Member(VariantReferenceMember, "A"), Member(VariantReferenceMember, "B"),
        Member(VariantReferenceMember, "C"), Member(VariantReferenceMember, "D"), EndOfMembers()};
    // B2's object is a leaf, so give it one.
    leaf l = {5, "five"};
    // This has to precede the write, which reads as many bytes as B2 describes: a whole leaf,
    // where w has just 4.
    values.V[3].Object = &l;
    BuiltFile file = WriteGraph(FourType, &values);
    auto* loaded = static_cast<four*>(file.Root());
    EXPECT_EQ(Value(loaded->V[0].Type), Value(loaded->V[1].Type));
    EXPECT_NE(Value(loaded->V[2].Type), Value(loaded->V[3].Type));
    EXPECT_EQ(*static_cast<float*>(loaded->V[1].Object), 2.0f);
    // The element type inside B1 is A1, so it must resolve to the definition already shared by the
    // first two variants.
    EXPECT_EQ(Value(loaded->V[2].Type[0].ElementType), Value(loaded->V[0].Type));
}

TEST(DataTreeWriter, ARawFileStoresTheEmptyRootTypeOnlyForANativeTarget)
{
    leaf object = {3, nullptr};
    BuiltFile raw = WriteGraph(LeafType, &object, [](DataTreeWriter* writer) {
        DataTreeWriterSetFlags(writer, DataTreeWriterRawFile);
    });
    const MemberDefinition zero = {};
    // An all-zero record is a lone end record, that is, a root type without members.
    EXPECT_EQ(0, std::memcmp(raw.RootType(), &zero, sizeof zero));
    EXPECT_EQ(static_cast<leaf*>(raw.Root())->Value, 3);

    FileSignature foreign = PlatformFileSignature(FindPlatform(32, false));
    FileBuilder* builder = NewFileBuilder(2, 0, &foreign, GetTempDirectoryPath(), "data_tree_writer_test");
    ASSERT_NE(builder, nullptr);
    DataTreeWriter* writer = NewDataTreeWriter(LeafType, &object, 0, 1);
    DataTreeWriterSetFlags(writer, DataTreeWriterRawFile);
    EXPECT_TRUE(DataTreeWriterWrite(writer, builder));
    // For the foreign target the writer drops its raw flag and marks the type tree as omitted in
    // the builder instead.
    EXPECT_EQ(builder->OmitTypeTree, 1u);
    EXPECT_EQ(writer->Flags, 0u);
    EXPECT_EQ(builder->RootType.Section, 0u);
    // The full definition, two members and the end record, is still written to section 0, unlike
    // the single record of the native case.
    EXPECT_EQ(builder->Sections[0].StreamSize[0], TypeDefinitionSize(LeafType));
    FreeDataTreeWriter(writer);
    // The builder is inspected unfinished, so it is aborted here where WriteGraph would finish it.
    FileBuilderAbort(builder);
}

TEST(DataTreeWriter, MixedObjectsGetOneSwapFixupPerObjectOrArray)
{
#pragma pack(push, 4)
    struct mixed
    {
        uint8_t Flag;
        uint8_t Pad[3];
        float Value;
    };
    struct holder
    {
        mixed* One;
        uint32_t MixedCount;
        mixed* Mixed;
        uint32_t RealCount;
        float* Reals;
    };
#pragma pack(pop)
    // Array length 4 makes this member cover Flag and the three Pad bytes, which puts Value at
    // offset 4.
    static const TypeDefinition MixedType[] = {Member(UInt8Member, "Flag", nullptr, 4),
                                               Member(Real32Member, "Value"), EndOfMembers()};
    static const TypeDefinition HolderType[] = {
        Member(ReferenceMember, "One", MixedType), Member(ReferenceToArrayMember, "Mixed", MixedType),
        Member(ReferenceToArrayMember, "Reals", Real32Type), EndOfMembers()};
    mixed one = {}, ten[10] = {};
    float reals[5] = {};
    holder root = {&one, 10, ten, 5, reals};
    BuiltFile file = WriteGraph(HolderType, &root);
    std::multiset<uint32_t> counts;
    for (const auto& table : file.SwapFixups)
        for (const SwapFixup& fixup : table)
            counts.insert(fixup.Count);
    // The array of ten yields one fixup with count 10, not ten fixups. Reals and the root holder,
    // made of 32-bit values and pointers, add none. A multiset keeps duplicates and ignores the
    // order of the sections.
    EXPECT_EQ(counts, (std::multiset<uint32_t>{1, 10}));
}

TEST(DataTreeWriter, PlacementsOfTypesObjectsAndStrings)
{
    leaf inArray[2] = {{1, "Value"}, {2, "other"}};
    leaf single = {3, "Value"};
    node root = {&single, nullptr, 2, inArray, nullptr, {}};
    BuiltFile file = WriteGraph(NodeType, &root, [&](DataTreeWriter* writer) {
        // A section set for an address outranks one set for its type: the array goes to section 3
        // although LeafType is sent to 0, where single ends up.
        DataTreeWriterSetObjectSection(writer, inArray, 3);
        DataTreeWriterSetTypeSection(writer, StringsType, 2);
        DataTreeWriterSetTypeSection(writer, NodeType, 1);
        DataTreeWriterSetTypeSection(writer, LeafType, 0);
    });
    auto* loaded = static_cast<node*>(file.Root());
    EXPECT_EQ(LocationOf(file, loaded).Section, 1u);
    EXPECT_EQ(LocationOf(file, loaded->First).Section, 0u);
    EXPECT_EQ(LocationOf(file, loaded->Leaves).Section, 3u);
    EXPECT_EQ(Value(loaded->Leaves)[1].Value, 2);
    // The member name "Value" and both string values "Value" are one stored string.
    EXPECT_EQ(Value(loaded->First->Name), Value(Value(loaded->Leaves)[0].Name));
    EXPECT_EQ(Value(file.RootType()[0].ElementType[0].Name), Value(loaded->First->Name));
    EXPECT_EQ(LocationOf(file, loaded->First->Name).Section, 2u);
}

TEST(DataTreeWriter, AnArrayIsNeverReferencedPastWhatWasStoredAtItsAddress)
{
    leaf leaves[3] = {{1, nullptr}, {2, nullptr}, {3, nullptr}};
    // Stored first as a single object (through the chain), then asked for as three.
    node tail = {&leaves[0], nullptr, 0, nullptr, nullptr, {}};
    node head = {nullptr, nullptr, 3, leaves, &tail, {}};
    node root = {nullptr, nullptr, 0, nullptr, &head, {}};
    // The root is visited before head, so this single reference gets one leaf stored before head
    // asks for three at the same address.
    root.First = &leaves[0];
    LogCapture log;
    BuiltFile file = WriteGraph(NodeType, &root);
    auto* loaded = static_cast<node*>(file.Root());
    // The count is cut from 3 to 1 in the caller's object too, matching the one leaf that is
    // stored.
    EXPECT_EQ(head.LeafCount, 1u);
    EXPECT_EQ(Value(loaded->Next->LeafCount), 1u);
    EXPECT_EQ(Value(loaded->Next->Leaves), Value(loaded->First));
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages()[0].Severity, LogSeverityError);

    // Two references met before the address is stored: the longer one decides what is stored.
    node both = {&leaves[0], nullptr, 3, leaves, nullptr, {}};
    LogCapture none;
    BuiltFile second = WriteGraph(NodeType, &both);
    auto* loadedBoth = static_cast<node*>(second.Root());
    EXPECT_TRUE(none.Messages().empty());
    EXPECT_EQ(both.LeafCount, 3u);
    EXPECT_EQ(Value(loadedBoth->First), Value(loadedBoth->Leaves));
    EXPECT_EQ(Value(loadedBoth->Leaves)[2].Value, 3);
}

TEST(DataTreeWriter, PointerArraysKeepTheirNullEntriesAndShareTheirTargets)
{
#pragma pack(push, 4)
    struct holder
    {
        uint32_t Count;
        leaf** Entries;
    };
#pragma pack(pop)
    static const TypeDefinition HolderType[] = {Member(ArrayOfReferencesMember, "Entries", LeafType),
                                                EndOfMembers()};
    leaf a = {1, "a"}, b = {2, "b"};
    leaf* entries[5] = {&a, nullptr, &a, &b, &b};
    holder root = {5, entries};
    BuiltFile file = WriteGraph(HolderType, &root);
    leaf** loaded = Value(static_cast<holder*>(file.Root())->Entries);
    leaf* stored[5];
    // The stored pointers may be aligned to 4 bytes only, so they are copied out as bytes before
    // being used as pointers.
    std::memcpy(stored, loaded, sizeof stored);
    // The null keeps its index; dropping it would shift the later entries.
    EXPECT_EQ(stored[1], nullptr);
    EXPECT_EQ(stored[0], stored[2]);
    EXPECT_EQ(stored[3], stored[4]);
    EXPECT_EQ(Value(stored[3]->Value), 2);
    EXPECT_STREQ(Value(stored[0]->Name), "a");
}
