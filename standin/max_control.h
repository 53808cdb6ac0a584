// Controllers: what gives a node its transform and visibility, and a parameter its value,
// at a time. The stand-in's controllers hold keys and interpolate linearly between them.
#pragma once

#include "standin/max_animatable.h"
#include "standin/max_geometry.h"
#include "standin/max_tab.h"

enum GetSetMethod
{
    CTRL_ABSOLUTE = 0,
    CTRL_RELATIVE = 1
};

class STANDIN_API Control : public ReferenceTarget
{
public:
    // Float controllers write a float; matrix controllers, asked relative, multiply the
    // matrix they are given (the parent's) by the local transform.
    virtual void GetValue(TimeValue t, void* value, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    virtual int NumKeys() { return 0; }
    virtual TimeValue GetKeyTime(int index) { return 0; }
};

// Local transform keys; between two keys each matrix element moves linearly.
class STANDIN_API KeyedTransformControl : public Control
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_CONTROL_MATRIX; }
    Class_ID ClassID() override { return class_id_; }
    void GetValue(TimeValue t, void* value, Interval& valid, GetSetMethod method) override;
    int NumKeys() override { return times_.Count(); }
    TimeValue GetKeyTime(int index) override { return times_[index]; }

    void SetKey(TimeValue t, const Matrix3& local);
    Matrix3 Evaluate(TimeValue t);
    // Lets a test stand in for another transform controller class.
    void SetClassID(Class_ID id) { class_id_ = id; }

private:
    Class_ID class_id_ = CLASS_KEYED_TRANSFORM;
    Tab<TimeValue> times_;
    Tab<Matrix3> keys_;
};

// Float keys with linear interpolation; constant before the first and after the last.
class STANDIN_API KeyedFloatControl : public Control
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_CONTROL_FLOAT; }
    Class_ID ClassID() override { return CLASS_KEYED_FLOAT; }
    void GetValue(TimeValue t, void* value, Interval& valid, GetSetMethod method) override;
    int NumKeys() override { return times_.Count(); }
    TimeValue GetKeyTime(int index) override { return times_[index]; }

    void SetKey(TimeValue t, float value);
    float Evaluate(TimeValue t);

private:
    Tab<TimeValue> times_;
    Tab<float> keys_;
};

STANDIN_API KeyedTransformControl* NewKeyedTransformControl();
STANDIN_API KeyedFloatControl* NewKeyedFloatControl();
