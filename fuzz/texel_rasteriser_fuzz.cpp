// Texture coordinates and attributes come from the scene as any float bits. Every triangle
// must end; every piece must lie in its texel; one with a coordinate that is not finite or
// past 2^24 gives none; and where the numbers are modest the pieces add up to the triangle.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "export/tarvo_texel_rasteriser.h"

namespace {

struct Tally
{
    int64_t Pieces;
    double Area;
};

double Shoelace(const texel_record* a, const texel_record* b, const texel_record* c, const texel_record* d)
{
    const texel_record* outline[4] = {a, b, d, c};
    double twice = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
        const float* p = outline[i]->Values;
        const float* q = outline[(i + 1) % 4]->Values;
        twice += static_cast<double>(p[TexelRecordX]) * q[TexelRecordY] -
                 static_cast<double>(q[TexelRecordX]) * p[TexelRecordY];
    }
    return std::fabs(twice) * 0.5;
}

void CheckPiece(void* userData, int32_t x, int32_t y, const texel_record* upperLeft,
                const texel_record* upperRight, const texel_record* lowerLeft, const texel_record* lowerRight)
{
    for (const texel_record* corner : {upperLeft, upperRight, lowerLeft, lowerRight})
    {
        float cx = corner->Values[TexelRecordX], cy = corner->Values[TexelRecordY];
        if (!(cx >= x && cx <= x + 1.0f) || !(cy >= y - 1e-3f && cy <= y + 1.001f))
            std::abort();
    }
    Tally* tally = static_cast<Tally*>(userData);
    tally->Pieces += 1;
    tally->Area += Shoelace(upperLeft, upperRight, lowerLeft, lowerRight);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 + 3 * (sizeof(rasteriser_vertex) + sizeof(rasteriser_frame)))
        return 0;
    int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    rasteriser_vertex vertices[3];
    rasteriser_frame frames[3];
    std::memcpy(vertices, data + 2, sizeof(vertices));
    std::memcpy(frames, data + 2 + sizeof(vertices), sizeof(frames));
    double x[3], y[3];
    bool usable = true, modest = true;
    for (int32_t c = 0; c < 3; ++c)
    {
        x[c] = vertices[c].U * static_cast<float>(width);
        y[c] = vertices[c].V * static_cast<float>(height);
        usable = usable && std::fabs(x[c]) < 16777216.0 && std::fabs(y[c]) < 16777216.0;
        modest = modest && std::fabs(x[c]) < 4096.0 && std::fabs(y[c]) < 4096.0;
    }
    double columns = std::fmax(std::fmax(x[0], x[1]), x[2]) - std::fmin(std::fmin(x[0], x[1]), x[2]);
    double rows = std::fmax(std::fmax(y[0], y[1]), y[2]) - std::fmin(std::fmin(y[0], y[1]), y[2]);
    // A triangle over millions of texels is sound but slow to walk: such inputs tell nothing new.
    if (usable && (columns + 2) * (rows + 2) > 20000)
        return 0;
    Tally tally = {0, 0};
    texel_callback callback = {CheckPiece, &tally};
    RasteriseTriangle(width, height, &vertices[0], &frames[0], &vertices[1], &frames[1], &vertices[2],
                      &frames[2], &callback);
    if (!usable && tally.Pieces != 0)
        std::abort();
    double area = std::fabs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])) * 0.5;
    if (usable && modest && std::fabs(tally.Area - area) > 1e-3 * (1 + columns + rows))
        std::abort();
    return 0;
}
