/*
 * Keeps the sub-map and sub-material slots of materials and maps, and renders maps into bitmaps. A
 * filled slot keeps a hold on its target, which is given back when the slot is cut off or its
 * owner destroyed. Slot tables grow on demand with null entries. A bitmap texture loads its image
 * when first needed and keeps it until the map name is set again.
 */
#include "standin/max_material.h"

#include "standin/max_bitmap.h"
#include "standin/max_interface.h"

MtlBase::~MtlBase()
{
    for (int i = 0; i < texmaps_.Count(); ++i)
        if (texmaps_[i])
            texmaps_[i]->ReleaseHolder();
    for (int i = 0; i < slot_names_.Count(); ++i)
        delete slot_names_[i];
}

void MtlBase::SetSubTexmap(int i, Texmap* map)
{
    if (i < 0)
        return;
    // Setting slot 3 of an empty table appends four nulls, then fills the last. Slots grown this
    // way get no name.
    while (texmaps_.Count() <= i)
    {
        Texmap* none = nullptr;
        texmaps_.Append(1, &none);
    }
    standin_hold(texmaps_[i], map);
}

MSTR MtlBase::GetSubTexmapSlotName(int i)
{
    if (i >= 0 && i < slot_names_.Count())
        return *slot_names_[i];
    return MSTR();
}

void MtlBase::SetTexmapSlots(int count, const MCHAR* const* names)
{
    // The table stores bare pointers to strings it owns, so they are deleted before the count
    // drops.
    for (int i = 0; i < slot_names_.Count(); ++i)
        delete slot_names_[i];
    slot_names_.SetCount(0);
    for (int i = 0; i < count; ++i)
    {
        MSTR* name = new MSTR(names[i]);
        slot_names_.Append(1, &name);
    }
    // Maps are never cut here: going from 12 names to 5 still leaves 12 map slots.
    while (texmaps_.Count() < count)
    {
        Texmap* none = nullptr;
        texmaps_.Append(1, &none);
    }
}

Mtl::~Mtl()
{
    for (int i = 0; i < sub_mtls_.Count(); ++i)
        if (sub_mtls_[i])
            sub_mtls_[i]->ReleaseHolder();
}

void Mtl::SetSubMtl(int i, Mtl* material)
{
    if (i < 0)
        return;
    // Resizing only when the slot is missing matters, because a smaller count would release the
    // materials behind it.
    if (sub_mtls_.Count() <= i)
        SetNumSubMtlSlots(i + 1);
    standin_hold(sub_mtls_[i], material);
}

MSTR Mtl::GetSubMtlSlotName(int i)
{
    MCHAR text[32];
#if MAX_TEXT_IS_WIDE
    _snwprintf(text, 31, L"Material %d", i + 1);
#else
    _snprintf(text, 31, "Material %d", i + 1);
#endif
    // The print functions leave the text unterminated when it fills the limit, so the last element
    // is set by hand.
    text[31] = 0;
    return text;
}

void Mtl::SetNumSubMtlSlots(int n)
{
    // Holds are released while the pointers are still in the table: shrinking from 5 to 2 releases
    // slots 2 to 4.
    for (int i = n; i < sub_mtls_.Count(); ++i)
        if (sub_mtls_[i])
            sub_mtls_[i]->ReleaseHolder();
    if (n < sub_mtls_.Count())
        sub_mtls_.SetCount(n);
    while (sub_mtls_.Count() < n)
    {
        Mtl* none = nullptr;
        sub_mtls_.Append(1, &none);
    }
}

TimeValue StdMat::Now() { return GetCOREInterface()->GetTime(); }

// The standard material's map slots, in the host's order.
StdMat::StdMat()
{
    static const MCHAR* const slots[] = {_M("Ambient Color"),  _M("Diffuse Color"), _M("Specular Color"),
                                         _M("Specular Level"), _M("Glossiness"),    _M("Self-Illumination"),
                                         _M("Opacity"),        _M("Filter Color"),  _M("Bump"),
                                         _M("Reflection"),     _M("Refraction"),    _M("Displacement")};
    // The count must match the array, since that many names are read.
    SetTexmapSlots(12, slots);
}

Texmap::~Texmap()
{
    if (uvGen_)
        uvGen_->ReleaseHolder();
}

StdUVGen* Texmap::UseStdUVGen()
{
    if (!uvGen_)
    {
        uvGen_ = new StdUVGen;
        uvGen_->AddHolder();
    }
    // The downcast is valid only for a standard generator; another kind gives null.
    return uvGen_->IsStdUVGen() ? static_cast<StdUVGen*>(uvGen_) : nullptr;
}

static WORD to16(float c)
{
    if (c <= 0)
        return 0;
    if (c >= 1)
        return 65535;
    return WORD(c * 65535.0f + 0.5f);
}

void Texmap::RenderBitmap(TimeValue t, Bitmap* bitmap, float scale3D, BOOL filter)
{
    if (!bitmap)
        return;
    BMM_Color_64 pixel;
    pixel.r = to16(flatColor.r);
    pixel.g = to16(flatColor.g);
    pixel.b = to16(flatColor.b);
    pixel.a = to16(flatColor.a);
    for (int y = 0; y < bitmap->Height(); ++y)
        for (int x = 0; x < bitmap->Width(); ++x)
            bitmap->PutPixels(x, y, 1, &pixel);
}

BitmapTex::~BitmapTex() { release_bitmap(); }

void BitmapTex::release_bitmap()
{
    if (bitmap_)
        bitmap_->DeleteThis();
    bitmap_ = nullptr;
}

void BitmapTex::SetMapName(const MCHAR* name)
{
    map_name_ = name ? name : _M("");
    // Dropping the old image makes the next load use the new name.
    release_bitmap();
}

int BitmapTex::LoadMapFiles(TimeValue t)
{
    // A loaded image is reused, but a failed load is tried again on the next call.
    if (bitmap_)
        return 1;
    BitmapInfo info;
    info.SetName(map_name_.data());
    bitmap_ = TheManager->Load(&info);
    return bitmap_ ? 1 : 0;
}

// Renders the image scaled to the bitmap (nearest pixel), or the flat colour without one.
void BitmapTex::RenderBitmap(TimeValue t, Bitmap* bitmap, float scale3D, BOOL filter)
{
    LoadMapFiles(t);
    if (!bitmap_ || !bitmap)
    {
        Texmap::RenderBitmap(t, bitmap, scale3D, filter);
        return;
    }
    for (int y = 0; y < bitmap->Height(); ++y)
        for (int x = 0; x < bitmap->Width(); ++x)
        {
            BMM_Color_64 pixel;
            // Multiplying before dividing keeps the integer scaling exact enough: from 8 pixels to
            // 4, x = 3 reads column 6.
            bitmap_->GetPixels(x * bitmap_->Width() / bitmap->Width(),
                               y * bitmap_->Height() / bitmap->Height(), 1, &pixel);
            bitmap->PutPixels(x, y, 1, &pixel);
        }
}

StdMat* NewDefaultStdMat() { return new StdMat; }
MultiMtl* NewDefaultMultiMtl() { return new MultiMtl; }

BitmapTex* NewDefaultBitmapTex()
{
    BitmapTex* map = new BitmapTex;
    // A new map has no generator until this call, so GetUVGen would answer null.
    map->UseStdUVGen();
    return map;
}
