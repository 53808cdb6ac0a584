/*
 * Defines ready-made types, nearly all of a single named member followed by the end record. They
 * are initialised at compile time, so static record types elsewhere can point to them without
 * caring about the order of initialisation.
 */
#include "rt/tv2/tarvo_basic_types.h"

constinit const TypeDefinition StringsType[] = {Member(StringMember, "String"), EndOfMembers()};
constinit const TypeDefinition Int16Type[] = {Member(Int16Member, "Int16"), EndOfMembers()};
constinit const TypeDefinition Int32Type[] = {Member(Int32Member, "Int32"), EndOfMembers()};
constinit const TypeDefinition UInt8Type[] = {Member(UInt8Member, "UInt8"), EndOfMembers()};
constinit const TypeDefinition UInt16Type[] = {Member(UInt16Member, "UInt16"), EndOfMembers()};
constinit const TypeDefinition UInt32Type[] = {Member(UInt32Member, "UInt32"), EndOfMembers()};
constinit const TypeDefinition Real32Type[] = {Member(Real32Member, "Real32"), EndOfMembers()};
// The pair, the triple and the quadruple keep the member name of the single real; only the array
// length tells them apart, giving 8, 12 and 16 bytes.
constinit const TypeDefinition Real32PairType[] = {Member(Real32Member, "Real32", nullptr, 2),
                                                   EndOfMembers()};
constinit const TypeDefinition Real32TripleType[] = {Member(Real32Member, "Real32", nullptr, 3),
                                                     EndOfMembers()};
constinit const TypeDefinition Real32QuadrupleType[] = {Member(Real32Member, "Real32", nullptr, 4),
                                                        EndOfMembers()};
constinit const TypeDefinition TransformType[] = {Member(TransformMember, "Transform"), EndOfMembers()};
// The matrix is one flat run of 16 reals, 64 bytes, with no rows in the type.
constinit const TypeDefinition Matrix4x4Type[] = {Member(Real32Member, "Matrix4x4", nullptr, 16),
                                                  EndOfMembers()};
constinit const TypeDefinition VariantType[] = {Member(VariantReferenceMember, "Variant"), EndOfMembers()};
// Its first record is already the end, so a walk over the members stops at once, and code can
// recognise an empty type by the kind of its first member.
constinit const TypeDefinition EmptyType[] = {EndOfMembers()};
