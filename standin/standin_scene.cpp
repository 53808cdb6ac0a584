/*
 * Calls that build a scene in code by handing new objects to the shared core, a node or an owner;
 * nothing is kept here between calls. A node has to exist before it can be keyed, given a target
 * or modified. Modifiers stack through a derived object that takes the place of the node's own
 * object.
 */
#include "standin/standin_scene.h"

#include <cmath>

#include "standin/standin_core.h"

namespace standin {

void ResetScene() { Core().reset(); }

INode* AddNode(const MCHAR* name, Object* object, INode* parent)
{
    INode* node = NewSceneNode(name ? name : _M(""), false);
    node->SetObjectRef(object);
    (parent ? parent : Core().root())->AttachChild(node, 0);
    return node;
}

void SetLocalTransformKey(INode* node, TimeValue t, const Matrix3& local)
{
    // A controller of another kind is replaced at the first key; later keys join the same keyed
    // controller.
    auto* keyed = dynamic_cast<KeyedTransformControl*>(node->GetTMController());
    if (!keyed)
    {
        keyed = NewKeyedTransformControl();
        node->SetTMController(keyed);
    }
    keyed->SetKey(t, local);
}

void SetSelected(INode* node, bool selected)
{
    if (selected)
        Core().SelectNode(node, 0);
    else
        Core().deselect(node);
}

INode* AddTarget(INode* owner, const MCHAR* name)
{
    INode* target = AddNode(name, NewObjectOfClass(SUPER_CLASS_GEOMETRIC, CLASS_TARGET, _M("Target")));
    owner->SetTarget(target);
    return target;
}

void SetSceneFilePath(const MCHAR* path) { Core().set_file_path(path); }

void AddFileProperty(int propertySet, const PROPSPEC* spec, const PROPVARIANT* value)
{
    Core().add_file_property(propertySet, spec, value);
}

Matrix3 MakeTransform(const Point3& position, const Point3& eulerXYZ, const Point3& scale)
{
    // Translation comes last so that the position is neither scaled nor rotated: scale 2 with
    // position (10, 0, 0) takes the point (1, 0, 0) to (12, 0, 0).
    Matrix3 m = ScaleMatrix(scale);
    m.RotateX(eulerXYZ.x);
    m.RotateY(eulerXYZ.y);
    m.RotateZ(eulerXYZ.z);
    m.Translate(position);
    return m;
}

IDerivedObject* AddModifier(INode* node, Modifier* modifier)
{
    Object* object = node->GetObjectRef();
    IDerivedObject* derived = nullptr;
    if (object && object->SuperClassID() == SUPER_CLASS_DERIVED_OBJECT)
    {
        // The node already has a stack, so the modifier joins it instead of wrapping the object
        // again.
        derived = static_cast<IDerivedObject*>(object);
    }
    else
    {
        derived = CreateDerivedObject(object);
        node->SetObjectRef(derived);
    }
    // Index 0 is the top of the stack, so the modifier added last works on the result of the
    // others.
    derived->AddModifier(modifier, nullptr, 0);
    return derived;
}

SkinModifier* NewSkinModifier() { return new SkinModifier; }
MorphModifier* NewMorphModifier() { return new MorphModifier; }
PhysiqueModifier* NewPhysiqueModifier() { return new PhysiqueModifier; }
BonesProModifier* NewBonesProModifier() { return new BonesProModifier; }

ParamBlock* AddParamBlock(Animatable* owner)
{
    // An owner that is no reference maker gives a null cast, and the block then has no owner to
    // report.
    ParamBlock* block = new ParamBlock(dynamic_cast<ReferenceMaker*>(owner));
    owner->AddParamBlock(block);
    return block;
}

CustomAttribute* AddCustomAttribute(Animatable* owner, const MCHAR* name)
{
    owner->AllocCustAttribContainer();
    CustomAttribute* attribute = new CustomAttribute(name);
    owner->GetCustAttribContainer()->AppendCustAttrib(attribute);
    return attribute;
}

void AddSceneMaterial(MtlBase* material) { Core().add_material(material); }

} // namespace standin
