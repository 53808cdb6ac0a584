/*
 * Builds indexed triangle lists for tests that send rays at geometry: a closed sphere, loose
 * random triangles, a wavy height field, and a variant of a given mesh with alternate windings
 * reversed. The builders append vertices through AddVertex, whose returned index is what
 * AddTriangle takes. The random source carries its state from call to call, so a mesh drawn from
 * it depends on the seed and on the draws made before.
 */
#pragma once
// Triangle meshes and a small repeatable random source for the casting-geometry tests, laid
// out as casting lays out its high-resolution vertices: 14 floats a vertex, position first.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

constexpr int32_t kCastingVertexFloats = 14;
constexpr int32_t kCastingVertexStride = kCastingVertexFloats * 4;

// The same numbers in every build and standard library.
class TestRandom
{
public:
    // The state must not be zero, because the shifts and exclusive-ors in Next would then give
    // zero for ever. The added constant keeps a seed of 0 from leading there.
    explicit TestRandom(uint64_t seed) : m_state(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state >> 32);
    }
    float Uniform(float low, float high)
    {
        // Dropping 8 bits leaves 24, which a float holds exactly, and the factor 2^-24 brings them
        // into 0 to just under 1. For Uniform(-1, 1), a draw of 0x80000000 becomes 2^23, then 0.5,
        // and the result is 0.
        return low + (high - low) * static_cast<float>(Next() >> 8) * 0x1p-24f;
    }
    // The count must be positive: zero would divide by zero.
    int32_t Below(int32_t count) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(count)); }

private:
    uint64_t m_state;
};

struct CastingMesh
{
    std::vector<float> Vertices;
    std::vector<int32_t> Indices;

    int32_t TriangleCount() const { return static_cast<int32_t>(Indices.size() / 3); }
    int32_t AddVertex(float x, float y, float z)
    {
        // Taken before the insertion, so it is the new vertex's own index: with 28 floats stored,
        // the next vertex is number 2.
        int32_t index = static_cast<int32_t>(Vertices.size() / kCastingVertexFloats);
        Vertices.insert(Vertices.end(), kCastingVertexFloats, 0.0f);
        float* v = &Vertices[Vertices.size() - kCastingVertexFloats];
        v[0] = x;
        v[1] = y;
        v[2] = z;
        v[3] = 1.0f; // something after the position that must not be read as one
        return index;
    }
    void AddTriangle(int32_t a, int32_t b, int32_t c) { Indices.insert(Indices.end(), {a, b, c}); }
    const float* Corner(int32_t triangle, int32_t corner) const
    {
        // The pointer leads into Vertices, so a later AddVertex may invalidate it.
        return &Vertices[static_cast<size_t>(Indices[3 * triangle + corner]) * kCastingVertexFloats];
    }
};

// Winding outwards (or inwards), so that a ray leaving the centre meets the back of the
// triangles in front of it.
inline CastingMesh SphereShell(float radius, int32_t rings, int32_t segments, bool outward = true,
                               const float* centre = nullptr)
{
    const float zero[3] = {0, 0, 0};
    const float* c = centre ? centre : zero;
    CastingMesh mesh;
    const float pi = 3.14159265358979f;
    for (int32_t ring = 0; ring <= rings; ++ring)
        for (int32_t segment = 0; segment < segments; ++segment)
        {
            float theta = pi * static_cast<float>(ring) / static_cast<float>(rings);
            float phi = 2.0f * pi * static_cast<float>(segment) / static_cast<float>(segments);
            mesh.AddVertex(c[0] + radius * std::sin(theta) * std::cos(phi),
                           c[1] + radius * std::sin(theta) * std::sin(phi), c[2] + radius * std::cos(theta));
        }
    for (int32_t ring = 0; ring < rings; ++ring)
        for (int32_t segment = 0; segment < segments; ++segment)
        {
            // The last segment joins up with the first, so the seam has no doubled vertices.
            int32_t next = (segment + 1) % segments;
            int32_t a = ring * segments + segment, b = ring * segments + next;
            int32_t c2 = (ring + 1) * segments + segment, d = (ring + 1) * segments + next;
            // At a pole the vertices of a ring fall together, so the triangle with two corners
            // there would have no area and is left out. A sphere of 4 rings and 8 segments gets 2
            // x 8 x 3 = 48 triangles.
            if (ring > 0)
                outward ? mesh.AddTriangle(a, c2, b) : mesh.AddTriangle(a, b, c2);
            if (ring < rings - 1)
                outward ? mesh.AddTriangle(b, c2, d) : mesh.AddTriangle(b, d, c2);
        }
    return mesh;
}

inline CastingMesh Soup(TestRandom* random, int32_t count, float extent, float size)
{
    CastingMesh mesh;
    for (int32_t i = 0; i < count; ++i)
    {
        float centre[3];
        for (float& value : centre)
            value = random->Uniform(-extent, extent);
        int32_t corners[3];
        for (int32_t& corner : corners)
            corner = mesh.AddVertex(centre[0] + random->Uniform(-size, size),
                                    centre[1] + random->Uniform(-size, size),
                                    centre[2] + random->Uniform(-size, size));
        mesh.AddTriangle(corners[0], corners[1], corners[2]);
    }
    return mesh;
}

inline CastingMesh HeightField(int32_t side, float extent)
{
    CastingMesh mesh;
    for (int32_t j = 0; j <= side; ++j)
        for (int32_t i = 0; i <= side; ++i)
        {
            float x = extent * (2.0f * static_cast<float>(i) / static_cast<float>(side) - 1.0f);
            float y = extent * (2.0f * static_cast<float>(j) / static_cast<float>(side) - 1.0f);
            mesh.AddVertex(x, y, 0.3f * extent * std::sin(3.0f * x / extent) * std::cos(2.0f * y / extent));
        }
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i)
        {
            // The lower left corner of the cell. A row holds side + 1 vertices, so a + side + 1
            // lies straight above it, and both triangles wind anticlockwise seen from +z.
            int32_t a = j * (side + 1) + i;
            mesh.AddTriangle(a, a + 1, a + side + 1);
            mesh.AddTriangle(a + 1, a + side + 2, a + side + 1);
        }
    return mesh;
}

// Every other triangle turned over.
inline CastingMesh MixedWindings(CastingMesh mesh)
{
    // The mesh was passed by value, so the caller's own keeps its windings. Swapping two corners
    // reverses triangles 0, 2, 4 and so on.
    for (int32_t triangle = 0; triangle < mesh.TriangleCount(); triangle += 2)
        std::swap(mesh.Indices[3 * triangle + 1], mesh.Indices[3 * triangle + 2]);
    return mesh;
}
