// A viewport for tests: it draws nothing, snaps screen points onto the ground plane, and
// keeps what an object asked of it.
#pragma once

#include "standin/max_objects.h"

namespace standin {

class STANDIN_API RecordingViewport : public ViewExp, private GraphicsWindow
{
public:
    GraphicsWindow* getGW() override { return this; }
    // Screen point (x, y) lies at (x, y, 0) in the world.
    Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane = nullptr, DWORD flags = 0) override;
    void SnapPreview(const IPoint2& in, IPoint2& out, Matrix3* plane = nullptr, DWORD flags = 0) override;

    // What the object set; a test chooses what hit-testing answers.
    Matrix3 transform;
    Color color;
    HitRegion region;
    int hit_answer = 0;
    int previews = 0;
    DWORD limits = 0;

private:
    void setTransform(const Matrix3& m) override { transform = m; }
    void setColor(int what, float r, float g, float b) override { color = Color(r, g, b); }
    void setHitRegion(HitRegion* r) override
    {
        if (r)
            region = *r;
    }
    void clearHitCode() override {}
    int checkHitCode() override { return hit_answer; }
    DWORD getRndLimits() override { return limits; }
    void setRndLimits(DWORD l) override { limits = l; }
};

} // namespace standin
