/*
 * Implements the scene hierarchy: nodes that hold their children, an object, a material and
 * controllers, and work out world transforms by walking up to the root. A world transform is the
 * parent's with the node's controller applied on top, and setting one stores the part relative to
 * the parent as a key. Reparenting relies on both directions to keep a child in place. Parent and
 * look-at links are plain pointers, so each change or destruction has to clear them on both sides.
 */
#include "standin/max_node.h"

#include <vector>

#include "standin/max_control.h"
#include "standin/max_material.h"
#include "standin/standin_core.h"

namespace standin {
namespace {

class SceneNode : public INode
{
public:
    SceneNode(const MCHAR* name, bool root) : name_(name), root_(root) {}
    ~SceneNode() override
    {
        // The selection and both look-at partners keep plain pointers to this node, so these links
        // are cut before anything is released.
        Core().deselect(this);
        SetTarget(nullptr);
        if (looked_at_by_)
            looked_at_by_->SetTarget(nullptr);
        for (SceneNode* child : children_)
        {
            // A child may outlive this node if something else holds it, so its parent pointer is
            // cleared before the hold is given up.
            child->parent_ = nullptr;
            child->ReleaseHolder();
        }
        standin_hold(object_, static_cast<Object*>(nullptr));
        standin_hold(material_, static_cast<Mtl*>(nullptr));
        standin_hold(transform_, static_cast<Control*>(nullptr));
        standin_hold(visibility_, static_cast<Control*>(nullptr));
    }

    Class_ID ClassID() override { return root_ ? CLASS_ROOT_NODE : CLASS_NODE; }
    void GetClassName(MSTR& name) override { name = _M("Node"); }
    const MCHAR* GetName() override { return name_.data(); }
    void SetName(const MCHAR* name) override { name_ = name; }
    int IsRootNode() override { return root_ ? 1 : 0; }
    int NumberOfChildren() override { return int(children_.size()); }
    INode* GetChildNode(int i) override
    {
        return i >= 0 && i < NumberOfChildren() ? children_[size_t(i)] : nullptr;
    }
    INode* GetParentNode() override { return parent_; }

    void AttachChild(INode* child_node, int keepPos) override
    {
        // The cast relies on every INode passed in being a SceneNode. Null, the node itself and a
        // root node are ignored.
        SceneNode* child = static_cast<SceneNode*>(child_node);
        if (!child || child == this || child->root_)
            return;
        // World transforms are sampled while the old parent still applies, since they can't be
        // recovered after the move. They are kept at the child's key times only; between keys the
        // result follows the new parent and the interpolation.
        std::vector<TimeValue> times = child->key_times();
        std::vector<Matrix3> worlds;
        for (TimeValue t : times)
            worlds.push_back(child->GetNodeTM(t));
        // The new hold comes before the old parent lets go; otherwise remove_child could release
        // the last one and destroy the child. It is also the hold that this node's child list
        // keeps.
        child->AddHolder();
        if (child->parent_)
            child->parent_->remove_child(child);
        child->parent_ = this;
        children_.push_back(child);
        // Each saved world transform is turned into a key relative to the new parent. Without
        // keepPos the local transform is left alone, so the child moves by the difference between
        // the parents.
        if (keepPos)
            for (size_t i = 0; i < times.size(); ++i)
                child->SetNodeTM(times[i], worlds[i]);
    }
    // Detaching means moving under the scene root, so the node stays in the scene and t plays no
    // part.
    void Detach(TimeValue t, int keepPos) override { Core().root()->AttachChild(this, keepPos); }

