// Host classes that a scene needs only for their identity, and the host's interfaces of
// cross-referenced objects, bitmap lists and scripted materials.
#include <vector>

#include "standin/max_bitmap.h"
#include "standin/standin_core.h"
#include "standin/standin_scene.h"

namespace standin {
namespace {

// Makes small host objects that carry a chosen class identity or answer one of the host's
// interfaces, and hands them out through factory functions as base-class pointers. The classes sit
// in an unnamed namespace, so other files work with them through those pointers and the virtual
// methods. Objects that refer to others take a hold on them when the link is made and give it up
// in their destructor. The pipeline walk at the end is separate: it reports modifiers and base
// objects to a callback until the callback asks to stop.
struct Identity
{
    SClass_ID super_class;
    Class_ID id;
    MSTR name;
};

// Overrides the identity queries of any Base that has them, so one template serves objects,
// modifiers, materials and texture maps. Base must be default constructible.
template <class Base>
class IdentifiedBy : public Base
{
public:
    explicit IdentifiedBy(const Identity& identity) : identity_(identity) {}
    SClass_ID SuperClassID() override
    {
        // A super class of 0 means "keep the one Base reports". NewModifierOfClass passes 0, for
        // example, so its object still answers with Modifier's own super class.
        return identity_.super_class ? identity_.super_class : Base::SuperClassID();
    }
    Class_ID ClassID() override { return identity_.id; }
    void GetClassName(MSTR& name) override { name = identity_.name; }

private:
    Identity identity_;
};

class GenericObject : public IdentifiedBy<Object>
{
public:
    using IdentifiedBy<Object>::IdentifiedBy;
    ~GenericObject() override
    {
        // Gives back one hold per entry. A target added twice is listed twice and held twice, so
        // the counts balance.
        for (ReferenceTarget* target : references_)
            target->ReleaseHolder();
    }
    const MCHAR* GetObjectName() override { return _M("Object"); }
    int NumRefs() override { return int(references_.size()); }
    ReferenceTarget* GetReference(int i) override
    {
        return i >= 0 && i < NumRefs() ? references_[size_t(i)] : nullptr;
    }
    void add_reference(ReferenceTarget* target)
    {
        // Dereferences the target at once, so it must not be null; AddObjectReference turns null
        // away before it gets here.
        target->AddHolder();
        references_.push_back(target);
    }

private:
    std::vector<ReferenceTarget*> references_;
};

// Stands in front of a source object and passes evaluation and conversion on to it. The interface
// base is private, so outside code reaches the file and object names only through GetInterface.
class XRef : public Object, private IXRefObject
{
public:
    XRef(Object* source, const MCHAR* file, const MCHAR* proxyFile, const MCHAR* object,
         const MCHAR* proxyObject)
        : file_(file), proxy_file_(proxyFile), object_(object), proxy_object_(proxyObject)
    {
        standin_hold(source_, source);
    }
    ~XRef() override { standin_hold(source_, static_cast<Object*>(nullptr)); }
    SClass_ID SuperClassID() override { return SUPER_CLASS_XREF_OBJECT; }
    Class_ID ClassID() override { return CLASS_XREF_OBJECT; }
    void GetClassName(MSTR& name) override { name = _M("XRefObject"); }
    using Object::GetInterface;
    BaseInterface* GetInterface(Interface_ID id) override
    {
        // The cast is allowed here because the private base is accessible inside the class, and it
        // moves the pointer to the interface part of the object. Any other id gives null.
        return id == XREF_OBJECT_INTERFACE ? static_cast<IXRefObject*>(this) : nullptr;
    }
    // Without a source the result is an empty state, just as the two conversion methods below
    // answer 0 and null.
    ObjectState Eval(TimeValue t) override { return source_ ? source_->Eval(t) : ObjectState(); }
    int CanConvertToType(Class_ID type) override { return source_ ? source_->CanConvertToType(type) : 0; }
    Object* ConvertToType(TimeValue t, Class_ID type) override
    {
        return source_ ? source_->ConvertToType(t, type) : nullptr;
    }

private:
    MSTR GetFileName(bool proxy) override { return proxy ? proxy_file_ : file_; }
    MSTR GetObjectName(bool proxy) override { return proxy ? proxy_object_ : object_; }
    Object* GetSourceObject() override { return source_; }

