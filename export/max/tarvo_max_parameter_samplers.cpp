/*
 * Reads one value of a node, camera, light, material or map at the tool's current time, and tells
 * how many floats it has and what it is called. The public samplers share one signature; apart
 * from visibility, each hands a text and a small reader to a template that finds the host object,
 * checks its kind and writes the result. Count, values and name can each be null, so a caller can
 * ask for the description alone. No state is kept between calls. The tables group the samplers by
 * kind of object, and the texture transform they use is worked out at the end.
 */
#include "export/max/tarvo_max_parameter_samplers.h"

#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"

#include <cstring>

namespace {

// A caller's name buffer must have this many bytes even for a short text, because strncpy fills
// the rest of its range with zeros.
constexpr uint32_t kNameCapacity = 512;

void CopyName(char* name, const char* text)
{
    std::strncpy(name, text, kNameCapacity - 1);
    // strncpy writes no terminator when the text fills the range: a text of 600 characters is cut
    // to 511, and this byte ends it.
    name[kNameCapacity - 1] = 0;
}

// The outputs every sampler fills the same way. True when the caller wants values.
bool Describe(uint32_t* componentCount, char* name, uint32_t count, const char* text)
{
    // Each output can be left out on its own, so a caller can ask for just the count to size its
    // buffer.
    if (componentCount)
        *componentCount = count;
    if (name)
        CopyName(name, text);
    return true;
}

void WriteValues(float* values, const float* from, uint32_t count)
{
    if (values)
        std::memcpy(values, from, count * sizeof(float));
}

// Records hold their host objects as Animatable pointers.
Animatable* HostObjectOf(const parameter_record* parameter)
{
    // The field must come back as the type it was stored as. A cast straight to INode could give a
    // wrong address, so users of this pointer go on with dynamic_cast, which also gives null for a
    // null or an object of another kind.
    return static_cast<Animatable*>(parameter->HostObject);
}

// The map samplers use the same field, which then holds a texture map; StandardGeneratorOf tells
// the two apart by super class.
Animatable* HostMaterialOf(const parameter_record* parameter)
{
    return static_cast<Animatable*>(parameter->HostMaterial);
}

// The object the node evaluates to at the current time, hidden or not, when it is of the
// super class.
template <class Kind>
Kind* EvaluatedObject(max_tool_interface* tool, const parameter_record* parameter, SClass_ID super)
{
    INode* node = dynamic_cast<INode*>(HostObjectOf(parameter));
    if (!node)
        return nullptr;
    // The kind is tested on the evaluated object and not on the one the node refers to, since the
    // host's pipeline can turn one into another. The result is read at once and not kept.
    Object* object = node->EvalWorldState(tool->CurrentTime, 1).obj;
    if (!object || object->SuperClassID() != super)
        return nullptr;
    return dynamic_cast<Kind*>(object);
}

// Shared path of the camera samplers, which all give one float. The reader gets the camera and the
// time and returns the value; if the node is gone or does not evaluate to a camera, the value is
// 0.
template <class Read>
void SampleCamera(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                  float* values, char* name, const char* text, Read read)
{
    Describe(componentCount, name, 1, text);
    // Count and name are already written here, so asking for the description alone costs no scene
    // evaluation.
    if (!values)
        return;
    GenCamera* camera = EvaluatedObject<GenCamera>(tool, parameter, SUPER_CLASS_CAMERA);
    values[0] = camera ? read(camera, tool->CurrentTime) : 0.0f;
}

// Light values of one or three components.
template <uint32_t Count, class Read>
void SampleLight(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                 float* values, char* name, const char* text, Read read)
{
    Describe(componentCount, name, Count, text);
    if (!values)
        return;
    // Starting from zeros means a missing light still gives defined values. The reader can fill at
    // most Count entries.
    float sampled[Count] = {};
    if (GenLight* light = EvaluatedObject<GenLight>(tool, parameter, SUPER_CLASS_LIGHT))
        read(light, tool->CurrentTime, sampled);
    WriteValues(values, sampled, Count);
}

// The attenuation ranges come from what the light evaluates to; a light that answers no
// state gives zeros.
template <class Read>
void SampleLightState(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                      float* values, char* name, const char* text, Read read)
{
    // Turns a reader of the light's state into a reader of the light, so that finding the object,
    // the zeros for a missing one and the output stay in SampleLight.
    SampleLight<1>(tool, parameter, componentCount, values, name, text,
                   [read](GenLight* light, TimeValue t, float* out) {
                       LightState state{};
                       // The call needs an interval, but what it holds afterwards is not used:
                       // every sample evaluates the light again.
                       Interval valid = FOREVER;
                       light->EvalLightState(t, valid, &state);
                       out[0] = read(state);
                   });
}

// Null for any material that is not exactly the host's standard class, even if it has similar
// colours; its samplers then give zeros.
StdMat* StandardMaterialOf(const parameter_record* parameter)
{
    Animatable* material = HostMaterialOf(parameter);
    if (!material || material->ClassID() != CLASS_STANDARD_MATERIAL)
        return nullptr;
    return dynamic_cast<StdMat*>(material);
}

// Works like SampleLight, except that the material comes straight from the record, with no node to
// evaluate; the time matters only to the reader.
template <uint32_t Count, class Read>
void SampleMaterial(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                    float* values, char* name, const char* text, Read read)
{
    Describe(componentCount, name, Count, text);
    if (!values)
        return;
    float sampled[Count] = {};
    if (StdMat* material = StandardMaterialOf(parameter))
        read(material, tool->CurrentTime, sampled);
    WriteValues(values, sampled, Count);
}

// Writes three floats, so it is used only by readers whose Count is 3.
void ColorValues(const Color& color, float* out)
{
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
}

// Finds the generator that holds a map's tiling, offsets, angles, blur and noise. The answer is
// null when the field holds a material, when the map has no generator, or when the generator is
// not the standard one.
StdUVGen* StandardGeneratorOf(const parameter_record* parameter)
{
    Animatable* object = HostMaterialOf(parameter);
    if (!object || object->SuperClassID() != SUPER_CLASS_TEXMAP)
        return nullptr;
    Texmap* map = dynamic_cast<Texmap*>(object);
    UVGen* generator = map ? map->GetUVGen() : nullptr;
    // This answer from the host is what makes the static cast below valid.
    if (!generator || !generator->IsStdUVGen())
        return nullptr;
    return static_cast<StdUVGen*>(generator);
}

// Works like SampleMaterial, but reads from the map's standard generator. A map without one gives
// zeros in all components, for the transform too, and not an identity matrix.
template <uint32_t Count, class Read>
void SampleMap(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount, float* values,
               char* name, const char* text, Read read)
{
    Describe(componentCount, name, Count, text);
    if (!values)
        return;
    float sampled[Count] = {};
    if (StdUVGen* generator = StandardGeneratorOf(parameter))
        read(generator, tool->CurrentTime, sampled);
    WriteValues(values, sampled, Count);
}

// Lets a reader return its value instead of writing to an array, for the map values of one
// component.
template <class Read>
void SampleMapScalar(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                     float* values, char* name, const char* text, Read read)
{
    SampleMap<1>(tool, parameter, componentCount, values, name, text,
                 [read](StdUVGen* generator, TimeValue t, float* out) { out[0] = read(generator, t); });
}

// Rows 0 to 2 of a texture slot's matrix follow the mapping axis.
void PermuteRowsByAxis(Matrix3& m, int axis)
{
    // The rows are copied first because each SetRow overwrites a row that a later one needs.
    const Point3 rows[3] = {m.GetRow(0), m.GetRow(1), m.GetRow(2)};
    if (axis == 1)
    {
        m.SetRow(0, rows[2]);
        m.SetRow(1, rows[0]);
        m.SetRow(2, rows[1]);
    }
    else if (axis == 2)
    {
        m.SetRow(0, rows[1]);
        m.SetRow(1, rows[2]);
        m.SetRow(2, rows[0]);
    }
}

// Does to a point what PermuteRowsByAxis does to a matrix, for use when there is no rotation. For
// axis 1 the point (1, 2, 3) becomes (2, 3, 1); a matrix with its rows in the order 2, 0, 1 gives
// x times row 2, y times row 0 and z times row 1, which is the same as turning (y, z, x) by the
// unpermuted matrix. The two must be changed together, or a map would jump when its angles reach
// zero.
Point3 PermuteByAxis(const Point3& p, int axis)
{
    if (axis == 1)
        return Point3(p.y, p.z, p.x);
    if (axis == 2)
        return Point3(p.z, p.x, p.y);
    return p;
}

} // namespace

