/*
 * Holds pixels row after row with 16 bits per channel, and serves images from memory under file
 * names. RegisterImageFile widens 8-bit RGBA data and files it in the registry under a normalised
 * name. Load looks that name up and copies the pixels into a new Bitmap, so registering the name
 * again later leaves bitmaps already loaded unchanged. An image must be registered before it can
 * be loaded.
 */
#include "standin/max_bitmap.h"

#include <cwctype>
#include <string>
#include <vector>

#include "standin/standin_scene.h"

// Negative sizes become 0. The pixel array is sized from the clamped members, which works because
// pixels_ is declared after them and so is initialised last.
BitmapStorage::BitmapStorage(int width, int height, bool alpha)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), alpha_(alpha),
      pixels_(new BMM_Color_64[size_t(width_) * size_t(height_)])
{}

BitmapStorage::~BitmapStorage() { delete[] pixels_; }

int BitmapStorage::GetPixels(int x, int y, int count, BMM_Color_64* out)
{
    // A run is copied whole or not at all, and it may not wrap into the next row. At width 4 and x
    // 2, a count of 2 passes and a count of 3 returns 0.
    if (x < 0 || y < 0 || y >= height_ || count < 0 || x + count > width_)
        return 0;
    for (int i = 0; i < count; ++i)
        out[i] = pixels_[size_t(y) * size_t(width_) + size_t(x + i)];
    return 1;
}

int BitmapStorage::PutPixels(int x, int y, int count, const BMM_Color_64* in)
{
    if (x < 0 || y < 0 || y >= height_ || count < 0 || x + count > width_)
        return 0;
    for (int i = 0; i < count; ++i)
        pixels_[size_t(y) * size_t(width_) + size_t(x + i)] = in[i];
    return 1;
}

Bitmap::Bitmap(int width, int height, bool alpha) : storage_(new BitmapStorage(width, height, alpha)) {}

Bitmap::~Bitmap() { delete storage_; }

namespace {

struct ImageFile
{
    std::basic_string<MCHAR> name;
    int width, height;
    bool alpha;
    std::vector<BMM_Color_64> pixels;
};

// File names compare as paths do on Windows: letters without case, '/' equal to '\'.
std::basic_string<MCHAR> path_key(const MCHAR* name)
{
    // A null name gives an empty key. "Tex/A.PNG" becomes "tex\a.png".
    std::basic_string<MCHAR> key;
    for (const MCHAR* p = name; p && *p; ++p)
    {
        MCHAR c = *p == '/' ? MCHAR('\\') : *p;
        key += (c >= 'A' && c <= 'Z') ? MCHAR(c - 'A' + 'a') : c;
    }
    return key;
}

class ImageRegistry : public BitmapManager
{
public:
    Bitmap* Create(BitmapInfo* info) override
    {
        if (!info)
            return nullptr;
        return new Bitmap(info->Width(), info->Height(), (info->Flags() & MAP_HAS_ALPHA) != 0);
    }
    Bitmap* Load(BitmapInfo* info) override
    {
        if (!info)
            return nullptr;
        const ImageFile* file = find(info->Name());
        if (!file)
            return nullptr;
        Bitmap* bitmap = new Bitmap(file->width, file->height, file->alpha);
        // Copies one row per call, since PutPixels refuses a run longer than the row.
        for (int y = 0; y < file->height; ++y)
            bitmap->PutPixels(0, y, file->width, &file->pixels[size_t(y) * size_t(file->width)]);
        return bitmap;
    }
    void add(ImageFile file)
    {
        // Names are stored already normalised, so find only has to normalise the name it is asked
        // for.
        file.name = path_key(file.name.c_str());
        for (ImageFile& f : files_)
            if (f.name == file.name)
            {
                f = file;
                return;
            }
        files_.push_back(file);
    }

private:
    const ImageFile* find(const MCHAR* name) const
    {
        std::basic_string<MCHAR> key = path_key(name);
        for (const ImageFile& f : files_)
            if (f.name == key)
                return &f;
        return nullptr;
    }
    std::vector<ImageFile> files_;
};

ImageRegistry& registry()
{
    // Built on first use, which lets the initialiser of TheManager call it, and never deleted, so
    // it outlasts static destruction.
    static ImageRegistry* images = new ImageRegistry;
    return *images;
}

} // namespace

BitmapManager* TheManager = &registry();

namespace standin {

void RegisterImageFile(const MCHAR* fileName, int width, int height, const uint8_t* rgba, bool hasAlpha)
{
    ImageFile file{fileName ? fileName : _M(""), width, height, hasAlpha, {}};
    // The source must hold 4 * width * height bytes, with no padding between rows.
    file.pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < file.pixels.size(); ++i)
    {
        // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes
        // 32896 and 255 becomes 65535.
        file.pixels[i].r = WORD(rgba[4 * i] * 257);
        file.pixels[i].g = WORD(rgba[4 * i + 1] * 257);
        file.pixels[i].b = WORD(rgba[4 * i + 2] * 257);
        file.pixels[i].a = WORD(rgba[4 * i + 3] * 257);
    }
    registry().add(file);
}

} // namespace standin
