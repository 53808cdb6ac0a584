/*
 * Spells out the vertex layouts as constant arrays of member definitions, each closed by the end
 * record at which a walk over a type stops. The unnamed namespace states each member's kind, name
 * and width once, so the layouts differ only in which members they pick and in what order. That
 * order is the order in memory. One table then lists the ready-made vertex types by number, and
 * the small layouts after it mirror the structs through which single members are read and written.
 */
#include "rt/mesh/tarvo_vertex_layouts.h"

namespace {

constexpr MemberDefinition P = Member(Real32Member, "Position", nullptr, 3);
constexpr MemberDefinition N = Member(Real32Member, "Normal", nullptr, 3);
constexpr MemberDefinition T = Member(Real32Member, "Tangent", nullptr, 3);
constexpr MemberDefinition B = Member(Real32Member, "Binormal", nullptr, 3);
constexpr MemberDefinition X = Member(Real32Member, "TangentBinormalCross", nullptr, 3);
// Both texture coordinate members carry the same name and differ only in width, so code that looks
// members up by name finds either.
constexpr MemberDefinition UV2 = Member(Real32Member, "TextureCoordinates0", nullptr, 2);
constexpr MemberDefinition UV3 = Member(Real32Member, "TextureCoordinates0", nullptr, 3);
constexpr MemberDefinition I1 = Member(UInt32Member, "BoneIndices", nullptr, 1);
// Weights and indices of a pair are kept equally long: 2 + 2 bytes here, 4 + 4 for W4, so the
// reals that follow stay on a 4-byte boundary. With 8-bit indices a vertex can name bones 0 to 255
// only; I1 has the full 32 bits.
constexpr MemberDefinition W2 = Member(NormalUInt8Member, "BoneWeights", nullptr, 2);
constexpr MemberDefinition W2I = Member(UInt8Member, "BoneIndices", nullptr, 2);
constexpr MemberDefinition W4 = Member(NormalUInt8Member, "BoneWeights", nullptr, 4);
constexpr MemberDefinition W4I = Member(UInt8Member, "BoneIndices", nullptr, 4);
constexpr MemberDefinition End = EndOfMembers();

} // namespace

// The extern declarations in the header give these arrays external linkage, which a const at
// namespace scope lacks by itself. Being initialised at compile time, they can be used by other
// static initialisers in any order.
constinit const TypeDefinition VertexTypeP[] = {P, End};
constinit const TypeDefinition VertexTypePUV2[] = {P, UV2, End};
constinit const TypeDefinition VertexTypePN[] = {P, N, End};
constinit const TypeDefinition VertexTypePNT[] = {P, N, T, End};
constinit const TypeDefinition VertexTypePNTUV2[] = {P, N, T, UV2, End};
// Same members and same size as VertexTypePNTUV2, 44 bytes, but the tangent lies at offset 32
// instead of 24, so the two cannot stand in for each other.
constinit const TypeDefinition VertexTypePNUV2T[] = {P, N, UV2, T, End};
constinit const TypeDefinition VertexTypePNTB[] = {P, N, T, B, End};
constinit const TypeDefinition VertexTypePNTBX[] = {P, N, T, B, X, End};
constinit const TypeDefinition VertexTypePNUV2[] = {P, N, UV2, End};
constinit const TypeDefinition VertexTypePNTBUV2[] = {P, N, T, B, UV2, End};
constinit const TypeDefinition VertexTypePNUV3[] = {P, N, UV3, End};
constinit const TypeDefinition VertexTypePNTBUV3[] = {P, N, T, B, UV3, End};
constinit const TypeDefinition VertexTypePI1N[] = {P, I1, N, End};
constinit const TypeDefinition VertexTypePI1NT[] = {P, I1, N, T, End};
constinit const TypeDefinition VertexTypePI1NTUV3[] = {P, I1, N, T, UV3, End};
constinit const TypeDefinition VertexTypePI1NTB[] = {P, I1, N, T, B, End};
constinit const TypeDefinition VertexTypePI1NUV2[] = {P, I1, N, UV2, End};
constinit const TypeDefinition VertexTypePI1NTBUV2[] = {P, I1, N, T, B, UV2, End};
constinit const TypeDefinition VertexTypePW2N[] = {P, W2, W2I, N, End};
constinit const TypeDefinition VertexTypePW2NT[] = {P, W2, W2I, N, T, End};
constinit const TypeDefinition VertexTypePW2NTUV2[] = {P, W2, W2I, N, T, UV2, End};
constinit const TypeDefinition VertexTypePW2NTB[] = {P, W2, W2I, N, T, B, End};
constinit const TypeDefinition VertexTypePW2UV2[] = {P, W2, W2I, UV2, End};
constinit const TypeDefinition VertexTypePW2NUV2[] = {P, W2, W2I, N, UV2, End};
constinit const TypeDefinition VertexTypePW2NTBUV2[] = {P, W2, W2I, N, T, B, UV2, End};
constinit const TypeDefinition VertexTypePW4N[] = {P, W4, W4I, N, End};
constinit const TypeDefinition VertexTypePW4NT[] = {P, W4, W4I, N, T, End};
constinit const TypeDefinition VertexTypePW4NTUV2[] = {P, W4, W4I, N, T, UV2, End};
constinit const TypeDefinition VertexTypePW4NTB[] = {P, W4, W4I, N, T, B, End};
constinit const TypeDefinition VertexTypePW4NUV2[] = {P, W4, W4I, N, UV2, End};
constinit const TypeDefinition VertexTypePW4NTBUV2[] = {P, W4, W4I, N, T, B, UV2, End};

