#include "rt/math/tarvo_ray_triangle.h"

namespace {

// The vector helpers of tarvo_math, here so that they inline: casting tests millions of
// triangles, and the calls cost more than the arithmetic. Same operations, same order.
inline void Subtract(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void Cross(float* out, const float* a, const float* b)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Whether u and v lie inside: strictly, or with the edges and a margin of rounding, so that
// a ray through an edge two triangles share meets at least one of them whatever precision
// the arithmetic runs in. Either way NaN is outside.
constexpr float kEdgeMargin = 1e-5f;

template <bool Closed>
inline bool FirstInside(float u)
{
    return Closed ? (u >= -kEdgeMargin && u <= 1.0f + kEdgeMargin) : (u > 0.0f && u < 1.0f);
}

template <bool Closed>
inline bool SecondInside(float u, float v)
{
    return Closed ? (v >= -kEdgeMargin && u + v <= 1.0f + kEdgeMargin) : (v > 0.0f && u + v < 1.0f);
}

template <bool Closed>
int32_t Intersect(const float* corner0, const float* corner1, const float* corner2, const float* origin,
                  const float* direction, TriangleHit* hit)
{
    Subtract(hit->Edge1, corner1, corner0);
    Subtract(hit->Edge2, corner2, corner0);

    float p[3];
    Cross(p, direction, hit->Edge2);
    float determinant = Dot(hit->Edge1, p);
    if (determinant == 0.0f || determinant != determinant)
        return 0;
    float inverse = 1.0f / determinant;

    float w[3];
    Subtract(w, origin, corner0);
    float u = Dot(w, p) * inverse;
    hit->U = u;
    if (!FirstInside<Closed>(u))
        return 0;

    float q[3];
    Cross(q, w, hit->Edge1);
    float v = Dot(direction, q) * inverse;
    hit->V = v;
    if (!SecondInside<Closed>(u, v))
        return 0;

    float t = Dot(hit->Edge2, q) * inverse;
    hit->T = t;
    hit->BackFacing = (determinant < 0.0f) ? 1u : 0u;
    return (t < 0.0f) ? -1 : 1;
}

} // namespace

int32_t IntersectRayTriangle(const float* corner0, const float* corner1, const float* corner2,
                             const float* origin, const float* direction, TriangleHit* hit)
{
    return Intersect<false>(corner0, corner1, corner2, origin, direction, hit);
}

int32_t IntersectRayTriangleClosed(const float* corner0, const float* corner1, const float* corner2,
                                   const float* origin, const float* direction, TriangleHit* hit)
{
    return Intersect<true>(corner0, corner1, corner2, origin, direction, hit);
}
