/*
 * Checks the vertex data routines: packing normals, converting between layouts, classifying
 * members by name, correcting integer weights, writing single members, and transforming vertices
 * and boxes. A layout is a member table closed by an end marker, and the routines find their data
 * by walking it, so most tests pair a table with raw memory of the same shape. Expected results
 * are worked out by hand or come from a slower, independent path, such as the typed conversion or
 * the eight corners of a box. Failing calls are judged by what they log and by what they leave in
 * the destination.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "log_capture.h"
#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_vertex_conversion.h"
#include "rt/mesh/tarvo_vertex_data.h"
#include "rt/mesh/tarvo_vertex_layouts.h"
#include "rt/tv2/tarvo_typed_conversion.h"

namespace {

TEST(VertexData, PackedNormalsHoldTenBitsAComponent)
{
    const float edge[3] = {1.0f, 0.0f, -1.0f};
    // The first component takes the lowest ten bits: 1 packs to 1023, 0 to 511 and -1 to 0, which
    // together make 0x7FFFF.
    EXPECT_EQ(PackVertexNormal(edge), 0x7FFFFu);
    float back[3];
    // A field f unpacks to f / 512 - 1, so 1023 gives 511/512 and 511 gives -1/512. Neither 1 nor
    // 0 survives the round trip exactly; -1 does.
    UnpackVertexNormal(0x7FFFF, back);
    EXPECT_EQ(back[0], 0.998046875f);
    EXPECT_EQ(back[1], -0.001953125f);
    EXPECT_EQ(back[2], -1.0f);
    const float held[3] = {std::nanf(""), 7.0f, -7.0f}; // not a number and beyond the ends
    // Not a number packs to 0, as does -7, while 7 is held at 1023, so no component can spill into
    // its neighbour's bits.
    EXPECT_EQ(PackVertexNormal(held), 0u | 1023u << 10 | 0u << 20);

    // Through the conversion: only three reals named for a normal or tangent pack into one UInt32.
    const TypeDefinition packed[] = {Member(UInt32Member, "Normal"), Member(UInt32Member, "MyTangentish"),
                                     Member(UInt32Member, "Colour"), EndOfMembers()};
    // The names test the rule: "normal" matches "Normal" despite its case, "MyTangentish" merely
    // contains the word, and "Colour" has neither word, so it is converted as an ordinary number.
    const TypeDefinition reals[] = {Member(Real32Member, "normal", nullptr, 3),
                                    Member(Real32Member, "MyTangentish", nullptr, 3),
                                    Member(Real32Member, "Colour", nullptr, 3), EndOfMembers()};
    const float source[9] = {1, 0, -1, 1, 0, -1, 3.4f, 0, 0};
    uint32_t out[3];
    ConvertObjectToType(reals, source, packed, out, VertexMemberConversion);
    EXPECT_EQ(out[0], 0x7FFFFu);
    EXPECT_EQ(out[1], 0x7FFFFu);
    // Only the first of the three reals reaches the single integer, and 3.4 loses its fraction.
    EXPECT_EQ(out[2], 3u); // a plain number
    float again[9];
    // On the way back the plain number fills one real and the other two are cleared; the array
    // starts uninitialised, so that zero comes from the conversion.
    ConvertObjectToType(packed, out, reals, again, VertexMemberConversion);
    EXPECT_EQ(again[0], 0.998046875f);
    EXPECT_EQ(again[6], 3.0f);
    EXPECT_EQ(again[7], 0.0f);
}

// The conversion that matches members once gives exactly what matching by name every time
// gives, between every pair of the library's layouts, cleared first or merged.
TEST(VertexData, MatchedConversionsEqualTheTypedConversion)
{
    std::mt19937 random(7);
    // This layout adds a packed normal, half floats and normalised bytes, so the pairs need real
    // changes of kind and not just copies of floats.
    const TypeDefinition packed[] = {Member(Real32Member, "Position", nullptr, 3),
                                     Member(UInt32Member, "Normal"),
                                     Member(Real16Member, "TextureCoordinates0", nullptr, 2),
                                     Member(NormalUInt8Member, "DiffuseColor0", nullptr, 4), EndOfMembers()};
    std::vector<const TypeDefinition*> layouts(LibraryVertexTypes,
                                               LibraryVertexTypes + LibraryVertexTypeCount);
    layouts.push_back(packed);
    layouts.push_back(WeightsBufferVertexType);
    layouts.push_back(TangentSpaceVertexType);
    for (const TypeDefinition* from : layouts)
        for (const TypeDefinition* to : layouts)
        {
            std::vector<uint8_t> source(TypeObjectSize(from)), start(TypeObjectSize(to));
            // The source is filled with finite reals from about -1.43 to 1.43, so normalised kinds
            // also meet values beyond their range. Random bytes could form values that are not
            // numbers.
            for (size_t i = 0; i + 4 <= source.size(); i += 4)
            {
                float value = float(int32_t(random() % 2001) - 1000) / 700.0f;
                std::memcpy(&source[i], &value, 4);
            }
            // The destination starts as noise, so a byte wrongly cleared, or wrongly kept, shows
            // up in the comparison.
            for (uint8_t& b : start)
                b = uint8_t(random());
            // The caller supplies the storage for the steps. Eight are enough for the fullest
            // library layout, which has seven members.
            vertex_conversion_step steps[8];
            vertex_conversion conversion;
            InitVertexConversion(&conversion, from, to, steps, 8);
            EXPECT_TRUE(conversion.ByMembers);
            for (bool clear : {true, false})
            {
                // Both results start from the same bytes, so what a merge leaves alone must agree
                // as well.
                std::vector<uint8_t> expected = start, actual = start;
                if (clear)
                    ConvertObjectToType(from, source.data(), to, expected.data(), VertexMemberConversion);
                else
                    MergeObjectIntoType(from, source.data(), to, expected.data(), VertexMemberConversion);
                RunVertexConversion(&conversion, source.data(), actual.data(), clear);
                EXPECT_EQ(actual, expected);
            }
        }
}

TEST(VertexData, MembersAreGeometricByExactName)
{
    for (const char* name :
         {"Position", "Normal", "Tangent", "Binormal", "TangentBinormalCross", "BoneIndices", "BoneWeights"})
        EXPECT_TRUE(IsGeometricVertexMember(name)) << name;
    for (const char* name :
         {"position", "Normals", "TextureCoordinates0", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(IsGeometricVertexMember(name));
    // Channels are the members whose names are not geometric: here just the texture coordinates,
    // and none in the layout below.
    EXPECT_EQ(CountVertexChannels(VertexTypePNTBUV2), 1);
    EXPECT_EQ(CountVertexChannels(VertexTypePW4N), 0);
    // The two lookups differ in strictness. In lower case both members count as channels, because
    // the geometric names are compared exactly, yet the bone indices are still found and give
    // three influences.
    const TypeDefinition lower[] = {Member(Real32Member, "position", nullptr, 3),
                                    Member(UInt8Member, "boneindices", nullptr, 3), EndOfMembers()};
    EXPECT_EQ(CountVertexChannels(lower), 2);
    EXPECT_EQ(VertexInfluenceCount(lower), 3); // found with case folded
    EXPECT_EQ(VertexInfluenceCount(VertexTypePW2NTBUV2), 2);
    // A single 32-bit bone index counts as one influence even without weights.
    EXPECT_EQ(VertexInfluenceCount(VertexTypePI1N), 1);
    EXPECT_EQ(VertexInfluenceCount(VertexTypePN), 0);
    // Weights and indices are separate members and the end marker is not counted: position,
    // weights, indices, normal, tangent, binormal and texture coordinates make seven.
    EXPECT_EQ(CountTypeMembers(VertexTypePW4NTBUV2), 7);
    EXPECT_EQ(CountTypeMembers(nullptr), 0);
    char name[VertexMemberNameCapacity];
    TextureCoordinatesMemberName(12, name);
    EXPECT_STREQ(name, "TextureCoordinates12");
    DiffuseColorMemberName(0, name);
    EXPECT_STREQ(name, "DiffuseColor0");
}

TEST(VertexData, TheLibraryLayoutsHoldTheirMembers)
{
    // Entry i describes layout i, with members in memory order and array lengths as digits. Order
    // matters: "P N T UV2" and "P N UV2 T" are different layouts. A new layout needs its entry at
    // the same place here.
    const char* const members[LibraryVertexTypeCount] = {
        "P",
        "P UV2",
        "P N",
        "P N T",
        "P N T UV2",
        "P N UV2 T",
        "P N T B",
        "P N T B X",
        "P N UV2",
        "P N T B UV2",
        "P N UV3",
        "P N T B UV3",
        "P I1 N",
        "P I1 N T",
        "P I1 N T UV3",
        "P I1 N T B",
        "P I1 N UV2",
        "P I1 N T B UV2",
        "P W2 N",
        "P W2 N T",
        "P W2 N T UV2",
        "P W2 N T B",
        "P W2 UV2",
        "P W2 N UV2",
        "P W2 N T B UV2",
        "P W4 N",
        "P W4 N T",
        "P W4 N T UV2",
        "P W4 N T B",
        "P W4 N UV2",
        "P W4 N T B UV2",
    };
    for (int32_t i = 0; i < LibraryVertexTypeCount; ++i)
    {
        std::string written;
        for (const MemberDefinition* m = LibraryVertexTypes[i]; m->MemberKind != EndMember; ++m)
        {
            // A name that is not recognised leaves the code empty. After the first member that
            // adds a lone space to the text, so the comparison below fails.
            std::string name = m->Name, code;
            if (name == "Position")
                code = "P";
            else if (name == "Normal")
                code = "N";
            else if (name == "Tangent")
                code = "T";
            else if (name == "Binormal")
                code = "B";
            else if (name == "TangentBinormalCross")
                code = "X";
            else if (name == "TextureCoordinates0")
                code = "UV" + std::to_string(m->ArrayLength);
            else if (name == "BoneIndices" && m->MemberKind == UInt32Member)
                code = "I1";
            else if (name == "BoneWeights")
            {
                EXPECT_EQ(m->MemberKind, NormalUInt8Member);
                // Weights must be followed directly by byte indices of the same length, one index
                // per weight.
                EXPECT_STREQ(m[1].Name, "BoneIndices");
                EXPECT_EQ(m[1].MemberKind, UInt8Member);
                EXPECT_EQ(m[1].ArrayLength, m->ArrayLength);
                code = "W" + std::to_string(m->ArrayLength);
                // The W code stands for the pair, so the index member is stepped over here;
                // otherwise it would come round again and match no code.
                ++m;
            }
            // This picks out the position and the frame vectors, which must be three 32-bit reals.
            // Texture coordinates, weights and single indices have lengths or kinds of their own.
            if (code.size() <= 2 && code != "I1" && code[0] != 'W' && code[0] != 'U')
            {
                EXPECT_EQ(m->MemberKind, Real32Member) << name;
                EXPECT_EQ(m->ArrayLength, 3) << name;
            }
            written += (written.empty() ? "" : " ") + code;
        }
        EXPECT_EQ(written, members[i]) << "layout " << i + 1;
    }
    // These compare addresses, so the named types must be the very tables in the library list and
    // not equal copies. Reordering the list breaks them.
    EXPECT_EQ(PositionVertexType, LibraryVertexTypes[0]);
    EXPECT_EQ(FullFrameVertexType, LibraryVertexTypes[7]);
    EXPECT_EQ(TangentSourceVertexType, LibraryVertexTypes[8]);
    // Position, normal, tangent and binormal take 12 floats and the texture coordinates 2; four
    // weight bytes and four index bytes add the 8.
    EXPECT_EQ(TypeObjectSize(VertexTypePW4NTBUV2), sizeof(float) * 14 + 8);
    // Code fills these structs through the matching tables, so padding or a new field on one side
    // alone would put members at the wrong offsets.
    EXPECT_EQ(TypeObjectSize(WeightsBufferVertexType), sizeof(weights_buffer_vertex));
    EXPECT_EQ(TypeObjectSize(TangentSpaceVertexType), sizeof(tangent_space_vertex));
    EXPECT_EQ(TypeObjectSize(FullFrameVertexType), sizeof(full_frame_vertex));
    EXPECT_EQ(TypeObjectSize(TangentSourceVertexType), sizeof(tangent_source_vertex));
}

TEST(VertexData, IntegerWeightsSumExactlyToTheirOne)
{
    struct Case
    {
        const char* Name;
        MemberKind Kind;
        std::vector<int32_t> Given, Expected;
    };
    // The sums must come to 255, 127, 65535 or 32767 by kind. A shortfall is added one unit at a
    // time from the first weight on, going round again as needed: 63 four times is 252, so the
    // first three gain 1. An excess is taken off from the last weight back, skipping those not
    // above zero: {255, 255, 0, 2} is 257 over, so the 2 runs out after two rounds and the other
    // two share the rest, ending at 128 and 127.
    const Case cases[] = {
        {"bytes summing to 255", NormalUInt8Member, {85, 85, 85, 0}, {85, 85, 85, 0}},
        {"bytes one over", NormalUInt8Member, {64, 64, 64, 64}, {64, 64, 64, 63}},
        {"bytes four under", NormalUInt8Member, {63, 63, 63, 63}, {64, 64, 64, 63}},
        {"bytes far over, lowered from the last", NormalUInt8Member, {255, 255, 0, 2}, {128, 127, 0, 0}},
        {"a full byte is never raised", NormalUInt8Member, {255, 0, 0, 0}, {255, 0, 0, 0}},
        {"signed bytes", BinormalInt8Member, {100, 20, 0, 0}, {102, 22, 2, 1}},
        {"signed bytes: negatives are never lowered", BinormalInt8Member, {-5, 127, 10, 0}, {-5, 125, 7, 0}},
        {"shorts", NormalUInt16Member, {65535, 1, 0}, {65535, 0, 0}},
        {"signed shorts", BinormalInt16Member, {32000, 700, 0}, {32023, 722, 22}},
        {"reals are left alone", Real32Member, {}, {}},
    };
    for (const Case& c : cases)
    {
        MemberDefinition member = Member(c.Kind, "BoneWeights", nullptr, int32_t(c.Given.size()));
        uint8_t data[16] = {};
        uint32_t unit = MemberUnitSize(&member);
        for (size_t i = 0; i < c.Given.size(); ++i)
        {
            // The low bytes of the value are copied, which relies on a little-endian machine.
            // 65535 turns into -1 here but keeps its bits, so it is stored as FF FF.
            int16_t value = int16_t(c.Given[i]);
            std::memcpy(data + i * unit, &value, unit);
        }
        // The case for reals has an empty list, so its length and data are set here. They sum to
        // 0.5, so a correction would be visible.
        if (c.Kind == Real32Member)
        {
            member.ArrayLength = 2;
            const float reals[2] = {0.25f, 0.25f};
            std::memcpy(data, reals, 8);
        }
        EnsureExactOneNorm(&member, data);
        for (size_t i = 0; i < c.Expected.size(); ++i)
        {
            // Shorts are put together low byte first, and the signed kinds are cast back so that
            // negative weights compare as negative.
            int32_t value = unit == 1 ? (c.Kind == BinormalInt8Member ? int32_t(int8_t(data[i])) : data[i])
                                      : (c.Kind == BinormalInt16Member
                                             ? int32_t(int16_t(data[2 * i] | data[2 * i + 1] << 8))
                                             : int32_t(data[2 * i] | data[2 * i + 1] << 8));
            EXPECT_EQ(value, c.Expected[i]) << c.Name << " " << i;
        }
        if (c.Kind == Real32Member)
        {
            float reals[2];
            std::memcpy(reals, data, 8);
            EXPECT_EQ(reals[0], 0.25f);
        }
    }
    LogCapture log;
    // A plain byte is not a normalised kind and has no value that stands for one, so the call logs
    // its kind number and leaves the data alone.
    MemberDefinition bytes = Member(UInt8Member, "BoneWeights", nullptr, 2);
    uint8_t untouched[2] = {3, 4};
    EnsureExactOneNorm(&bytes, untouched);
    EXPECT_EQ(untouched[0], 3);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Text, "EnsureExactOneNorm called on unsupported type 12\n");
    EXPECT_EQ(log.Messages()[0].Category, 30);
}

TEST(VertexData, SingleMembersAreMergedIntoTheVertex)
{
    const TypeDefinition type[] = {Member(Real32Member, "Position", nullptr, 3),
                                   Member(UInt32Member, "Normal"),
                                   Member(NormalUInt8Member, "DiffuseColor1", nullptr, 3),
                                   Member(Real32Member, "TextureCoordinates2", nullptr, 2), EndOfMembers()};
#pragma pack(push, 1)
    // The table's members lie back to back, so the struct must be packed: 12 + 4 + 3 bytes put the
    // texture coordinates at offset 19. Default alignment would move them to 20 and make the size
    // 28.
    struct packed_vertex
    {
        float Position[3];
        uint32_t Normal;
        uint8_t Color[3];
        float UV[2];
    } v;
#pragma pack(pop)
    static_assert(sizeof(packed_vertex) == 27);
    // The fill pattern makes a member that was never written fail its check.
    std::memset(&v, 0xAB, sizeof v);
    // The colour 0.5 is 127.5 in bytes and must round up to 128. The 9 lies beyond the two texture
    // coordinates of the member and must not be written.
    const float p[3] = {1, 2, 3}, n[3] = {1, 0, -1}, c[3] = {1, 0.5f, 0}, uv[3] = {0.25f, 0.75f, 9};
    SetVertexPosition(type, &v, p);
    SetVertexNormal(type, &v, n);
    SetVertexDiffuseColor(type, &v, 1, c);
    // The layout has only DiffuseColor1. Falling back to it would replace the colour just written.
    SetVertexDiffuseColor(type, &v, 0, p); // no such member: skipped
    SetVertexTextureCoordinates(type, &v, 2, uv);
    packed_vertex copy;
    std::memcpy(&copy, &v, sizeof v);
    // The checks take their arguments by reference, which packed and possibly misaligned fields
    // don't allow, so the values are copied to locals first.
    float position = copy.Position[2], u = copy.UV[0], w = copy.UV[1];
    uint32_t normal = copy.Normal;
    EXPECT_EQ(position, 3.0f);
    EXPECT_EQ(normal, 0x7FFFFu);
    EXPECT_EQ(int(copy.Color[0]), 255);
    EXPECT_EQ(int(copy.Color[1]), 128);
    EXPECT_EQ(int(copy.Color[2]), 0);
    EXPECT_EQ(u, 0.25f);
    EXPECT_EQ(w, 0.75f);
}

TEST(VertexData, VerticesOfAVertexDataAreCheckedByIndex)
{
    // Six floats a row, position then normal, match VertexTypePN.
    float vertices[2][6] = {{1, 2, 3, 0, 0, 1}, {4, 5, 6, 0, 1, 0}};
    vertex_data data = {};
    data.VertexType = VertexTypePN;
    data.VertexCount = 2;
    data.Vertices = vertices;
    full_frame_vertex frame;
    ConvertVertexDataVertex(&data, 1, FullFrameVertexType, &frame);
    EXPECT_EQ(frame.Position[0], 4.0f);
    EXPECT_EQ(frame.Normal[1], 1.0f);
    // The source has no tangent, so the conversion has to clear it; the frame was not initialised.
    EXPECT_EQ(frame.Tangent[0], 0.0f);
    LogCapture log;
    std::memset(&frame, 0x7F, sizeof frame);
    // Index 2 equals the vertex count, so it is the first one out of range. The frame is cleared
    // and not left with its old bytes.
    ConvertVertexDataVertex(&data, 2, FullFrameVertexType, &frame);
    EXPECT_EQ(frame.Position[0], 0.0f); // cleared
    // A negative index, a missing target type and missing vertex data fail the same check. With
    // the call above that makes four messages.
    ConvertVertexDataVertex(&data, -1, FullFrameVertexType, &frame);
    ConvertVertexDataVertex(&data, 0, nullptr, &frame);
    ConvertVertexDataVertex(nullptr, 0, FullFrameVertexType, &frame);
    ASSERT_EQ(log.Messages().size(), 4u);
    for (const CapturedMessage& m : log.Messages())
    {
        EXPECT_EQ(m.Text, "Parameter check failed. (Verbose logging disabled)");
        EXPECT_EQ(m.Category, 29);
    }
}

TEST(VertexData, BasisChangesMoveFramesAsTheirKindsDemand)
{
    // A rotation about z by 90 degrees with a non-uniform scale, and its inverse.
    const float linear[9] = {0, -2, 0, 1, 0, 0, 0, 0, 3};
    const float inverse[9] = {0, 1, 0, -0.5f, 0, 0, 0, 0, 1.0f / 3};
    const float affine[3] = {10, 20, 30};
    full_frame_vertex v[2] = {{{1, 2, 3}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                              {{0, 0, 0}, {0, 1, 0}, {0, 0, 2}, {2, 0, 0}, {1, 1, 0}}};
    full_frame_vertex moved[2] = {v[0], v[1]};
    // The matrices are stored by rows. The position (1, 2, 3) becomes (-4, 1, 9), and the offset
    // makes it (6, 21, 39). Tangents and binormals take the linear part without the offset and
    // keep their new length, so the binormal grows to 2.
    ApplyBasisToVertices(2, FullFrameVertexType, moved, affine, linear, inverse, false, false);
    EXPECT_EQ(std::vector<float>(moved[0].Position, moved[0].Position + 3), (std::vector<float>{6, 21, 39}));
    EXPECT_EQ(std::vector<float>(moved[0].Tangent, moved[0].Tangent + 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(std::vector<float>(moved[0].Binormal, moved[0].Binormal + 3), (std::vector<float>{-2, 0, 0}));
    // Normals go through the inverse transposed: they stay perpendicular to moved tangents.
    EXPECT_EQ(std::vector<float>(moved[0].Normal, moved[0].Normal + 3), (std::vector<float>{0, 1, 0}));
    // The cross vector moves as a normal does: (1, 1, 0) sums the first two rows of the inverse to
    // (-0.5, 1, 0). The linear part would have given (-2, 1, 0).
    EXPECT_EQ(std::vector<float>(moved[1].TangentBinormalCross, moved[1].TangentBinormalCross + 3),
              (std::vector<float>{-0.5f, 1, 0}));
    // Deltas keep no offset; a rotation turns a normal delta as it turns the normal.
    const float rotation[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, rotationInverse[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    full_frame_vertex delta = v[0];
    // The last flag marks the vertices as deltas. The position (1, 2, 3) turns to (-2, 1, 3) and
    // the offset is left out, since a difference of two points doesn't move with them.
    ApplyBasisToVertices(1, FullFrameVertexType, &delta, affine, rotation, rotationInverse, false, true);
    EXPECT_EQ(std::vector<float>(delta.Position, delta.Position + 3), (std::vector<float>{-2, 1, 3}));
    EXPECT_EQ(std::vector<float>(delta.Normal, delta.Normal + 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(std::vector<float>(delta.Tangent, delta.Tangent + 3), (std::vector<float>{0, 1, 0}));
    // Renormalised: unit frame vectors, and zero for what is too short.
    full_frame_vertex unit[1] = {{{0, 0, 0}, {0, 0, 1e-7f}, {0, 0, 2}, {2, 0, 0}, {1, 1, 0}}};
    // With the flag before it set, the tangent (0, 0, 2) is scaled to (0, 0, 6) and then shortened
    // to length 1. The normal shrinks to about 3e-8, too short to have a reliable direction, and
    // becomes zero rather than being divided by its length.
    ApplyBasisToVertices(1, FullFrameVertexType, unit, affine, linear, inverse, true, false);
    EXPECT_EQ(std::vector<float>(unit[0].Normal, unit[0].Normal + 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(std::vector<float>(unit[0].Tangent, unit[0].Tangent + 3), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(std::vector<float>(unit[0].Binormal, unit[0].Binormal + 3), (std::vector<float>{0, 1, 0}));
    // Members a vertex lacks are skipped; packed normals are packed again.
    const TypeDefinition packed[] = {Member(Real32Member, "Position", nullptr, 3),
                                     Member(UInt32Member, "Normal"), EndOfMembers()};
    struct
    {
        float Position[3];
        uint32_t Normal;
    } small = {{1, 0, 0}, 0x3FF | 511u << 10 | 511u << 20}; // (0.998, -0.002, -0.002)
    // The normal must be unpacked, turned and packed again; transforming the integer as a number
    // would destroy it. The position's y becomes 1 + 20.
    ApplyBasisToVertices(1, packed, &small, affine, rotation, rotationInverse, false, false);
    EXPECT_EQ(small.Position[1], 21.0f);
    float normal[3];
    UnpackVertexNormal(small.Normal, normal);
    // One packed step is 1/512, about 0.002, so the tolerance allows for two steps of rounding.
    EXPECT_NEAR(normal[1], 1.0f, 0.004f);
    EXPECT_NEAR(normal[0], 0.0f, 0.004f);
}

TEST(VertexData, BoxesBoundTheirEightTransformedCorners)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-3, 3);
    for (int round = 0; round < 20; ++round)
    {
        float linear[9], affine[3], low[3], high[3];
        for (float& x : linear)
            x = value(random);
        for (int i = 0; i < 3; ++i)
        {
            affine[i] = value(random);
            low[i] = value(random);
            // Adding a size that is never negative keeps low at or below high, as a box requires.
            high[i] = low[i] + std::fabs(value(random));
        }
        float expectedLow[3] = {1e30f, 1e30f, 1e30f}, expectedHigh[3] = {-1e30f, -1e30f, -1e30f};
        // Bit col of the corner number picks high or low on that axis: corner 5, binary 101, takes
        // high x, low y and high z.
        for (int corner = 0; corner < 8; ++corner)
            for (int row = 0; row < 3; ++row)
            {
                float p = affine[row];
                for (int col = 0; col < 3; ++col)
                    p += linear[3 * row + col] * ((corner >> col & 1) ? high[col] : low[col]);
                expectedLow[row] = std::min(expectedLow[row], p);
                expectedHigh[row] = std::max(expectedHigh[row], p);
            }
        // The box is replaced in place, so the expected bounds had to be computed from the old low
        // and high first.
        TransformAxisAlignedBox(affine, linear, low, high);
        for (int i = 0; i < 3; ++i)
        {
            // The tolerance covers sums formed in a different order, which may round differently.
            EXPECT_NEAR(low[i], expectedLow[i], 1e-5f);
            EXPECT_NEAR(high[i], expectedHigh[i], 1e-5f);
        }
    }
}

} // namespace
