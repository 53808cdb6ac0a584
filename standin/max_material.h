// Materials and texture maps: the standard material, the multi/sub-object material, the
// bitmap texture and the standard UV generator.
#pragma once

#include "standin/max_animatable.h"
#include "standin/max_control.h"
#include "standin/max_geometry.h"
#include "standin/max_tab.h"

class Bitmap;
class BitmapInfo;
class Texmap;
class Mtl;

class STANDIN_API MtlBase : public ReferenceTarget
{
public:
    ~MtlBase() override;
    const MSTR& GetName() { return name_; }
    void SetName(const MSTR& name) { name_ = name; }

    virtual int NumSubTexmaps() { return texmaps_.Count(); }
    virtual Texmap* GetSubTexmap(int i) { return i >= 0 && i < texmaps_.Count() ? texmaps_[i] : nullptr; }
    virtual void SetSubTexmap(int i, Texmap* map);
    virtual MSTR GetSubTexmapSlotName(int i);
    // Gives the map slots their names (and their number).
    void SetTexmapSlots(int count, const MCHAR* const* names);

private:
    MSTR name_;
    Tab<Texmap*> texmaps_;
    Tab<MSTR*> slot_names_;
};

class STANDIN_API Mtl : public MtlBase
{
public:
    ~Mtl() override;
    SClass_ID SuperClassID() override { return SUPER_CLASS_MATERIAL; }
    virtual int NumSubMtls() { return sub_mtls_.Count(); }
    virtual Mtl* GetSubMtl(int i) { return i >= 0 && i < sub_mtls_.Count() ? sub_mtls_[i] : nullptr; }
    virtual void SetSubMtl(int i, Mtl* material);
    virtual MSTR GetSubMtlSlotName(int i);
    virtual BOOL IsMultiMtl() { return 0; }

    virtual Color GetAmbient(int mtlNum = 0, BOOL backFace = 0) { return Color(); }
    virtual Color GetDiffuse(int mtlNum = 0, BOOL backFace = 0) { return Color(); }
    virtual Color GetSpecular(int mtlNum = 0, BOOL backFace = 0) { return Color(); }
    virtual float GetShininess(int mtlNum = 0, BOOL backFace = 0) { return 0; }
    virtual float GetShinStr(int mtlNum = 0, BOOL backFace = 0) { return 0; }
    virtual float GetXParency(int mtlNum = 0, BOOL backFace = 0) { return 0; }
    virtual float GetSelfIllum(int mtlNum = 0, BOOL backFace = 0) { return 0; }
    virtual BOOL GetSelfIllumColorOn(int mtlNum = 0, BOOL backFace = 0) { return 0; }
    virtual Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = 0) { return Color(); }

protected:
    void SetNumSubMtlSlots(int n);

private:
    Tab<Mtl*> sub_mtls_;
};

// The standard material, with its colours and scalars keyed over time where they animate.
// The material queries answer at the interface's current time; the time queries at any.
class STANDIN_API StdMat : public Mtl
{
public:
    StdMat();
    Class_ID ClassID() override { return CLASS_STANDARD_MATERIAL; }
    void GetClassName(MSTR& name) override { name = _M("Standard"); }

    Color GetAmbient(int mtlNum, BOOL backFace) override { return GetAmbient(Now()); }
    Color GetDiffuse(int mtlNum, BOOL backFace) override { return GetDiffuse(Now()); }
    Color GetSpecular(int mtlNum, BOOL backFace) override { return GetSpecular(Now()); }
    float GetShininess(int mtlNum, BOOL backFace) override { return GetShininess(Now()); }
    float GetShinStr(int mtlNum, BOOL backFace) override { return GetShinStr(Now()); }
    float GetXParency(int mtlNum, BOOL backFace) override { return 1.0f - opacity.At(Now()); }
    float GetSelfIllum(int mtlNum, BOOL backFace) override { return GetSelfIllum(Now()); }
    BOOL GetSelfIllumColorOn(int mtlNum, BOOL backFace) override { return selfIllumColorOn; }
    Color GetSelfIllumColor(int mtlNum, BOOL backFace) override { return selfIllumColor.At(Now()); }

    Color GetAmbient(TimeValue t) { return ambient.At(t); }
    Color GetDiffuse(TimeValue t) { return diffuse.At(t); }
    Color GetSpecular(TimeValue t) { return specular.At(t); }
    float GetShininess(TimeValue t) { return shininess.At(t); }
    float GetShinStr(TimeValue t) { return shinStr.At(t); }
    float GetSelfIllum(TimeValue t) { return selfIllum.At(t); }
    float GetOpacFalloff(TimeValue t) { return opacFalloff.At(t); }

    BOOL GetTwoSided() { return twoSided; }
    void SetTwoSided(BOOL on) { twoSided = on; }

    standin::Keyed<Color> ambient, diffuse = Color(0.5f, 0.5f, 0.5f), specular = Color(0.9f, 0.9f, 0.9f);
    standin::Keyed<Color> selfIllumColor;
    standin::Keyed<float> shininess = 0.1f, shinStr = 0.0f, opacity = 1.0f, selfIllum = 0.0f,
                          opacFalloff = 0.0f;
    BOOL selfIllumColorOn = 0, twoSided = 0;

private:
    static TimeValue Now();
};

class STANDIN_API MultiMtl : public Mtl
{
public:
    Class_ID ClassID() override { return CLASS_MULTI_MATERIAL; }
    void GetClassName(MSTR& name) override { name = _M("Multi/Sub-Object"); }
    BOOL IsMultiMtl() override { return 1; }
    void SetNumSubMtls(int n) { SetNumSubMtlSlots(n); }
};

