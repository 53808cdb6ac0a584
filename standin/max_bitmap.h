// Bitmaps and the bitmap manager. The stand-in has no image files of its own: a test
// registers an image's pixels under a file name, and loading that name gives them.
#pragma once

#include <cstdint>

#include "standin/max_api.h"
#include "standin/max_heap.h"
#include "standin/max_strings.h"

typedef unsigned short WORD;

// One pixel of 16 bits per channel.
struct BMM_Color_64
{
    WORD r = 0, g = 0, b = 0, a = 0;
};

constexpr int BMM_TRUE_64 = 7;
constexpr uint32_t MAP_HAS_ALPHA = 2;

class STANDIN_API BitmapInfo : public MaxHeapOperators
{
public:
    const MCHAR* Name() const { return name_.data(); }
    void SetName(const MCHAR* name) { name_ = name; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int w) { width_ = w; }
    void SetHeight(int h) { height_ = h; }
    int Type() const { return type_; }
    void SetType(int type) { type_ = type; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ |= flags; }

private:
    MSTR name_;
    int width_ = 0, height_ = 0, type_ = 0;
    uint32_t flags_ = 0;
};

class STANDIN_API BitmapStorage : public MaxHeapOperators
{
public:
    BitmapStorage(int width, int height, bool alpha);
    ~BitmapStorage();
    int Width() const { return width_; }
    int Height() const { return height_; }
    int HasAlpha() const { return alpha_ ? 1 : 0; }
    // Reads or writes `count` pixels from (x, y) along the row; false outside the bitmap.
    int GetPixels(int x, int y, int count, BMM_Color_64* out);
    int PutPixels(int x, int y, int count, const BMM_Color_64* in);

private:
    int width_, height_;
    bool alpha_;
    BMM_Color_64* pixels_;
};

class STANDIN_API Bitmap : public MaxHeapOperators
{
public:
    Bitmap(int width, int height, bool alpha);
    ~Bitmap();
    int Width() { return storage_ ? storage_->Width() : 0; }
    int Height() { return storage_ ? storage_->Height() : 0; }
    int HasAlpha() { return storage_ ? storage_->HasAlpha() : 0; }
    BitmapStorage* Storage() { return storage_; }
    int GetPixels(int x, int y, int count, BMM_Color_64* out)
    {
        return storage_ ? storage_->GetPixels(x, y, count, out) : 0;
    }
    int PutPixels(int x, int y, int count, const BMM_Color_64* in)
    {
        return storage_ ? storage_->PutPixels(x, y, count, in) : 0;
    }
    void DeleteThis() { delete this; }

private:
    BitmapStorage* storage_;
};

class BitmapManager : public MaxHeapOperators
{
public:
    virtual ~BitmapManager() = default;
    // A new empty bitmap of the info's size; the caller deletes it with DeleteThis.
    virtual Bitmap* Create(BitmapInfo* info) = 0;
    // The registered image of the info's file name as a new bitmap, or null.
    virtual Bitmap* Load(BitmapInfo* info) = 0;
};

STANDIN_API extern BitmapManager* TheManager;
