// Scene objects: the object pipeline (base objects, derived objects and their modifiers),
// triangle-mesh objects, primitives and helpers, and what viewports ask of an object.
#pragma once

#include "standin/max_animatable.h"
#include "standin/max_geometry.h"
#include "standin/max_mesh.h"
#include "standin/max_version.h"

class INode;
class Object;
class ViewExp;
class CreateMouseCallBack;

// The result of evaluating an object: the object (the pipeline's result) at that time.
class ObjectState
{
public:
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
    Object* obj = nullptr;
};

class STANDIN_API BaseObject : public ReferenceTarget
{
public:
    virtual const MCHAR* GetObjectName() { return _M(""); }
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
    virtual int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
    {
        return 0;
    }
    virtual int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) { return 0; }
    virtual void SetExtendedDisplay(int flags) {}
    virtual void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) { box.Init(); }
    virtual void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) { box.Init(); }
};

class STANDIN_API Object : public BaseObject
{
public:
    virtual ObjectState Eval(TimeValue t) { return ObjectState(this); }
    virtual Interval ObjectValidity(TimeValue t) { return FOREVER; }
    virtual void InitNodeName(MSTR& name) { name = GetObjectName(); }
    virtual int CanConvertToType(Class_ID type) { return type == ClassID() ? 1 : 0; }
    // This object when it already is of that type, else a new object the caller deletes.
    virtual Object* ConvertToType(TimeValue t, Class_ID type) { return type == ClassID() ? this : nullptr; }
    virtual int IsParticleSystem() { return 0; }
    // The object at the bottom of a pipeline: this object unless it is a derived object.
    virtual Object* FindBaseObject() { return this; }
    // The object that collapsing this evaluated object gives: the stand-in's evaluated
    // objects are already plain objects, so they collapse to themselves.
    virtual Object* CollapseObject() { return this; }
};

class STANDIN_API GeomObject : public Object
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_GEOMETRIC; }
};

class STANDIN_API ShapeObject : public GeomObject
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_SHAPE; }
};

class STANDIN_API HelperObject : public Object
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_HELPER; }
    int CanConvertToType(Class_ID type) override { return 0; }
};

// A triangle mesh object; the mesh belongs to it.
class STANDIN_API TriObject : public GeomObject
{
public:
    Class_ID ClassID() override { return CLASS_TRIOBJECT; }
    void GetClassName(MSTR& name) override { name = _M("Editable Mesh"); }
    const MCHAR* GetObjectName() override { return _M("Mesh"); }
    Mesh& GetMesh() { return mesh; }
    ReferenceTarget* Clone(RemapDir& remap) override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    Mesh mesh;
};

STANDIN_API TriObject* CreateNewTriObject();

// The per-node data a modifier keeps in its context.
class LocalModData : public MaxHeapOperators
{
public:
    virtual ~LocalModData() = default;
};

class ModContext : public MaxHeapOperators
{
public:
    ~ModContext() { delete localData; }
    LocalModData* localData = nullptr;
};

class STANDIN_API Modifier : public BaseObject
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_MODIFIER; }
    // Deforms the mesh that reaches the modifier at time t; the default leaves it alone.
    virtual void ModifyMesh(TimeValue t, INode* node, Mesh& mesh) {}
    // The per-node data of a new modifier context, or null.
    virtual LocalModData* NewLocalData() { return nullptr; }
};

// An object with a stack of modifiers over another object (index 0 is the top).
class IDerivedObject : public Object
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_DERIVED_OBJECT; }
    Class_ID ClassID() override { return CLASS_DERIVED_OBJECT; }
    virtual int NumModifiers() = 0;
    virtual Modifier* GetModifier(int index) = 0;
    virtual ModContext* GetModContext(int index) = 0;
    virtual Object* GetObjRef() = 0;
    virtual void ReferenceObject(Object* object) = 0;
    // Adds the modifier at the top of the stack (or below index `before`).
    virtual void AddModifier(Modifier* modifier, ModContext* context = nullptr, int before = 0) = 0;
    virtual void DeleteModifier(int index) = 0;
};

STANDIN_API IDerivedObject* CreateDerivedObject(Object* object = nullptr);

// Visits a pipeline from the top: each modifier with its derived object and index, then the
// base object with no derived object. A proc answers PIPE_ENUM_STOP to end the walk.
constexpr int PIPE_ENUM_STOP = 0;
constexpr int PIPE_ENUM_CONTINUE = 1;
class GeomPipelineEnumProc
{
public:
    virtual ~GeomPipelineEnumProc() = default;
    virtual int proc(ReferenceTarget* object, IDerivedObject* derived, int index) = 0;
};
STANDIN_API int EnumGeomPipeline(GeomPipelineEnumProc* proc, ReferenceTarget* start);

