/*
 * Builds the extended data variant of a bone or a mesh from its host node. Both entry points
 * create a builder, let helpers add members to it and finish it into the caller's arena. The
 * node's own parameters come first in both; bones then get render flags, IK data and a camera,
 * light or particle record, while meshes get their path, instances, cross-references, transforms,
 * render flags and a shape record. Several helpers add nothing when the node is not of their kind,
 * so the set of members differs from node to node.
 */
#include "export/max/tarvo_max_node_extended_data.h"

#include "export/max/tarvo_max_extended_data.h"
#include "export/max/tarvo_max_naming.h"
#include "export/max/tarvo_max_node_properties.h"
#include "export/max/tarvo_max_object_records.h"
#include "export/max/tarvo_max_scene_walk.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/math/tarvo_math.h"
#include "rt/tv2/tarvo_basic_types.h"
#include "rt/tv2/tarvo_variant_builder.h"

#include <cmath>

namespace {

// Writes three floats a row: 3 rows fill 9 and 4 rows fill 12, with the translation, the fourth
// row, in out[9] to out[11].
void MatrixRows(const Matrix3& m, int rows, float* out)
{
    for (int r = 0; r < rows; ++r)
    {
        const Point3& row = m.GetRow(r);
        out[r * 3 + 0] = row.x;
        out[r * 3 + 1] = row.y;
        out[r * 3 + 2] = row.z;
    }
}

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// Members 1 to 3 of both variants.
void AddNodeParameters(max_tool_interface* tool, INode* node, uint8_t userAttributesOnly, MemoryArena* arena,
                       StringTable* strings, VariantBuilder* builder)
{
    AddAnimatableMembers(tool, strings, arena, builder, node, userAttributesOnly);
    AddObjectPipelineMembers(tool, strings, arena, builder, node->GetObjectRef(), userAttributesOnly);
    // The property text goes in whatever userAttributesOnly says; the flag is only handed on to
    // the two calls above.
    VariantBuilderAddString(builder, "UserDefinedProperties", NodeUserPropertyText(node, strings));
}

void AddKindRecord(max_tool_interface* tool, INode* node, MemoryArena* arena, StringTable* strings,
                   VariantBuilder* builder)
{
    const tool_node_kind kind = ClassifyNode(node);
    if (kind != NodeKindCamera && kind != NodeKindLight && kind != NodeKindParticles)
        return;
    // The kind is tested first so that other nodes skip this evaluation. The records read the
    // evaluated object at the current time, not the node's object reference.
    Object* evaluated = node->EvalWorldState(tool->CurrentTime, 1).obj;
    if (kind == NodeKindCamera)
        AddCameraInfo(evaluated, tool, builder, arena, strings);
    else if (kind == NodeKindLight)
        AddLightInfo(evaluated, tool, builder, arena, strings);
    else
        AddParticleInfo(evaluated, builder, arena, strings);
}

void AddSiblingInstances(max_tool_interface* tool, INode* node, MemoryArena* arena, VariantBuilder* builder)
{
    auto* manager = static_cast<IInstanceManager*>(tool->Host->GetInterface(INSTANCE_MANAGER_INTERFACE));
    Tab<INode*> instances;
    if (!manager || manager->GetInstances(*node, instances) <= 1)
        return;
    const int count = instances.Count();
    auto* paths = static_cast<char**>(MemoryArenaAlloc(arena, int64_t(count) * int64_t(sizeof(char*))));
    auto* references = static_cast<int32_t*>(MemoryArenaAlloc(arena, int64_t(count) * 4));
    if (!paths || !references)
        return;
    // The arrays have room for each instance, but the node itself is left out: three instances
    // give stored = 2. Both arrays advance together, so one index means the same sibling in each.
    uint32_t stored = 0;
    for (int i = 0; i < count; ++i)
    {
        INode* other = instances[i];
        if (!other || other == node)
            continue;
        paths[stored] = NodeFullPathInArena(tool, other, arena);
        // 1 when the sibling refers to a different object than this node, 0 when both share the
        // same one.
        references[stored] = other->GetObjectRef() != node->GetObjectRef() ? 1 : 0;
        ++stored;
    }
    if (stored == 0)
        return;
    VariantBuilderAddReferenceArray(builder, "SiblingInstances", stored, StringsType, paths);
    VariantBuilderAddReferenceArray(builder, "SiblingIsReference", stored, Int32Type, references);
}

void AddCrossReference(INode* node, StringTable* strings, VariantBuilder* builder)
{
    Object* object = node->GetObjectRef();
    if (!object || object->SuperClassID() != SUPER_CLASS_XREF_OBJECT ||
        object->ClassID() != CLASS_XREF_OBJECT)
        return;
    auto* xref = static_cast<IXRefObject*>(object->GetInterface(XREF_OBJECT_INTERFACE));
    if (!xref)
        return;
#if TARVO_MAX_VERSION <= 2009
    // Hosts up to 2009 cross-reference whole scene files by name.
    VariantBuilderAddString(builder, "XRefFile", InternHostText(strings, xref->GetFileName(false).data()));
    VariantBuilderAddString(builder, "XRefProxyFile",
                            InternHostText(strings, xref->GetFileName(true).data()));
#endif
    VariantBuilderAddString(builder, "XRefObject",
                            InternHostText(strings, xref->GetObjectName(false).data()));
    VariantBuilderAddString(builder, "XRefProxyObject",
                            InternHostText(strings, xref->GetObjectName(true).data()));
}

void AddTransforms(max_tool_interface* tool, INode* node, StringTable* strings, VariantBuilder* builder)
{
    const Matrix3 vertex = node->GetObjTMAfterWSM(tool->CurrentTime);
    float normalRows[12], vertexRows[12];
    MatrixRows(vertex, 4, vertexRows);
    // normalRows is filled even when this returns false, so both arrays are added either way.
    if (!NormalTransformRows(vertex, normalRows))
        TARVO_LOG_WARNING(LogCategoryHostScene,
                          "%s: the object transform has no inverse; its normals keep the identity transform",
                          InternHostText(strings, node->GetName()));
    VariantBuilderAddReal32Array(builder, "NormalTransform_4x3", 12, normalRows);
    VariantBuilderAddReal32Array(builder, "VertexTransform_4x3", 12, vertexRows);
}

// The sizes the classic block gives, or false when it is missing or too short for them.
bool ReadShapeSizes(IParamBlock* block, int count, float* sizes)
{
    if (!block || block->NumParams() < count)
        return false;
    // Reads parameters 0 to count - 1 at time 0. A failed read can leave earlier sizes filled, so
    // they count only when this returns true.
    for (int i = 0; i < count; ++i)
    {
        Interval valid = FOREVER;
        if (!block->GetValue(i, 0, sizes[i], valid))
            return false;
    }
    return true;
}

// Adds one nested record for a sphere, box or capsule, with sizes and placement taken at time 0,
// not at the tool's current time. The tests of the parameter block stand before the shape builder
// is created, so these early returns leave no builder behind.
void AddShapeRecord(INode* node, MemoryArena* arena, StringTable* strings, VariantBuilder* builder)
{
    const tool_node_kind kind = ClassifyNode(node);
    if (kind != NodeKindSphere && kind != NodeKindBox && kind != NodeKindCapsule)
        return;
    IParamBlock* block = FindClassicParameterBlock(node->EvalWorldState(0).obj);
    float sizes[3] = {0, 0, 0};
    int capsuleHeightType = 0;
    Interval valid = FOREVER;
    // A sphere has its radius at index 0; a box has length, width and height at 0 to 2; a capsule
    // has its radius at 0 and its height at 1.
    if (!ReadShapeSizes(block, kind == NodeKindSphere ? 1 : kind == NodeKindBox ? 3 : 2, sizes))
        return;
    // A capsule's parameter 2 is an integer, so it is read apart from the float sizes. The block
    // is not null here because ReadShapeSizes has succeeded.
    if (kind == NodeKindCapsule &&
        (block->NumParams() < 3 || !block->GetValue(2, 0, capsuleHeightType, valid)))
        return;
    VariantBuilder* shape = VariantBuilderCreate(strings);
    if (!shape)
        return;
    const char* name = "SphereInfo";
    if (kind == NodeKindSphere)
        VariantBuilderAddReal32(shape, "Radius", sizes[0]);
    else if (kind == NodeKindBox)
    {
        name = "BoxInfo";
        VariantBuilderAddReal32(shape, "Length", sizes[0]);
        VariantBuilderAddReal32(shape, "Width", sizes[1]);
        VariantBuilderAddReal32(shape, "Height", sizes[2]);
    }
    else
    {
        // With radius 5 and height 30, type 0 gives 30 - 2 * 5 = 20, the part between the caps;
        // another type gives 30 unchanged.
        name = "CapsuleInfo";
        // Height type 0 measures the caps too.
        VariantBuilderAddReal32(shape, "Height", capsuleHeightType == 0 ? sizes[1] - 2 * sizes[0] : sizes[1]);
        VariantBuilderAddReal32(shape, "Radius", sizes[0]);
    }
    float rows[12];
    MatrixRows(node->GetObjectTM(0), 4, rows);
    VariantBuilderAddReal32Array(shape, "Matrix", 9, rows);
    VariantBuilderAddReal32Array(shape, "Center", 3, rows + 9);
    AddNestedVariant(builder, name, shape, arena);
}

} // namespace

