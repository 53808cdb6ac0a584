#pragma once
// Triangle soups for the mesh tests and benchmarks: base vertex positions, and per corner its
// base vertex, normal and texture coordinates, as a host hands them to the mesh builder; the
// finished records; and an adjacency matcher that compares every side with every other.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rt/mesh/tarvo_mesh.h"
#include "rt/mesh/tarvo_mesh_builder.h"

struct soup
{
    std::vector<float> Positions; // 3 per base vertex
    std::vector<int32_t> Corners; // base vertex per corner, 3 per triangle
    std::vector<float> Normals; // 3 per corner
    std::vector<float> UVs; // 2 per corner
    std::vector<int32_t> Materials; // per triangle; empty: all 0

    int32_t VertexCount() const { return int32_t(Positions.size() / 3); }
    int32_t TriangleCount() const { return int32_t(Corners.size() / 3); }
    void AddCorner(int32_t vertex, const float* normal, float u, float v)
    {
        Corners.push_back(vertex);
        Normals.insert(Normals.end(), normal, normal + 3);
        UVs.push_back(u);
        UVs.push_back(v);
    }
};

constexpr float kPi = 3.14159265358979f;

// A flat grid of cells x cells quads in the z = 0 plane, two triangles each, texture
// coordinates an affine map of the position (scaled by uScale, vScale).
inline soup GridSoup(int32_t cells, float uScale = 1.0f, float vScale = 1.0f)
{
    soup s;
    for (int32_t y = 0; y <= cells; ++y)
        for (int32_t x = 0; x <= cells; ++x)
        {
            s.Positions.push_back(float(x));
            s.Positions.push_back(float(y));
            s.Positions.push_back(0.0f);
        }
    const float up[3] = {0.0f, 0.0f, 1.0f};
    auto corner = [&](int32_t x, int32_t y) {
        s.AddCorner(y * (cells + 1) + x, up, uScale * float(x) / float(cells),
                    vScale * float(y) / float(cells));
    };
    for (int32_t y = 0; y < cells; ++y)
        for (int32_t x = 0; x < cells; ++x)
        {
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
        }
    return s;
}

// A grid whose texture mapping is mirrored at the middle column: u runs up to the middle and
// back down again, so the triangles left and right of it have opposite handedness.
inline soup MirroredGridSoup(int32_t cells)
{
    soup s = GridSoup(cells);
    for (size_t c = 0; c < s.Corners.size(); ++c)
    {
        float x = s.Positions[3 * size_t(s.Corners[c])];
        float half = float(cells) / 2;
        s.UVs[2 * c] = (x <= half ? x : 2 * half - x) / float(cells);
    }
    return s;
}