// Announces a collapse of a node's pipeline to its members, before and after, so that they
// can keep their custom attributes. The stand-in's members keep theirs anyway; the proc
// counts what it visited.
class NotifyCollapseMaintainCustAttribEnumProc2 : public GeomPipelineEnumProc
{
public:
    NotifyCollapseMaintainCustAttribEnumProc2(bool before, INode* node, bool collapsedIsBase = false,
                                              Object* collapsed = nullptr)
        : before_(before), node_(node), collapsed_is_base_(collapsedIsBase), collapsed_(collapsed)
    {}
    int proc(ReferenceTarget* object, IDerivedObject* derived, int index) override
    {
        ++visited_;
        return PIPE_ENUM_CONTINUE;
    }
    int visited() const { return visited_; }

private:
    bool before_;
    INode* node_;
    bool collapsed_is_base_;
    Object* collapsed_;
    int visited_ = 0;
};

// A particle system offers itself under the particle interface, whose identifier is the
// build's; a simple particle system keeps its parameters in a classic block.
constexpr ULONG I_PARTICLEOBJ = max_version::particle_interface_id();
class STANDIN_API ParticleObject : public GeomObject
{
public:
    int IsParticleSystem() override { return 1; }
};

class STANDIN_API SimpleParticle : public ParticleObject
{
public:
    // The display name of parameter `index` of the system's classic block; may be empty.
    virtual MSTR GetParameterName(int index) { return MSTR(); }
};

// An object that stands for an object of another scene file.
constexpr Class_ID CLASS_XREF_OBJECT(0x92AAB38C, 0);
constexpr Interface_ID XREF_OBJECT_INTERFACE(0x470145AD, 0x3DAA64E1);
class IXRefObject : public BaseInterface
{
public:
    Interface_ID GetID() override { return XREF_OBJECT_INTERFACE; }
    // The source's file and object names, or those of its proxy.
    virtual MSTR GetFileName(bool proxy) = 0;
    virtual MSTR GetObjectName(bool proxy) = 0;
    virtual Object* GetSourceObject() = 0;
};

// Viewport services an object draws and hit-tests with.
constexpr int POINT_RGN = 1;
struct HitRegion
{
    int type = 0;
    int crossing = 0;
    int epsilon = 0;
    IPoint2 center;
};
inline void MakeHitRegion(HitRegion& region, int type, int crossing, int epsilon, IPoint2* p)
{
    region.type = type;
    region.crossing = crossing;
    region.epsilon = epsilon;
    if (p)
        region.center = *p;
}

// What setColor colours.
enum GraphicsColorTarget
{
    LINE_COLOR = 0,
    FILL_COLOR = 1,
    TEXT_COLOR = 2
};

class GraphicsWindow : public MaxHeapOperators
{
public:
    virtual ~GraphicsWindow() = default;
    virtual void setTransform(const Matrix3& m) = 0;
    virtual void setColor(int what, float r, float g, float b) = 0;
    virtual void setHitRegion(HitRegion* region) = 0;
    virtual void clearHitCode() = 0;
    virtual int checkHitCode() = 0;
    virtual DWORD getRndLimits() = 0;
    virtual void setRndLimits(DWORD limits) = 0;
};

constexpr DWORD SNAP_IN_3D = 0;

class ViewExp : public MaxHeapOperators
{
public:
    virtual ~ViewExp() = default;
    virtual GraphicsWindow* getGW() = 0;
    virtual Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane = nullptr, DWORD flags = 0) = 0;
    virtual void SnapPreview(const IPoint2& in, IPoint2& out, Matrix3* plane = nullptr, DWORD flags = 0) = 0;
};

// The interface colours objects are drawn in by state.
enum UIColorKind
{
    UI_COLOR_SELECTION = 0,
    UI_COLOR_FREEZE = 1,
    UI_COLOR_WIREFRAME = 2
};
STANDIN_API Color GetUIColor(int kind);

enum MouseMessage
{
    MOUSE_ABORT = 0,
    MOUSE_IDLE,
    MOUSE_POINT,
    MOUSE_MOVE,
    MOUSE_DBLCLICK,
    MOUSE_INIT,
    MOUSE_UNINIT,
    MOUSE_FREEMOVE
};
enum CreateResult
{
    CREATE_CONTINUE = 1,
    CREATE_STOP = 0,
    CREATE_ABORT = -1
};

class CreateMouseCallBack : public MaxHeapOperators
{
public:
    virtual ~CreateMouseCallBack() = default;
    virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
};
