// Host text: CStr holds 8-bit text, WStr wide text, and MSTR/MCHAR are whichever the host
// version uses. Text memory lives on the host heap, so a string may change hands freely.
#pragma once

#include <cstring>
#include <cwchar>

#include "standin/max_heap.h"
#include "standin/max_version.h"

#if MAX_TEXT_IS_WIDE
typedef wchar_t MCHAR;
#define _M(text) L##text
#else
typedef char MCHAR;
#define _M(text) text
#endif

// Converts between 8-bit (the system code page) and wide text. Both give the length
// written without the terminator; with a null output only the length is computed.
STANDIN_API size_t standin_narrow_to_wide(const char* text, wchar_t* out, size_t capacity);
STANDIN_API size_t standin_wide_to_narrow(const wchar_t* text, char* out, size_t capacity);

// Owned, zero-terminated text with its length kept beside it. text_ may be null while length_ is
// 0, but an empty string can also hold a buffer, as after adding two empty ones, so emptiness is
// judged by length_. Two strings never share a buffer.
template <class Char>
class MaxString : public MaxHeapOperators
{
public:
    MaxString() = default;
    MaxString(const Char* text) { assign(text, text ? length_of(text) : 0); }
    MaxString(const MaxString& other) { assign(other.text_, other.length_); }
    // Takes over the buffer and leaves the source empty, so the two destructors never free the
    // same block.
    MaxString(MaxString&& other) noexcept : text_(other.text_), length_(other.length_)
    {
        other.text_ = nullptr;
        other.length_ = 0;
    }
    ~MaxString() { MAX_free(text_); }

    MaxString& operator=(const MaxString& other)
    {
        if (this != &other)
            assign(other.text_, other.length_);
        return *this;
    }
    MaxString& operator=(const Char* text)
    {
        // The copy is finished before the old buffer goes away with it, so text may point into
        // this very string, and a failed allocation leaves the string as it was.
        MaxString copy(text);
        swap(copy);
        return *this;
    }
    MaxString& operator+=(const MaxString& other)
    {
        // Joining into a fresh buffer keeps both sources intact until the swap, which makes s += s
        // work: with "ab" the new text gets 2 + 2 characters and a terminator.
        MaxString joined;
        joined.reserve(length_ + other.length_);
        copy_chars(joined.text_, data(), length_);
        copy_chars(joined.text_ + length_, other.data(), other.length_);
        joined.length_ = length_ + other.length_;
        joined.text_[joined.length_] = 0;
        swap(joined);
        return *this;
    }
    friend MaxString operator+(MaxString a, const MaxString& b) { return a += b; }
    bool operator==(const MaxString& other) const
    {
        // Equal lengths are established first, so memcmp stays inside both texts.
        return length_ == other.length_ && std::memcmp(data(), other.data(), length_ * sizeof(Char)) == 0;
    }

    // Never null: an empty string without a buffer answers with a shared terminator. The pointer
    // holds until the string is changed or destroyed.
    const Char* data() const { return text_ ? text_ : empty(); }
    operator const Char*() const { return data(); }
    int Length() const { return int(length_); }
    int length() const { return int(length_); }
    bool isNull() const { return length_ == 0; }

    void swap(MaxString& other) noexcept
    {
        Char* t = text_;
        text_ = other.text_;
        other.text_ = t;
        size_t n = length_;
        length_ = other.length_;
        other.length_ = n;
    }

protected:
    static const Char* empty()
    {
        static const Char nothing[1] = {0};
        return nothing;
    }
    static size_t length_of(const Char* text)
    {
        size_t n = 0;
        while (text[n])
            ++n;
        return n;
    }
    static void copy_chars(Char* to, const Char* from, size_t n)
    {
        if (n)
            std::memcpy(to, from, n * sizeof(Char));
    }
    // Drops the old text and leaves length_ and the terminator to the caller, so it suits a string
    // that is still being built.
    void reserve(size_t n)
    {
        MAX_free(text_);
        text_ = static_cast<Char*>(MAX_malloc((n + 1) * sizeof(Char)));
        if (!text_)
            throw std::bad_alloc();
    }
    void assign(const Char* text, size_t n)
    {
        if (!text || !n)
        {
            MAX_free(text_);
            text_ = nullptr;
            length_ = 0;
            return;
        }
        // Allocated before the old buffer is freed, because text may lie inside it and a throw
        // must leave the string unchanged.
        Char* copy = static_cast<Char*>(MAX_malloc((n + 1) * sizeof(Char)));
        if (!copy)
            throw std::bad_alloc();
        copy_chars(copy, text, n);
        copy[n] = 0;
        MAX_free(text_);
        text_ = copy;
        length_ = n;
    }

    Char* text_ = nullptr;
    size_t length_ = 0;
};

class WStr;

class CStr : public MaxString<char>
{
public:
    using MaxString<char>::MaxString;
    CStr() = default;
    // operator+ gives back the base type; this constructor turns that result into a CStr again.
    CStr(const MaxString<char>& other) : MaxString<char>(other) {}
    inline WStr ToWStr() const;
    const CStr& ToCStr() const { return *this; }
    const CStr& ToMCHAR() const { return *this; }
};

class WStr : public MaxString<wchar_t>
{
public:
    using MaxString<wchar_t>::MaxString;
    WStr() = default;
    WStr(const MaxString<wchar_t>& other) : MaxString<wchar_t>(other) {}
    CStr ToCStr() const
    {
        // The first call just measures. n leaves out the terminator, so the buffer takes n + 1
        // characters, and empty text still gets one for its zero.
        size_t n = standin_wide_to_narrow(data(), nullptr, 0);
        char* buffer = static_cast<char*>(MAX_malloc(n + 1));
        if (!buffer)
            throw std::bad_alloc();
        standin_wide_to_narrow(data(), buffer, n + 1);
        CStr text(buffer);
        MAX_free(buffer);
        return text;
    }
    const WStr& ToWStr() const { return *this; }
    const WStr& ToMCHAR() const { return *this; }
};

// Defined here because returning a WStr by value needs the complete class. The allocation is in
// bytes, while the converter takes its capacity in characters.
inline WStr CStr::ToWStr() const
{
    size_t n = standin_narrow_to_wide(data(), nullptr, 0);
    wchar_t* buffer = static_cast<wchar_t*>(MAX_malloc((n + 1) * sizeof(wchar_t)));
    if (!buffer)
        throw std::bad_alloc();
    standin_narrow_to_wide(data(), buffer, n + 1);
    WStr text(buffer);
    MAX_free(buffer);
    return text;
}

#if MAX_TEXT_IS_WIDE
typedef WStr MSTR;
#else
typedef CStr MSTR;
#endif

// Host text from and to 8-bit text, whatever the build's width.
inline MSTR MSTR_from_8bit(const char* text)
{
#if MAX_TEXT_IS_WIDE
    return CStr(text).ToWStr();
#else
    return CStr(text);
#endif
}
inline CStr MSTR_to_8bit(const MCHAR* text)
{
#if MAX_TEXT_IS_WIDE
    return WStr(text).ToCStr();
#else
    return CStr(text);
#endif
}
