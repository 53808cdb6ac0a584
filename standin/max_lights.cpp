/*
 * Evaluates a light's state at a given time and supplies the concrete light and camera classes.
 * These add only a class ID and a name to their general bases, where the values live as public
 * fields. Callers create them through the two factory functions at the end.
 */
#include "standin/max_lights.h"

#include "standin/max_material.h"
#include "standin/standin_scene.h"

GenLight::~GenLight() { standin_hold(projector_, static_cast<Texmap*>(nullptr)); }

void GenLight::SetProjMap(Texmap* map) { standin_hold(projector_, map); }

int GenLight::EvalLightState(TimeValue t, Interval& valid, LightState* out)
{
    // Refusing comes before the copy, so a failed call writes nothing.
    if (!answersState || !out)
        return REF_FAIL;
    *out = state;
    // Keys override the copied state field by field. With only farEnd keyed, attenEnd comes from
    // its keys at t and the other three distances stay as stored.
    const attenuation_keys& keys = attenuationKeys;
    if (keys.nearStart.HasKeys())
        out->nearAttenStart = keys.nearStart.At(t);
    if (keys.nearEnd.HasKeys())
        out->nearAttenEnd = keys.nearEnd.At(t);
    if (keys.farStart.HasKeys())
        out->attenStart = keys.farStart.At(t);
    if (keys.farEnd.HasKeys())
        out->attenEnd = keys.farEnd.At(t);
    return REF_SUCCEED;
}

namespace {

class StandinLight : public GenLight
{
public:
    explicit StandinLight(Class_ID id) : id_(id) {}
    Class_ID ClassID() override { return id_; }
    void GetClassName(MSTR& name) override { name = _M("Light"); }
    const MCHAR* GetObjectName() override { return _M("Light"); }

private:
    Class_ID id_;
};

class StandinCamera : public GenCamera
{
public:
    explicit StandinCamera(Class_ID id) : id_(id) {}
    Class_ID ClassID() override { return id_; }
    void GetClassName(MSTR& name) override { name = _M("Camera"); }
    const MCHAR* GetObjectName() override { return _M("Camera"); }

private:
    Class_ID id_;
};

} // namespace

namespace standin {

GenLight* NewLightObject(Class_ID id) { return new StandinLight(id); }
GenCamera* NewCameraObject(Class_ID id) { return new StandinCamera(id); }

} // namespace standin