// Where a map's texture coordinates come from and how they are placed.
class UVGen : public MtlBase
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_UVGEN; }
    virtual BOOL IsStdUVGen() { return 0; }
};

class STANDIN_API StdUVGen : public UVGen
{
public:
    Class_ID ClassID() override { return CLASS_STANDARD_UVGEN; }
    BOOL IsStdUVGen() override { return 1; }
    float GetUOffs(TimeValue t) { return uOffset.At(t); }
    float GetVOffs(TimeValue t) { return vOffset.At(t); }
    float GetUScl(TimeValue t) { return uTiling.At(t); }
    float GetVScl(TimeValue t) { return vTiling.At(t); }
    float GetUAng(TimeValue t) { return uAngle.At(t); }
    float GetVAng(TimeValue t) { return vAngle.At(t); }
    float GetWAng(TimeValue t) { return wAngle.At(t); }
    float GetBlur(TimeValue t) { return blur.At(t); }
    float GetBlurOffs(TimeValue t) { return blurOffset.At(t); }
    float GetNoiseAmt(TimeValue t) { return noiseAmount.At(t); }
    float GetNoiseSize(TimeValue t) { return noiseSize.At(t); }
    int GetNoiseLev(TimeValue t) { return noiseLevel.At(t); }
    float GetNoisePhs(TimeValue t) { return noisePhase.At(t); }
    // 0: a texture slot; 1: an environment slot.
    int GetSlotType() { return slotType; }
    // The mapping axis of a texture slot: 0 XY, 1 YZ, 2 ZX.
    int GetAxis() { return axis; }
    BOOL GetUseRealWorldScale() { return realWorldScale; }
    BOOL GetHideMapBackFlag() { return hideMapBack; }

    // The same at every time unless keyed; angles in radians.
    standin::Keyed<float> uOffset = 0.0f, vOffset = 0.0f, uTiling = 1.0f, vTiling = 1.0f;
    standin::Keyed<float> uAngle = 0.0f, vAngle = 0.0f, wAngle = 0.0f;
    standin::Keyed<float> blur = 1.0f, blurOffset = 0.0f, noiseAmount = 1.0f, noiseSize = 1.0f,
                          noisePhase = 0.0f;
    standin::Keyed<int> noiseLevel = 1;
    int slotType = 0, axis = 0;
    BOOL realWorldScale = 0, hideMapBack = 0;
};

class STANDIN_API Texmap : public MtlBase
{
public:
    ~Texmap() override;
    SClass_ID SuperClassID() override { return SUPER_CLASS_TEXMAP; }
    virtual UVGen* GetUVGen() { return uvGen_; }
    virtual void GetUVTransform(Matrix3& m) { m = uvTransform; }
    virtual int GetTextureTiling() { return tiling; }
    virtual int GetUVWSource() { return uvwSource; }
    virtual int GetMapChannel() { return mapChannel; }
    virtual int LoadMapFiles(TimeValue t) { return 1; }
    // Renders the map into the bitmap; the stand-in fills it with the map's flat colour.
    virtual void RenderBitmap(TimeValue t, Bitmap* bitmap, float scale3D = 1.0f, BOOL filter = 0);
    // Gives the map a standard UV generator (created on first request).
    StdUVGen* UseStdUVGen();

    Matrix3 uvTransform;
    int tiling = 3, uvwSource = 0, mapChannel = 1;
    AColor flatColor{0.5f, 0.5f, 0.5f, 1.0f};

private:
    UVGen* uvGen_ = nullptr;
};

// A map whose pixels come from an image file, loaded through the bitmap manager.
class STANDIN_API BitmapTex : public Texmap
{
public:
    ~BitmapTex() override;
    Class_ID ClassID() override { return CLASS_BITMAP_TEXTURE; }
    void GetClassName(MSTR& name) override { name = _M("Bitmap"); }
    const MCHAR* GetMapName() { return map_name_.data(); }
    void SetMapName(const MCHAR* name);
    int LoadMapFiles(TimeValue t) override;
    // The bitmap loaded for the map's file; null until loaded or when the file is missing.
    Bitmap* GetBitmap(TimeValue t) { return bitmap_; }
    // 0: alpha from the image file; 1: from the RGB intensity; 2: none.
    int GetAlphaSource() { return alpha_source_; }
    void SetAlphaSource(int source) { alpha_source_ = source; }
    void RenderBitmap(TimeValue t, Bitmap* bitmap, float scale3D = 1.0f, BOOL filter = 0) override;

private:
    void release_bitmap();
    MSTR map_name_;
    Bitmap* bitmap_ = nullptr;
    int alpha_source_ = 0;
};

// A map that hands out several bitmaps by index; an entry may be empty (a null info).
constexpr Interface_ID BITMAP_LIST_INTERFACE(0x55B3201D, 0x29AB7FC3);
class IBitmapList : public BaseInterface
{
public:
    Interface_ID GetID() override { return BITMAP_LIST_INTERFACE; }
    virtual int NumBitmaps() = 0;
    virtual BitmapInfo* GetBitmapInfo(int i) = 0;
    // The bitmap loaded for entry i (after LoadMapFiles), or null.
    virtual Bitmap* GetBitmap(int i) = 0;
};

// A material defined by a script that extends another material, its delegate.
class MSPluginMtl : public Mtl
{
public:
    virtual ReferenceTarget* GetDelegate() = 0;
};

STANDIN_API StdMat* NewDefaultStdMat();
STANDIN_API MultiMtl* NewDefaultMultiMtl();
STANDIN_API BitmapTex* NewDefaultBitmapTex();
