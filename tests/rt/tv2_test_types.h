#pragma once
// A typed graph that exercises every member kind a file can hold: mixed, 16-bit and 32-bit
// records, inline members, references with a cycle, arrays, pointer tables, variants, strings
// and transforms. Built in a caller-owned TestGraph so that its addresses stay put.
#include <cstdint>
#include <cstring>

#include "rt/tv2/tarvo_basic_types.h"
#include "rt/math/tarvo_transform.h"
#include "rt/tv2/tarvo_type_system.h"

#pragma pack(push, 4)
struct test_leaf // mixed: 16-bit, 8-bit and 32-bit members
{
    int16_t A;
    uint8_t B;
    uint8_t Pad;
    float C;
};

struct test_vec // 32-bit only
{
    float V[3];
};

struct test_shorts // 16-bit only
{
    uint16_t S[3];
    uint16_t Half;
};

struct test_node
{
    const char* Name;
    Transform Placement;
    test_node* Next;
    uint32_t LeafCount;
    test_leaf* Leaves;
    uint32_t ChildCount;
    test_node** Children;
    VariantReference Extra;
    const TypeDefinition* SampleType;
    uint32_t SampleCount;
    void* Samples;
    test_vec Position;
    int16_t Small[2];
    uint8_t Bytes[4];
    test_shorts* Shorts;
    void* Nothing;
};
#pragma pack(pop)

inline constexpr TypeDefinition TestLeafType[] = {Member(Int16Member, "A"), Member(UInt8Member, "B"),
                                                  Member(UInt8Member, "Pad"), Member(Real32Member, "C"),
                                                  EndOfMembers()};
inline constexpr TypeDefinition TestVecType[] = {Member(Real32Member, "V", nullptr, 3), EndOfMembers()};
inline constexpr TypeDefinition TestShortsType[] = {Member(UInt16Member, "S", nullptr, 3),
                                                    Member(Real16Member, "Half"), EndOfMembers()};
inline constexpr TypeDefinition TestNodeType[] = {Member(StringMember, "Name"),
                                                  Member(TransformMember, "Placement"),
                                                  Member(ReferenceMember, "Next", TestNodeType),
                                                  Member(ReferenceToArrayMember, "Leaves", TestLeafType),
                                                  Member(ArrayOfReferencesMember, "Children", TestNodeType),
                                                  Member(VariantReferenceMember, "Extra"),
                                                  Member(ReferenceToVariantArrayMember, "Samples"),
                                                  Member(InlineMember, "Position", TestVecType),
                                                  Member(Int16Member, "Small", nullptr, 2),
                                                  Member(UInt8Member, "Bytes", nullptr, 4),
                                                  Member(ReferenceMember, "Shorts", TestShortsType),
                                                  Member(EmptyReferenceMember, "Nothing"),
                                                  EndOfMembers()};
static_assert(sizeof(test_node) == (sizeof(void*) == 8 ? 180 : 140));

// A record that leads to the next through a reference inside an inline member, for chains as
// long as a file; mixed, so that every record carries a swap fixup too.
#pragma pack(push, 4)
struct test_chain_record;
struct test_chain_link
{
    const char* Label;
    test_chain_record* Next;
};
struct test_chain_record
{
    uint32_t Id;
    test_chain_link Link;
    uint16_t Tail[2];
};
#pragma pack(pop)

extern const TypeDefinition TestChainRecordType[];
inline constexpr TypeDefinition TestChainLinkType[] = {
    Member(StringMember, "Label"), Member(ReferenceMember, "Next", TestChainRecordType), EndOfMembers()};
inline constexpr TypeDefinition TestChainRecordType[] = {
    Member(UInt32Member, "Id"), Member(InlineMember, "Link", TestChainLinkType),
    Member(UInt16Member, "Tail", nullptr, 2), EndOfMembers()};
static_assert(sizeof(test_chain_record) == 8 + 2 * sizeof(void*));

// Three nodes: the root refers to the second twice (Next and a child), the second refers
// back to the root, and the third is a child only.
struct TestGraph
{
    test_node Nodes[3];
    test_leaf Leaves[3];
    test_node* Children[3];
    test_vec Samples[2];
    test_leaf ExtraLeaf;
    test_shorts Shorts;
    float Scalar;

    TestGraph()
    {
        std::memset(this, 0, sizeof *this);
        const char* names[3] = {"root", "second", "Name"}; // "Name" is also a member name
        for (int i = 0; i < 3; ++i)
        {
            test_node& node = Nodes[i];
            node.Name = names[i];
            ResetTransform(&node.Placement);
            node.Placement.Position[0] = 1.5f + float(i);
            node.Placement.Flags = 1;
            node.Position = test_vec{{float(i), -2.0f, 3.25f}};
            node.Small[0] = int16_t(-300 - i);
            node.Small[1] = 0x1234;
            node.Bytes[0] = 0xAB;
            node.Bytes[3] = uint8_t(i);
            Leaves[i] = test_leaf{int16_t(0x0102 * (i + 1)), uint8_t(7 + i), 0, 0.5f * float(i + 1)};
        }
        Nodes[0].Next = &Nodes[1];
        Nodes[1].Next = &Nodes[0];
        Nodes[0].LeafCount = 3;
        Nodes[0].Leaves = Leaves;
        Children[0] = &Nodes[1];
        Children[1] = nullptr;
        Children[2] = &Nodes[2];
        Nodes[0].ChildCount = 3;
        Nodes[0].Children = Children;
        ExtraLeaf = test_leaf{-5, 9, 0, 12.0f};
        Nodes[0].Extra = VariantReference{TestLeafType, &ExtraLeaf};
        Nodes[1].Extra = VariantReference{Real32Type, &Scalar};
        Scalar = 6.5f;
        Samples[0] = test_vec{{1, 2, 3}};
        Samples[1] = test_vec{{4, 5, 6}};
        Nodes[0].SampleType = TestVecType;
        Nodes[0].SampleCount = 2;
        Nodes[0].Samples = Samples;
        Shorts = test_shorts{{1, 0x0203, 0xFFFE}, 0x3C00};
        Nodes[0].Shorts = &Shorts;
        Nodes[2].Shorts = &Shorts;
    }

    const void* Root() const { return &Nodes[0]; }
};
