// Tab: the host's growable table of plain values. From 2013 on every index is checked and
// an index past the end throws, as the host's own containers do.
#pragma once

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "standin/max_heap.h"
#include "standin/max_version.h"

// Items are moved as raw bytes with realloc, memmove and memcpy, so no constructor or destructor
// runs for them. The first count_ of the capacity_ slots are in use.
template <class T>
class Tab : public MaxHeapOperators
{
    static_assert(std::is_trivially_copyable_v<T>, "Tab holds plain values");

public:
    Tab() = default;
    Tab(const Tab& other) { *this = other; }
    ~Tab() { MAX_free(items_); }
    Tab& operator=(const Tab& other)
    {
        if (this == &other)
            return *this;
        SetCount(other.count_);
        if (count_)
            std::memcpy(items_, other.items_, count_ * sizeof(T));
        return *this;
    }

    int Count() const { return count_; }
    void ZeroCount() { count_ = 0; }
    void Init() { SetCount(0); }

    // Slots gained by growing hold whatever the memory held; the caller fills them. Lowering the
    // count keeps the storage.
    void SetCount(int n)
    {
        if (n < 0)
            n = 0;
        Resize(n);
        count_ = n;
    }
    void Resize(int capacity)
    {
        if (capacity <= capacity_)
            return;
        // Kept in its own pointer so that a failed realloc leaves the table whole.
        T* grown = static_cast<T*>(MAX_realloc(items_, size_t(capacity) * sizeof(T)));
        if (!grown)
            throw std::bad_alloc();
        items_ = grown;
        capacity_ = capacity;
    }
    int Append(int n, const T* items)
    {
        int at = count_;
        Insert(at, n, items);
        return at;
    }
    int Insert(int at, int n, const T* items)
    {
        check_position(at);
        // At least doubles when full: 4 of 4 plus 1 gives 8, while 4 of 4 plus 10 gives 14.
        // Growing can move the storage, so items must not point into this table.
        if (count_ + n > capacity_)
            Resize(count_ + n > capacity_ * 2 ? count_ + n : capacity_ * 2);
        std::memmove(items_ + at + n, items_ + at, size_t(count_ - at) * sizeof(T));
        std::memcpy(items_ + at, items, size_t(n) * sizeof(T));
        count_ += n;
        return at;
    }
    int Delete(int start, int n)
    {
        check_position(start);
        // Cuts a run that passes the end: with 5 items, start 3 and n 10 delete 2.
        if (start + n > count_)
            n = count_ - start;
        std::memmove(items_ + start, items_ + start + n, size_t(count_ - start - n) * sizeof(T));
        count_ -= n;
        return count_;
    }

    T& operator[](int i) { return items_[checked(i)]; }
    const T& operator[](int i) const { return items_[checked(i)]; }
    T* Addr(int i) { return items_ + checked(i); }

private:
    int checked(int i) const
    {
#if MAX_TAB_CHECKS_INDEX
        if (i < 0 || i >= count_)
            throw std::out_of_range("Tab index out of range");
#endif
        return i;
    }
    void check_position(int at) const
    {
        // A position equal to count_ is allowed, which is how Append inserts at the end. Unlike
        // checked, this test is present in every build.
        if (at < 0 || at > count_)
            throw std::out_of_range("Tab position out of range");
    }

    T* items_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};
