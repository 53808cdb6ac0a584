/*
 * Wraps the C heap and counts the live blocks atomically: a successful allocation adds one and
 * freeing a non-null block takes one off. A size of zero is raised to one byte, so null means
 * failure.
 */
#include "standin/max_heap.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<size_t> live_blocks{0};
}

void* MAX_malloc(size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (block)
        ++live_blocks;
    return block;
}

void* MAX_calloc(size_t count, size_t size)
{
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    if (block)
        ++live_blocks;
    return block;
}

void* MAX_realloc(void* block, size_t size)
{
    if (!block)
        return MAX_malloc(size);
    // The count stays, since one block replaces another; on failure the old block is still live.
    return std::realloc(block, size ? size : 1);
}

void MAX_free(void* block)
{
    if (!block)
        return;
    --live_blocks;
    std::free(block);
}

size_t MAX_live_blocks() { return live_blocks.load(); }
