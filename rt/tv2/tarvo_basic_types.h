#pragma once
// One-member definitions that record types use as array elements (names, indices, bytes,
// numbers) and that extended data is built from, and the empty type.

#include "rt/tv2/tarvo_type_system.h"

// Every string a file holds is stored under this type, so its placement is the strings'.
extern const TypeDefinition StringsType[];
extern const TypeDefinition Int16Type[];
extern const TypeDefinition Int32Type[];
extern const TypeDefinition UInt8Type[];
extern const TypeDefinition UInt16Type[];
extern const TypeDefinition UInt32Type[];
extern const TypeDefinition Real32Type[];
extern const TypeDefinition Real32PairType[];
extern const TypeDefinition Real32TripleType[];
extern const TypeDefinition Real32QuadrupleType[];
extern const TypeDefinition TransformType[];
extern const TypeDefinition Matrix4x4Type[];
extern const TypeDefinition VariantType[];
// Nothing but the end record: the root type of a raw file; a reference to it is stored as null.
extern const TypeDefinition EmptyType[];
