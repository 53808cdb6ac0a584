#pragma once
// The playback side's process-wide caches of shared records (animation bindings of both
// layouts, retargeters): an intrusive balanced tree of the records by key and their reference
// counts; binding caches also keep the records no one holds in an idle list, from which an
// acquire with an equal key revives them, and free them, the most recently released first,
// while the cache holds more records than its limit. The caches are unguarded: one thread at
// a time.
//
// A cached record has uintptr_t TreeLinks[2], an unsigned ReferenceCount and, in an idle
// cache, PreviousIdle and NextIdle pointers to its own type.

#include <cstdint>

#include "rt/base/tarvo_aggr_block.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_string.h"
#include "shared/velkronrtl/contain.h"

// Keys compare records they do not own by identity: as unsigned addresses.
inline int32_t CompareCacheAddresses(const void* a, const void* b)
{
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// What the keys of both binding layouts end with: the models by identity, then the patterns
// by content, then the track-to-bone map by identity.
template <typename BindingKey>
int32_t CompareBindingTargets(const BindingKey* a, const BindingKey* b)
{
    int32_t order = CompareCacheAddresses(a->TargetModel, b->TargetModel);
    if (order == 0)
        order = CompareCacheAddresses(a->RebaseFromModel, b->RebaseFromModel);
    if (order == 0)
        order = CompareCacheAddresses(a->RebaseToModel, b->RebaseToModel);
    if (order == 0)
        order = CompareStrings(a->TrackNamePattern, b->TrackNamePattern);
    if (order == 0)
        order = CompareStrings(a->BoneNamePattern, b->BoneNamePattern);
    return order != 0 ? order : CompareCacheAddresses(a->TrackToBoneMap, b->TrackToBoneMap);
}

// A binding and its one per-bone or per-track array, zero-filled, in one 16-aligned block;
// null when out of memory.
template <typename Record>
Record* AllocateBindingRecord(uint64_t countOffset, uint64_t arrayOffset, uint32_t count,
                              uint64_t elementBytes)
{
    AggrBlockBuilder block;
    AggrBlockInit(&block, __FILE__, __LINE__);
    AggrBlockSetAlignment(&block, 16);
    AggrBlockZeroFill(&block);
    Record* result = nullptr;
    const uint64_t head = AggrBlockAddArray(&block, &result, sizeof(Record));
    AggrBlockAddCountedArray(&block, head, countOffset, arrayOffset, int32_t(count), elementBytes);
    AggrBlockAllocate(&block, __FILE__, __LINE__, MemoryUsagePlayback);
    return result;
}

// Records found by a Key member that CompareKeys orders.
template <typename Record, typename KeyType, int32_t (*CompareKeys)(const KeyType*, const KeyType*)>
struct cached_record_traits
{
    using Node = Record;
    using Key = const KeyType*;
    static uintptr_t& LeftWord(Node& node) { return node.TreeLinks[0]; }
    static uintptr_t& RightWord(Node& node) { return node.TreeLinks[1]; }
    static Key KeyOf(const Node& node) { return &node.Key; }
    static int32_t Compare(Key key, const Node& node) { return CompareKeys(key, &node.Key); }
    static constexpr uint32_t PoolBlockNodes = 0;
};

// Keys are unique in a cache, so the record at either end is removed without a search.
template <typename Traits>
void RemoveCachedRecord(BalancedTree<Traits>* tree, typename Traits::Node* record)
{
    if (record == tree->Leftmost)
        BalancedTreeRemoveLeftmost(tree);
    else if (record == tree->Rightmost)
        BalancedTreeRemoveRightmost(tree);
    else
        BalancedTreeRemove(tree, Traits::KeyOf(*record));
}

template <typename Traits>
struct idle_record_cache
{
    using Record = typename Traits::Node;
    BalancedTree<Traits> Tree;
    Record* OldestIdle;
    Record* NewestIdle;
    int32_t CachedCount; // built and not yet freed, held or idle
};

template <typename Traits>
void AddNewestIdle(idle_record_cache<Traits>* cache, typename Traits::Node* record)
{
    record->PreviousIdle = cache->NewestIdle;
    record->NextIdle = nullptr;
    (cache->NewestIdle != nullptr ? cache->NewestIdle->NextIdle : cache->OldestIdle) = record;
    cache->NewestIdle = record;
}

template <typename Traits>
void UnlinkIdle(idle_record_cache<Traits>* cache, typename Traits::Node* record)
{
    (record->PreviousIdle != nullptr ? record->PreviousIdle->NextIdle : cache->OldestIdle) = record->NextIdle;
    (record->NextIdle != nullptr ? record->NextIdle->PreviousIdle : cache->NewestIdle) = record->PreviousIdle;
    record->PreviousIdle = record->NextIdle = nullptr;
}

// One more holder; an idle record leaves the idle list.
template <typename Traits>
typename Traits::Node* TakeCachedReference(idle_record_cache<Traits>* cache, typename Traits::Node* record)
{
    if (record->ReferenceCount == 0)
        UnlinkIdle(cache, record);
    record->ReferenceCount += 1;
    return record;
}

// The record of an equal key with one more holder, or null.
template <typename Traits>
typename Traits::Node* FindCachedRecord(idle_record_cache<Traits>* cache, typename Traits::Key key)
{
    typename Traits::Node* found = BalancedTreeFind(&cache->Tree, key);
    return found != nullptr ? TakeCachedReference(cache, found) : nullptr;
}

// A record just built (and counted) enters the tree and the idle list, then is taken.
template <typename Traits>
typename Traits::Node* InsertBuiltRecord(idle_record_cache<Traits>* cache, typename Traits::Node* record)
{
    BalancedTreeInsert(&cache->Tree, record);
    AddNewestIdle(cache, record);
    return TakeCachedReference(cache, record);
}

// True when the last holder went and the record became idle.
template <typename Traits>
bool DropCachedReference(idle_record_cache<Traits>* cache, typename Traits::Node* record)
{
    record->ReferenceCount -= 1;
    if (record->ReferenceCount != 0)
        return false;
    AddNewestIdle(cache, record);
    return true;
}

// Frees idle records, the most recently released first, while more than limit are cached.
template <typename Traits, typename FreeRecord>
void TrimRecordCache(idle_record_cache<Traits>* cache, int32_t limit, FreeRecord freeRecord)
{
    while (cache->CachedCount > limit && cache->NewestIdle != nullptr)
    {
        typename Traits::Node* record = cache->NewestIdle;
        RemoveCachedRecord(&cache->Tree, record);
        UnlinkIdle(cache, record);
        freeRecord(record);
        cache->CachedCount -= 1;
    }
}
