/*
 * Collects vector, transform and text tracks in three trees ordered by name, then writes them out
 * as one track_group. Each curve given is copied into the builder's own arena, while names and
 * texts stay the caller's pointers. Running counts and byte totals grow as tracks are added or
 * finished, and they later size the output arrays, so the walks that fill those arrays must pick
 * exactly the tracks that were counted. Both finishes walk the trees in name order, encode every
 * curve again into the destination memory and then free the builder. One finish lays everything
 * out in a single block, the other takes separate blocks from a caller's arena.
 */
#include "rt/anim/tarvo_track_group_builder.h"

#include <cstddef>
#include <cstring>

#include "rt/anim/tarvo_curve.h"
#include "rt/anim/tarvo_curve_copy.h"
#include "rt/anim/tarvo_curve_float.h"
#include "rt/anim/tarvo_track_group.h"
#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_string.h"
#include "shared/velkronrtl/contain.h"

namespace {

constexpr uint32_t kPoolBlockNodes = 32;

struct vector_track_node
{
    vector_track Track;
    // What the copy of the value curve took from the builder's arena. The arena finish sizes this
    // track's curve block with it.
    int32_t CurveBytes;
    uintptr_t Left, Right;
};

// Curves not set yet are the empty curve. Only finished tracks are written.
struct transform_track_node
{
    transform_track Track;
    // Kept per curve rather than summed, so that setting a curve twice replaces its share instead
    // of adding to it.
    int32_t CurveBytes[3]; // position, orientation, scale-shear
    bool Finished;
    uintptr_t Left, Right;
};

struct text_entry
{
    float TimeStamp;
    const char* Text;
    text_entry* Next;
};

struct text_track_node
{
    const char* Name;
    int32_t EntryCount;
    // Head and tail of a singly linked list. The tail lets an entry be appended without walking
    // the list, which keeps the call order.
    text_entry* First;
    text_entry* Last;
    bool Finished;
    uintptr_t Left, Right;
};

template <typename NodeType>
struct node_links
{
    using Node = NodeType;
    static uintptr_t& LeftWord(Node& node) { return node.Left; }
    static uintptr_t& RightWord(Node& node) { return node.Right; }
    static constexpr uint32_t PoolBlockNodes = kPoolBlockNodes;
};

// Vector and transform nodes both hold a Track with a Name, so one set of traits serves them. The
// key is the name pointer itself, so the string must stay valid and unchanged while the node is in
// the tree.
template <typename NodeType>
struct track_node_traits : node_links<NodeType>
{
    using Key = const char*;
    static Key KeyOf(const NodeType& node) { return node.Track.Name; }
    static int32_t Compare(Key key, const NodeType& node)
    {
        return CompareStringsWithOverride(key, node.Track.Name);
    }
};

// Text tracks are ordered by CompareStrings, the other two kinds by CompareStringsWithOverride. A
// binary search in a finished array has to use the comparison its kind was sorted with.
struct text_node_traits : node_links<text_track_node>
{
    using Key = const char*;
    static Key KeyOf(const text_track_node& node) { return node.Name; }
    static int32_t Compare(Key key, const text_track_node& node) { return CompareStrings(key, node.Name); }
};

using vector_tree = BalancedTree<track_node_traits<vector_track_node>>;
using transform_tree = BalancedTree<track_node_traits<transform_track_node>>;
using text_tree = BalancedTree<text_node_traits>;

} // namespace

// Owns the arena and the pool blocks of the trees, but not the names and texts. The counts cover
// only what will be written, so a tree can hold more nodes than its count says, for example a
// transform track that was started and never finished.
struct track_group_builder
{
    MemoryArena* Arena; // every curve copy and text entry made while building
    const char* Name;
    int32_t VectorTrackCount;
    vector_tree VectorTracks;
    int32_t TransformTrackCount; // finished ones
    transform_tree TransformTracks;
    int32_t TextTrackCount; // finished ones with entries
    text_tree TextTracks;
    int32_t TextEntryCount; // of the counted text tracks
    int64_t CurveBytes; // of the tracks that will be written; identity curves count nothing
    bool ReserveLODErrors;
    // Null outside a start and finish pair, and also after a start that got no node. The setters
    // then do nothing.
    transform_track_node* CurrentTransformTrack;
    text_track_node* CurrentTextTrack;
};

