#pragma once
// Ray against triangle, both faces hit. The strict test misses points on an edge or a corner;
// the closed one hits them (and points within 1e-5 of them in barycentric terms), so that a
// ray through an edge or a corner that triangles share meets at least one of them.

#include <cstdint>

struct TriangleHit
{
    float T; // along the direction, in units of the direction's length
    float U, V; // barycentric weights of corners 1 and 2
    float Edge1[3]; // corner 1 - corner 0
    float Edge2[3]; // corner 2 - corner 0
    uint32_t BackFacing; // 1 when the ray meets the triangle's back
};

// 0: no hit; +1: a hit at T >= 0; -1: a hit behind the origin.
int32_t IntersectRayTriangle(const float* corner0, const float* corner1, const float* corner2,
                             const float* origin, const float* direction, TriangleHit* hit);
int32_t IntersectRayTriangleClosed(const float* corner0, const float* corner1, const float* corner2,
                                   const float* origin, const float* direction, TriangleHit* hit);