// Stands apart from the templates because its name is built from the node's own and its fallback
// differs. It reads the node itself and not the object the node evaluates to.
void SampleVisibility(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                      float* values, char* name)
{
    INode* node = dynamic_cast<INode*>(HostObjectOf(parameter));
    if (componentCount)
        *componentCount = 1;
    if (name)
    {
        // Stays empty when there is no node, and the name is then just the suffix.
        char nodeName[kNameCapacity] = {0};
        if (node)
            HostTextToNarrow(node->GetName(), nodeName, sizeof(nodeName));
        const size_t length = std::strlen(nodeName);
        CopyName(name, nodeName);
        // The suffix gets only the room that is left: after a node name of 508 characters, three
        // of its characters fit. With 511 none do, and the name stays as it is.
        std::strncpy(name + length, "_visibility", kNameCapacity - 1 - length);
        name[kNameCapacity - 1] = 0;
    }
    // A missing node counts as fully visible, where the other samplers fall back to 0.
    if (values)
        values[0] = node ? node->GetVisibility(tool->CurrentTime) : 1.0f;
}

// The value is passed on as the host gives it, with no change of unit.
void SampleCameraFOV(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                     float* values, char* name)
{
    SampleCamera(tool, parameter, componentCount, values, name, "FOV",
                 [](GenCamera* camera, TimeValue t) { return camera->GetFOV(t); });
}

