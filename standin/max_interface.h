// The core interface: the host application as a plug-in sees it (main window, scene,
// time, selection, scene file), and the host's global functions.
#pragma once

#include <windows.h>

#include <propidl.h>

#include "standin/max_animatable.h"
#include "standin/max_tab.h"

class INode;
class Object;
class MtlBase;

// The materials of the scene, in the order they were added.
class MtlBaseLib : public MaxHeapOperators
{
public:
    virtual ~MtlBaseLib() = default;
    virtual int Count() = 0;
    virtual MtlBase* operator[](int i) = 0;
};

class Interface : public MaxHeapOperators
{
public:
    virtual ~Interface() = default;
    virtual HWND GetMAXHWnd() = 0;
    virtual INode* GetRootNode() = 0;
    virtual Interval GetAnimRange() = 0;
    virtual void SetAnimRange(Interval range) = 0;
    virtual TimeValue GetTime() = 0;
    virtual void SetTime(TimeValue t) = 0;
    // The path of the open scene file; empty for a scene never saved.
    virtual const MSTR& GetCurFilePath() = 0;
    virtual const MSTR& GetCurFileName() = 0;
    virtual int GetSelNodeCount() = 0;
    virtual INode* GetSelNode(int i) = 0;
    virtual void SelectNode(INode* node, int clearSelection = 1) = 0;
    virtual void ClearNodeSelection() = 0;
    virtual INode* GetINodeByName(const MCHAR* name) = 0;
    // A new node for the object, under the scene root.
    virtual INode* CreateObjectNode(Object* object) = 0;
    virtual MtlBaseLib* GetSceneMtls() = 0;
    // The core's function-published interfaces by identifier; null when not offered.
    virtual BaseInterface* GetInterface(Interface_ID id) = 0;
    // The scene file's document properties of one set (PROPSET_...): a specification by
    // name or by id and a value each; either may be missing (null).
    virtual int GetNumProperties(int propertySet) = 0;
    virtual const PROPSPEC* GetPropertySpec(int propertySet, int index) = 0;
    virtual const PROPVARIANT* GetPropertyVariant(int propertySet, int index) = 0;
};

// The document property sets.
constexpr int PROPSET_SUMMARYINFO = 0x01;
constexpr int PROPSET_DOCSUMMARYINFO = 0x02;
constexpr int PROPSET_USERDEFINED = 0x04;

// The scene's named selection sets; an item whose node was deleted is null.
constexpr Interface_ID NAMED_SELECTION_SET_MANAGER_INTERFACE(0x42A42B3, 0x1CF1CC5);
class INamedSelectionSetManager : public BaseInterface
{
public:
    Interface_ID GetID() override { return NAMED_SELECTION_SET_MANAGER_INTERFACE; }
    virtual int GetNumNamedSelSets() = 0;
    virtual const MCHAR* GetNamedSelSetName(int setNum) = 0;
    virtual int GetNamedSelSetItemCount(int setNum) = 0;
    virtual INode* GetNamedSelSetItem(int setNum, int i) = 0;
};

// The scene's layers: every node is on one layer; the default layer "0" always exists.
class ILayer : public MaxHeapOperators
{
public:
    virtual ~ILayer() = default;
    virtual const MCHAR* GetName() = 0;
    // The layer's nodes in scene order.
    virtual void GetNodes(Tab<INode*>& nodes) = 0;
};
constexpr Interface_ID LAYER_MANAGER_INTERFACE(0x77FF1709, 0x19186E96);
class ILayerManager : public BaseInterface
{
public:
    Interface_ID GetID() override { return LAYER_MANAGER_INTERFACE; }
    virtual int GetLayerCount() = 0;
    // Null for a layer the manager cannot give.
    virtual ILayer* GetLayer(int i) = 0;
};

STANDIN_API Interface* GetCOREInterface();

// The core interface that lists a node's instances: every node whose pipeline starts at the
// same base object, this node among them, in scene order.
constexpr Interface_ID INSTANCE_MANAGER_INTERFACE(0x5ECD70B5, 0x59092257);
class IInstanceManager : public BaseInterface
{
public:
    Interface_ID GetID() override { return INSTANCE_MANAGER_INTERFACE; }
    virtual int GetInstances(INode& node, Tab<INode*>& instances) = 0;
};

// The core interface that lists the per-face data channels of a base object's mesh.
class FaceDataChannel;
constexpr Interface_ID FACE_DATA_INTERFACE(0x05E62018, 0x0A73467E);
class IFaceDataManager : public BaseInterface
{
public:
    Interface_ID GetID() override { return FACE_DATA_INTERFACE; }
    virtual int NumChannels(Object* base) = 0;
    virtual FaceDataChannel* GetChannel(Object* base, int i) = 0;
};

// The object at the bottom of an object's pipeline, through cross-references too.
STANDIN_API Object* Get_Object_Or_XRef_BaseObject(Object* object);

STANDIN_API int GetTicksPerFrame();
STANDIN_API void SetTicksPerFrame(int ticks);
STANDIN_API int GetFrameRate();
STANDIN_API void SetFrameRate(int framesPerSecond);

// Unit codes of GetMasterScale.
enum UnitCode
{
    UNIT_INCHES = 0,
    UNIT_FEET,
    UNIT_MILES,
    UNIT_MILLIMETERS,
    UNIT_CENTIMETERS,
    UNIT_METERS,
    UNIT_KILOMETERS
};
// How many units of the code one system unit is.
STANDIN_API double GetMasterScale(int unitCode);
// The system unit: `count` units of the code.
STANDIN_API void SetMasterScale(double count, int unitCode);

STANDIN_API void SetSaveRequiredFlag(BOOL required = 1, BOOL autosave = 1);
STANDIN_API BOOL GetSaveRequiredFlag();

// The host's interface colours, indexed by Windows system-colour index.
class IColorManager : public MaxHeapOperators
{
public:
    virtual ~IColorManager() = default;
    virtual COLORREF GetCustomColor(int index) = 0;
    virtual HBRUSH GetCustomBrush(int index) = 0;
};
STANDIN_API IColorManager* GetColorManager();

// Undo recording; the stand-in records nothing but counts the suspensions.
class STANDIN_API Hold : public MaxHeapOperators
{
public:
    void Suspend() { ++suspended_; }
    void Resume()
    {
        if (suspended_ > 0)
            --suspended_;
    }
    int IsSuspended() const { return suspended_ > 0; }

private:
    int suspended_ = 0;
};
STANDIN_API extern Hold theHold;

// A new object of a class the stand-in knows, or null.
STANDIN_API void* CreateInstance(SClass_ID superClass, Class_ID classId);
