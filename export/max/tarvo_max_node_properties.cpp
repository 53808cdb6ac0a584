/*
 * Reads what a host node says about itself and adds it to extended data: display and render flags
 * as one fixed-size record, a few loose values, camera settings as a nested variant, and the
 * user's property text. It also keeps the variants of custom attributes in a map on the tool
 * object, keyed by host object. Flags go to arena memory and host text to a string table, so
 * neither hangs on a local buffer.
 */
#include "export/max/tarvo_max_node_properties.h"

#include "export/max/tarvo_max_extended_data.h"
#include "export/max/tarvo_max_parameters_walk.h"
#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "rt/tv2/tarvo_variant_builder.h"

#include <cstring>

// Describes max_properties member by member, so it must keep that struct's order and sizes: 17
// flag bytes and 3 unused ones make 20. A flag added to one belongs in the other at the same
// place.
constinit const TypeDefinition MaxPropertiesType[] = {
    Member(Int8Member, "Hide"),
    Member(Int8Member, "Freeze"),
    Member(Int8Member, "SeeThrough"),
    Member(Int8Member, "DisplayAsBox"),
    Member(Int8Member, "BackfaceCull"),
    Member(Int8Member, "Trajectory"),
    Member(Int8Member, "VertexTicks"),
    Member(Int8Member, "IgnoreExtents"),
    Member(Int8Member, "ShowFrozenInGray"),
    Member(Int8Member, "Renderable"),
    Member(Int8Member, "InheritVisibility"),
    Member(Int8Member, "VisibleToCamera"),
    Member(Int8Member, "VisibleToReflectionRefraction"),
    Member(Int8Member, "ReceiveShadows"),
    Member(Int8Member, "CastShadows"),
    Member(Int8Member, "ApplyAtmospherics"),
    Member(Int8Member, "RenderOccludedObjects"),
    Member(Int8Member, "Unused", nullptr, 3),
    EndOfMembers(),
};

namespace {

// A host value of 1 stays 1, 255 becomes -1 and 256 becomes 0, as the higher bits are dropped.
int8_t Flag(INode* node, NodeProperty property) { return int8_t(node->GetNodeProperty(property) & 0xFF); }

max_properties ReadProperties(INode* node)
{
    max_properties p;
    // Also clears the three unused bytes, which no line below sets though they are part of the
    // stored record.
    std::memset(&p, 0, sizeof p);
    p.Hide = Flag(node, NODE_HIDE);
    p.Freeze = Flag(node, NODE_FREEZE);
    p.SeeThrough = Flag(node, NODE_SEE_THROUGH);
    p.DisplayAsBox = Flag(node, NODE_DISPLAY_AS_BOX);
    p.BackfaceCull = Flag(node, NODE_BACKFACE_CULL);
    p.Trajectory = Flag(node, NODE_TRAJECTORY);
    p.VertexTicks = Flag(node, NODE_VERTEX_TICKS);
    p.IgnoreExtents = Flag(node, NODE_IGNORE_EXTENTS);
    // The host asks the opposite question.
    p.ShowFrozenInGray = node->GetNodeProperty(NODE_FROZEN_WITH_MATERIAL) == 0 ? 1 : 0;
    p.Renderable = Flag(node, NODE_RENDERABLE);
    p.InheritVisibility = Flag(node, NODE_INHERIT_VISIBILITY);
    p.VisibleToCamera = Flag(node, NODE_VISIBLE_TO_CAMERA);
    p.VisibleToReflectionRefraction = Flag(node, NODE_VISIBLE_TO_REFLECTION_REFRACTION);
    p.ReceiveShadows = Flag(node, NODE_RECEIVE_SHADOWS);
    p.CastShadows = Flag(node, NODE_CAST_SHADOWS);
    p.ApplyAtmospherics = Flag(node, NODE_APPLY_ATMOSPHERICS);
    p.RenderOccludedObjects = Flag(node, NODE_RENDER_OCCLUDED);
    return p;
}

} // namespace

