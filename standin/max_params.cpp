/*
 * Keeps typed parameter values under ids and reads them back, converting between numbers where
 * asked. AddParam declares a parameter, setters fill its entries, and the GetValue overloads find
 * an entry by id and table position and check that its type fits. Floats may be keyed over time,
 * and an accessor can replace a number on its way out. The classic block is a view by index onto
 * such a store, its own or a shared one. Entries hold raw pointers, so whatever drops an entry
 * must clear it first.
 */
#include <vector>

#include "standin/max_bitmap.h"
#include "standin/max_material.h"
#include "standin/standin_scene.h"

PBBitmap::PBBitmap() : bi(new BitmapInfo) {}

// Owns both the info and the bitmap; the bitmap stays null when nothing was loaded.
PBBitmap::~PBBitmap()
{
    delete bi;
    if (bm)
        bm->DeleteThis();
}

namespace standin {

namespace {

// Which field of an entry carries the value. In a lookup, none has a second use: it accepts an
// entry of any type.
enum class Storage
{
    floating,
    integer,
    point,
    text,
    reference,
    bitmap,
    none
};

Storage storage_of(int type)
{
    // The table flag is masked off, so a table stores its elements just as a single parameter of
    // that type does.
    switch (type & ~PARAM_TABLE)
    {
    case PARAM_FLOAT:
    case PARAM_ANGLE:
    case PARAM_PCNT_FRAC:
    case PARAM_WORLD:
    case PARAM_COLOR_CHANNEL:
        return Storage::floating;
    case PARAM_INT:
    case PARAM_BOOL:
    case PARAM_TIMEVALUE:
    case PARAM_RADIOBTN_INDEX:
    case PARAM_INDEX:
        return Storage::integer;
    case PARAM_RGBA:
    case PARAM_POINT3:
    case PARAM_HSV:
    case PARAM_POINT4:
    case PARAM_FRGBA:
    case PARAM_POINT2:
        return Storage::point;
    case PARAM_STRING:
    case PARAM_FILENAME:
        return Storage::text;
    case PARAM_MTL:
    case PARAM_TEXMAP:
    case PARAM_INODE:
    case PARAM_REFTARG:
        return Storage::reference;
    case PARAM_BITMAP:
        return Storage::bitmap;
    default:
        return Storage::none;
    }
}

// One value, or one element of a table. Copying it copies the pointers without adding holders, so
// releasing is left to clear_entry and not to a destructor.
struct Entry
{
    float f = 0;
    int i = 0;
    Point4 p;
    MSTR text;
    MSTR name;
    ReferenceTarget* ref = nullptr;
    KeyedFloatControl* keys = nullptr;
    PBBitmap* bitmap = nullptr;
};

struct Param
{
    ParamDef def;
    MSTR local_name, internal_name;
    std::vector<Entry> entries;
};

// Nodes are referred to, not held: the hierarchy owns them.
bool holds_reference(const Param& p) { return (p.def.type & ~PARAM_TABLE) != PARAM_INODE; }

// Releases what the entry owns and resets it, so that clearing it again does no harm. A node is
// just forgotten, since no holder was added for it.
void clear_entry(const Param& p, Entry& e)
{
    if (e.ref && holds_reference(p))
        e.ref->ReleaseHolder();
    if (e.keys)
        e.keys->ReleaseHolder();
    delete e.bitmap;
    e = Entry();
}

} // namespace

struct ParamBlock::Impl
{
    std::vector<Param> params;
    // Stops at the first match, so ids must be unique: a second parameter with the same id can't
    // be reached.
    Param* find(ParamID id)
    {
        for (Param& p : params)
            if (p.def.ID == id)
                return &p;
        return nullptr;
    }
    // The common gate for most getters and setters: null for an unknown id, a position outside the
    // table or a type stored differently. The out parameter is written on success alone.
    Entry* entry(ParamID id, int tab, Storage wanted, Param** param = nullptr)
    {
        Param* p = find(id);
        if (!p || tab < 0 || tab >= int(p->entries.size()))
            return nullptr;
        if (wanted != Storage::none && storage_of(p->def.type) != wanted)
            return nullptr;
        if (param)
            *param = p;
        return &p->entries[size_t(tab)];
    }
};

namespace {

// Point types share four floats of storage; reading one as a Point3 or Color drops the fourth.
void from_point(const Point4& p, Point3& v) { v = Point3(p.x, p.y, p.z); }
void from_point(const Point4& p, Point4& v) { v = p; }
void from_point(const Point4& p, Color& v) { v = Color(p.x, p.y, p.z); }
void from_point(const Point4& p, AColor& v) { v = AColor(p.x, p.y, p.z, p.w); }

template <class T, class Impl>
BOOL read_point(Impl* impl, ParamID id, int tab, T& v)
{
    Entry* e = impl->entry(id, tab, Storage::point);
    if (!e)
        return 0;
    from_point(e->p, v);
    return 1;
}

} // namespace

ParamBlock::ParamBlock(ReferenceMaker* owner) : impl_(new Impl), owner_(owner) {}

ParamBlock::~ParamBlock()
{
    // Deleting the store would free the entries but not what they point to, so each one is cleared
    // first.
    for (Param& p : impl_->params)
        for (Entry& e : p.entries)
            clear_entry(p, e);
    delete impl_;
}

void ParamBlock::AddParam(ParamID id, ParamType2 type, const MCHAR* localName, const MCHAR* internalName)
{
    Param p;
    p.def.ID = id;
    p.def.type = type;
    p.local_name = localName ? localName : _M("");
    p.internal_name = internalName ? internalName : _M("");
    // A table starts empty and ignores setters until SetCount gives it entries; a plain parameter
    // has its one entry at position 0.
    p.entries.resize((type & PARAM_TABLE) ? 0 : 1);
    impl_->params.push_back(p);
    // Appending may move the stored parameters and their strings, so the name pointers are taken
    // afresh for the whole list and not just for the new one.
    for (Param& q : impl_->params)
    {
        q.def.local_name = q.local_name.data();
        q.def.int_name = q.internal_name.data();
    }
}

void ParamBlock::SetCount(ParamID id, int count)
{
    Param* p = impl_->find(id);
    if (!p || count < 0)
        return;
    // Entries cut off must be cleared before the resize drops them: going from 5 to 3 clears 3 and
    // 4. When growing, the loop does nothing and the new entries are empty.
    for (size_t i = size_t(count); i < p->entries.size(); ++i)
        clear_entry(*p, p->entries[i]);
    p->entries.resize(size_t(count));
}

void ParamBlock::SetFloat(ParamID id, float v, int tab)
{
    if (Entry* e = impl_->entry(id, tab, Storage::floating))
        e->f = v;
}

void ParamBlock::SetFloatKey(ParamID id, TimeValue t, float v, int tab)
{
    Entry* e = impl_->entry(id, tab, Storage::floating);
    if (!e)
        return;
    // The first key creates the control. From then on reads come from the keys, and the plain
    // value is ignored.
    if (!e->keys)
    {
        e->keys = NewKeyedFloatControl();
        e->keys->AddHolder();
    }
    e->keys->SetKey(t, v);
}

void ParamBlock::SetInt(ParamID id, int v, int tab)
{
    if (Entry* e = impl_->entry(id, tab, Storage::integer))
        e->i = v;
}

void ParamBlock::SetPoint3(ParamID id, const Point3& v, int tab)
{
    if (Entry* e = impl_->entry(id, tab, Storage::point))
        e->p = Point4(v.x, v.y, v.z, e->p.w);
}

void ParamBlock::SetPoint4(ParamID id, const Point4& v, int tab)
{
    if (Entry* e = impl_->entry(id, tab, Storage::point))
        e->p = v;
}

void ParamBlock::SetString(ParamID id, const MCHAR* v, int tab)
{
    if (Entry* e = impl_->entry(id, tab, Storage::text))
        e->text = v ? v : _M("");
}

void ParamBlock::SetNode(ParamID id, INode* v, int tab) { SetTarget(id, v, tab); }

// For a node parameter v must really be a node, because the getter casts it back without a check.
void ParamBlock::SetTarget(ParamID id, ReferenceTarget* v, int tab)
{
    Param* p = nullptr;
    Entry* e = impl_->entry(id, tab, Storage::reference, &p);
    if (!e)
        return;
    if (holds_reference(*p))
        standin_hold(e->ref, v);
    else
        e->ref = v;
}

void ParamBlock::SetBitmapFile(ParamID id, const MCHAR* file, int tab)
{
    Entry* e = impl_->entry(id, tab, Storage::bitmap);
    if (!e)
        return;
    delete e->bitmap;
    e->bitmap = new PBBitmap;
    // A null file leaves a fresh bitmap entry with neither name nor image.
    if (!file)
        return;
    e->bitmap->bi->SetName(file);
    e->bitmap->bm = TheManager->Load(e->bitmap->bi);
    // The size is known only after a successful load; on failure the name stays and the bitmap is
    // null.
    if (e->bitmap->bm)
    {
        e->bitmap->bi->SetWidth(e->bitmap->bm->Width());
        e->bitmap->bi->SetHeight(e->bitmap->bm->Height());
    }
}

void ParamBlock::SetEntryName(ParamID id, int tab, const MCHAR* name)
{
    if (Entry* e = impl_->entry(id, tab, Storage::none))
        e->name = name ? name : _M("");
}

int ParamBlock::NumParams() { return int(impl_->params.size()); }

ParamID ParamBlock::IndextoID(int index)
{
    return index >= 0 && index < NumParams() ? impl_->params[size_t(index)].def.ID : ParamID(-1);
}

int ParamBlock::IDtoIndex(ParamID id)
{
    for (size_t i = 0; i < impl_->params.size(); ++i)
        if (impl_->params[i].def.ID == id)
            return int(i);
    return -1;
}

ParamType2 ParamBlock::GetParameterType(ParamID id)
{
    Param* p = impl_->find(id);
    return p ? p->def.type : ParamType2(-1);
}

// An unknown id gets one static definition shared by all blocks, so the result must be treated as
// read-only there.
ParamDef& ParamBlock::GetParamDef(ParamID id)
{
    static ParamDef missing;
    Param* p = impl_->find(id);
    return p ? p->def : missing;
}

MSTR ParamBlock::GetLocalName(ParamID id, int tab)
{
    Param* p = impl_->find(id);
    if (!p)
        return MSTR();
    // An entry's own name wins over the parameter's. A position outside the table falls back to
    // the parameter's name instead of failing.
    if (tab >= 0 && tab < int(p->entries.size()) && !p->entries[size_t(tab)].name.isNull())
        return p->entries[size_t(tab)].name;
    return p->local_name;
}

int ParamBlock::Count(ParamID id)
{
    Param* p = impl_->find(id);
    return p ? int(p->entries.size()) : 0;
}

Control* ParamBlock::GetController(ParamID id, int tab)
{
    Entry* e = impl_->entry(id, tab, Storage::floating);
    return e ? e->keys : nullptr;
}

// Reads float and integer parameters alike. On a 0 return v is untouched.
BOOL ParamBlock::GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tab)
{
    Param* p = impl_->find(id);
    if (!p || tab < 0 || tab >= int(p->entries.size()))
        return 0;
    Entry& e = p->entries[size_t(tab)];
    Storage s = storage_of(p->def.type);
    if (s == Storage::floating)
        v = e.keys ? e.keys->Evaluate(t) : e.f;
    else if (s == Storage::integer)
        v = float(e.i);
    else
        return 0;
    // The accessor runs last, sees the value just read and may replace it. It gets the float field
    // here even for an integer parameter, and the integer field in the int overload.
    if (accessor_)
    {
        PB2Value value;
        value.f = v;
        accessor_->Get(value, owner_, id, tab, t, valid);
        v = value.f;
    }
    return 1;
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tab)
{
    Param* p = impl_->find(id);
    if (!p || tab < 0 || tab >= int(p->entries.size()))
        return 0;
    Entry& e = p->entries[size_t(tab)];
    Storage s = storage_of(p->def.type);
    if (s == Storage::integer)
        v = e.i;
    else if (s == Storage::floating)
        v = int(e.keys ? e.keys->Evaluate(t) : e.f);
    else
        return 0;
    if (accessor_)
    {
        PB2Value value;
        value.i = v;
        accessor_->Get(value, owner_, id, tab, t, valid);
        v = value.i;
    }
    return 1;
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tab)
{
    return read_point(impl_, id, tab, v);
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tab)
{
    return read_point(impl_, id, tab, v);
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tab)
{
    return read_point(impl_, id, tab, v);
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tab)
{
    return read_point(impl_, id, tab, v);
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tab)
{
    Entry* e = impl_->entry(id, tab, Storage::text);
    if (!e)
        return 0;
    // The pointer leads into the stored string, so it holds only until that text is set again or
    // the entry goes away.
    v = e->text.data();
    return 1;
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tab)
{
    Param* p = nullptr;
    Entry* e = impl_->entry(id, tab, Storage::reference, &p);
    // Other reference types are refused, which is what makes the static cast below valid.
    if (!e || (p->def.type & ~PARAM_TABLE) != PARAM_INODE)
        return 0;
    v = static_cast<INode*>(e->ref);
    return 1;
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, Mtl*& v, Interval& valid, int tab)
{
    Entry* e = impl_->entry(id, tab, Storage::reference);
    if (!e)
        return 0;
    // A target of another class gives null but still returns 1, so callers must test the pointer
    // as well as the result.
    v = dynamic_cast<Mtl*>(e->ref);
    return 1;
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tab)
{
    Entry* e = impl_->entry(id, tab, Storage::reference);
    if (!e)
        return 0;
    v = dynamic_cast<Texmap*>(e->ref);
    return 1;
}

