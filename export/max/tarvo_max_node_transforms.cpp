// A node's placement as a skeleton sees it: relative to its bone parent, which is its host
// parent's record or the scene root bone, at the tool object's current time.

#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"

namespace {

Matrix3 NodeMatrix(max_tool_interface* tool, node_record* record)
{
    return static_cast<INode*>(record->HostNode)->GetNodeTM(tool->CurrentTime);
}

} // namespace

void ToolGetNodeTransforms(max_tool_interface* tool, node_record* record, float* localPosition,
                           float* localOrientation, float* localScaleShear, float* worldPosition,
                           float* worldOrientation, float* worldScaleShear)
{
    const Matrix3 world = NodeMatrix(tool, record);
    DecomposeHostMatrix(world, worldPosition, worldOrientation, worldScaleShear);
    // A record without a bone parent is a root of its skeleton, also when its host parent is
    // a node the walk skipped: its rest pose is its world placement, as its inverse world
    // matrix says.
    node_record* parent = ToolGetParentNode(tool, record);
    const Matrix3 local = parent ? world * Inverse(NodeMatrix(tool, parent)) : world;
    DecomposeHostMatrix(local, localPosition, localOrientation, localScaleShear);
}

void ToolGetNodeMatrix(max_tool_interface* tool, node_record* record, float* matrix)
{
    const Matrix3 world = NodeMatrix(tool, record);
    for (int row = 0; row < 4; ++row)
    {
        const Point3& axis = world.GetRow(row);
        matrix[row * 4 + 0] = axis.x;
        matrix[row * 4 + 1] = axis.y;
        matrix[row * 4 + 2] = axis.z;
        matrix[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
}
