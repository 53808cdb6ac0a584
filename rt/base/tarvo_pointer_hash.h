// An ordered map from pointer to pointer, with a cursor that walks it in address order.
// There is no removal; equal keys may stand side by side when added with PointerHashAdd.
#pragma once

#include <cstdint>

struct PointerHash;
struct PointerHashCursor;

PointerHash* PointerHashCreate();
void PointerHashDestroy(PointerHash* hash);
// Inserts without looking for the key.
bool PointerHashAdd(PointerHash* hash, const void* key, void* data);
// Replaces the data of the first entry found with the key, else adds.
bool PointerHashSet(PointerHash* hash, const void* key, void* data);
// False, with data null, when the key is absent.
bool PointerHashFind(PointerHash* hash, const void* key, void** data);

// A cursor on the smallest key, or null when the hash is empty.
PointerHashCursor* PointerHashCursorOpen(PointerHash* hash);
void PointerHashCursorNext(PointerHash* hash, PointerHashCursor* cursor);
bool PointerHashCursorValid(PointerHash* hash, const PointerHashCursor* cursor);
void* PointerHashCursorData(const PointerHashCursor* cursor);
void PointerHashCursorClose(PointerHash* hash, PointerHashCursor* cursor);