BOOL ParamBlock::GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tab)
{
    Entry* e = impl_->entry(id, tab, Storage::bitmap);
    if (!e)
        return 0;
    // Still owned by the entry: the next SetBitmapFile deletes it. Null if no file was ever set.
    v = e->bitmap;
    return 1;
}

// Without a given store it makes its own. Either way it adds one holder, which the destructor
// releases, so a shared store outlives this view while others hold it.
ClassicParamBlock::ClassicParamBlock(ParamBlock* values) : values_(values ? values : new ParamBlock(this))
{
    values_->AddHolder();
}

ClassicParamBlock::~ClassicParamBlock() { values_->ReleaseHolder(); }

int ClassicParamBlock::NumParams() { return values_->NumParams(); }

int ClassicParamBlock::GetParameterType(int index)
{
    ParamID id = values_->IndextoID(index);
    return id < 0 ? -1 : int(values_->GetParameterType(id));
}

// Turns the index into an id and passes the call on; the type of v picks the overload. A negative
// id marks an index out of range and gives 0 with v untouched.
template <class T>
BOOL ClassicParamBlock::read(int index, TimeValue t, T& v, Interval& valid)
{
    ParamID id = values_->IndextoID(index);
    return id < 0 ? 0 : values_->GetValue(id, t, v, valid);
}

BOOL ClassicParamBlock::GetValue(int index, TimeValue t, float& v, Interval& valid)
{
    return read(index, t, v, valid);
}

BOOL ClassicParamBlock::GetValue(int index, TimeValue t, int& v, Interval& valid)
{
    return read(index, t, v, valid);
}

BOOL ClassicParamBlock::GetValue(int index, TimeValue t, Point3& v, Interval& valid)
{
    return read(index, t, v, valid);
}

BOOL ClassicParamBlock::GetValue(int index, TimeValue t, Color& v, Interval& valid)
{
    return read(index, t, v, valid);
}

} // namespace standin