namespace {

constexpr curve2 kEmptyCurve = {{nullptr, nullptr}};

// Identity curves of the widths the shared static data covers point at it and own nothing.
bool RefersToSharedIdentity(const curve2* curve)
{
    // Compares addresses, not contents: a curve with the same values in its own memory does not
    // match and is encoded like any other.
    for (int32_t i = 0; i < IdentityCurveDataCount; ++i)
        if (curve->CurveData.Object == &IdentityCurveData[i])
            return true;
    return false;
}

// Taken over as they are: the empty curve and the shared identities.
bool OwnsNoData(const curve2* curve)
{
    return curve->CurveData.Object == nullptr || RefersToSharedIdentity(curve);
}

int32_t EncodedDataSize(const curve2* curve)
{
    if (OwnsNoData(curve))
        return 0;
    // Loading the curve into a curve_builder gives the size its result would have. Reencode goes
    // through the same steps, so the two agree on the bytes needed.
    curve_builder builder;
    InitCurveBuilderFromCurve(&builder, curve);
    return CurveBuilderResultDataSize(&builder);
}

// The encoded data of source rebuilt into memory of EncodedDataSize bytes; a failure leaves
// the empty curve.
void Reencode(const curve2* source, curve2* destination, void* memory)
{
    // These have no encoded data to rebuild, so copying the reference is enough and memory is not
    // touched. It may even be null here, as in a curve area of no bytes.
    if (OwnsNoData(source))
    {
        *destination = *source;
        return;
    }
    curve_builder builder;
    InitCurveBuilderFromCurve(&builder, source);
    CurveBuilderFinishData(&builder, destination, memory);
}

// The copy a track keeps of a caller's curve; returns the bytes it took from the arena.
int32_t CopyCurve(track_group_builder* builder, const curve2* source, curve2* copy)
{
    return CopyCurveIntoArena(builder->Arena, source, copy);
}

// Takes a node from the tree's pool and clears it, which gives empty curves, zero counts and
// Finished false. The caller must set the name before inserting the node, because insertion
// compares names. Null when the pool cannot supply one.
template <typename Tree>
typename Tree::Node* NewNode(Tree* tree)
{
    auto* node = BalancedTreeTakeNode(tree);
    if (node != nullptr)
        std::memset(static_cast<void*>(node), 0, sizeof *node);
    return node;
}

// Visits the nodes from the leftmost on, in ascending name order. This walk is what makes the
// finished arrays sorted; no separate sort follows.
template <typename Tree, typename Visit>
void InNameOrder(Tree* tree, Visit&& visit)
{
    for (auto* node = tree->Leftmost; node != nullptr; node = BalancedTreeNext(tree, node))
        visit(*node);
}

void SetCurve(track_group_builder* builder, int32_t part, const curve2* curve)
{
    transform_track_node* node = builder->CurrentTransformTrack;
    if (node == nullptr)
        return;
    // The order must match the part numbers the three setters pass and the order of CurveBytes: 0
    // position, 1 orientation, 2 scale-shear.
    curve2* slots[] = {&node->Track.PositionCurve, &node->Track.OrientationCurve,
                       &node->Track.ScaleShearCurve};
    // A replaced copy stays in the arena until the builder goes, but is not written.
    node->CurveBytes[part] = CopyCurve(builder, curve, slots[part]);
}

// Nothing in a finished group may point into this arena or these pool blocks, which is why the
// finishes encode the curves again instead of handing over the builder's copies.
void FreeBuilder(track_group_builder* builder)
{
    MemoryArenaDestroy(builder->Arena);
    BalancedTreeFreeBlocks(&builder->VectorTracks);
    BalancedTreeFreeBlocks(&builder->TransformTracks);
    BalancedTreeFreeBlocks(&builder->TextTracks);
    TARVO_DEALLOCATE(builder);
}

// The finished group's arrays, wherever they are placed.
struct group_arrays
{
    track_group* Group;
    text_track_entry* Entries;
    uint8_t* CurveData;
};

// Describes the single block: the group, its counted arrays, then one flat array for all text
// entries and one byte area for all curves. Sizing and placing both go through here, so they
// cannot disagree as long as the builder does not change in between. The pointers in arrays are
// usable only after AggrBlockPlace.
void DeclareInPlaceBlock(const track_group_builder* builder, AggrBlockBuilder* block, group_arrays* arrays)
{
    AggrBlockInit(block, __FILE__, __LINE__);
    AggrBlockZeroFill(block);
    uint64_t group = AggrBlockAddArray(block, &arrays->Group, sizeof(track_group));
    AggrBlockAddCountedArray(block, group, offsetof(track_group, VectorTrackCount),
                             offsetof(track_group, VectorTracks), builder->VectorTrackCount,
                             sizeof(vector_track));
    // Without the reservation the count is 0, so the group has no error array. With it there is
    // one float per finished transform track.
    AggrBlockAddCountedArray(block, group, offsetof(track_group, TransformLODErrorCount),
                             offsetof(track_group, TransformLODErrors),
                             builder->ReserveLODErrors ? builder->TransformTrackCount : 0, sizeof(float));
    AggrBlockAddCountedArray(block, group, offsetof(track_group, TransformTrackCount),
                             offsetof(track_group, TransformTracks), builder->TransformTrackCount,
                             sizeof(transform_track));
    AggrBlockAddCountedArray(block, group, offsetof(track_group, TextTrackCount),
                             offsetof(track_group, TextTracks), builder->TextTrackCount, sizeof(text_track));
    AggrBlockAddArray(block, &arrays->Entries, uint64_t(builder->TextEntryCount) * sizeof(text_track_entry));
    AggrBlockAddArray(block, &arrays->CurveData, uint64_t(builder->CurveBytes));
}

// 0 for a block that cannot be declared or does not fit the 32-bit range.
int32_t InPlaceSize(const track_group_builder* builder)
{
    // Declared only to be measured and never placed, so arrays is not read here.
    AggrBlockBuilder block;
    group_arrays arrays;
    DeclareInPlaceBlock(builder, &block, &arrays);
    uint64_t size = AggrBlockSize(&block, __FILE__, __LINE__);
    if (size == 0 || size > uint64_t{INT32_MAX})
    {
        TARVO_LOG_PARAMETER_CHECK(LogCategoryTrackGroups);
        return 0;
    }
    return int32_t(size);
}

// Where the curve data of the finished group goes: a running cursor through the in-place
// block's curve area, or blocks of the arena.
struct curve_area
{
    uint8_t* Cursor;
    uint8_t* End;
};

// Puts one curve at the cursor and moves on by its size. With 100 bytes in the area and 40 used, a
// curve of 60 still fits, while one of 61 becomes the empty curve and leaves the cursor where it
// was. An area of two null pointers has room only for curves without data of their own.
void PlaceCurve(curve_area* area, const curve2* source, curve2* destination)
{
    int32_t size = EncodedDataSize(source);
    if (size > area->End - area->Cursor)
    {
        *destination = kEmptyCurve;
        return;
    }
    Reencode(source, destination, area->Cursor);
    area->Cursor += size;
}

// The three curves are packed one after the other, so the area must hold the sum of their sizes.
void CopyTransformTrack(const transform_track& from, transform_track* to, curve_area* area)
{
    to->Name = from.Name;
    to->Flags = from.Flags;
    PlaceCurve(area, &from.PositionCurve, &to->PositionCurve);
    PlaceCurve(area, &from.OrientationCurve, &to->OrientationCurve);
    PlaceCurve(area, &from.ScaleShearCurve, &to->ScaleShearCurve);
}

void CopyVectorTrack(const vector_track& from, vector_track* to, curve_area* area)
{
    to->Name = from.Name;
    to->TrackKey = from.TrackKey;
    to->Dimension = from.Dimension;
    PlaceCurve(area, &from.ValueCurve, &to->ValueCurve);
}

// The entries of a counted text track into the next free places.
text_track_entry* CopyTextTrack(const text_track_node& from, text_track* to, text_track_entry* entries)
{
    to->Name = from.Name;
    to->EntryCount = uint32_t(from.EntryCount);
    // Each track points at its own run inside the entries given. In the single block, tracks with
    // 2 and 3 entries start at places 0 and 2, and the returned pointer is then at place 5.
    to->Entries = entries;
    for (const text_entry* entry = from.First; entry != nullptr; entry = entry->Next)
        *entries++ = text_track_entry{entry->TimeStamp, entry->Text};
    return entries;
}

// Must stay the same condition under which TrackGroupBuilderFinishTextTrack counts a track. If it
// let more through, the fill would run past the end of the track array.
bool IsWritten(const text_track_node& node) { return node.Finished && node.EntryCount > 0; }

// Sets what both finishes share. It runs last because the error loop relies on the count and the
// array already being in place.
void FinishRecord(const track_group_builder* builder, track_group* group)
{
    group->Name = builder->Name;
    for (uint32_t i = 0; i < group->TransformLODErrorCount; ++i)
        group->TransformLODErrors[i] = UnmeasuredError;
    // True because the arrays were filled by InNameOrder; any other way of filling them would have
    // to sort or drop this flag.
    group->AccumulationFlags = AccumulationTracksSorted;
    group->PeriodicLoop = nullptr;
    group->ExtendedData = VariantReference{nullptr, nullptr};
}

void FillInPlace(track_group_builder* builder, const group_arrays& arrays)
{
    track_group* group = arrays.Group;
    // The area is exactly the running total of the written tracks' curve bytes, and all vector and
    // transform curves draw on it through the same cursor.
    curve_area area = {arrays.CurveData, arrays.CurveData + builder->CurveBytes};
    vector_track* vectorTrack = group->VectorTracks;
    InNameOrder(&builder->VectorTracks,
                [&](const vector_track_node& node) { CopyVectorTrack(node.Track, vectorTrack++, &area); });
    transform_track* transformTrack = group->TransformTracks;
    // Unfinished tracks are in the tree too, but TransformTrackCount leaves them out. Skipping
    // them keeps transformTrack inside its array.
    InNameOrder(&builder->TransformTracks, [&](const transform_track_node& node) {
        if (node.Finished)
            CopyTransformTrack(node.Track, transformTrack++, &area);
    });
    text_track* textTrack = group->TextTracks;
    text_track_entry* entries = arrays.Entries;
    InNameOrder(&builder->TextTracks, [&](const text_track_node& node) {
        if (IsWritten(node))
            entries = CopyTextTrack(node, textTrack++, entries);
    });
    FinishRecord(builder, group);
}

// An array of count elements from the arena: null without elements; a failure marks failed.
template <typename T>
T* ArenaArray(MemoryArena* arena, int64_t count, bool* failed)
{
    // Having no elements is not a failure, so failed is left alone. Callers tell the two null
    // results apart by that flag, not by the pointer.
    if (count <= 0)
        return nullptr;
    void* memory = MemoryArenaAlloc(arena, count * int64_t(sizeof(T)));
    if (memory == nullptr)
        *failed = true;
    else
        std::memset(memory, 0, size_t(count) * sizeof(T));
    return static_cast<T*>(memory);
}

// One arena block for the curves of one track, of the given total size.
curve_area ArenaCurveArea(MemoryArena* arena, int64_t bytes, bool* failed)
{
    // A track with only empty or shared identity curves asks for 0 bytes and gets an area of two
    // nulls, which PlaceCurve handles without an error.
    uint8_t* memory = ArenaArray<uint8_t>(arena, bytes, failed);
    return curve_area{memory, memory != nullptr ? memory + bytes : nullptr};
}

// Fills the group array by array. Each count is set only once its array exists, so a count never
// stands beside a null array. A failure does not stop the work; it is remembered in failed, and
// the caller then discards the result.
void FillInArena(track_group_builder* builder, MemoryArena* arena, track_group* group, bool* failed)
{
    group->VectorTracks = ArenaArray<vector_track>(arena, builder->VectorTrackCount, failed);
    if (group->VectorTracks != nullptr)
    {
        group->VectorTrackCount = uint32_t(builder->VectorTrackCount);
        vector_track* vectorTrack = group->VectorTracks;
        InNameOrder(&builder->VectorTracks, [&](const vector_track_node& node) {
            curve_area area = ArenaCurveArea(arena, node.CurveBytes, failed);
            CopyVectorTrack(node.Track, vectorTrack++, &area);
        });
    }
    group->TransformTracks = ArenaArray<transform_track>(arena, builder->TransformTrackCount, failed);
    if (group->TransformTracks != nullptr)
    {
        group->TransformTrackCount = uint32_t(builder->TransformTrackCount);
        transform_track* transformTrack = group->TransformTracks;
        InNameOrder(&builder->TransformTracks, [&](const transform_track_node& node) {
            if (!node.Finished)
                return;
            // Widening the first operand makes the whole sum 64-bit. Three curves of 1,000,000,000
            // bytes give 3,000,000,000, which is past the 32-bit limit of 2,147,483,647.
            int64_t bytes = int64_t{node.CurveBytes[0]} + node.CurveBytes[1] + node.CurveBytes[2];
            curve_area area = ArenaCurveArea(arena, bytes, failed);
            CopyTransformTrack(node.Track, transformTrack++, &area);
        });
    }
    group->TextTracks = ArenaArray<text_track>(arena, builder->TextTrackCount, failed);
    if (group->TextTracks != nullptr)
    {
        group->TextTrackCount = uint32_t(builder->TextTrackCount);
        text_track* textTrack = group->TextTracks;
        InNameOrder(&builder->TextTracks, [&](const text_track_node& node) {
            if (!IsWritten(node))
                return;
            // Unlike the single block, every text track gets an entry array of its own here.
            text_track_entry* entries = ArenaArray<text_track_entry>(arena, node.EntryCount, failed);
            if (entries != nullptr)
                CopyTextTrack(node, textTrack, entries);
            // Advances even when the entries could not be had, so later tracks keep their places.
            ++textTrack;
        });
    }
    if (builder->ReserveLODErrors)
    {
        group->TransformLODErrors = ArenaArray<float>(arena, builder->TransformTrackCount, failed);
        if (group->TransformLODErrors != nullptr)
            group->TransformLODErrorCount = uint32_t(builder->TransformTrackCount);
    }
    FinishRecord(builder, group);
}

} // namespace

