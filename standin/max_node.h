// Scene nodes: a hierarchy under the scene root node; each node places an object (through
// its transform controller and object offset) and may carry a material.
#pragma once

#include "standin/max_animatable.h"
#include "standin/max_geometry.h"
#include "standin/max_objects.h"

class Mtl;
class Control;

// A node's display and render switches, each 0 or 1.
enum NodeProperty
{
    NODE_HIDE,
    NODE_FREEZE,
    NODE_SEE_THROUGH,
    NODE_DISPLAY_AS_BOX,
    NODE_BACKFACE_CULL,
    NODE_TRAJECTORY,
    NODE_VERTEX_TICKS,
    NODE_IGNORE_EXTENTS,
    NODE_FROZEN_WITH_MATERIAL,
    NODE_RENDERABLE,
    NODE_INHERIT_VISIBILITY,
    NODE_VISIBLE_TO_CAMERA,
    NODE_VISIBLE_TO_REFLECTION_REFRACTION,
    NODE_RECEIVE_SHADOWS,
    NODE_CAST_SHADOWS,
    NODE_APPLY_ATMOSPHERICS,
    NODE_RENDER_OCCLUDED,
    NODE_PROPERTY_COUNT
};

enum MotionBlurType
{
    MOTION_BLUR_NONE = 0,
    MOTION_BLUR_OBJECT = 1,
    MOTION_BLUR_IMAGE = 2
};

class INode : public ReferenceTarget
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_NODE; }

    virtual const MCHAR* GetName() = 0;
    virtual void SetName(const MCHAR* name) = 0;
    virtual int IsRootNode() = 0;
    virtual int NumberOfChildren() = 0;
    virtual INode* GetChildNode(int i) = 0;
    virtual INode* GetParentNode() = 0;
    // Moves the child under this node; with keepPos its world transform stays.
    virtual void AttachChild(INode* child, int keepPos = 1) = 0;
    virtual void Detach(TimeValue t, int keepPos = 1) = 0;

    virtual int Selected() = 0;
    virtual int IsHidden() = 0;
    virtual void Hide(BOOL onOff) = 0;

    // World transform of the node's pivot; the object transform adds the object offset;
    // after space warps equals the object transform, since the stand-in has no space warps.
    virtual Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) = 0;
    virtual void SetNodeTM(TimeValue t, const Matrix3& world) = 0;
    virtual Matrix3 GetParentTM(TimeValue t) = 0;
    virtual Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) = 0;
    virtual Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) = 0;
    virtual Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) = 0;
    virtual void SetObjectOffset(const Matrix3& offset) = 0;
    virtual Matrix3 GetObjectOffset() = 0;

    virtual Object* GetObjectRef() = 0;
    virtual void SetObjectRef(Object* object) = 0;
    // The object pipeline evaluated at t.
    virtual ObjectState EvalWorldState(TimeValue t, BOOL evalHidden = 1) = 0;

    virtual Mtl* GetMtl() = 0;
    virtual void SetMtl(Mtl* material) = 0;

    virtual Control* GetTMController() = 0;
    virtual void SetTMController(Control* control) = 0;
    virtual Control* GetVisController() = 0;
    virtual void SetVisController(Control* control) = 0;
    virtual float GetVisibility(TimeValue t, Interval* valid = nullptr) = 0;

    virtual void GetUserPropBuffer(MSTR& buffer) = 0;
    virtual void SetUserPropBuffer(const MSTR& buffer) = 0;

    // NODE_HIDE is the node's hidden state.
    virtual int GetNodeProperty(NodeProperty property) = 0;
    virtual void SetNodeProperty(NodeProperty property, int value) = 0;
    virtual ULONG GetGBufID() = 0;
    virtual void SetGBufID(ULONG id) = 0;
    virtual int MotionBlur() = 0;
    virtual void SetMotionBlur(int type) = 0;
    virtual float GetImageBlurMultiplier(TimeValue t) = 0;
    virtual void SetImageBlurMultiplier(TimeValue t, float multiplier) = 0;

    // The look-at relation of cameras and lights with their target nodes: the node this node
    // looks at, and the node that looks at this one; null when there is none.
    virtual INode* GetTarget() = 0;
    virtual INode* GetLookatNode() = 0;
    // Makes this node look at the target (null ends the relation).
    virtual void SetTarget(INode* target) = 0;
};

typedef Tab<INode*> INodeTab;
