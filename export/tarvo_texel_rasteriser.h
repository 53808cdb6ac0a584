#pragma once
// Cuts a triangle's image in texel space into pieces that each lie inside one texel, every
// corner of a piece carrying the triangle's attributes interpolated linearly in texel space.
// Casting weighs each piece by its area, so a texel on an edge, or shared by several
// triangles, takes from each in proportion to what it covers.

#include <cstdint>

struct rasteriser_vertex
{
    float Position[3];
    float Normal[3];
    float U;
    float V;
};

struct rasteriser_frame
{
    float Tangent[3];
    float Binormal[3];
    float Normal[3];
};

// Slots of a texel_record: the texel-space point (X = u width, Y = v height, and a 0), the
// surface position, the normal and the frame (tangent, binormal, normal). The first nine and
// the last nine values are stepped as two halves.
enum : int32_t
{
    TexelRecordX = 0,
    TexelRecordY = 1,
    TexelRecordZero = 2,
    TexelRecordPosition = 3,
    TexelRecordNormal = 6,
    TexelRecordFrame = 9,
    TexelRecordValueCount = 18,
};

struct texel_record
{
    float Values[TexelRecordValueCount];
};

// One piece in texel (x, y): X from x to x + 1 at most, Y from y to y + 1 at most.
typedef void TexelPieceFunction(void* userData, int32_t x, int32_t y, const texel_record* upperLeft,
                                const texel_record* upperRight, const texel_record* lowerLeft,
                                const texel_record* lowerRight);

struct texel_callback
{
    TexelPieceFunction* Function;
    void* UserData;
};

// Calls back once per piece, row by row from the top and from left to right within a row's
// part. Pieces are not clipped to the texture: a corner at u = 1 gives pieces in column
// width. A triangle without area, or with a texel coordinate that is not finite or lies 2^24
// or more from 0 (where a float no longer tells neighbouring texels apart), gives none.
void RasteriseTriangle(int32_t width, int32_t height, const rasteriser_vertex* vertexA,
                       const rasteriser_frame* frameA, const rasteriser_vertex* vertexB,
                       const rasteriser_frame* frameB, const rasteriser_vertex* vertexC,
                       const rasteriser_frame* frameC, const texel_callback* callback);

// Record arithmetic over all 18 values.
// out = (b - a) / (b.X - a.X) with the X slot 1 and the zero slot 0.
void TexelRecordDerivative(texel_record* out, const texel_record* a, const texel_record* b);
void TexelRecordScale(texel_record* out, float s, const texel_record* a); // out = s a
void TexelRecordStep(texel_record* out, const texel_record* a, float s, const texel_record* d); // a + s d
void TexelRecordAccumulate(texel_record* out, float s, const texel_record* a); // out += s a