track_group_builder* NewTrackGroupBuilder(const char* name, int32_t, int32_t, int32_t, bool reserveLODErrors)
{
    auto* builder = static_cast<track_group_builder*>(
        TARVO_ALLOCATE(alignof(track_group_builder), sizeof(track_group_builder), MemoryUsageBuilder));
    if (builder == nullptr)
        return nullptr;
    // Cleared before anything can fail, so that FreeBuilder finds zeros rather than leftover
    // memory in the parts not reached yet.
    std::memset(static_cast<void*>(builder), 0, sizeof *builder);
    builder->Name = name;
    builder->ReserveLODErrors = reserveLODErrors;
    builder->Arena = MemoryArenaCreate();
    // Each tree gets its first pool block now, so a shortage of memory already shows here as a
    // null builder.
    if (builder->Arena == nullptr || !BalancedTreeAddPoolBlock(&builder->VectorTracks) ||
        !BalancedTreeAddPoolBlock(&builder->TransformTracks) ||
        !BalancedTreeAddPoolBlock(&builder->TextTracks))
    {
        FreeBuilder(builder);
        return nullptr;
    }
    return builder;
}

// Adds a complete track in one call, so it is counted at once. When no node can be had, the track
// is dropped and the totals stay as they were.
void TrackGroupBuilderAddVectorTrack(track_group_builder* builder, const char* name, uint32_t trackKey,
                                     const curve2* curve)
{
    vector_track_node* node = NewNode(&builder->VectorTracks);
    if (node == nullptr)
        return;
    node->Track.Name = name;
    node->Track.TrackKey = trackKey;
    node->CurveBytes = CopyCurve(builder, curve, &node->Track.ValueCurve);
    // Read from the builder's copy, so it describes the curve that will be written.
    node->Track.Dimension = GetCurveControlDimension(&node->Track.ValueCurve);
    BalancedTreeInsert(&builder->VectorTracks, node);
    ++builder->VectorTrackCount;
    builder->CurveBytes += node->CurveBytes;
}

