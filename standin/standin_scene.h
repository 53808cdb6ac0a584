// Building scenes in code: what a test (or the built-in sample scene) uses to make the
// scene that a plug-in then reads through the SDK.
#pragma once

#include <cstdint>

#include "standin/max_bonespro.h"
#include "standin/max_control.h"
#include "standin/max_interface.h"
#include "standin/max_lights.h"
#include "standin/max_material.h"
#include "standin/max_morph.h"
#include "standin/max_node.h"
#include "standin/max_notes.h"
#include "standin/max_params.h"
#include "standin/max_physique.h"
#include "standin/max_skin.h"

namespace standin {

// Empties the scene and restores the defaults: range 0 to 100 frames, 160 ticks per
// frame, 30 frames per second, inches as system unit, no file path, nothing selected.
STANDIN_API void ResetScene();

// A new node named `name` for the object, under the parent (the scene root when null).
STANDIN_API INode* AddNode(const MCHAR* name, Object* object = nullptr, INode* parent = nullptr);
// Keys the node's local transform (relative to its parent) at t.
STANDIN_API void SetLocalTransformKey(INode* node, TimeValue t, const Matrix3& local);
STANDIN_API void SetSelected(INode* node, bool selected);
// A target node under the scene root that the owner looks at; its object is of the host's
// target class.
STANDIN_API INode* AddTarget(INode* owner, const MCHAR* name);
STANDIN_API void SetSceneFilePath(const MCHAR* path);
// A matrix that scales, then rotates about X, Y and Z (radians), then translates.
STANDIN_API Matrix3 MakeTransform(const Point3& position, const Point3& eulerXYZ, const Point3& scale);

// A triangle mesh object from vertices and three vertex indices per face.
STANDIN_API TriObject* NewMeshObject(int vertexCount, const Point3* positions, int faceCount,
                                     const int* corners);
// Primitives; each converts to a triangle mesh and keeps its sizes in parameter block 0.
STANDIN_API Object* NewSphereObject(float radius, int segments = 8);
STANDIN_API Object* NewBoxObject(float length, float width, float height);
STANDIN_API Object* NewCapsuleObject(float radius, float height, int heightIncludesCaps = 1);
STANDIN_API Object* NewDummyObject();
// A patch object (it also converts to a triangle mesh) and a line shape that converts to a
// spline shape: geometry that is not a triangle mesh of its own.
STANDIN_API Object* NewPatchObject();
STANDIN_API Object* NewSplineObject();
// A simple particle system that answers the particle interface under the identifier given
// (the build's by default) and has no classic block until one is asked for.
STANDIN_API SimpleParticle* NewParticleSystem(ULONG interfaceId = I_PARTICLEOBJ);
class ClassicParamBlock;
STANDIN_API ClassicParamBlock* ParticleParamBlock(SimpleParticle* system);
STANDIN_API void SetParticleParameterName(SimpleParticle* system, int index, const MCHAR* name);
// A light or a camera of the class; the standard classes are (0x1011, 0) (omni light)
// and (0x1001, 0) (target camera).
STANDIN_API GenLight* NewLightObject(Class_ID id = Class_ID(0x1011, 0));
STANDIN_API GenCamera* NewCameraObject(Class_ID id = Class_ID(0x1001, 0));
// Adds the modifier at the top of the node's stack, making the stack when there is none.
STANDIN_API IDerivedObject* AddModifier(INode* node, Modifier* modifier);
STANDIN_API SkinModifier* NewSkinModifier();
STANDIN_API MorphModifier* NewMorphModifier();
STANDIN_API PhysiqueModifier* NewPhysiqueModifier();
STANDIN_API BonesProModifier* NewBonesProModifier();

// Parameter blocks: parameters are declared, then their values (and table entries) set.
class STANDIN_API ParamBlock : public IParamBlock2
{
public:
    explicit ParamBlock(ReferenceMaker* owner = nullptr);
    ~ParamBlock() override;

    void AddParam(ParamID id, ParamType2 type, const MCHAR* localName, const MCHAR* internalName = nullptr);
    // Table parameters (type + PARAM_TABLE) hold `count` entries, others one.
    void SetCount(ParamID id, int count);
    void SetFloat(ParamID id, float v, int tabIndex = 0);
    void SetFloatKey(ParamID id, TimeValue t, float v, int tabIndex = 0);
    void SetInt(ParamID id, int v, int tabIndex = 0);
    void SetPoint3(ParamID id, const Point3& v, int tabIndex = 0);
    void SetPoint4(ParamID id, const Point4& v, int tabIndex = 0);
    void SetString(ParamID id, const MCHAR* v, int tabIndex = 0);
    void SetNode(ParamID id, INode* v, int tabIndex = 0);
    void SetTarget(ParamID id, ReferenceTarget* v, int tabIndex = 0);
    // A bitmap parameter's file; null leaves the record without an image.
    void SetBitmapFile(ParamID id, const MCHAR* file, int tabIndex = 0);
    void SetEntryName(ParamID id, int tabIndex, const MCHAR* name);
    void SetAccessor(PBAccessor* accessor) { accessor_ = accessor; }