// The order is the numbering: VertexTypePNTBX at index 7 is no. 8 and VertexTypePNUV2 at index 8
// is no. 9. An entry put in the middle renumbers those after it, and a list shorter than the count
// would end in null pointers.
constinit const TypeDefinition* const LibraryVertexTypes[LibraryVertexTypeCount] = {
    VertexTypeP,         VertexTypePUV2,    VertexTypePN,        VertexTypePNT,     VertexTypePNTUV2,
    VertexTypePNUV2T,    VertexTypePNTB,    VertexTypePNTBX,     VertexTypePNUV2,   VertexTypePNTBUV2,
    VertexTypePNUV3,     VertexTypePNTBUV3, VertexTypePI1N,      VertexTypePI1NT,   VertexTypePI1NTUV3,
    VertexTypePI1NTB,    VertexTypePI1NUV2, VertexTypePI1NTBUV2, VertexTypePW2N,    VertexTypePW2NT,
    VertexTypePW2NTUV2,  VertexTypePW2NTB,  VertexTypePW2UV2,    VertexTypePW2NUV2, VertexTypePW2NTBUV2,
    VertexTypePW4N,      VertexTypePW4NT,   VertexTypePW4NTUV2,  VertexTypePW4NTB,  VertexTypePW4NUV2,
    VertexTypePW4NTBUV2,
};

// Has to match tangent_space_vertex field for field: three times three reals, 36 bytes.
constinit const TypeDefinition TangentSpaceVertexType[] = {T, B, X, End};

// Has to match weights_buffer_vertex: 256 reals, then 256 indices, 2048 bytes in all.
constinit const TypeDefinition WeightsBufferVertexType[] = {
    Member(Real32Member, "BoneWeights", nullptr, WeightsBufferInfluences),
    Member(UInt32Member, "BoneIndices", nullptr, WeightsBufferInfluences),
    End,
};

// The number of members before the end record has to equal CornerFrameMemberCount.
constinit const TypeDefinition CornerFrameType[] = {N, T, B, X, End};
// The name stays null because one pattern stands for channels of differing names.
constinit const TypeDefinition CornerChannelTemplate[] = {Member(Real32Member, nullptr, nullptr, 4), End};