void TrackGroupBuilderStartTransformTrack(track_group_builder* builder, const char* name, int32_t flags)
{
    transform_track_node* node = NewNode(&builder->TransformTracks);
    // Stored before the null check on purpose: after a failed start the setters find no current
    // track and cannot change the previous one. Starting again without finishing leaves the
    // earlier track in the tree, unwritten.
    builder->CurrentTransformTrack = node;
    if (node == nullptr)
        return;
    node->Track.Name = name;
    node->Track.Flags = flags;
    BalancedTreeInsert(&builder->TransformTracks, node);
}

void TrackGroupBuilderSetPositionCurve(track_group_builder* builder, const curve2* curve)
{
    SetCurve(builder, 0, curve);
}

void TrackGroupBuilderSetOrientationCurve(track_group_builder* builder, const curve2* curve)
{
    SetCurve(builder, 1, curve);
}

void TrackGroupBuilderSetScaleShearCurve(track_group_builder* builder, const curve2* curve)
{
    SetCurve(builder, 2, curve);
}

// Only here do the track and its curve bytes enter the totals. With curves of 40, 60 and 0 bytes,
// CurveBytes grows by 100, whatever earlier curves the setters had replaced. Clearing the current
// track afterwards keeps later setter calls from changing sizes already counted.
void TrackGroupBuilderFinishTransformTrack(track_group_builder* builder)
{
    transform_track_node* node = builder->CurrentTransformTrack;
    if (node == nullptr)
        return;
    node->Finished = true;
    ++builder->TransformTrackCount;
    builder->CurveBytes += int64_t{node->CurveBytes[0]} + node->CurveBytes[1] + node->CurveBytes[2];
    builder->CurrentTransformTrack = nullptr;
}

