#pragma once
// Ray against triangle with a strict interior: points on an edge or a corner miss, and
// both faces are hit.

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
