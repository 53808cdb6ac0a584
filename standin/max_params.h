// Parameter blocks (named, typed, possibly animated parameters of an object), their
// accessors, and custom attributes, the user-defined parameter sets attached to objects.
#pragma once

#include "standin/max_animatable.h"
#include "standin/max_geometry.h"
#include "standin/max_tab.h"

class INode;
class Mtl;
class Texmap;
class Bitmap;
class BitmapInfo;

typedef short ParamID;

// Parameter type codes; PARAM_TABLE is added to a base code for a table of that type.
enum ParamType2
{
    PARAM_FLOAT = 0,
    PARAM_INT = 1,
    PARAM_RGBA = 2,
    PARAM_POINT3 = 3,
    PARAM_BOOL = 4,
    PARAM_ANGLE = 5,
    PARAM_PCNT_FRAC = 6,
    PARAM_WORLD = 7,
    PARAM_STRING = 8,
    PARAM_FILENAME = 9,
    PARAM_HSV = 10,
    PARAM_COLOR_CHANNEL = 11,
    PARAM_TIMEVALUE = 12,
    PARAM_RADIOBTN_INDEX = 13,
    PARAM_MTL = 14,
    PARAM_TEXMAP = 15,
    PARAM_BITMAP = 16,
    PARAM_INODE = 17,
    PARAM_REFTARG = 18,
    PARAM_INDEX = 19,
    PARAM_MATRIX3 = 20,
    PARAM_PBLOCK2 = 21,
    PARAM_POINT4 = 22,
    PARAM_FRGBA = 23,
    PARAM_POINT2 = 30,
    PARAM_TABLE = 0x800,
};

// One value that an accessor reads or writes.
union PB2Value
{
    float f;
    int i;
    Point3* p;
    Point4* p4;
    const MCHAR* s;
    INode* n;
    ReferenceTarget* r;
};

// Lets an owner give its parameters computed names and values. Slot order: destructor,
// interface query, Get, Set, key-frame query, local name, table-change notice, release.
class PBAccessor : public InterfaceServer
{
public:
    virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t,
                     Interval& valid)
    {}
    virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {}
    virtual BOOL KeyFrameAtTime(ReferenceMaker* owner, ParamID id, TimeValue t) { return 0; }
    virtual MSTR GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex) { return MSTR(); }
    virtual void TabChanged(int change, ReferenceMaker* owner, ParamID id, int tabIndex, int count) {}
    virtual void DeleteThis() {}
};

// A bitmap parameter's value: the bitmap's description and the bitmap once loaded.
class STANDIN_API PBBitmap : public MaxHeapOperators
{
public:
    PBBitmap();
    ~PBBitmap();
    BitmapInfo* bi;
    Bitmap* bm = nullptr;
};

struct ParamDef
{
    ParamID ID = 0;
    const MCHAR* int_name = nullptr;
    ParamType2 type = PARAM_FLOAT;
    const MCHAR* local_name = nullptr;
};

class IParamBlock2 : public ReferenceTarget
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_PARAMETER_BLOCK; }
    Class_ID ClassID() override { return CLASS_PARAMETER_BLOCK; }

    virtual int NumParams() = 0;
    virtual ParamID IndextoID(int index) = 0;
    virtual int IDtoIndex(ParamID id) = 0;
    virtual ParamType2 GetParameterType(ParamID id) = 0;
    virtual ParamDef& GetParamDef(ParamID id) = 0;
    // The parameter's display name; with a table index, that entry's name.
    virtual MSTR GetLocalName(ParamID id, int tabIndex = -1) = 0;
    virtual int Count(ParamID id) = 0;
    virtual ReferenceMaker* GetOwner() = 0;
    virtual Control* GetController(ParamID id, int tabIndex = 0) = 0;

    virtual BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Mtl*& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tabIndex = 0) = 0;

    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0) { return read<float>(id, t, tabIndex); }
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0) { return read<int>(id, t, tabIndex); }
    Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0) { return read<Point3>(id, t, tabIndex); }
    Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0) { return read<Color>(id, t, tabIndex); }
    const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0)
    {
        return read<const MCHAR*>(id, t, tabIndex);
    }
    INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0) { return read<INode*>(id, t, tabIndex); }
    Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0)
    {
        return read<Texmap*>(id, t, tabIndex);
    }
    Mtl* GetMtl(ParamID id, TimeValue t = 0, int tabIndex = 0) { return read<Mtl*>(id, t, tabIndex); }

private:
    template <class T>
    T read(ParamID id, TimeValue t, int tabIndex)
    {
        T v{};
        Interval valid = FOREVER;
        GetValue(id, t, v, valid, tabIndex);
        return v;
    }
};

// The classic parameter block: parameters addressed by index only, with no names of their
// own; primitives and particle systems keep their sizes in one, found among their references.
constexpr Class_ID CLASS_CLASSIC_PARAMETER_BLOCK(0x8A1, 0);
class IParamBlock : public ReferenceTarget
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_PARAMETER_BLOCK; }
    Class_ID ClassID() override { return CLASS_CLASSIC_PARAMETER_BLOCK; }

    virtual int NumParams() = 0;
    // A type code of ParamType2 below PARAM_STRING, or -1 past the end.
    virtual int GetParameterType(int index) = 0;
    virtual BOOL GetValue(int index, TimeValue t, float& v, Interval& valid) = 0;
    virtual BOOL GetValue(int index, TimeValue t, int& v, Interval& valid) = 0;
    virtual BOOL GetValue(int index, TimeValue t, Point3& v, Interval& valid) = 0;
    virtual BOOL GetValue(int index, TimeValue t, Color& v, Interval& valid) = 0;
};

// A user-defined parameter set attached to an object.
class CustAttrib : public ReferenceTarget
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_CUSTATTRIB; }
    virtual const MCHAR* GetName() = 0;
};

class ICustAttribContainer : public ReferenceTarget
{
public:
    virtual int GetNumCustAttribs() = 0;
    virtual CustAttrib* GetCustAttrib(int i) = 0;
    virtual void AppendCustAttrib(CustAttrib* attribute) = 0;
    virtual void RemoveCustAttrib(int i) = 0;
};
