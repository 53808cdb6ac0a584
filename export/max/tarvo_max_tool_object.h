#pragma once
// The tool object: the one door through which the exporter reads the host
// scene. It lives for one export or one scripting command; the maps below
// fill during the scene walk and point at the records of the one graph that
// the object builds.

#include "export/tarvo_tool_interface.h"
#include "standin/max.h"

#include <cstdint>

struct PointerHash;
struct StringTable;
struct MemoryArena;
struct node_record;

struct max_tool_interface
{
    const char* SceneRootBoneName; // not owned; null: the default pattern
    node_record* SceneRootBone;
    uint8_t LocalRootMode;
    uint8_t SelectedOnly;
    Interface* Host;
    INode* SceneRootNode;
    TimeValue CurrentTime;
    PointerHash* NodeRecords; // host node -> node_record
    PointerHash* MeshRecords; // host node -> mesh_record
    PointerHash* TextureEntries; // host map -> first texture entry of its chain
    PointerHash* MaterialRecords; // host material or map -> material_record
    PointerHash* AttributeBlocks; // host object -> extended-data value built once
    uint8_t UniqueNamesBuilt;
    PointerHash* UniqueBoneNames; // node_record -> interned name
    StringTable* Strings;
    MemoryArena* Arena;
};

// The sub-versions of the host differ only in what this gives.
constexpr uint32_t ArtToolMajorRevision = TARVO_MAX_VERSION == 9      ? 9
                                          : TARVO_MAX_VERSION == 2008 ? 10
                                                                      : uint32_t(TARVO_MAX_VERSION - 1998);

max_tool_interface* ToolCreateObject(uint8_t selectedOnly, const char* sceneRootBoneName,
                                     uint8_t localRootMode);
void ToolFreeObject(max_tool_interface* tool);

// Every transform that leaves the tool interface goes through this: a polar
// decomposition of the host matrix into position, unit orientation
// quaternion (x, y, z, w) and row-major 3 by 3 scale-shear.
void DecomposeHostMatrix(const Matrix3& host, float* position, float* orientation, float* scaleShear);