void TrackGroupBuilderStartTextTrack(track_group_builder* builder, const char* name)
{
    text_track_node* node = NewNode(&builder->TextTracks);
    builder->CurrentTextTrack = node;
    if (node == nullptr)
        return;
    node->Name = name;
    BalancedTreeInsert(&builder->TextTracks, node);
}

// Appends to the current text track. The first entry becomes First, each later one is linked
// behind Last. Time stamps are not compared, and text is kept as a pointer.
void TrackGroupBuilderAddTimedText(track_group_builder* builder, float timeStamp, const char* text)
{
    text_track_node* node = builder->CurrentTextTrack;
    if (node == nullptr)
        return;
    auto* entry = static_cast<text_entry*>(MemoryArenaAlloc(builder->Arena, sizeof(text_entry)));
    if (entry == nullptr)
        return;
    *entry = text_entry{timeStamp, text, nullptr};
    (node->Last != nullptr ? node->Last->Next : node->First) = entry;
    node->Last = entry;
    ++node->EntryCount;
}

void TrackGroupBuilderFinishTextTrack(track_group_builder* builder)
{
    text_track_node* node = builder->CurrentTextTrack;
    if (node == nullptr)
        return;
    node->Finished = true;
    // A track without entries stays in the tree but is not counted, matching IsWritten.
    if (node->EntryCount > 0)
    {
        ++builder->TextTrackCount;
        builder->TextEntryCount += node->EntryCount;
    }
    builder->CurrentTextTrack = nullptr;
}