    int NumParams() override;
    ParamID IndextoID(int index) override;
    int IDtoIndex(ParamID id) override;
    ParamType2 GetParameterType(ParamID id) override;
    ParamDef& GetParamDef(ParamID id) override;
    MSTR GetLocalName(ParamID id, int tabIndex = -1) override;
    int Count(ParamID id) override;
    ReferenceMaker* GetOwner() override { return owner_; }
    Control* GetController(ParamID id, int tabIndex = 0) override;

    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, Mtl*& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tabIndex = 0) override;

private:
    struct Impl;
    Impl* impl_;
    ReferenceMaker* owner_;
    PBAccessor* accessor_ = nullptr;
};

// A classic block whose index i is the parameter of index i of a ParamBlock: primitives
// show their parameter block this way too. Without a ParamBlock it keeps one of its own.
class STANDIN_API ClassicParamBlock : public IParamBlock
{
public:
    explicit ClassicParamBlock(ParamBlock* values = nullptr);
    ~ClassicParamBlock() override;
    ParamBlock* values() { return values_; }

    int NumParams() override;
    int GetParameterType(int index) override;
    BOOL GetValue(int index, TimeValue t, float& v, Interval& valid) override;
    BOOL GetValue(int index, TimeValue t, int& v, Interval& valid) override;
    BOOL GetValue(int index, TimeValue t, Point3& v, Interval& valid) override;
    BOOL GetValue(int index, TimeValue t, Color& v, Interval& valid) override;

private:
    template <class T>
    BOOL read(int index, TimeValue t, T& v, Interval& valid);
    ParamBlock* values_;
};

// A named custom attribute with parameter blocks of its own.
class STANDIN_API CustomAttribute : public CustAttrib
{
public:
    explicit CustomAttribute(const MCHAR* name) : name_(name) {}
    Class_ID ClassID() override { return CLASS_CUSTOM_ATTRIBUTE; }
    const MCHAR* GetName() override { return name_.data(); }

private:
    MSTR name_;
};

// Attaches a parameter block to any object; the object holds it from then on.
STANDIN_API ParamBlock* AddParamBlock(Animatable* owner);
STANDIN_API CustomAttribute* AddCustomAttribute(Animatable* owner, const MCHAR* name);

// Objects, modifiers, materials and maps of any class: they have no behaviour of their own
// beyond their identity, parameter blocks and custom attributes.
STANDIN_API Object* NewObjectOfClass(SClass_ID superClass, Class_ID id, const MCHAR* className);
// An object of NewObjectOfClass holds the target as its next reference (a classic block, say).
STANDIN_API bool AddObjectReference(Object* objectOfClass, ReferenceTarget* target);
STANDIN_API Modifier* NewModifierOfClass(Class_ID id, const MCHAR* className);
STANDIN_API Mtl* NewMaterialOfClass(Class_ID id, const MCHAR* className);
STANDIN_API Texmap* NewTexmapOfClass(Class_ID id, const MCHAR* className);
STANDIN_API Object* NewXRefObject(Object* source, const MCHAR* file, const MCHAR* proxyFile,
                                  const MCHAR* objectName, const MCHAR* proxyObjectName);
// A map offering the bitmap list; a null file name makes an empty entry.
STANDIN_API Texmap* NewBitmapListTexmap(int count, const MCHAR* const* files);
// The composite material over count materials, the base first; a null material leaves its
// entry empty.
STANDIN_API Mtl* NewCompositeMaterial(int count, Mtl* const* materials);
STANDIN_API MSPluginMtl* NewScriptedMaterial(Class_ID id, const MCHAR* className, Mtl* delegate);
// Offers another core interface through GetCOREInterface()->GetInterface; the core keeps it.
STANDIN_API void AddCoreInterface(BaseInterface* offered);

// The scene file's document properties; a null specification or value stands for one that
// the host cannot give.
STANDIN_API void AddFileProperty(int propertySet, const PROPSPEC* spec, const PROPVARIANT* value);
// A named selection set of the nodes in order; a null node stands for a deleted one.
STANDIN_API void AddNamedSelectionSet(const MCHAR* name, int count, INode* const* nodes);
// A layer after the default one; a null name makes a layer the manager cannot give.
STANDIN_API ILayer* AddLayer(const MCHAR* name);
// Moves the node onto the layer (the default layer when null).
STANDIN_API void SetNodeLayer(INode* node, ILayer* layer);

STANDIN_API void AddSceneMaterial(MtlBase* material);
// Registers an image file: RGBA pixels of 8 bits per channel, top row first.
STANDIN_API void RegisterImageFile(const MCHAR* fileName, int width, int height, const uint8_t* rgba,
                                   bool hasAlpha);

} // namespace standin
