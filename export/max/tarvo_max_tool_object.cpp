/*
 * Builds and frees the object that carries one reading of the host scene, and answers the plain
 * questions about it: tool name, revision, units, axes, file name and start time. ToolCreateObject
 * fills it with six pointer maps, an arena and a string table, and ToolFreeObject releases them,
 * also when creation stops halfway. DecomposeHostMatrix stands apart: it turns a host matrix into
 * position, quaternion and scale-shear without reading the object.
 */
#include "export/max/tarvo_max_tool_object.h"

#include "export/max/tarvo_max_text.h"
#include "export/shared/winxx/tarvo_window_utils.h"
#include "rt/base/tarvo_log.h"
#include "rt/math/tarvo_math.h"
#include "rt/base/tarvo_memory.h"
#include "rt/base/tarvo_memory_arena.h"
#include "rt/base/tarvo_pointer_hash.h"
#include "rt/base/tarvo_string_table.h"

#include <cstring>

namespace {

constexpr float HostMatrixTolerance = 1e-5f;

// Accepts a partly built object: a part that was not created is null and is skipped. The object's
// own memory is left to the caller.
void FreeParts(max_tool_interface* tool)
{
    PointerHash* maps[] = {tool->NodeRecords,     tool->MeshRecords,     tool->TextureEntries,
                           tool->MaterialRecords, tool->AttributeBlocks, tool->UniqueBoneNames};
    for (PointerHash* map : maps)
    {
        if (map)
            PointerHashDestroy(map);
    }
    if (tool->Arena)
        MemoryArenaDestroy(tool->Arena);
    if (tool->Strings)
        StringTableDestroy(tool->Strings);
}

// Without a colour manager in the host, the default system colour is given instead.
COLORREF HostSystemColor(int32_t index)
{
    IColorManager* colors = GetColorManager();
    return colors ? colors->GetCustomColor(index) : DefaultSystemColor(index);
}

HBRUSH HostSystemColorBrush(int32_t index)
{
    IColorManager* colors = GetColorManager();
    return colors ? colors->GetCustomBrush(index) : DefaultSystemColorBrush(index);
}

} // namespace

max_tool_interface* ToolCreateObject(uint8_t selectedOnly, const char* sceneRootBoneName,
                                     uint8_t localRootMode)
{
    // The plug-in's windows take the host's colours from now on, after this object too.
    SystemColorHook = HostSystemColor;
    // Both hooks are set before the allocation, so they stay in place even when this function
    // returns null.
    SystemColorBrushHook = HostSystemColorBrush;
    max_tool_interface* tool = (max_tool_interface*)TARVO_ALLOCATE(4, sizeof(max_tool_interface), 0);
    if (!tool)
        return nullptr;
    // The zeroes let ToolFreeObject run on an unfinished object, and they start CurrentTime at
    // tick 0 until one of the time setters changes it.
    memset(tool, 0, sizeof(*tool));
    tool->SelectedOnly = selectedOnly;
    tool->Host = GetCOREInterface();
    tool->SceneRootNode = tool->Host ? tool->Host->GetRootNode() : nullptr;
    // Only the pointer is kept, so the caller's string must outlive the object.
    tool->SceneRootBoneName = sceneRootBoneName;
    tool->LocalRootMode = localRootMode;
    tool->NodeRecords = PointerHashCreate();
    tool->MeshRecords = PointerHashCreate();
    tool->TextureEntries = PointerHashCreate();
    tool->MaterialRecords = PointerHashCreate();
    tool->AttributeBlocks = PointerHashCreate();
    tool->UniqueBoneNames = PointerHashCreate();
    tool->Arena = MemoryArenaCreate();
    tool->Strings = StringTableCreate();
    // One check after all eight creations is enough, since a failed one leaves null and the rest
    // are released together.
    if (!tool->NodeRecords || !tool->MeshRecords || !tool->TextureEntries || !tool->MaterialRecords ||
        !tool->AttributeBlocks || !tool->UniqueBoneNames || !tool->Arena || !tool->Strings)
    {
        ToolFreeObject(tool);
        return nullptr;
    }
    return tool;
}

void ToolFreeObject(max_tool_interface* tool)
{
    if (!tool)
        return;
    FreeParts(tool);
    TARVO_DEALLOCATE(tool);
}

const char* ToolGetArtToolName(max_tool_interface* tool, StringTable* strings) { return "3D Studio MAX"; }

// The master scale is meters per scene unit, so its reciprocal is units per meter: a centimetre
// scene has 0.01 and gives 100. The axes say that z is up and that back is negative y, which keeps
// right × up = back.
void ToolGetUnitsAndAxes(max_tool_interface* tool, float* unitsPerMeter, float* right, float* up, float* back)
{
    *unitsPerMeter = 1.0f / float(GetMasterScale(UNIT_METERS));
    const float axes[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    memcpy(right, axes[0], sizeof(axes[0]));
    memcpy(up, axes[1], sizeof(axes[1]));
    memcpy(back, axes[2], sizeof(axes[2]));
}

void ToolGetArtToolRevision(max_tool_interface* tool, uint32_t* major, uint32_t* minor, uint32_t* pointerSize)
{
    *major = ArtToolMajorRevision;
    *minor = 0;
    *pointerSize = uint32_t(sizeof(void*) * 8);
}

const char* ToolGetSceneFileName(max_tool_interface* tool, StringTable* strings)
{
    return InternHostText(strings, tool->Host->GetCurFilePath().data());
}

void ToolSetTimeToSceneStart(max_tool_interface* tool)
{
    tool->CurrentTime = tool->Host->GetAnimRange().Start();
}

void DecomposeHostMatrix(const Matrix3& host, float* position, float* orientation, float* scaleShear)
{
    // The host keeps axis rows for row vectors; their transpose acts on columns.
    float columns[9];
    // For a quarter turn about z the host's first rows are (0, 1, 0) and (-1, 0, 0); the first row
    // written here is (0, -1, 0).
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
            columns[row * 3 + column] = host.GetRow(column)[row];
    }
    float rotation[9];
    // A failed decomposition is only logged; the caller still gets all three outputs and no error.
    if (!DecomposeRotationStretch(columns, HostMatrixTolerance, rotation, scaleShear))
        EmitLogMessage(LogSeverityWarning, LogCategoryHostScene, __FILE__, __LINE__,
                       "Unable to accurately decompose MAX transform Q");
    const Point3& translation = host.GetRow(3);
    position[0] = translation.x;
    position[1] = translation.y;
    position[2] = translation.z;
    QuaternionFromMatrix3x3(orientation, rotation);
    // Dividing by the length takes out rounding error, so that callers can rely on a unit
    // quaternion.
    float length = ScalarSqrt(orientation[0] * orientation[0] + orientation[1] * orientation[1] +
                              orientation[2] * orientation[2] + orientation[3] * orientation[3]);
    for (int i = 0; i < 4; ++i)
        orientation[i] /= length;
}