    Object* source_ = nullptr;
    MSTR file_, proxy_file_, object_, proxy_object_;
};

constexpr Class_ID kBitmapListClass(0x7B5A4E01, 0x2C913D02);

// Keeps a list of files, each with an optional info and a bitmap that stays null until
// LoadMapFiles runs. Outside code reads the list through the privately inherited interface.
class BitmapListTexmap : public Texmap, private IBitmapList
{
public:
    ~BitmapListTexmap() override
    {
        // The list owns both pointers of each entry. They are released differently: the info with
        // delete, the bitmap through its own DeleteThis.
        for (Entry& e : entries_)
        {
            delete e.info;
            if (e.bitmap)
                e.bitmap->DeleteThis();
        }
    }
    Class_ID ClassID() override { return kBitmapListClass; }
    void GetClassName(MSTR& name) override { name = _M("Bitmap List"); }
    using Texmap::GetInterface;
    BaseInterface* GetInterface(Interface_ID id) override
    {
        return id == BITMAP_LIST_INTERFACE ? static_cast<IBitmapList*>(this) : nullptr;
    }
    int LoadMapFiles(TimeValue t) override
    {
        // Skips entries without a file and those already loaded, so repeated calls do not load a
        // bitmap twice. An entry whose bitmap is still null is tried again on the next call, and
        // the result is 1 either way.
        for (Entry& e : entries_)
            if (e.info && !e.bitmap)
                e.bitmap = TheManager->Load(e.info);
        return 1;
    }
    void add(const MCHAR* file)
    {
        Entry e;
        // A null file still gets an entry, which keeps indices in step with the caller's array.
        // For files {a, null, b} the count is 3 and GetBitmapInfo(1) returns null.
        if (file)
        {
            e.info = new BitmapInfo;
            e.info->SetName(file);
        }
        entries_.push_back(e);
    }

private:
    // Has no destructor on purpose of ownership: push_back and vector growth copy the raw
    // pointers, and only the destructor of the whole list frees them.
    struct Entry
    {
        BitmapInfo* info = nullptr;
        Bitmap* bitmap = nullptr;
    };
    int NumBitmaps() override { return int(entries_.size()); }
    BitmapInfo* GetBitmapInfo(int i) override
    {
        return i >= 0 && i < NumBitmaps() ? entries_[size_t(i)].info : nullptr;
    }
    Bitmap* GetBitmap(int i) override
    {
        return i >= 0 && i < NumBitmaps() ? entries_[size_t(i)].bitmap : nullptr;
    }
    std::vector<Entry> entries_;
};

// Pairs a chosen identity with a held delegate material, which GetDelegate returns as a plain
// reference target.
class ScriptedMaterial : public IdentifiedBy<MSPluginMtl>
{
public:
    ScriptedMaterial(const Identity& identity, Mtl* delegate) : IdentifiedBy<MSPluginMtl>(identity)
    {
        standin_hold(delegate_, delegate);
    }
    ~ScriptedMaterial() override { standin_hold(delegate_, static_cast<Mtl*>(nullptr)); }
    ReferenceTarget* GetDelegate() override { return delegate_; }

private:
    Mtl* delegate_ = nullptr;
};

// A base material with layers mixed in: its parameter block holds the materials, mix
// types, enables and amounts, one table entry per material, the base first.
class CompositeMaterial : public Mtl
{
public:
    // Reads `count` entries from `materials`. With a count of 0 the array is not touched and the
    // four tables stay empty.
    CompositeMaterial(int count, Mtl* const* materials)
    {
        ParamBlock* block = standin::AddParamBlock(this);
        block->AddParam(0, ParamType2(PARAM_MTL + PARAM_TABLE), _M("Materials"), _M("materialList"));
        block->AddParam(1, ParamType2(PARAM_INT + PARAM_TABLE), _M("Mix Types"), _M("mixType"));
        block->AddParam(2, ParamType2(PARAM_BOOL + PARAM_TABLE), _M("Enabled"), _M("mapEnables"));
        block->AddParam(3, ParamType2(PARAM_FLOAT + PARAM_TABLE), _M("Amounts"), _M("amount"));
        // Sizes the tables before the loop below writes by index. The ids 0 to 3 must match the
        // AddParam calls above. With a count of 3, each table gets entries 0 to 2, entry 0 being
        // the base.
        for (ParamID id = 0; id < 4; ++id)
            block->SetCount(id, count);
        for (int i = 0; i < count; ++i)
        {
            // Each material is recorded twice, as a sub-material and in table 0, so a reader finds
            // it by either route. Keep the two in step.
            SetSubMtl(i, materials[i]);
            block->SetTarget(0, materials[i], i);
            block->SetInt(2, 1, i);
            block->SetFloat(3, 100.0f, i);
        }
    }
    Class_ID ClassID() override { return CLASS_COMPOSITE_MATERIAL; }
    void GetClassName(MSTR& name) override { name = _M("Composite"); }
};

// Walks from the outermost derived object down to the base, sharing `result` by reference so that
// a stop ends the whole walk. For a derived object with two modifiers over a box, the callback
// gets modifier 0, modifier 1, then the box.
void visit(GeomPipelineEnumProc* proc, ReferenceTarget* object, int& result)
{
    if (!object || result == PIPE_ENUM_STOP)
        return;
    Object* as_object = dynamic_cast<Object*>(object);
    if (!as_object || as_object->SuperClassID() != SUPER_CLASS_DERIVED_OBJECT)
    {
        // Anything that is not a derived object ends the walk here, reported with no derived
        // object and index 0.
        result = proc->proc(object, nullptr, 0);
        return;
    }
    IDerivedObject* derived = static_cast<IDerivedObject*>(as_object);
    for (int i = 0; i < derived->NumModifiers() && result != PIPE_ENUM_STOP; ++i)
        result = proc->proc(derived->GetModifier(i), derived, i);
    // Called even after a stop, because the check at the top of the function then returns at once.
    // The recursion also handles a derived object that sits on another one.
    visit(proc, derived->GetObjRef(), result);
}

} // namespace

Object* NewObjectOfClass(SClass_ID superClass, Class_ID id, const MCHAR* className)
{
    return new GenericObject({superClass, id, className});
}

bool AddObjectReference(Object* objectOfClass, ReferenceTarget* target)
{
    // The cast succeeds only for objects of the kind NewObjectOfClass makes; for others the
    // function returns false and takes no hold.
    GenericObject* object = dynamic_cast<GenericObject*>(objectOfClass);
    if (!object || !target)
        return false;
    object->add_reference(target);
    return true;
}

Modifier* NewModifierOfClass(Class_ID id, const MCHAR* className)
{
    return new IdentifiedBy<Modifier>({0, id, className});
}

Mtl* NewMaterialOfClass(Class_ID id, const MCHAR* className)
{
    return new IdentifiedBy<Mtl>({0, id, className});
}

Texmap* NewTexmapOfClass(Class_ID id, const MCHAR* className)
{
    return new IdentifiedBy<Texmap>({0, id, className});
}

Object* NewXRefObject(Object* source, const MCHAR* file, const MCHAR* proxyFile, const MCHAR* objectName,
                      const MCHAR* proxyObjectName)
{
    return new XRef(source, file, proxyFile, objectName, proxyObjectName);
}

Texmap* NewBitmapListTexmap(int count, const MCHAR* const* files)
{
    BitmapListTexmap* map = new BitmapListTexmap;
    for (int i = 0; i < count; ++i)
        map->add(files[i]);
    return map;
}

Mtl* NewCompositeMaterial(int count, Mtl* const* materials)
{
    // A negative count becomes 0, so the constructor sets up empty tables and never reads the
    // array.
    return new CompositeMaterial(count > 0 ? count : 0, materials);
}

MSPluginMtl* NewScriptedMaterial(Class_ID id, const MCHAR* className, Mtl* delegate)
{
    return new ScriptedMaterial({0, id, className}, delegate);
}

void AddCoreInterface(BaseInterface* offered) { Core().add_interface(offered); }

} // namespace standin

int EnumGeomPipeline(GeomPipelineEnumProc* proc, ReferenceTarget* start)
{
    // This value is returned unchanged when the callback or the start object is null; otherwise
    // the callback's last answer is.
    int result = PIPE_ENUM_CONTINUE;
    if (proc)
        standin::visit(proc, start, result);
    return result;
}