// A UV sphere of `segments` around and `rings` from pole to pole, as a host stores it: one
// base vertex per position (the seam's column and each pole shared), smooth normals, and per
// corner texture coordinates, so the seam and the poles weld into copies. Triangles at the
// poles have their pole corner at the middle of their u range.
inline soup SphereSoup(int32_t segments, int32_t rings)
{
    soup s;
    auto push = [&](float x, float y, float z) {
        s.Positions.push_back(x);
        s.Positions.push_back(y);
        s.Positions.push_back(z);
    };
    push(0, 0, 1); // north pole: vertex 0
    for (int32_t r = 1; r < rings; ++r)
        for (int32_t k = 0; k < segments; ++k)
        {
            float theta = kPi * float(r) / float(rings), phi = 2 * kPi * float(k) / float(segments);
            push(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        }
    push(0, 0, -1); // south pole
    int32_t south = s.VertexCount() - 1;
    auto ringVertex = [&](int32_t r, int32_t k) {
        return r == 0 ? 0 : r == rings ? south : 1 + (r - 1) * segments + k % segments;
    };
    auto corner = [&](int32_t r, int32_t k, float u) {
        int32_t v = ringVertex(r, k);
        s.AddCorner(v, &s.Positions[3 * size_t(v)], u, float(r) / float(rings));
    };
    for (int32_t r = 0; r < rings; ++r)
        for (int32_t k = 0; k < segments; ++k)
        {
            float u0 = float(k) / float(segments), u1 = float(k + 1) / float(segments);
            if (r == 0)
            {
                corner(0, k, (u0 + u1) / 2), corner(1, k, u0), corner(1, k + 1, u1);
                continue;
            }
            if (r == rings - 1)
            {
                corner(r, k, u0), corner(rings, k, (u0 + u1) / 2), corner(r, k + 1, u1);
                continue;
            }
            corner(r, k, u0), corner(r + 1, k, u0), corner(r + 1, k + 1, u1);
            corner(r, k, u0), corner(r + 1, k + 1, u1), corner(r, k + 1, u1);
        }
    return s;
}

// The corners' attributes into the builder, triangle by triangle; the texture coordinates go
// to channel 0 when the vertex type has one.
inline void AddSoupTriangles(mesh_builder* builder, const soup& s, bool withUVs)
{
    for (int32_t t = 0; t < s.TriangleCount(); ++t)
    {
        if (!s.Materials.empty())
            MeshBuilderSetTriangleMaterial(builder, s.Materials[size_t(t)]);
        for (int32_t k = 0; k < 3; ++k)
        {
            size_t c = size_t(3 * t + k);
            MeshBuilderSetCornerVertex(builder, k, s.Corners[c]);
            MeshBuilderSetCornerNormal(builder, k, s.Normals[3 * c], s.Normals[3 * c + 1],
                                       s.Normals[3 * c + 2]);
            if (withUVs)
                MeshBuilderSetCornerChannel(builder, k, 0, &s.UVs[2 * c], 2);
        }
        MeshBuilderAddTriangle(builder);
    }
}

inline void AppendSoupVertices(mesh_builder* builder, const soup& s)
{
    for (int32_t v = 0; v < s.VertexCount(); ++v)
    {
        const float* p = &s.Positions[3 * size_t(v)];
        MeshBuilderSetVertexPosition(builder, p[0], p[1], p[2]);
        MeshBuilderAppendVertex(builder);
    }
}

// A finished mesh in memory of its own.
struct finished_mesh
{
    std::vector<uint64_t> VertexMemory, TopologyMemory;
    vertex_data* VertexData = nullptr;
    tri_topology* Topology = nullptr;
    std::vector<int32_t> Remap;
    bool Finished = false;
};

inline finished_mesh FinishMesh(mesh_builder* builder, int32_t declaredTriangles)
{
    finished_mesh f;
    f.VertexMemory.resize(MeshBuilderVertexDataSize(builder) / 8 + 1);
    f.TopologyMemory.resize(MeshBuilderTopologySize(builder) / 8 + 1);
    f.Finished = MeshBuilderFinishInPlace(builder, f.VertexMemory.data(), &f.VertexData,
                                          f.TopologyMemory.data(), &f.Topology);
    const int32_t* remap = MeshBuilderTriangleRemap(builder);
    f.Remap.assign(remap, remap + 2 * declaredTriangles);
    return f;
}

// The base vertex of each output vertex, found through the copy rings of the topology.
inline std::vector<int32_t> BaseVertices(const tri_topology* topology, int32_t baseCount)
{
    std::vector<int32_t> bases(topology->VertexToVertexCount);
    for (uint32_t v = 0; v < topology->VertexToVertexCount; ++v)
    {
        int32_t u = int32_t(v);
        while (u >= baseCount)
            u = topology->VertexToVertexMap[u];
        bases[v] = u;
    }
    return bases;
}

// For every side, the code of the next side (in triangle and side order, cyclically) whose
// two base vertices are the same, by comparing each side with every other.
inline std::vector<int32_t> MatchSides(const int32_t* indices, int32_t triangles,
                                       const std::vector<int32_t>& bases)
{
    std::vector<int32_t> neighbours(size_t(3 * triangles));
    auto edge = [&](int32_t side, int32_t* low, int32_t* high) {
        int32_t t = side / 3, s = side % 3;
        int32_t a = bases[size_t(indices[3 * t + s])], b = bases[size_t(indices[3 * t + (s + 1) % 3])];
        *low = a < b ? a : b;
        *high = a < b ? b : a;
    };
    for (int32_t side = 0; side < 3 * triangles; ++side)
    {
        int32_t lo, hi, first = -1, next = -1;
        edge(side, &lo, &hi);
        for (int32_t other = 0; other < 3 * triangles; ++other)
        {
            int32_t olo, ohi;
            edge(other, &olo, &ohi);
            if (olo != lo || ohi != hi)
                continue;
            if (first < 0)
                first = other;
            if (other > side && next < 0)
                next = other;
        }
        int32_t to = next >= 0 ? next : first;
        neighbours[size_t(side)] = 4 * (to / 3) + to % 3;
    }
    return neighbours;
}

// Each corner as a vertex of its own, as a peer that welds exact copies takes it: position,
// normal and texture coordinates, 32 bytes.
inline std::vector<float> CornerStream(const soup& s)
{
    std::vector<float> stream;
    stream.reserve(s.Corners.size() * 8);
    for (size_t c = 0; c < s.Corners.size(); ++c)
    {
        const float* p = &s.Positions[3 * size_t(s.Corners[c])];
        stream.insert(stream.end(), p, p + 3);
        stream.insert(stream.end(), &s.Normals[3 * c], &s.Normals[3 * c] + 3);
        stream.insert(stream.end(), &s.UVs[2 * c], &s.UVs[2 * c] + 2);
    }
    return stream;
}

// The soup as OBJ text: one position per base vertex, texture coordinates and a normal per
// corner.
inline std::string ObjText(const soup& s)
{
    std::string text;
    text.reserve(s.Corners.size() * 70);
    char line[128];
    for (int32_t v = 0; v < s.VertexCount(); ++v)
    {
        const float* p = &s.Positions[3 * size_t(v)];
        text.append(line, size_t(std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p[0], p[1], p[2])));
    }
    for (size_t c = 0; c < s.Corners.size(); ++c)
    {
        const float *n = &s.Normals[3 * c], *uv = &s.UVs[2 * c];
        text.append(line, size_t(std::snprintf(line, sizeof line, "vt %.9g %.9g\nvn %.9g %.9g %.9g\n", uv[0],
                                               uv[1], n[0], n[1], n[2])));
    }
    for (int32_t t = 0; t < s.TriangleCount(); ++t)
    {
        size_t c = size_t(3 * t);
        text.append(line, size_t(std::snprintf(line, sizeof line, "f %d/%zu/%zu %d/%zu/%zu %d/%zu/%zu\n",
                                               s.Corners[c] + 1, c + 1, c + 1, s.Corners[c + 1] + 1, c + 2,
                                               c + 2, s.Corners[c + 2] + 1, c + 3, c + 3)));
    }
    return text;
}