void SampleCameraTargetDistance(max_tool_interface* tool, parameter_record* parameter,
                                uint32_t* componentCount, float* values, char* name)
{
    SampleCamera(tool, parameter, componentCount, values, name, "Target Distance",
                 [](GenCamera* camera, TimeValue t) { return camera->GetTDist(t); });
}

// The host calls the near plane hither and the far plane yon.
void SampleCameraNearClip(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                          float* values, char* name)
{
    SampleCamera(tool, parameter, componentCount, values, name, "Near Clip Distance",
                 [](GenCamera* camera, TimeValue t) { return camera->GetClipDist(t, CAM_HITHER_CLIP); });
}

void SampleCameraFarClip(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                         float* values, char* name)
{
    SampleCamera(tool, parameter, componentCount, values, name, "Far Clip Distance",
                 [](GenCamera* camera, TimeValue t) { return camera->GetClipDist(t, CAM_YON_CLIP); });
}

// The environment ranges are values of their own, separate from the clip distances above, and have
// their own getter.
void SampleCameraNearEnvRange(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                              float* values, char* name)
{
    SampleCamera(tool, parameter, componentCount, values, name, "Near Environment Range",
                 [](GenCamera* camera, TimeValue t) { return camera->GetEnvRange(t, ENV_NEAR_RANGE); });
}

void SampleCameraFarEnvRange(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                             float* values, char* name)
{
    SampleCamera(tool, parameter, componentCount, values, name, "Far Environment Range",
                 [](GenCamera* camera, TimeValue t) { return camera->GetEnvRange(t, ENV_FAR_RANGE); });
}

void SampleLightHotspot(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                        float* values, char* name)
{
    SampleLight<1>(tool, parameter, componentCount, values, name, "Hotspot",
                   [](GenLight* light, TimeValue t, float* out) { out[0] = light->GetHotspot(t); });
}

void SampleLightFalloff(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                        float* values, char* name)
{
    SampleLight<1>(tool, parameter, componentCount, values, name, "Falloff",
                   [](GenLight* light, TimeValue t, float* out) { out[0] = light->GetFallsize(t); });
}

// This sampler and the next three read fields of the evaluated state and not a getter of the
// light, so each call evaluates the light once more.
void SampleLightNearAttenStart(max_tool_interface* tool, parameter_record* parameter,
                               uint32_t* componentCount, float* values, char* name)
{
    SampleLightState(tool, parameter, componentCount, values, name, "Near Attenuation Start",
                     [](const LightState& state) { return state.nearAttenStart; });
}

void SampleLightNearAttenEnd(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                             float* values, char* name)
{
    SampleLightState(tool, parameter, componentCount, values, name, "Near Attenuation End",
                     [](const LightState& state) { return state.nearAttenEnd; });
}

// In LightState the far range has the plain names: attenStart and attenEnd are far, while the near
// fields say so.
void SampleLightFarAttenStart(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                              float* values, char* name)
{
    SampleLightState(tool, parameter, componentCount, values, name, "Far Attenuation Start",
                     [](const LightState& state) { return state.attenStart; });
}

void SampleLightFarAttenEnd(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                            float* values, char* name)
{
    SampleLightState(tool, parameter, componentCount, values, name, "Far Attenuation End",
                     [](const LightState& state) { return state.attenEnd; });
}

