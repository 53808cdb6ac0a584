// The host heap. Everything that one side allocates and the other side frees (AppData
// chunks, script values, scene objects, containers) comes from here, so that the memory
// always returns to the heap it came from, whatever runtime each module carries.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "standin/max_api.h"

STANDIN_API void* MAX_malloc(size_t size);
STANDIN_API void* MAX_calloc(size_t count, size_t size);
STANDIN_API void* MAX_realloc(void* block, size_t size);
STANDIN_API void MAX_free(void* block);

// Blocks of the host heap still live: lets tests see that what was handed over was freed.
STANDIN_API size_t MAX_live_blocks();

struct MaxHeapTag
{};
inline constexpr MaxHeapTag max_heap{};

inline void* operator new(size_t size, MaxHeapTag)
{
    void* block = MAX_malloc(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}
inline void operator delete(void* block, MaxHeapTag) { MAX_free(block); }

// T* p = MAX_new T(arguments); MAX_delete(p);
#define MAX_new new (max_heap)

template <class T>
void MAX_delete(T* object)
{
    if (!object)
        return;
    void* block = object;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(object);
    object->~T();
    MAX_free(block);
}

// Arrays keep their element count in front of the first element.
template <class T>
T* MAX_new_array(size_t count)
{
    constexpr size_t header = alignof(T) > sizeof(size_t) ? alignof(T) : sizeof(size_t);
    char* block = static_cast<char*>(MAX_malloc(header + count * sizeof(T)));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = count;
    T* items = reinterpret_cast<T*>(block + header);
    for (size_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}

template <class T>
void MAX_delete_array(T* items)
{
    if (!items)
        return;
    constexpr size_t header = alignof(T) > sizeof(size_t) ? alignof(T) : sizeof(size_t);
    char* block = reinterpret_cast<char*>(items) - header;
    size_t count = *reinterpret_cast<size_t*>(block);
    for (size_t i = count; i > 0; --i)
        items[i - 1].~T();
    MAX_free(block);
}

// Base of every host class that either side may create or delete.
class MaxHeapOperators
{
public:
    static void* operator new(size_t size) { return ::operator new(size, max_heap); }
    static void* operator new(size_t size, MaxHeapTag) { return ::operator new(size, max_heap); }
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void* block) { MAX_free(block); }
    static void operator delete(void* block, MaxHeapTag) { MAX_free(block); }
    static void operator delete(void*, void*) {}
};
