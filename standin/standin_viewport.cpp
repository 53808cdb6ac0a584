/*
 * Snaps by passing the screen point through unchanged, with its pixels read as world units at
 * height zero and the plane and flags ignored, and answers interface colour queries with fixed
 * values.
 */
#include "standin/standin_viewport.h"

namespace standin {

Point3 RecordingViewport::SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane, DWORD flags)
{
    out = in;
    return Point3(float(in.x), float(in.y), 0.0f);
}

void RecordingViewport::SnapPreview(const IPoint2& in, IPoint2& out, Matrix3* plane, DWORD flags)
{
    out = in;
    ++previews;
}

} // namespace standin

Color GetUIColor(int kind)
{
    switch (kind)
    {
    case UI_COLOR_SELECTION:
        return Color(1.0f, 1.0f, 1.0f);
    case UI_COLOR_FREEZE:
        return Color(0.5f, 0.5f, 0.5f);
    default:
        return Color(0.0f, 0.0f, 1.0f);
    }
}
