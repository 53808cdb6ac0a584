#pragma once
// A strip of three rings along x (at 0, 10 and 20) under two bones, Upper at the start and
// Lower from x = 10, for the skinning modifiers to weight: Lower's share grows with x.

#include <vector>

#include "standin/standin_scene.h"

struct skinned_strip
{
    INode* Upper;
    INode* Lower;
    INode* Mesh;
    int Vertices;
};

constexpr int StripRingPoints = 4;
constexpr int StripRings = 3;

// Lower's share of vertex v.
inline float StripLowerWeight(int v) { return float(v / StripRingPoints) * 0.5f; }

inline skinned_strip BuildSkinnedStrip()
{
    skinned_strip strip;
    strip.Upper = standin::AddNode(_M("Upper"), standin::NewBoxObject(1, 1, 1));
    strip.Lower = standin::AddNode(_M("Lower"), standin::NewBoxObject(1, 1, 1), strip.Upper);
    standin::SetLocalTransformKey(strip.Lower, 0, TransMatrix(Point3(10, 0, 0)));
    std::vector<Point3> points;
    for (int r = 0; r < StripRings; ++r)
    {
        for (int s = 0; s < StripRingPoints; ++s)
            points.push_back(Point3(10.0f * float(r), s == 1 || s == 2 ? 2.0f : -2.0f, s < 2 ? 1.0f : -1.0f));
    }
    std::vector<int> corners;
    for (int r = 0; r + 1 < StripRings; ++r)
    {
        for (int s = 0; s < StripRingPoints; ++s)
        {
            const int a = r * StripRingPoints + s, b = r * StripRingPoints + (s + 1) % StripRingPoints;
            corners.insert(corners.end(),
                           {a, b, b + StripRingPoints, b + StripRingPoints, a + StripRingPoints, a});
        }
    }
    strip.Vertices = int(points.size());
    strip.Mesh = standin::AddNode(
        _M("Strip"),
        standin::NewMeshObject(strip.Vertices, points.data(), int(corners.size() / 3), corners.data()));
    return strip;
}

// Every vertex weighted by both bones, Upper first.
inline SkinModifier* SkinStrip(const skinned_strip& strip)
{
    SkinModifier* skin = standin::NewSkinModifier();
    skin->AddBone(strip.Upper);
    skin->AddBone(strip.Lower);
    for (int v = 0; v < strip.Vertices; ++v)
    {
        const SkinInfluence influences[2] = {{0, 1 - StripLowerWeight(v)}, {1, StripLowerWeight(v)}};
        skin->SetVertexInfluences(v, 2, influences);
    }
    standin::AddModifier(strip.Mesh, skin);
    return skin;
}