void SampleLightTargetDistance(max_tool_interface* tool, parameter_record* parameter,
                               uint32_t* componentCount, float* values, char* name)
{
    SampleLight<1>(tool, parameter, componentCount, values, name, "Target Distance",
                   [](GenLight* light, TimeValue t, float* out) { out[0] = light->GetTDist(t); });
}

// The one light sampler with three components, so a caller must not assume one float for every
// light value.
void SampleLightColor(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                      float* values, char* name)
{
    SampleLight<3>(tool, parameter, componentCount, values, name, "Color",
                   [](GenLight* light, TimeValue t, float* out) {
                       // The light gives its colour as a point, with red, green and blue in x, y
                       // and z, so ColorValues does not fit here.
                       const Point3 color = light->GetRGBColor(t);
                       out[0] = color.x;
                       out[1] = color.y;
                       out[2] = color.z;
                   });
}

void SampleLightIntensity(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                          float* values, char* name)
{
    SampleLight<1>(tool, parameter, componentCount, values, name, "Intensity",
                   [](GenLight* light, TimeValue t, float* out) { out[0] = light->GetIntensity(t); });
}

void SampleLightAspect(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                       float* values, char* name)
{
    SampleLight<1>(tool, parameter, componentCount, values, name, "Aspect",
                   [](GenLight* light, TimeValue t, float* out) { out[0] = light->GetAspect(t); });
}

void SampleLightMapBias(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                        float* values, char* name)
{
    SampleLight<1>(tool, parameter, componentCount, values, name, "Map Bias",
                   [](GenLight* light, TimeValue t, float* out) { out[0] = light->GetMapBias(t); });
}

// The host's size is converted so that it can travel in the same float array as the rest; floats
// hold whole numbers exactly up to 16,777,216.
void SampleLightMapSize(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                        float* values, char* name)
{
    SampleLight<1>(tool, parameter, componentCount, values, name, "Map Size",
                   [](GenLight* light, TimeValue t, float* out) { out[0] = float(light->GetMapSize(t)); });
}

void SampleLightRayBias(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                        float* values, char* name)
{
    SampleLight<1>(tool, parameter, componentCount, values, name, "Ray Bias",
                   [](GenLight* light, TimeValue t, float* out) { out[0] = light->GetRayBias(t); });
}

// Like the other two material colours, this gives 0, 0, 0 for a material that is not standard,
// which a reader cannot tell from a real black.
void SampleMaterialAmbientColor(max_tool_interface* tool, parameter_record* parameter,
                                uint32_t* componentCount, float* values, char* name)
{
    SampleMaterial<3>(
        tool, parameter, componentCount, values, name, "AmbientColor",
        [](StdMat* material, TimeValue t, float* out) { ColorValues(material->GetAmbient(t), out); });
}

void SampleMaterialDiffuseColor(max_tool_interface* tool, parameter_record* parameter,
                                uint32_t* componentCount, float* values, char* name)
{
    SampleMaterial<3>(
        tool, parameter, componentCount, values, name, "DiffuseColor",
        [](StdMat* material, TimeValue t, float* out) { ColorValues(material->GetDiffuse(t), out); });
}

void SampleMaterialSpecularColor(max_tool_interface* tool, parameter_record* parameter,
                                 uint32_t* componentCount, float* values, char* name)
{
    SampleMaterial<3>(
        tool, parameter, componentCount, values, name, "SpecularColor",
        [](StdMat* material, TimeValue t, float* out) { ColorValues(material->GetSpecular(t), out); });
}

// From here on the material values are single floats, written to the first and only entry.
void SampleMaterialShininess(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                             float* values, char* name)
{
    SampleMaterial<1>(tool, parameter, componentCount, values, name, "Shininess",
                      [](StdMat* material, TimeValue t, float* out) { out[0] = material->GetShininess(t); });
}

void SampleMaterialShinStr(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                           float* values, char* name)
{
    SampleMaterial<1>(tool, parameter, componentCount, values, name, "ShinStr",
                      [](StdMat* material, TimeValue t, float* out) { out[0] = material->GetShinStr(t); });
}

void SampleMaterialSelfIllum(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                             float* values, char* name)
{
    SampleMaterial<1>(tool, parameter, componentCount, values, name, "SelfIllum",
                      [](StdMat* material, TimeValue t, float* out) { out[0] = material->GetSelfIllum(t); });
}

