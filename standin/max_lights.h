// Cameras and lights: objects of their own super classes. A light may project a map.
#pragma once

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

// The general light: what every standard light class derives from.
class STANDIN_API GenLight : public LightObject
{
public:
    ~GenLight() override;
    virtual Texmap* GetProjMap() { return projector_; }
    // The light holds the map.
    virtual void SetProjMap(Texmap* map);

private:
    Texmap* projector_ = nullptr;
};

class STANDIN_API GenCamera : public CameraObject
{};
