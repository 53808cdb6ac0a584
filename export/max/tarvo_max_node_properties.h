#pragma once
// The pieces of extended data that a node's own properties give: its display and render
// flags, its G-buffer id and motion blur, a camera's record, the user's property text, and
// the cache that builds the variant of a custom attribute once for every object that
// shares it.

#include "rt/tv2/tarvo_type_system.h"
#include "standin/max.h"

#include <cstdint>

struct max_tool_interface;
struct MemoryArena;
struct StringTable;
struct VariantBuilder;

// The node's flags as the file stores them, each the low byte of the host's answer.
#pragma pack(push, 4)
struct max_properties
{
    int8_t Hide;
    int8_t Freeze;
    int8_t SeeThrough;
    int8_t DisplayAsBox;
    int8_t BackfaceCull;
    int8_t Trajectory;
    int8_t VertexTicks;
    int8_t IgnoreExtents;
    int8_t ShowFrozenInGray;
    int8_t Renderable;
    int8_t InheritVisibility;
    int8_t VisibleToCamera;
    int8_t VisibleToReflectionRefraction;
    int8_t ReceiveShadows;
    int8_t CastShadows;
    int8_t ApplyAtmospherics;
    int8_t RenderOccludedObjects;
    int8_t Unused[3];
};
#pragma pack(pop)
static_assert(sizeof(max_properties) == 20, "the record's layout is file format");

extern const TypeDefinition MaxPropertiesType[];

// "MaxProperties", "GBufferObjId", "MotionBlur_Type" and "MotionBlur_Multiplier".
void AddNodeRenderProperties(VariantBuilder* builder, MemoryArena* arena, INode* node);
// "CameraInfo" when the object is a camera; nothing otherwise.
void AddCameraInfo(Object* camera, max_tool_interface* tool, VariantBuilder* builder, MemoryArena* arena,
                   StringTable* strings);
// The node's whole user property text, interned; null for a null node.
const char* NodeUserPropertyText(INode* node, StringTable* strings);
int CountAttributeBlocks(Animatable* object);
// The variant of the host object built once per tool object: a second request gives the
// first value and frees the builder unfinished. The value lives in the tool's arena, as
// does everything a cached variant refers to (see AddAnimatableMembers). Null without room.
const VariantReference* CachedAttributeBlockValue(max_tool_interface* tool, Animatable* object,
                                                  VariantBuilder* builder);
// Whether the host object's variant is cached already.
const VariantReference* FindCachedAttributeBlockValue(max_tool_interface* tool, Animatable* object);
