/*
 * Collects one value per triangle for each annotation set and later puts them into another
 * triangle order. ReserveTriangleAnnotations comes first and makes the arena room, plus a
 * dictionary when the sets are indexed. AppendTriangleAnnotation then runs at most once per
 * reserved triangle and set, as the room is sized for that. ReorderTriangleAnnotations follows
 * once all values are in, and the caller frees the dictionary.
 */
#include "export/tarvo_triangle_annotation_sets.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/mesh/tarvo_mesh.h"

// Per indexed set: the position of each distinct value, by its bytes.
struct triangle_annotation_dictionary
{
    // Values are told apart by their bytes, so 0.0f and -0.0f take two entries.
    std::vector<std::unordered_map<std::string, int32_t>> Positions;
};

namespace {

uint32_t ValueBytes(const tri_annotation_set& set)
{
    return set.TriAnnotationType ? TypeObjectSize(set.TriAnnotationType) : 0;
}

uint8_t* ValueAt(tri_annotation_set& set, uint32_t index)
{
    return static_cast<uint8_t*>(set.TriAnnotations) + uint64_t(index) * ValueBytes(set);
}

// Entry i of a copy is written to position order[i]: A, B, C with order 2, 0, 1 becomes B, C, A.
// Without the copy, a write could destroy an entry not yet moved.
template <typename T>
bool Permute(T* entries, uint32_t count, uint32_t bytes, const int32_t* order)
{
    const uint64_t total = uint64_t(count) * bytes;
    if (total == 0)
        return true;
    uint8_t* moved = static_cast<uint8_t*>(TARVO_ALLOCATE(8, total, MemoryUsageGeneral));
    if (!moved)
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryExporter);
        return false;
    }
    uint8_t* source = reinterpret_cast<uint8_t*>(entries);
    std::memcpy(moved, source, total);
    for (uint32_t i = 0; i < count; ++i)
    {
        // A position outside the range is skipped, and a slot that nothing is written to keeps its
        // old entry.
        if (order[i] >= 0 && uint32_t(order[i]) < count)
            std::memcpy(source + uint64_t(order[i]) * bytes, moved + uint64_t(i) * bytes, bytes);
    }
    TARVO_DEALLOCATE(moved);
    return true;
}

} // namespace

bool ReserveTriangleAnnotations(tri_annotation_set* sets, int32_t setCount, int32_t triangles, bool indexed,
                                MemoryArena* arena, triangle_annotation_dictionary** dictionary)
{
    *dictionary = nullptr;
    if (indexed)
    {
        *dictionary = new (std::nothrow) triangle_annotation_dictionary;
        if (!*dictionary)
            return false;
        (*dictionary)->Positions.resize(size_t(setCount));
    }
    for (int32_t s = 0; s < setCount; ++s)
    {
        tri_annotation_set& set = sets[s];
        set.TriAnnotationCount = 0;
        set.IndicesMapFromTriToAnnotation = 1;
        const uint32_t bytes = ValueBytes(set);
        if (bytes == 0 || triangles <= 0)
            continue;
        // Sized for the worst case, in which every triangle has a value of its own.
        set.TriAnnotations = MemoryArenaAlloc(arena, int64_t(triangles) * bytes);
        if (indexed)
            set.TriAnnotationIndices = static_cast<int32_t*>(
                MemoryArenaAlloc(arena, int64_t(triangles) * int64_t(sizeof(int32_t))));
        // The dictionary, if made, stays with the caller, who must free it after this failure as
        // well.
        if (!set.TriAnnotations || (indexed && !set.TriAnnotationIndices))
            return false;
    }
    return true;
}

void FreeTriangleAnnotationDictionary(triangle_annotation_dictionary* dictionary) { delete dictionary; }

void AppendTriangleAnnotation(tri_annotation_set* sets, int32_t s, const void* value,
                              triangle_annotation_dictionary* dictionary)
{
    tri_annotation_set& set = sets[s];
    const uint32_t bytes = ValueBytes(set);
    if (bytes == 0 || !set.TriAnnotations)
        return;
    if (!dictionary)
    {
        uint8_t* slot = ValueAt(set, set.TriAnnotationCount++);
        if (value)
            std::memcpy(slot, value, bytes);
        else
            std::memset(slot, 0, bytes);
        return;
    }
    int32_t index = -1;
    if (value)
    {
        // The count is the position a new value would take, and emplace keeps the old entry when
        // the bytes are known: A, B, A gives the indices 0, 1, 0 with two values stored.
        auto found = dictionary->Positions[size_t(s)].emplace(
            std::string(static_cast<const char*>(value), bytes), int32_t(set.TriAnnotationCount));
        index = found.first->second;
        if (found.second)
            std::memcpy(ValueAt(set, set.TriAnnotationCount++), value, bytes);
    }
    set.TriAnnotationIndices[set.TriAnnotationIndexCount++] = index;
}

bool ReorderTriangleAnnotations(const int32_t* order, int32_t setCount, tri_annotation_set* sets)
{
    for (int32_t s = 0; s < setCount; ++s)
    {
        tri_annotation_set& set = sets[s];
        // Moving the indices is enough for an indexed set; its values stay where the indices
        // point.
        const bool indexed = set.TriAnnotationIndices != nullptr;
        const bool moved = indexed ? Permute(set.TriAnnotationIndices, set.TriAnnotationIndexCount,
                                             sizeof(int32_t), order)
                                   : Permute(static_cast<uint8_t*>(set.TriAnnotations),
                                             set.TriAnnotationCount, ValueBytes(set), order);
        if (!moved)
            return false;
    }
    return true;
}
