// Cameras and lights: objects of their own super classes with the values a renderer reads
// at a time, and the state a light evaluates to. A light may project a map.
#pragma once

#include "standin/max_control.h"
#include "standin/max_objects.h"

class Texmap;

class STANDIN_API CameraObject : public Object
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_CAMERA; }
};

class STANDIN_API LightObject : public Object
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_LIGHT; }
};

// The answers of a light evaluation.
constexpr int REF_FAIL = 0;
constexpr int REF_SUCCEED = 1;

// What a light evaluates to at a time.
struct LightState
{
    int type;
    Color color;
    float intens;
    float hotsize;
    float fallsize;
    int useNearAtten;
    float nearAttenStart;
    float nearAttenEnd;
    int useAtten;
    float attenStart;
    float attenEnd;
    int shape;
    float aspect;
    BOOL overshoot;
    BOOL shadow;
    BOOL on;
    BOOL affectDiffuse;
    BOOL affectSpecular;
    BOOL ambientOnly;
    DWORD extra;
};

// The nodes a light includes or excludes; the flag tells which.
constexpr ULONG NT_INCLUDE = 0x1;
class ExclList : public MaxHeapOperators
{
public:
    BOOL TestFlag(ULONG flag) const { return (flags_ & flag) != 0; }
    void SetFlag(ULONG flag, BOOL on = 1) { flags_ = on ? flags_ | flag : flags_ & ~flag; }

private:
    ULONG flags_ = 0;
};

// The general light: what every standard light class derives from. Its values are the same
// at every time unless they are keyed.
class STANDIN_API GenLight : public LightObject
{
public:
    ~GenLight() override;
    virtual Texmap* GetProjMap() { return projector_; }
    // The light holds the map.
    virtual void SetProjMap(Texmap* map);

    virtual BOOL GetUseLight() { return on; }
    virtual float GetHotspot(TimeValue t) { return hotspot.At(t); }
    virtual float GetFallsize(TimeValue t) { return falloff.At(t); }
    virtual float GetTDist(TimeValue t) { return targetDistance.At(t); }
    virtual BOOL GetConeDisplay() { return coneDisplay; }
    virtual int GetShadowMethod() { return shadowMethod; }
    virtual Point3 GetRGBColor(TimeValue t) { return color.At(t); }
    virtual float GetIntensity(TimeValue t) { return intensity.At(t); }
    virtual float GetAspect(TimeValue t) { return aspect.At(t); }
    virtual float GetMapBias(TimeValue t) { return mapBias.At(t); }
    virtual int GetMapSize(TimeValue t) { return mapSize.At(t); }
    virtual float GetRayBias(TimeValue t) { return rayBias.At(t); }
    virtual int GetUseGlobal() { return useGlobal; }
    virtual int GetShadow() { return shadow; }
    virtual int GetShadowType() { return shadowType; }
    virtual int GetAbsMapBias() { return absMapBias; }
    virtual int GetOvershoot() { return overshoot; }
    virtual int GetProjector() { return projector; }
    virtual ExclList& GetExclList() { return exclusions; }
    // Fills the state and answers REF_SUCCEED; a light that answers no state leaves it alone.
    virtual int EvalLightState(TimeValue t, Interval& valid, LightState* state);

    BOOL on = 1, coneDisplay = 0;
    standin::Keyed<float> hotspot = 43.0f, falloff = 45.0f, targetDistance = 240.0f, intensity = 1.0f;
    standin::Keyed<float> aspect = 1.0f, mapBias = 1.0f, rayBias = 0.2f;
    standin::Keyed<int> mapSize = 512;
    int shadowMethod = 0, useGlobal = 0, shadow = 0, shadowType = 0, absMapBias = 0;
    int overshoot = 0, projector = 0;
    standin::Keyed<Point3> color = Point3(1.0f, 1.0f, 1.0f);
    ExclList exclusions;
    // What the light evaluates to; an attenuation range with keys of its own below evaluates
    // to those instead.
    LightState state{};
    struct attenuation_keys
    {
        standin::Keyed<float> nearStart, nearEnd, farStart, farEnd;
    } attenuationKeys;
    bool answersState = true;

private:
    Texmap* projector_ = nullptr;
};

// Which clip plane or environment range a camera query means.
constexpr int CAM_HITHER_CLIP = 1;
constexpr int CAM_YON_CLIP = 2;
constexpr int ENV_NEAR_RANGE = 0;
constexpr int ENV_FAR_RANGE = 1;

class STANDIN_API GenCamera : public CameraObject
{
public:
    virtual int IsOrtho() { return orthographic; }
    virtual float GetFOV(TimeValue t) { return fov.At(t); }
    virtual float GetTDist(TimeValue t) { return targetDistance.At(t); }
    virtual float GetClipDist(TimeValue t, int which)
    {
        return which == CAM_YON_CLIP ? farClip.At(t) : nearClip.At(t);
    }
    virtual float GetEnvRange(TimeValue t, int which)
    {
        return which == ENV_FAR_RANGE ? farRange.At(t) : nearRange.At(t);
    }

    int orthographic = 0;
    // The same at every time unless keyed.
    standin::Keyed<float> fov = 0.785398f, targetDistance = 160.0f, nearClip = 1.0f, farClip = 1000.0f;
    standin::Keyed<float> nearRange = 0.0f, farRange = 1000.0f;
};
