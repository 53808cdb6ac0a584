#pragma once
// The plug-in's helper object: a marker that the library defines but never offers to the
// host, so scenes never hold one that this library made; the scene walk skips its class.

#include "standin/max.h"

constexpr Class_ID TarvoObjectClassId(0x3A22708B, 0x2DB14ACC);

class tarvo_max_object : public HelperObject
{
public:
    void GetClassName(MSTR& name) override { name = _M("tarvo_max_object"); }
    Class_ID ClassID() override { return TarvoObjectClassId; }
    void DeleteThis() override { delete this; }
    ReferenceTarget* Clone(RemapDir&) override { return new tarvo_max_object; }
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    void SetExtendedDisplay(int flags) override { ExtendedDisplayFlags = flags; }
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName() override { return _M("Tarvo"); }
    void InitNodeName(MSTR& name) override { name = _M("Tarvo"); }
    ObjectState Eval(TimeValue) override { return ObjectState(this); }
    Interval ObjectValidity(TimeValue) override { return FOREVER; }

    int32_t ExtendedDisplayFlags = 0;
};

// Places a new helper where the user clicks: one point ends the creation.
class tarvo_max_creation_callback : public CreateMouseCallBack
{
public:
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
};
