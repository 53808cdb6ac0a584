#pragma once
// Samplers of the animated values the host keeps outside parameter blocks: a node's
// visibility, a camera's field of view and ranges, a light's cone, attenuation and shadow
// values, a standard material's colours and a texture map's UV placement and noise. Each is
// a parameter_sampler: it fills whichever outputs it is given (its fixed component count,
// its name, its values at the tool's current time) and never fails: an object that is
// missing or of another kind gives the count, the name and zero values (visibility 1).

#include "export/tarvo_tool_node_graph.h"
#include "standin/max.h"

#include <cstdint>

struct max_tool_interface;

// The families in the order the scene walk installs them.
constexpr uint32_t CameraSamplerCount = 6;
constexpr uint32_t LightSamplerCount = 13;
constexpr uint32_t MaterialSamplerCount = 7;
constexpr uint32_t MapSamplerCount = 8;
extern parameter_sampler* const CameraSamplers[CameraSamplerCount];
extern parameter_sampler* const LightSamplers[LightSamplerCount];
extern parameter_sampler* const MaterialSamplers[MaterialSamplerCount];
extern parameter_sampler* const MapSamplers[MapSamplerCount];

parameter_sampler SampleVisibility;

parameter_sampler SampleCameraFOV;
parameter_sampler SampleCameraTargetDistance;
parameter_sampler SampleCameraNearClip;
parameter_sampler SampleCameraFarClip;
parameter_sampler SampleCameraNearEnvRange;
parameter_sampler SampleCameraFarEnvRange;

parameter_sampler SampleLightHotspot;
parameter_sampler SampleLightFalloff;
parameter_sampler SampleLightNearAttenStart;
parameter_sampler SampleLightNearAttenEnd;
parameter_sampler SampleLightFarAttenStart;
parameter_sampler SampleLightFarAttenEnd;
parameter_sampler SampleLightTargetDistance;
parameter_sampler SampleLightColor;
parameter_sampler SampleLightIntensity;
parameter_sampler SampleLightAspect;
parameter_sampler SampleLightMapBias;
parameter_sampler SampleLightMapSize;
parameter_sampler SampleLightRayBias;

parameter_sampler SampleMaterialAmbientColor;
parameter_sampler SampleMaterialDiffuseColor;
parameter_sampler SampleMaterialSpecularColor;
parameter_sampler SampleMaterialShininess;
parameter_sampler SampleMaterialShinStr;
parameter_sampler SampleMaterialSelfIllum;
parameter_sampler SampleMaterialOpacFalloff;

// "UVWTransform" holds the generator's 3 by 3 mapping transposed, "UVWOffset" its
// translation row.
parameter_sampler SampleMapUVWTransform;
parameter_sampler SampleMapUVWOffset;
parameter_sampler SampleMapBlur;
parameter_sampler SampleMapBlurOffset;
parameter_sampler SampleMapNoiseAmount;
parameter_sampler SampleMapNoiseSize;
parameter_sampler SampleMapNoiseLevel;
parameter_sampler SampleMapNoisePhase;

// The generator's mapping at t as a host matrix: where it takes the three unit axes
// (relative to where it takes the origin) in rows 0 to 2, and the origin in row 3.
Matrix3 ComputeUVWTransform(StdUVGen* generator, TimeValue t);
// A point of the unit square mapped into the generator's texture space: the offsets and
// the centre taken off, turned by `rotation` (when `rotated`) or by the mapping axis in a
// texture slot, by the W angle in an environment slot, tiled, and the centre put back.
Point3 MapUVWPoint(StdUVGen* generator, TimeValue t, const Matrix3& rotation, uint8_t rotated, float cosW,
                   float sinW, const Point3& point);
