/*
 * Finds the key before a time and blends it towards the next to give a controller's value.
 */
#include "standin/max_control.h"

#include "standin/standin_transform_blend.h"

namespace standin {

int LocateKey(const Tab<TimeValue>& times, TimeValue t, float& blend)
{
    blend = 0;
    int n = times.Count();
    if (t <= times[0])
        return 0;
    if (t >= times[n - 1])
        return n - 1;
    // Times at or beyond either end have already returned, so this stops before the last key. With
    // keys at 0, 100 and 300, time 150 gives index 1 and blend 50 / 200 = 0.25.
    int i = 0;
    while (times[i + 1] <= t)
        ++i;
    blend = float(t - times[i]) / float(times[i + 1] - times[i]);
    return i;
}

} // namespace standin

void KeyedTransformControl::SetKey(TimeValue t, const Matrix3& local)
{
    standin::SetKeyInOrder(times_, keys_, t, local);
}

Matrix3 KeyedTransformControl::Evaluate(TimeValue t)
{
    if (keys_.Count() == 0)
        return Matrix3();
    float blend = 0;
    int i = standin::LocateKey(times_, t, blend);
    // A blend of 0 also marks the last key, so keys_[i + 1] is read only where it exists.
    return blend == 0 ? keys_[i] : standin::BlendTransformKeys(keys_[i], keys_[i + 1], blend);
}

void KeyedTransformControl::GetValue(TimeValue t, void* value, Interval& valid, GetSetMethod method)
{
    // In relative mode this matrix is input as well and must hold the parent's transform
    // beforehand.
    Matrix3* out = static_cast<Matrix3*>(value);
    Matrix3 local = Evaluate(t);
    *out = method == CTRL_RELATIVE ? local * *out : local;
}

void KeyedFloatControl::GetValue(TimeValue t, void* value, Interval& valid, GetSetMethod method)
{
    *static_cast<float*>(value) = Evaluate(t);
}

KeyedTransformControl* NewKeyedTransformControl() { return new KeyedTransformControl; }
KeyedFloatControl* NewKeyedFloatControl() { return new KeyedFloatControl; }