void SampleMaterialOpacFalloff(max_tool_interface* tool, parameter_record* parameter,
                               uint32_t* componentCount, float* values, char* name)
{
    SampleMaterial<1>(
        tool, parameter, componentCount, values, name, "OpacFalloff",
        [](StdMat* material, TimeValue t, float* out) { out[0] = material->GetOpacFalloff(t); });
}

// Gives the 3 by 3 part of the texture transform; the translation is left to SampleMapUVWOffset.
// Both compute the whole transform from the same generator and time, so together they describe one
// matrix.
void SampleMapUVWTransform(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                           float* values, char* name)
{
    SampleMap<9>(tool, parameter, componentCount, values, name, "UVWTransform",
                 [](StdUVGen* generator, TimeValue t, float* out) {
                     const Matrix3 m = ComputeUVWTransform(generator, t);
                     // The matrix is written transposed. The host keeps the image of each axis in
                     // a row, while here it ends up in a column: out[1] is the x of row 1 and
                     // out[3] is the y of row 0.
                     for (int r = 0; r < 3; ++r)
                         for (int c = 0; c < 3; ++c)
                             out[r * 3 + c] = m.GetRow(c)[r];
                 });
}

void SampleMapUVWOffset(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                        float* values, char* name)
{
    SampleMap<3>(tool, parameter, componentCount, values, name, "UVWOffset",
                 [](StdUVGen* generator, TimeValue t, float* out) {
                     // Row 3 is the place where the origin lands, so it holds the effect of tiling
                     // and rotation about the centre as well as the offsets the user typed. With a
                     // tiling of 2 in both directions and offsets of 0 it is (-0.5, -0.5, 0).
                     const Point3 offset = ComputeUVWTransform(generator, t).GetRow(3);
                     out[0] = offset.x;
                     out[1] = offset.y;
                     out[2] = offset.z;
                 });
}

void SampleMapBlur(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                   float* values, char* name)
{
    SampleMapScalar(tool, parameter, componentCount, values, name, "Blur",
                    [](StdUVGen* generator, TimeValue t) { return generator->GetBlur(t); });
}

void SampleMapBlurOffset(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                         float* values, char* name)
{
    SampleMapScalar(tool, parameter, componentCount, values, name, "BlurOffset",
                    [](StdUVGen* generator, TimeValue t) { return generator->GetBlurOffs(t); });
}

void SampleMapNoiseAmount(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                          float* values, char* name)
{
    SampleMapScalar(tool, parameter, componentCount, values, name, "NoiseAmount",
                    [](StdUVGen* generator, TimeValue t) { return generator->GetNoiseAmt(t); });
}

void SampleMapNoiseSize(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                        float* values, char* name)
{
    SampleMapScalar(tool, parameter, componentCount, values, name, "NoiseSize",
                    [](StdUVGen* generator, TimeValue t) { return generator->GetNoiseSize(t); });
}

// Converted to float like the light's map size, since samplers give nothing else.
void SampleMapNoiseLevel(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                         float* values, char* name)
{
    SampleMapScalar(tool, parameter, componentCount, values, name, "NoiseLevel",
                    [](StdUVGen* generator, TimeValue t) { return float(generator->GetNoiseLev(t)); });
}

void SampleMapNoisePhase(max_tool_interface* tool, parameter_record* parameter, uint32_t* componentCount,
                         float* values, char* name)
{
    SampleMapScalar(tool, parameter, componentCount, values, name, "NoisePhase",
                    [](StdUVGen* generator, TimeValue t) { return generator->GetNoisePhs(t); });
}

// The order is the index order. The size comes from a constant, so a new sampler needs a new
// count: too small a count does not compile, while too large a one leaves null pointers at the
// end.
parameter_sampler* const CameraSamplers[CameraSamplerCount] = {
    SampleCameraFOV,     SampleCameraTargetDistance, SampleCameraNearClip,
    SampleCameraFarClip, SampleCameraNearEnvRange,   SampleCameraFarEnvRange};

// All entries give one float but the colour, at index 7, which gives three.
parameter_sampler* const LightSamplers[LightSamplerCount] = {
    SampleLightHotspot,       SampleLightFalloff,     SampleLightNearAttenStart, SampleLightNearAttenEnd,
    SampleLightFarAttenStart, SampleLightFarAttenEnd, SampleLightTargetDistance, SampleLightColor,
    SampleLightIntensity,     SampleLightAspect,      SampleLightMapBias,        SampleLightMapSize,
    SampleLightRayBias};