int32_t TrackGroupBuilderResultSize(track_group_builder* builder)
{
    return builder != nullptr ? InPlaceSize(builder) : 0;
}

// Expects memory of the size TrackGroupBuilderResultSize gave, with nothing added to the builder
// since then. The layout is declared anew, placed over that memory and filled, and only then is
// the builder freed, since the copies are read from it.
track_group* TrackGroupBuilderFinishInPlace(track_group_builder* builder, void* memory)
{
    if (builder == nullptr)
        return nullptr;
    // A group too large to have been sized is not written into memory sized for something else.
    if (memory == nullptr || InPlaceSize(builder) == 0)
    {
        FreeBuilder(builder);
        return nullptr;
    }
    AggrBlockBuilder block;
    group_arrays arrays;
    // Fills in block and arrays together: placing the block sets the pointers in arrays, so both
    // must live until the group is returned.
    DeclareInPlaceBlock(builder, &block, &arrays);
    AggrBlockPlace(&block, __FILE__, __LINE__, memory);
    FillInPlace(builder, arrays);
    FreeBuilder(builder);
    return arrays.Group;
}

// The group and its arrays belong to the caller's arena. On failure the result is null, but blocks
// already taken from that arena are not given back here.
track_group* TrackGroupBuilderFinishInArena(track_group_builder* builder, MemoryArena* arena)
{
    if (builder == nullptr)
        return nullptr;
    bool failed = false;
    auto* group = ArenaArray<track_group>(arena, 1, &failed);
    if (group != nullptr)
        FillInArena(builder, arena, group, &failed);
    FreeBuilder(builder);
    return failed ? nullptr : group;
}
