// The DXT1 encoder against stb_dxt and libsquish (cluster fit and range fit), one thread, on
// photographs: every encoding decoded by libsquish, its PSNR over red, green and blue, and the
// encoder's speed. Goal: stb_dxt's megapixels per second with our exhaustive candidate search;
// half of it is the floor.
//
//   s3tc_bench [image files read by stb_image...]
// Without arguments it encodes scikit-image's astronaut, coffee and chelsea, which
// scripts/bench-images unpacks into build/bench-images/.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <squish.h>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb/stb_dxt.h>

#include "bench/bench_timer.h"
#include "rt/image/tarvo_s3tc.h"

namespace {

struct rgba_image
{
    std::string Name;
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
};

bool Load(const std::string& path, rgba_image* image)
{
    int channels = 0;
    uint8_t* pixels = stbi_load(path.c_str(), &image->Width, &image->Height, &channels, 4);
    if (!pixels)
        return false;
    image->Name = path.substr(path.find_last_of('/') + 1);
    image->Pixels.assign(pixels, pixels + size_t(image->Width) * image->Height * 4);
    stbi_image_free(pixels);
    return true;
}

size_t BlockCount(const rgba_image& image)
{
    return size_t((image.Width + 3) / 4) * ((image.Height + 3) / 4);
}

void Ours(const rgba_image& image, uint8_t* blocks)
{
    EncodeDXT1Image(blocks, image.Pixels.data(), image.Width * 4, image.Width, image.Height);
}

// The peers take one whole block at a time: partial blocks repeat the last column and row,
// as ours do. (libsquish's own image loop would spread the work over threads.)
template <typename EncodeBlock>
void EachBlock(const rgba_image& image, uint8_t* blocks, EncodeBlock encode)
{
    uint8_t block[64];
    for (int by = 0; by < image.Height; by += 4)
        for (int bx = 0; bx < image.Width; bx += 4, blocks += 8)
        {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    int sx = std::min(bx + x, image.Width - 1), sy = std::min(by + y, image.Height - 1);
                    std::memcpy(&block[(y * 4 + x) * 4], &image.Pixels[(size_t(sy) * image.Width + sx) * 4],
                                4);
                }
            encode(block, blocks);
        }
}

void StbDxt(const rgba_image& image, uint8_t* blocks)
{
    EachBlock(image, blocks, [](const uint8_t* block, uint8_t* out) {
        stb_compress_dxt_block(out, block, 0, STB_DXT_NORMAL);
    });
}

void Squish(const rgba_image& image, uint8_t* blocks, int fit)
{
    EachBlock(image, blocks, [fit](const uint8_t* block, uint8_t* out) {
        squish::Compress(block, out, squish::kDxt1 | fit);
    });
}

double Psnr(const rgba_image& image, const std::vector<uint8_t>& blocks)
{
    std::vector<uint8_t> decoded(image.Pixels.size());
    squish::DecompressImage(decoded.data(), image.Width, image.Height, blocks.data(), squish::kDxt1);
    double squared = 0;
    for (size_t i = 0; i < decoded.size(); ++i)
        if (i % 4 != 3)
        {
            double d = double(decoded[i]) - double(image.Pixels[i]);
            squared += d * d;
        }
    double mean = squared / (double(image.Width) * image.Height * 3);
    return 10 * std::log10(255.0 * 255.0 / mean);
}

struct encoder
{
    const char* Name;
    std::function<void(const rgba_image&, uint8_t*)> Encode;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty())
        for (const char* name : {"astronaut", "coffee", "chelsea"})
            paths.push_back(std::string(TARVO_SOURCE_DIR) + "/build/bench-images/" + name + ".png");
    const encoder encoders[] = {
        {"ours", Ours},
        {"stb_dxt", StbDxt},
        {"squish cluster",
         [](const rgba_image& image, uint8_t* blocks) { Squish(image, blocks, squish::kColourClusterFit); }},
        {"squish range",
         [](const rgba_image& image, uint8_t* blocks) { Squish(image, blocks, squish::kColourRangeFit); }},
    };
    std::printf("%-16s %-15s %8s %10s %14s\n", "image", "encoder", "PSNR dB", "Mpix/s", "ours / stb_dxt");
    for (const std::string& path : paths)
    {
        rgba_image image;
        if (!Load(path, &image))
        {
            std::fprintf(stderr, "%s: cannot be read (scripts/bench-images unpacks the default images)\n",
                         path.c_str());
            return 1;
        }
        double megapixels = double(image.Width) * image.Height / 1e6;
        double oursSpeed = 0;
        for (const encoder& e : encoders)
        {
            std::vector<uint8_t> blocks(BlockCount(image) * 8);
            double seconds = BestSeconds(15, [&] {
                e.Encode(image, blocks.data());
                KeepResult(blocks[0]);
            });
            double speed = megapixels / seconds;
            if (std::strcmp(e.Name, "ours") == 0)
                oursSpeed = speed;
            std::string ratio = std::strcmp(e.Name, "stb_dxt") == 0 ? std::to_string(oursSpeed / speed) : "";
            std::printf("%-16s %-15s %8.2f %10.2f %14s\n", image.Name.c_str(), e.Name, Psnr(image, blocks),
                        speed, ratio.c_str());
        }
    }
    return 0;
}
