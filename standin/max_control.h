// Controllers: what gives a node its transform and visibility, and a parameter its value,
// at a time. The stand-in's controllers hold keys and interpolate between them: values
// linearly, rotations at an even rate.
#pragma once

#include "standin/max_animatable.h"
#include "standin/max_geometry.h"
#include "standin/max_tab.h"

#include <cmath>

class INode;

enum GetSetMethod
{
    CTRL_ABSOLUTE = 0,
    CTRL_RELATIVE = 1
};

namespace standin {

// The key at or before t among keys in time order, and the blend towards the next one (0 at
// and outside the keys). There must be at least one key.
STANDIN_API int LocateKey(const Tab<TimeValue>& times, TimeValue t, float& blend);

// Keys stay in time order; a key at an existing time replaces that key.
template <class T>
void SetKeyInOrder(Tab<TimeValue>& times, Tab<T>& keys, TimeValue t, const T& value)
{
    int at = 0;
    while (at < times.Count() && times[at] < t)
        ++at;
    if (at < times.Count() && times[at] == t)
    {
        keys[at] = value;
        return;
    }
    times.Insert(at, 1, &t);
    keys.Insert(at, 1, &value);
}

inline float BlendKeys(float a, float b, float blend) { return a * (1 - blend) + b * blend; }
inline int BlendKeys(int a, int b, float blend)
{
    return int(std::lround(BlendKeys(float(a), float(b), blend)));
}
inline Point3 BlendKeys(const Point3& a, const Point3& b, float blend) { return a * (1 - blend) + b * blend; }
inline Color BlendKeys(const Color& a, const Color& b, float blend)
{
    return Color(BlendKeys(Point3(a), Point3(b), blend));
}

// A value of a camera, light, material or UV generator that may be animated. Without keys
// it is the value as set, at every time; with keys it moves linearly between them (integers
// to the nearest whole number) and holds the first and last key's value outside them.
template <class T>
class Keyed
{
public:
    Keyed(const T& value = T()) : value_(value) {}
    Keyed& operator=(const T& value)
    {
        value_ = value;
        return *this;
    }
    // A key at an existing time replaces that key.
    void SetKey(TimeValue t, const T& value) { SetKeyInOrder(times_, keys_, t, value); }
    bool HasKeys() const { return times_.Count() > 0; }
    int NumKeys() const { return times_.Count(); }
    TimeValue KeyTime(int index) const { return times_[index]; }
    T At(TimeValue t) const
    {
        if (!HasKeys())
            return value_;
        float blend = 0;
        int i = LocateKey(times_, t, blend);
        return blend == 0 ? keys_[i] : BlendKeys(keys_[i], keys_[i + 1], blend);
    }

private:
    T value_;
    Tab<TimeValue> times_;
    Tab<T> keys_;
};

} // namespace standin

class STANDIN_API Control : public ReferenceTarget
{
public:
    // Float controllers write a float; matrix controllers, asked relative, multiply the
    // matrix they are given (the parent's) by the local transform.
    virtual void GetValue(TimeValue t, void* value, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    virtual int NumKeys() { return 0; }
    virtual TimeValue GetKeyTime(int index) { return 0; }
};

// Local transform keys; between two keys the position and the scale move linearly and the
// rotation turns at an even rate.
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
    int NumKeys() override { return keys_.NumKeys(); }
    TimeValue GetKeyTime(int index) override { return keys_.KeyTime(index); }

    void SetKey(TimeValue t, float value) { keys_.SetKey(t, value); }
    float Evaluate(TimeValue t) { return keys_.At(t); }

private:
    standin::Keyed<float> keys_; // 0 without keys
};

STANDIN_API KeyedTransformControl* NewKeyedTransformControl();
STANDIN_API KeyedFloatControl* NewKeyedFloatControl();

// Inverse kinematics: a joint controller knows its degrees of freedom and limits and the
// chains it takes part in; a chain controller drives a chain that its own node owns, solved
// by a solver. Both are transform controllers offering an interface by identifier.
constexpr ULONG I_IKCONTROL = 0x1020;
constexpr ULONG I_IKCHAINCONTROL = 0x1030;

namespace IKSys {
enum DofAxis
{
    TransX = 0,
    TransY,
    TransZ,
    RotX,
    RotY,
    RotZ
};
enum JointType
{
    SlidingJoint = 0,
    RotationalJoint
};
} // namespace IKSys

// Reached through the controller, never allocated on its own.
class IIKControl
{
public:
    virtual ~IIKControl() = default;
    virtual bool DofActive(IKSys::DofAxis axis) = 0;
    virtual bool DofLowerLimited(IKSys::DofAxis axis) = 0;
    virtual bool DofUpperLimited(IKSys::DofAxis axis) = 0;
    // The nodes of the chains in which this joint is of that kind; an entry may be null.
    virtual Tab<INode*> IKChains(IKSys::JointType type) = 0;
    virtual Point3 TransLowerLimits() = 0;
    virtual Point3 TransUpperLimits() = 0;
    virtual Point3 RotLowerLimits() = 0;
    virtual Point3 RotUpperLimits() = 0;
    virtual Point3 PrefPosition(TimeValue t) = 0;
    virtual Point3 PrefRotation(TimeValue t) = 0;
};