// The first three entries are colours of three floats, the other four single values.
parameter_sampler* const MaterialSamplers[MaterialSamplerCount] = {
    SampleMaterialAmbientColor, SampleMaterialDiffuseColor, SampleMaterialSpecularColor,
    SampleMaterialShininess,    SampleMaterialShinStr,      SampleMaterialSelfIllum,
    SampleMaterialOpacFalloff};

// The entries differ most in size here: nine floats for the transform, three for the offset and
// one for each of the rest.
parameter_sampler* const MapSamplers[MapSamplerCount] = {
    SampleMapUVWTransform, SampleMapUVWOffset, SampleMapBlur,       SampleMapBlurOffset,
    SampleMapNoiseAmount,  SampleMapNoiseSize, SampleMapNoiseLevel, SampleMapNoisePhase};

// Builds the matrix by measurement: it sends the origin and the three unit points through
// MapUVWPoint and takes the differences. This is exact up to rounding because each step there is a
// shift, a turn or a scaling, so the map is affine; a step that is not would make the matrix wrong
// away from these four points.
Matrix3 ComputeUVWTransform(StdUVGen* generator, TimeValue t)
{
    Matrix3 rotation;
    const float u = generator->GetUAng(t), v = generator->GetVAng(t), w = generator->GetWAng(t);
    // Worked out once for all four corners; only slots of a type other than 0 use them.
    const float cosW = std::cos(w), sinW = std::sin(w);
    uint8_t rotated = 0;
    // The turns are applied in the order u, v, w, and another order would give another matrix.
    // When all angles are exactly 0 the flag stays 0, and MapUVWPoint leaves the matrix aside.
    if (u != 0 || v != 0 || w != 0)
    {
        rotation.RotateX(u);
        rotation.RotateY(v);
        rotation.RotateZ(w);
        rotated = 1;
    }
    // The axis is folded into the matrix here, so the rotated branch of MapUVWPoint must not
    // permute the point again.
    if (generator->GetSlotType() == 0)
        PermuteRowsByAxis(rotation, generator->GetAxis());
    const Point3 corners[4] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
    Point3 mapped[4];
    for (int i = 0; i < 4; ++i)
        mapped[i] = MapUVWPoint(generator, t, rotation, rotated, cosW, sinW, corners[i]);
    // Rows 0 to 2 are the images of the axes and row 3 that of the origin. With a tiling of 2 in
    // u, no offset and no rotation on axis 0, the origin maps to u = -0.5 and the point (1, 0, 0)
    // to 1.5, so row 0 is (2, 0, 0).
    return Matrix3(mapped[1] - mapped[0], mapped[2] - mapped[0], mapped[3] - mapped[0], mapped[0]);
}

// Maps one point in a fixed order: shift by offset and centre, turn, scale, shift back. The caller
// passes the rotation in three forms, and they must all come from this generator at this time.
Point3 MapUVWPoint(StdUVGen* generator, TimeValue t, const Matrix3& rotation, uint8_t rotated, float cosW,
                   float sinW, const Point3& point)
{
    // Turning and tiling act about the middle of the unit square, or about its corner when the map
    // uses real-world scale.
    const float centre = generator->GetUseRealWorldScale() ? 0.0f : 0.5f;
    const float uTiling = generator->GetUScl(t), vTiling = generator->GetVScl(t);
    // The offsets are subtracted before the scaling, so tiling multiplies them: an offset of 0.25
    // with a tiling of 2 takes u = 0 to (0 - 0.75) * 2 + 0.5 = -1. There is no offset in z.
    Point3 p(point.x - (generator->GetUOffs(t) + centre), point.y - (generator->GetVOffs(t) + centre),
             point.z - centre);
    // A slot of type 0 can turn about all three axes. Other slots turn in the plane by w alone,
    // and their u and v angles and mapping axis have no effect; a quarter turn takes (1, 0) to (0,
    // -1), measured from the centre.
    if (generator->GetSlotType() == 0)
        p = rotated ? rotation.VectorTransform(p) : PermuteByAxis(p, generator->GetAxis());
    else if (sinW != 0)
        p = Point3(p.x * cosW + p.y * sinW, p.y * cosW - p.x * sinW, p.z);
    // Tiling comes after the turn, so it stretches along the final u and v directions; z is never
    // tiled.
    if (uTiling != 1)
        p.x *= uTiling;
    if (vTiling != 1)
        p.y *= vTiling;
    return Point3(p.x + centre, p.y + centre, p.z + centre);
}
