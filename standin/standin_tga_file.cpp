#include "standin/standin_tga_file.h"

#include <utility>

namespace standin {

namespace {

constexpr size_t kHeaderSize = 18;
// Larger images than this are no texture of a test scene; the bound keeps a corrupt size
// from asking for gigabytes.
constexpr int kLargestSide = 16384;

struct tga_header
{
    int IdLength, ColorMapType, ImageType, ColorMapLength, ColorMapEntryBits;
    int Width, Height, PixelBits, Descriptor;
};

int Word(const uint8_t* at) { return at[0] | at[1] << 8; }

tga_header ReadHeader(const uint8_t* bytes)
{
    return tga_header{bytes[0],         bytes[1],         bytes[2],  Word(bytes + 5), bytes[7],
                      Word(bytes + 12), Word(bytes + 14), bytes[16], bytes[17]};
}

// Bytes of one pixel for the kinds read here, 0 for the others.
int PixelBytes(const tga_header& header)
{
    const int kind = header.ImageType & ~8;
    if (kind == 2 && (header.PixelBits == 24 || header.PixelBits == 32))
        return header.PixelBits / 8;
    if (kind == 3 && header.PixelBits == 8)
        return 1;
    return 0;
}

void StorePixel(const uint8_t* from, int pixelBytes, uint8_t* to)
{
    if (pixelBytes == 1)
    {
        to[0] = to[1] = to[2] = from[0];
        to[3] = 255;
        return;
    }
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    to[3] = pixelBytes == 4 ? from[3] : 255;
}

// The pixels in file order into `pixels`; false when the data ends first.
bool ReadPixels(const uint8_t* at, const uint8_t* end, int pixelBytes, bool coded,
                std::vector<uint8_t>& pixels)
{
    const size_t count = pixels.size() / 4;
    size_t done = 0;
    while (done < count)
    {
        size_t run = 1;
        bool repeated = false;
        if (coded)
        {
            if (at == end)
                return false;
            repeated = (*at & 0x80) != 0;
            run = size_t(*at++ & 0x7F) + 1;
        }
        if (run > count - done)
            return false;
        for (size_t i = 0; i < run; ++i)
        {
            if (end - at < pixelBytes)
                return false;
            StorePixel(at, pixelBytes, &pixels[(done + i) * 4]);
            if (!repeated)
                at += pixelBytes;
        }
        if (repeated)
            at += pixelBytes;
        done += run;
    }
    return true;
}

void FlipRows(tga_image& image)
{
    const size_t row = size_t(image.Width) * 4;
    for (int y = 0; y < image.Height / 2; ++y)
    {
        uint8_t* top = &image.Rgba[size_t(y) * row];
        uint8_t* bottom = &image.Rgba[size_t(image.Height - 1 - y) * row];
        for (size_t i = 0; i < row; ++i)
            std::swap(top[i], bottom[i]);
    }
}

} // namespace

bool DecodeTga(const uint8_t* bytes, size_t size, tga_image& image)
{
    image = tga_image();
    if (size < kHeaderSize)
        return false;
    const tga_header header = ReadHeader(bytes);
    const int pixelBytes = PixelBytes(header);
    if (pixelBytes == 0 || header.ColorMapType > 1 || header.Width == 0 || header.Height == 0 ||
        header.Width > kLargestSide || header.Height > kLargestSide)
        return false;
    const size_t skipped = kHeaderSize + size_t(header.IdLength) +
                           size_t(header.ColorMapType) * size_t(header.ColorMapLength) *
                               size_t((header.ColorMapEntryBits + 7) / 8);
    if (skipped > size)
        return false;
    // The pixels must fit in what is left before room is made for them: a stored pixel takes
    // its bytes, a coded packet of up to 128 pixels at least one byte more than a pixel.
    const size_t left = size - skipped;
    const size_t pixels = size_t(header.Width) * size_t(header.Height);
    const size_t most = (header.ImageType & 8) ? left / size_t(1 + pixelBytes) * 128
                                               : left / size_t(pixelBytes);
    if (pixels > most)
        return false;
    image.Width = header.Width;
    image.Height = header.Height;
    image.HasAlpha = pixelBytes == 4;
    image.Rgba.resize(size_t(image.Width) * size_t(image.Height) * 4);
    if (!ReadPixels(bytes + skipped, bytes + size, pixelBytes, (header.ImageType & 8) != 0, image.Rgba))
    {
        image = tga_image();
        return false;
    }
    // Rows run from the bottom up unless the descriptor says the origin is at the top.
    if ((header.Descriptor & 0x20) == 0)
        FlipRows(image);
    return true;
}

} // namespace standin
