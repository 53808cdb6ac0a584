#pragma once
// Triangle annotation sets as the mesh export fills them: one value per triangle added, in
// the order added, either stored in turn or, for an indexed set, stored once per distinct
// value with each triangle's index into them; then moved into the builder's triangle order.

#include <cstdint>

#include "rt/tv2/tarvo_record_types.h"

struct MemoryArena;
struct triangle_annotation_dictionary;

// Room for `triangles` values in each set whose type is known (sets of an unknown type stay
// empty) and, when indexed, as many indices. False when memory runs out.
bool ReserveTriangleAnnotations(tri_annotation_set* sets, int32_t setCount, int32_t triangles, bool indexed,
                                MemoryArena* arena, triangle_annotation_dictionary** dictionary);
void FreeTriangleAnnotationDictionary(triangle_annotation_dictionary* dictionary); // null ignored
// The next triangle's value of set `set`, or null when the tool has none: an unindexed set
// then stores a zeroed value, an indexed one the index -1.
void AppendTriangleAnnotation(tri_annotation_set* sets, int32_t set, const void* value,
                              triangle_annotation_dictionary* dictionary);
// Entry i, of input triangle i, moves to position order[i]. False, with the parameter check,
// when the room for moving cannot be allocated.
bool ReorderTriangleAnnotations(const int32_t* order, int32_t setCount, tri_annotation_set* sets);