class IIKSolver : public MaxHeapOperators
{
public:
    virtual ~IIKSolver() = default;
    virtual bool IsHistoryDependent() = 0;
    virtual bool DoesOneChainOnly() = 0;
    virtual bool IsInteractive() = 0;
    virtual bool UseSlidingJoint() = 0;
    virtual bool UseSwivelAngle() = 0;
    virtual bool IsAnalytic() = 0;
    virtual bool DoesRootJointLimits() = 0;
    virtual bool DoesJointLimitsButRoot() = 0;
    virtual bool SolveEERotation() = 0;
    virtual float GetPosThreshold() = 0;
    virtual float GetRotThreshold() = 0;
    virtual unsigned GetMaxIteration() = 0;
};

class IIKChainControl
{
public:
    virtual ~IIKChainControl() = default;
    // The node that owns the chain.
    virtual INode* GetNode() = 0;
    virtual Point3 ChainNormal(TimeValue t) = 0;
    virtual Point3 InitPlane(TimeValue t) = 0;
    virtual Point3 InitEEAxis(TimeValue t) = 0;
    virtual float InitChainLength(TimeValue t) = 0;
    virtual float SwivelAngle(TimeValue t) = 0;
    virtual int SwivelAngleParent() = 0;
    // Null when the chain has none.
    virtual IIKSolver* Solver() = 0;
    virtual bool SolverEnabled(TimeValue t) = 0;
    virtual bool CanAutoEnable() = 0;
    virtual bool AutoEnableSet() = 0;
    virtual bool Valid() = 0;
};

namespace standin {

// A keyed transform controller that is an IK joint; every value as set.
class STANDIN_API IKJointControl : public KeyedTransformControl, public IIKControl
{
public:
    using KeyedTransformControl::GetInterface;
    void* GetInterface(ULONG id) override
    {
        return id == I_IKCONTROL ? static_cast<IIKControl*>(this) : nullptr;
    }
    bool DofActive(IKSys::DofAxis axis) override { return active[axis]; }
    bool DofLowerLimited(IKSys::DofAxis axis) override { return lowerLimited[axis]; }
    bool DofUpperLimited(IKSys::DofAxis axis) override { return upperLimited[axis]; }
    Tab<INode*> IKChains(IKSys::JointType type) override
    {
        return type == IKSys::SlidingJoint ? slidingChains : rotationalChains;
    }
    Point3 TransLowerLimits() override { return transLower; }
    Point3 TransUpperLimits() override { return transUpper; }
    Point3 RotLowerLimits() override { return rotLower; }
    Point3 RotUpperLimits() override { return rotUpper; }
    Point3 PrefPosition(TimeValue t) override { return prefPosition; }
    Point3 PrefRotation(TimeValue t) override { return prefRotation; }

    bool active[6] = {false, false, false, true, true, true};
    bool lowerLimited[6] = {}, upperLimited[6] = {};
    Tab<INode*> slidingChains, rotationalChains;
    Point3 transLower, transUpper, rotLower, rotUpper, prefPosition, prefRotation;
};

class STANDIN_API IKSolver : public IIKSolver
{
public:
    bool IsHistoryDependent() override { return flags[0]; }
    bool DoesOneChainOnly() override { return flags[1]; }
    bool IsInteractive() override { return flags[2]; }
    bool UseSlidingJoint() override { return flags[3]; }
    bool UseSwivelAngle() override { return flags[4]; }
    bool IsAnalytic() override { return flags[5]; }
    bool DoesRootJointLimits() override { return flags[6]; }
    bool DoesJointLimitsButRoot() override { return flags[7]; }
    bool SolveEERotation() override { return flags[8]; }
    float GetPosThreshold() override { return posThreshold; }
    float GetRotThreshold() override { return rotThreshold; }
    unsigned GetMaxIteration() override { return maxIteration; }

    bool flags[9] = {};
    float posThreshold = 0.1f, rotThreshold = 1.0f;
    unsigned maxIteration = 500;
};

// A keyed transform controller that drives an IK chain; it owns its solver.
class STANDIN_API IKChainControl : public KeyedTransformControl, public IIKChainControl
{
public:
    ~IKChainControl() override { delete solver; }
    using KeyedTransformControl::GetInterface;
    void* GetInterface(ULONG id) override
    {
        return id == I_IKCHAINCONTROL ? static_cast<IIKChainControl*>(this) : nullptr;
    }
    INode* GetNode() override { return node; }
    Point3 ChainNormal(TimeValue t) override { return chainNormal; }
    Point3 InitPlane(TimeValue t) override { return initPlane; }
    Point3 InitEEAxis(TimeValue t) override { return initEEAxis; }
    float InitChainLength(TimeValue t) override { return initChainLength; }
    float SwivelAngle(TimeValue t) override { return swivelAngle; }
    int SwivelAngleParent() override { return swivelAngleParent; }
    IIKSolver* Solver() override { return solver; }
    bool SolverEnabled(TimeValue t) override { return solverEnabled; }
    bool CanAutoEnable() override { return canAutoEnable; }
    bool AutoEnableSet() override { return autoEnableSet; }
    bool Valid() override { return valid; }

    INode* node = nullptr;
    Point3 chainNormal{0, 0, 1}, initPlane{0, 1, 0}, initEEAxis{1, 0, 0};
    float initChainLength = 0, swivelAngle = 0;
    int swivelAngleParent = 0;
    IKSolver* solver = nullptr;
    bool solverEnabled = true, canAutoEnable = false, autoEnableSet = false, valid = true;
};

} // namespace standin