    int Selected() override { return Core().is_selected(this) ? 1 : 0; }
    int IsHidden() override { return properties_[NODE_HIDE]; }
    // Shares its slot with NODE_HIDE, so Hide and SetNodeProperty change the same state.
    void Hide(BOOL onOff) override { properties_[NODE_HIDE] = onOff ? 1 : 0; }

    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) override
    {
        if (root_)
            return Matrix3();
        Matrix3 world = parent_ ? parent_->GetNodeTM(t) : Matrix3();
        if (transform_)
        {
            // The controller receives the parent's world transform in world and, in relative mode,
            // applies its own on top. A node without a controller sits exactly at its parent.
            Interval ignored = FOREVER;
            transform_->GetValue(t, &world, ignored, CTRL_RELATIVE);
        }
        return world;
    }
    void SetNodeTM(TimeValue t, const Matrix3& world) override
    {
        if (root_)
            return;
        Matrix3 parent = parent_ ? parent_->GetNodeTM(t) : Matrix3();
        // Matrices apply left to right, so world = local * parent and local = world *
        // Inverse(parent). With the parent moved by 10 in x and a wanted world x of 15, the key
        // stores 5.
        keyed_transform()->SetKey(t, world * Inverse(parent));
    }
    Matrix3 GetParentTM(TimeValue t) override { return parent_ ? parent_->GetNodeTM(t) : Matrix3(); }
    // The offset comes first, so it acts in the pivot's space: it moves the object without moving
    // the pivot or the children.
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) override { return offset_ * GetNodeTM(t); }
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) override { return GetObjectTM(t); }
    Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) override { return GetObjectTM(t); }
    void SetObjectOffset(const Matrix3& offset) override { offset_ = offset; }
    Matrix3 GetObjectOffset() override { return offset_; }

    Object* GetObjectRef() override { return object_; }
    void SetObjectRef(Object* object) override { standin_hold(object_, object); }
    ObjectState EvalWorldState(TimeValue t, BOOL evalHidden) override
    {
        if (!object_)
            return ObjectState();
        return object_->Eval(t);
    }

    Mtl* GetMtl() override { return material_; }
    void SetMtl(Mtl* material) override { standin_hold(material_, material); }
    Control* GetTMController() override { return transform_; }
    void SetTMController(Control* control) override { standin_hold(transform_, control); }
    Control* GetVisController() override { return visibility_; }
    void SetVisController(Control* control) override { standin_hold(visibility_, control); }
    float GetVisibility(TimeValue t, Interval* valid = nullptr) override
    {
        // A node without a visibility controller counts as fully visible.
        if (!visibility_)
            return 1.0f;
        float v = 1.0f;
        Interval ignored = FOREVER;
        visibility_->GetValue(t, &v, ignored, CTRL_ABSOLUTE);
        return v;
    }

    void GetUserPropBuffer(MSTR& buffer) override { buffer = user_properties_; }
    void SetUserPropBuffer(const MSTR& buffer) override { user_properties_ = buffer; }

    int GetNodeProperty(NodeProperty property) override
    {
        // An out-of-range property reads as 0, and writing one does nothing.
        return valid(property) ? properties_[property] : 0;
    }
    void SetNodeProperty(NodeProperty property, int value) override
    {
        if (valid(property))
            properties_[property] = value ? 1 : 0;
    }
    ULONG GetGBufID() override { return gbuffer_id_; }
    void SetGBufID(ULONG id) override { gbuffer_id_ = id; }
    int MotionBlur() override { return motion_blur_; }
    void SetMotionBlur(int type) override { motion_blur_ = type; }
    float GetImageBlurMultiplier(TimeValue t) override { return blur_multiplier_; }
    void SetImageBlurMultiplier(TimeValue t, float multiplier) override { blur_multiplier_ = multiplier; }

    INode* GetTarget() override { return target_; }
    INode* GetLookatNode() override { return looked_at_by_; }
    void SetTarget(INode* target_node) override
    {
        SceneNode* target = static_cast<SceneNode*>(target_node);
        if (target == this)
            return;
        // The relation is one to one, so both old partners are unlinked before the new link is
        // made. If A looks at T and B then takes T as its target, A ends with no target and T is
        // looked at by B.
        if (target_)
            target_->looked_at_by_ = nullptr;
        if (target && target->looked_at_by_)
            target->looked_at_by_->target_ = nullptr;
        target_ = target;
        if (target_)
            target_->looked_at_by_ = this;
    }

private:
    // Only a keyed controller can take the keys SetNodeTM writes. A missing controller or one of
    // another kind is replaced by a new keyed one, and the replaced controller's animation no
    // longer drives the node.
    KeyedTransformControl* keyed_transform()
    {
        if (auto* keyed = dynamic_cast<KeyedTransformControl*>(transform_))
            return keyed;
        KeyedTransformControl* control = NewKeyedTransformControl();
        SetTMController(control);
        return control;
    }
    std::vector<TimeValue> key_times()
    {
        std::vector<TimeValue> times;
        if (transform_)
            for (int i = 0; i < transform_->NumKeys(); ++i)
                times.push_back(transform_->GetKeyTime(i));
        // At least one time is returned, so AttachChild can also keep the place of a node without
        // keys, by sampling at time 0.
        if (times.empty())
            times.push_back(0);
        return times;
    }
    void remove_child(SceneNode* child)
    {
        for (size_t i = 0; i < children_.size(); ++i)
            if (children_[i] == child)
            {
                children_.erase(children_.begin() + long(i));
                // The parent pointer is cleared first because ReleaseHolder may destroy the child.
                // A caller that still needs the child must hold it beforehand, as AttachChild
                // does.
                child->parent_ = nullptr;
                child->ReleaseHolder();
                return;
            }
    }

    static bool valid(NodeProperty property) { return property >= 0 && property < NODE_PROPERTY_COUNT; }

    MSTR name_;
    bool root_;
    // Nodes render, cast and receive shadows and inherit visibility until told otherwise.
    int properties_[NODE_PROPERTY_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
    ULONG gbuffer_id_ = 0;
    int motion_blur_ = MOTION_BLUR_NONE;
    float blur_multiplier_ = 1.0f;
    // Neither end holds the other: the hierarchy owns both nodes.
    SceneNode* target_ = nullptr;
    SceneNode* looked_at_by_ = nullptr;
    // Not held: the parent holds the child, and a hold in return would keep both alive forever.
    SceneNode* parent_ = nullptr;
    // Each entry carries one hold, taken in AttachChild and given up in remove_child or the
    // destructor.
    std::vector<SceneNode*> children_;
    Object* object_ = nullptr;
    Mtl* material_ = nullptr;
    Control* transform_ = nullptr;
    Control* visibility_ = nullptr;
    Matrix3 offset_;
    MSTR user_properties_;
};

} // namespace

// The new node has no parent and no hold is taken here; attaching it to a parent takes the first
// one.
INode* NewSceneNode(const MCHAR* name, bool root) { return new SceneNode(name, root); }

} // namespace standin