void AddNodeRenderProperties(VariantBuilder* builder, MemoryArena* arena, INode* node)
{
    auto* properties = static_cast<max_properties*>(MemoryArenaAlloc(arena, sizeof(max_properties)));
    if (properties)
        *properties = ReadProperties(node);
    // When the arena has no room the member is still added, with a null pointer, and the other
    // three follow as usual.
    VariantBuilderAddReference(builder, "MaxProperties", MaxPropertiesType, properties);
    VariantBuilderAddInt32(builder, "GBufferObjId", int32_t(node->GetGBufID()));
    VariantBuilderAddInt32(builder, "MotionBlur_Type", node->MotionBlur());
    VariantBuilderAddReal32(builder, "MotionBlur_Multiplier", node->GetImageBlurMultiplier(0));
}

void AddCameraInfo(Object* camera, max_tool_interface* tool, VariantBuilder* builder, MemoryArena* arena,
                   StringTable* strings)
{
    // The class family is tested before the cast. A null object or a failure of either test ends
    // the call before the info builder exists, so there is nothing to free.
    GenCamera* general = camera && camera->SuperClassID() == SUPER_CLASS_CAMERA
                             ? dynamic_cast<GenCamera*>(camera)
                             : nullptr;
    if (!general)
        return;
    VariantBuilder* info = VariantBuilderCreate(strings);
    if (!info)
        return;
    // Camera values are taken at the current time, while the motion blur multiplier above is read
    // at time 0.
    const TimeValue t = tool->CurrentTime;
    MSTR className;
    general->GetClassName(className);
    VariantBuilderAddString(info, "typeName", InternHostText(strings, className.data()));
    VariantBuilderAddInt32(info, "Orthographic", general->IsOrtho());
    VariantBuilderAddReal32(info, "FOV", general->GetFOV(t));
    VariantBuilderAddReal32(info, "Target Distance", general->GetTDist(t));
    VariantBuilderAddReal32(info, "Near Clip Distance", general->GetClipDist(t, CAM_HITHER_CLIP));
    VariantBuilderAddReal32(info, "Far Clip Distance", general->GetClipDist(t, CAM_YON_CLIP));
    VariantBuilderAddReal32(info, "Near Environment Range", general->GetEnvRange(t, ENV_NEAR_RANGE));
    VariantBuilderAddReal32(info, "Far Environment Range", general->GetEnvRange(t, ENV_FAR_RANGE));
    AddNestedVariant(builder, "CameraInfo", info, arena);
}

const char* NodeUserPropertyText(INode* node, StringTable* strings)
{
    if (!node)
        return nullptr;
    MSTR text;
    node->GetUserPropBuffer(text);
    // Interned because the buffer of the local `text` ends with this call.
    return InternHostText(strings, text.data());
}

int CountAttributeBlocks(Animatable* object) { return ParameterBlockCount(object); }

const VariantReference* FindCachedAttributeBlockValue(max_tool_interface* tool, Animatable* object)
{
    void* cached = nullptr;
    PointerHashFind(tool->AttributeBlocks, object, &cached);
    return static_cast<const VariantReference*>(cached);
}

// Takes over the builder on each path: it is aborted on a hit or without room and finished
// otherwise, so the caller must not use it again. The object alone is the key, so what the builder
// holds should depend on nothing else; the first request decides the value for later ones.
const VariantReference* CachedAttributeBlockValue(max_tool_interface* tool, Animatable* object,
                                                  VariantBuilder* builder)
{
    if (const VariantReference* cached = FindCachedAttributeBlockValue(tool, object))
    {
        VariantBuilderAbort(builder);
        return cached;
    }
    // Memory comes from the tool's own arena because the map hands this same pointer to later
    // requests.
    auto* value = static_cast<VariantReference*>(MemoryArenaAlloc(tool->Arena, sizeof(VariantReference)));
    if (!value)
    {
        VariantBuilderAbort(builder);
        return nullptr;
    }
    // Finished before it enters the map, so a later hit does not meet an unfilled value.
    VariantBuilderFinishInArena(builder, tool->Arena, value);
    // Without room in the map the value still serves this request; a later one builds anew.
    PointerHashSet(tool->AttributeBlocks, object, value);
    return value;
}
