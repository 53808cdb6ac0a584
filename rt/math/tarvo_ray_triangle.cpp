#include "rt/math/tarvo_ray_triangle.h"

#include "rt/math/tarvo_math.h"

int32_t IntersectRayTriangle(const float* corner0, const float* corner1, const float* corner2,
                             const float* origin, const float* direction, TriangleHit* hit)
{
    Vec3Sub(hit->Edge1, corner1, corner0);
    Vec3Sub(hit->Edge2, corner2, corner0);

    float p[3];
    Vec3Cross(p, direction, hit->Edge2);
    float determinant = Vec3Dot(hit->Edge1, p);
    if (determinant == 0.0f || determinant != determinant)
        return 0;
    float inverse = 1.0f / determinant;

    float w[3];
    Vec3Sub(w, origin, corner0);
    float u = Vec3Dot(w, p) * inverse;
    hit->U = u;
    if (!(u > 0.0f && u < 1.0f))
        return 0;

    float q[3];
    Vec3Cross(q, w, hit->Edge1);
    float v = Vec3Dot(direction, q) * inverse;
    hit->V = v;
    if (!(v > 0.0f && u + v < 1.0f))
        return 0;

    float t = Vec3Dot(hit->Edge2, q) * inverse;
    hit->T = t;
    hit->BackFacing = (determinant < 0.0f) ? 1u : 0u;
    return (t < 0.0f) ? -1 : 1;
}
