/*
 * Gives a helper marker its viewport state, pick test and bounds, and positions a new helper while
 * the user places it. The host drives all calls. Display and HitTest each load the node's object
 * transform into the graphics window, and both bounding boxes start from one fixed cube, which the
 * world box takes through that same transform. The creation callback never touches the object: it
 * only moves the matrix the host hands it.
 */
#include "export/max/tarvo_max_object.h"

namespace {

// The helper draws nothing; the viewport still gets its transform and colour.
void PrepareViewport(TimeValue t, INode* node, GraphicsWindow* window)
{
    window->setTransform(node->GetObjectTM(t));
    // Selection wins over freezing: a node that is both gets the selection colour.
    const int kind = node->Selected()                     ? UI_COLOR_SELECTION
                     : node->GetNodeProperty(NODE_FREEZE) ? UI_COLOR_FREEZE
                                                          : UI_COLOR_WIREFRAME;
    const Color colour = GetUIColor(kind);
    window->setColor(LINE_COLOR, colour.r, colour.g, colour.b);
}

constexpr int HitRegionPixels = 4;
// Half an edge: the local box is a cube 80 units wide, centred on the origin.
constexpr float HalfSize = 40.0f;

} // namespace

int tarvo_max_object::HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p,
                              ViewExp* vpt)
{
    GraphicsWindow* window = vpt->getGW();
    HitRegion region;
    MakeHitRegion(region, POINT_RGN, crossing, HitRegionPixels, p);
    window->setHitRegion(&region);
    window->setTransform(node->GetObjectTM(t));
    window->clearHitCode();
    return window->checkHitCode();
}

int tarvo_max_object::Display(TimeValue t, INode* node, ViewExp* vpt, int flags)
{
    PrepareViewport(t, node, vpt->getGW());
    return 0;
}

void tarvo_max_object::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box)
{
    box = Box3(Point3(-HalfSize, -HalfSize, -HalfSize), Point3(HalfSize, HalfSize, HalfSize));
}

void tarvo_max_object::GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box)
{
    Box3 local;
    GetLocalBoundBox(t, node, vpt, local);
    box = local * node->GetObjectTM(t);
}

CreateMouseCallBack* tarvo_max_object::GetCreateMouseCallBack()
{
    // One callback serves every creation; it has no fields, so nothing carries over to the next
    // one.
    static tarvo_max_creation_callback callback;
    return &callback;
}

int tarvo_max_creation_callback::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat)
{
    switch (msg)
    {
    case MOUSE_ABORT:
        return CREATE_ABORT;
    case MOUSE_POINT:
    case MOUSE_MOVE: {
        IPoint2 snapped;
        mat.SetTrans(vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D));
        // Point 0 places the helper and goes on; point 1 places it again and ends the creation.
        return msg == MOUSE_POINT && point == 1 ? CREATE_STOP : CREATE_CONTINUE;
    }
    case MOUSE_FREEMOVE: {
        IPoint2 snapped;
        vpt->SnapPreview(m, snapped, nullptr, SNAP_IN_3D);
        return CREATE_CONTINUE;
    }
    default:
        return CREATE_CONTINUE;
    }
}