bool NormalTransformRows(const Matrix3& vertexTransform, float* rows4x3)
{
    float linear[9], inverse[9];
    MatrixRows(vertexTransform, 3, linear);
    // Fills all 12 values first; the loop below replaces only the first 9, which leaves the
    // translation in place.
    MatrixRows(vertexTransform, 4, rows4x3);
    // The finite test also turns down an inverse that overflowed, as a nearly flat matrix can
    // give.
    const bool inverted = InvertMatrix3x3(inverse, linear) && AllFinite(inverse, 9);
    // Row and column are swapped while reading, so element [0][1] comes from inverse[3]. A scale
    // of 2 along x becomes 0.5, which keeps normals perpendicular to a stretched surface.
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            rows4x3[r * 3 + c] = inverted ? inverse[c * 3 + r] : (r == c ? 1.0f : 0.0f);
    }
    return inverted;
}

void ToolBuildNodeExtendedData(max_tool_interface* tool, node_record* record, VariantReference* extendedData,
                               uint8_t userAttributesOnly, MemoryArena* arena, StringTable* strings)
{
    VariantBuilder* builder = VariantBuilderCreate(strings);
    INode* node = static_cast<INode*>(record->HostNode);
    // Without a host node no members are added, but the finish call below still runs, as it does
    // when no builder could be created.
    if (builder && node)
    {
        AddNodeParameters(tool, node, userAttributesOnly, arena, strings, builder);
        if (!userAttributesOnly)
        {
            AddNodeRenderProperties(builder, arena, node);
            AddIKControlInfo(node, tool, builder, arena, strings);
            AddKindRecord(tool, node, arena, strings, builder);
        }
    }
    VariantBuilderFinishInArena(builder, arena, extendedData);
}

void ToolBuildMeshExtendedData(max_tool_interface* tool, mesh_record* record, VariantReference* extendedData,
                               uint8_t userAttributesOnly, MemoryArena* arena, StringTable* strings)
{
    VariantBuilder* builder = VariantBuilderCreate(strings);
    INode* node = static_cast<INode*>(record->HostNode);
    if (builder && node)
    {
        AddNodeParameters(tool, node, userAttributesOnly, arena, strings, builder);
        VariantBuilderAddString(builder, "FullPath", NodeFullPath(tool, strings, node));
        AddSiblingInstances(tool, node, arena, builder);
        AddCrossReference(node, strings, builder);
        AddTransforms(tool, node, strings, builder);
        MSTR className;
        node->GetClassName(className);
        VariantBuilderAddString(builder, "typeName", InternHostText(strings, className.data()));
        // Unlike for a bone, the render flags of a mesh go in whatever userAttributesOnly says;
        // from here on only the shape record depends on it.
        AddNodeRenderProperties(builder, arena, node);
        if (!userAttributesOnly)
            AddShapeRecord(node, arena, strings, builder);
    }
    VariantBuilderFinishInArena(builder, arena, extendedData);
}
