/*
 * Implements the host's core interface on one CoreState, reached through Core() and returned by
 * GetCOREInterface. It owns the scene root, the materials, selection, time settings, file
 * properties, named selection sets and layers, and the free functions below read and change that
 * state. Helper managers for instances, face data, selection sets and layers are registered in its
 * constructor and found by interface identity. reset() puts everything back to an empty scene and
 * is also how the constructor sets up the first one.
 */
#include "standin/max_interface.h"

#include <algorithm>
#include <string>

#include "standin/max_igame.h"
#include "standin/max_material.h"
#include "standin/max_objects.h"
#include "standin/standin_core.h"
#include "standin/standin_scene.h"

namespace standin {
namespace {

// Depth first: a child is compared before its own descendants, and the first match wins. The
// starting node itself is not compared.
INode* find_by_name(INode* node, const MCHAR* name)
{
    for (int i = 0; i < node->NumberOfChildren(); ++i)
    {
        INode* child = node->GetChildNode(i);
        if (MSTR(child->GetName()) == MSTR(name))
            return child;
        if (INode* found = find_by_name(child, name))
            return found;
    }
    return nullptr;
}

class MaterialList : public MtlBaseLib
{
public:
    explicit MaterialList(std::vector<MtlBase*>& materials) : materials_(materials) {}
    int Count() override { return int(materials_.size()); }
    MtlBase* operator[](int i) override { return i >= 0 && i < Count() ? materials_[size_t(i)] : nullptr; }

private:
    // A reference to the core's own vector, so the list shows materials added or removed later.
    std::vector<MtlBase*>& materials_;
};

// Windows' own colours serve as the host's interface colours.
class SystemColorManager : public IColorManager
{
public:
    COLORREF GetCustomColor(int index) override { return GetSysColor(index); }
    HBRUSH GetCustomBrush(int index) override { return GetSysColorBrush(index); }
};

const int kDefaultFrames = 100;

void collect_instances(INode* node, Object* base, Tab<INode*>& instances)
{
    for (int i = 0; i < node->NumberOfChildren(); ++i)
    {
        INode* child = node->GetChildNode(i);
        Object* object = child->GetObjectRef();
        // Compares what lies beneath the modifiers, so two nodes with different modifiers over the
        // same base count as instances.
        if (object && object->FindBaseObject() == base)
            instances.Append(1, &child);
        collect_instances(child, base, instances);
    }
}

class InstanceManager : public IInstanceManager
{
public:
    int GetInstances(INode& node, Tab<INode*>& instances) override
    {
        // The caller's list is replaced, not extended.
        instances.SetCount(0);
        Object* object = node.GetObjectRef();
        if (!object || !object->FindBaseObject())
        {
            // Without a base object there is nothing to share, so the node is its own only
            // instance.
            INode* self = &node;
            instances.Append(1, &self);
            return 1;
        }
        collect_instances(Core().root(), object->FindBaseObject(), instances);
        return instances.Count();
    }
};

} // namespace

class FaceDataManager : public IFaceDataManager
{
public:
    int NumChannels(Object* base) override
    {
        Mesh* mesh = mesh_of(base);
        return mesh ? mesh->NumFaceDataChannels() : 0;
    }
    FaceDataChannel* GetChannel(Object* base, int i) override
    {
        Mesh* mesh = mesh_of(base);
        return mesh ? mesh->GetFaceDataChannel(i) : nullptr;
    }

private:
    static Mesh* mesh_of(Object* base)
    {
        // The class is checked before the cast. Anything but a triangle object, null included, has
        // no mesh, which the callers report as zero channels or a null channel.
        TriObject* tri = base && base->ClassID() == CLASS_TRIOBJECT ? static_cast<TriObject*>(base) : nullptr;
        return tri ? &tri->mesh : nullptr;
    }
};

// One document property as the host keeps it: copies of its specification and value.
struct FileProperty
{
    bool has_spec = false;
    PROPSPEC spec{};
    std::wstring name;
    bool has_value = false;
    PROPVARIANT value{};
    // Frees what PropVariantCopy allocated for the value; clearing the zeroed initial value does
    // nothing.
    ~FileProperty() { PropVariantClear(&value); }
};

namespace {

// Turns a property set into an index into properties_. Callers must handle -1 before indexing.
int property_set_slot(int propertySet)
{
    switch (propertySet)
    {
    case PROPSET_SUMMARYINFO:
        return 0;
    case PROPSET_DOCSUMMARYINFO:
        return 1;
    case PROPSET_USERDEFINED:
        return 2;
    default:
        return -1;
    }
}

} // namespace

class SelectionSetList : public INamedSelectionSetManager
{
public:
    int GetNumNamedSelSets() override { return int(sets_.size()); }
    const MCHAR* GetNamedSelSetName(int setNum) override
    {
        return valid(setNum) ? sets_[size_t(setNum)].name.data() : nullptr;
    }
    int GetNamedSelSetItemCount(int setNum) override
    {
        return valid(setNum) ? int(sets_[size_t(setNum)].nodes.size()) : 0;
    }
    INode* GetNamedSelSetItem(int setNum, int i) override
    {
        // An unknown set fails at the first test, so the index is compared only with a real set's
        // count.
        if (!valid(setNum) || i < 0 || i >= GetNamedSelSetItemCount(setNum))
            return nullptr;
        return sets_[size_t(setNum)].nodes[size_t(i)];
    }
    void add(const MCHAR* name, int count, INode* const* nodes)
    {
        Set set;
        set.name = name ? name : _M("");
        // Plain pointers in the given order: the set takes no hold on its nodes, which is why a
        // scene reset must empty it.
        for (int i = 0; i < count; ++i)
            set.nodes.push_back(nodes[i]);
        sets_.push_back(set);
    }
    void clear() { sets_.clear(); }

private:
    struct Set
    {
        MSTR name;
        std::vector<INode*> nodes;
    };
    bool valid(int setNum) const { return setNum >= 0 && setNum < int(sets_.size()); }
    std::vector<Set> sets_;
};

class SceneLayer : public ILayer
{
public:
    SceneLayer(LayerList& list, const MCHAR* name) : list_(list), name_(name) {}
    const MCHAR* GetName() override { return name_.data(); }
    void GetNodes(Tab<INode*>& nodes) override;
    // Filled for named layers only; the default layer's nodes are worked out on request.
    std::vector<INode*> members;

private:
    LayerList& list_;
    MSTR name_;
};

// The default layer holds every node that no other layer holds.
class LayerList : public ILayerManager
{
public:
    // Creates the default layer at once, because assign() and is_default() rely on layers_[0]
    // being there.
    LayerList() { clear(); }
    ~LayerList() override { clear_layers(); }
    int GetLayerCount() override { return int(layers_.size()); }
    ILayer* GetLayer(int i) override { return i >= 0 && i < GetLayerCount() ? layers_[size_t(i)] : nullptr; }
    ILayer* add(const MCHAR* name)
    {
        // A null name adds a null entry that still takes up an index and counts in GetLayerCount,
        // so loops over layers_ test for null.
        SceneLayer* layer = name ? new SceneLayer(*this, name) : nullptr;
        layers_.push_back(layer);
        return layer;
    }
    void assign(INode* node, ILayer* layer)
    {
        // Leaving every layer first keeps a node on at most one named layer.
        for (SceneLayer* l : layers_)
        {
            if (l)
                l->members.erase(std::remove(l->members.begin(), l->members.end(), node), l->members.end());
        }
        SceneLayer* target = static_cast<SceneLayer*>(layer);
        // With no layer or the default one as target, the removal is all it takes: a node on no
        // named layer belongs to the default.
        if (target && target != layers_[0])
            target->members.push_back(node);
    }
    bool on_named_layer(INode* node) const
    {
        // Starts at 1 to pass over the default layer.
        for (size_t i = 1; i < layers_.size(); ++i)
        {
            if (layers_[i] && std::find(layers_[i]->members.begin(), layers_[i]->members.end(), node) !=
                                  layers_[i]->members.end())
                return true;
        }
        return false;
    }
    bool is_default(const SceneLayer* layer) const { return layer == layers_[0]; }
    void clear()
    {
        clear_layers();
        add(_M("0"));
    }

private:
    void clear_layers()
    {
        for (SceneLayer* l : layers_)
            delete l;
        layers_.clear();
    }
    std::vector<SceneLayer*> layers_;
};

namespace {

void collect_default_layer(const LayerList& list, INode* node, Tab<INode*>& nodes)
{
    for (int i = 0; i < node->NumberOfChildren(); ++i)
    {
        // Only children are tested, so the scene root never appears in a layer. The walk goes on
        // below nodes that are on a named layer, since their children may not be.
        INode* child = node->GetChildNode(i);
        if (!list.on_named_layer(child))
            nodes.Append(1, &child);
        collect_default_layer(list, child, nodes);
    }
}

} // namespace

void SceneLayer::GetNodes(Tab<INode*>& nodes)
{
    nodes.SetCount(0);
    if (list_.is_default(this))
    {
        collect_default_layer(list_, Core().root(), nodes);
        return;
    }
    for (INode* node : members)
        nodes.Append(1, &node);
}

CoreState::CoreState()
{
    // Both must exist before reset(), which clears them.
    selection_sets_ = new SelectionSetList;
    layers_ = new LayerList;
    reset();
    add_interface(new InstanceManager);
    add_interface(new FaceDataManager);
    add_interface(selection_sets_);
    add_interface(layers_);
}

// Defined at a point where FileProperty is complete, which deleting the stored properties
// requires.
CoreState::~CoreState() = default;

int CoreState::GetNumProperties(int propertySet)
{
    int slot = property_set_slot(propertySet);
    return slot < 0 ? 0 : int(properties_[slot].size());
}

const PROPSPEC* CoreState::GetPropertySpec(int propertySet, int index)
{
    // An unknown set counts zero properties, so this also keeps the slot -1 from being used as an
    // index below.
    if (index < 0 || index >= GetNumProperties(propertySet))
        return nullptr;
    FileProperty& p = *properties_[property_set_slot(propertySet)][size_t(index)];
    if (!p.has_spec)
        return nullptr;
    // The copied specification still holds the caller's string pointer, which may be dead by now;
    // it is pointed at the property's own copy of the name before being handed out.
    if (p.spec.ulKind == PRSPEC_LPWSTR)
        p.spec.lpwstr = &p.name[0];
    return &p.spec;
}

const PROPVARIANT* CoreState::GetPropertyVariant(int propertySet, int index)
{
    if (index < 0 || index >= GetNumProperties(propertySet))
        return nullptr;
    FileProperty& p = *properties_[property_set_slot(propertySet)][size_t(index)];
    // Null both when no value was given and when copying it failed.
    return p.has_value ? &p.value : nullptr;
}

void CoreState::add_file_property(int propertySet, const PROPSPEC* spec, const PROPVARIANT* value)
{
    int slot = property_set_slot(propertySet);
    if (slot < 0)
        return;
    auto p = std::make_unique<FileProperty>();
    // Specification and value are each optional. A property missing either still takes its place
    // in the set, so indices follow the order of adding.
    if (spec)
    {
        p->has_spec = true;
        p->spec = *spec;
        if (spec->ulKind == PRSPEC_LPWSTR)
            p->name = spec->lpwstr ? spec->lpwstr : L"";
    }
    // Copies strings and other data the value refers to, so the caller may clear its own
    // afterwards.
    if (value)
        p->has_value = PropVariantCopy(&p->value, value) == S_OK;
    properties_[slot].push_back(std::move(p));
}

void CoreState::add_interface(BaseInterface* offered) { interfaces_.push_back(offered); }

BaseInterface* CoreState::GetInterface(Interface_ID id)
{
    // If two interfaces share an identity, the one registered first is found.
    for (BaseInterface* offered : interfaces_)
        if (offered->GetID() == id)
            return offered;
    return nullptr;
}

void CoreState::reset()
{
    // IGame's nodes are those of the scene going away.
    GetIGameInterface()->ReleaseIGame();
    // Gives back the hold taken on the previous root two lines further down; the new root is held
    // in the same way.
    if (root_)
        root_->ReleaseHolder();
    root_ = NewSceneNode(_M("Scene Root"), true);
    root_->AddHolder();
    // Matches the one hold that add_material takes for each entry.
    for (MtlBase* m : materials_)
        m->ReleaseHolder();
    materials_.clear();
    // Holds plain node pointers, which must not outlive the old scene; the same goes for the
    // selection sets and layers cleared below.
    selection_.clear();
    // 160 ticks at 30 frames per second make up the 4800 ticks of a second.
    ticks_per_frame = 160;
    frame_rate = 30;
    // One scene unit is an inch.
    meters_per_unit = 0.0254;
    // Must follow the reset of ticks_per_frame: 100 frames of 160 ticks end at 16000.
    range_ = Interval(0, kDefaultFrames * ticks_per_frame);
    time_ = 0;
    file_path_ = MSTR();
    file_name_ = MSTR();
    for (auto& set : properties_)
        set.clear();
    selection_sets_->clear();
    layers_->clear();
    save_required = 0;
    record = HostRecord();
}

void CoreState::SelectNode(INode* node, int clearSelection)
{
    // Happens even when node is null, so SelectNode(nullptr, 1) just empties the selection.
    if (clearSelection)
        selection_.clear();
    // Keeps each node in the selection once, which deselect relies on when it stops at the first
    // match.
    if (node && !is_selected(node))
        selection_.push_back(node);
}

bool CoreState::is_selected(INode* node) const
{
    for (INode* n : selection_)
        if (n == node)
            return true;
    return false;
}

void CoreState::deselect(INode* node)
{
    for (size_t i = 0; i < selection_.size(); ++i)
        if (selection_[i] == node)
        {
            selection_.erase(selection_.begin() + long(i));
            return;
        }
}

INode* CoreState::GetINodeByName(const MCHAR* name) { return name ? find_by_name(root_, name) : nullptr; }

INode* CoreState::CreateObjectNode(Object* object) { return AddNode(_M(""), object, nullptr); }

MtlBaseLib* CoreState::GetSceneMtls()
{
    // Bound to materials_ on the first call and reused after that, which works because there is a
    // single core.
    static MaterialList list(materials_);
    return &list;
}

void CoreState::add_material(MtlBase* material)
{
    if (!material)
        return;
    // A material already listed is ignored, so it is held once and released once.
    for (MtlBase* m : materials_)
        if (m == material)
            return;
    material->AddHolder();
    materials_.push_back(material);
}

void CoreState::set_file_path(const MCHAR* path)
{
    file_path_ = path ? path : _M("");
    // Points into file_path_, which therefore has to be set first and left alone until the name is
    // copied.
    const MCHAR* name = file_path_.data();
    // Moves past each separator of either kind: "a\b/c.max" leaves "c.max". Without a separator
    // the name is the whole path, and after a trailing one it is empty.
    for (const MCHAR* p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    file_name_ = name;
}

void AddNamedSelectionSet(const MCHAR* name, int count, INode* const* nodes)
{
    Core().selection_sets().add(name, count, nodes);
}

ILayer* AddLayer(const MCHAR* name) { return Core().layers().add(name); }

void SetNodeLayer(INode* node, ILayer* layer) { Core().layers().assign(node, layer); }

CoreState& Core()
{
    // Never destroyed: at process exit the scene may still hold objects of unloaded plug-ins.
    static CoreState* core = new CoreState;
    return *core;
}

} // namespace standin

using standin::Core;

Object* Get_Object_Or_XRef_BaseObject(Object* object)
{
    // Follows references from base object to source object until a base is no reference or has no
    // source. The limit of 64 steps ends the walk when references form a circle; the last source
    // reached is then returned.
    for (int depth = 0; object && depth < 64; ++depth)
    {
        Object* base = object->FindBaseObject();
        // The super class is checked first, so only reference objects are asked for this
        // interface.
        IXRefObject* xref = base && base->SuperClassID() == SUPER_CLASS_XREF_OBJECT
                                ? static_cast<IXRefObject*>(base->GetInterface(XREF_OBJECT_INTERFACE))
                                : nullptr;
        if (!xref || !xref->GetSourceObject())
            return base;
        object = xref->GetSourceObject();
    }
    return object;
}

Interface* GetCOREInterface() { return &Core(); }
int GetTicksPerFrame() { return Core().ticks_per_frame; }
// Zero and negative values become 1, so the setting stays positive. Ticks per frame and frame rate
// are stored separately, and setting one leaves the other as it is.
void SetTicksPerFrame(int ticks) { Core().ticks_per_frame = ticks > 0 ? ticks : 1; }
int GetFrameRate() { return Core().frame_rate; }
void SetFrameRate(int framesPerSecond) { Core().frame_rate = framesPerSecond > 0 ? framesPerSecond : 1; }

static double meters_per(int unitCode)
{
    switch (unitCode)
    {
    case UNIT_INCHES:
        return 0.0254;
    case UNIT_FEET:
        return 0.3048;
    case UNIT_MILES:
        return 1609.344;
    case UNIT_MILLIMETERS:
        return 0.001;
    case UNIT_CENTIMETERS:
        return 0.01;
    case UNIT_KILOMETERS:
        return 1000.0;
    // Metres and any code not listed above count as one metre.
    default:
        return 1.0;
    }
}

// How many of the given units make one scene unit: with the default of 0.0254 metres, inches give
// 1 and centimetres 2.54. SetMasterScale is the inverse, so 2.54 centimetres stores 0.0254 again.
double GetMasterScale(int unitCode) { return Core().meters_per_unit / meters_per(unitCode); }
void SetMasterScale(double count, int unitCode) { Core().meters_per_unit = count * meters_per(unitCode); }

void SetSaveRequiredFlag(BOOL required, BOOL autosave)
{
    Core().save_required = required;
    // Counts every call, including those that leave the flag unchanged; the record also keeps the
    // last arguments.
    ++Core().record.saveRequiredCalls;
    Core().record.lastSaveRequired = required;
    Core().record.lastAutosave = autosave;
}

BOOL GetSaveRequiredFlag() { return Core().save_required; }

IColorManager* GetColorManager()
{
    static standin::SystemColorManager manager;
    return &manager;
}

Hold theHold;

// Both identities must match: CLASS_SKIN asked for as a geometric object gives null, as does any
// pair not listed. The result is untyped, so the caller has to know from the identities what it
// points to.
void* CreateInstance(SClass_ID superClass, Class_ID classId)
{
    if (superClass == SUPER_CLASS_MATERIAL && classId == CLASS_STANDARD_MATERIAL)
        return NewDefaultStdMat();
    if (superClass == SUPER_CLASS_MATERIAL && classId == CLASS_MULTI_MATERIAL)
        return NewDefaultMultiMtl();
    if (superClass == SUPER_CLASS_TEXMAP && classId == CLASS_BITMAP_TEXTURE)
        return NewDefaultBitmapTex();
    if (superClass == SUPER_CLASS_GEOMETRIC && classId == CLASS_TRIOBJECT)
        return CreateNewTriObject();
    if (superClass == SUPER_CLASS_MODIFIER && classId == CLASS_SKIN)
        return standin::NewSkinModifier();
    if (superClass == SUPER_CLASS_MODIFIER && classId == CLASS_MORPHER)
        return standin::NewMorphModifier();
    if (superClass == SUPER_CLASS_MODIFIER && classId == CLASS_PHYSIQUE)
        return standin::NewPhysiqueModifier();
    if (superClass == SUPER_CLASS_MODIFIER && classId == CLASS_BONESPRO)
        return standin::NewBonesProModifier();
    if (superClass == SUPER_CLASS_MODIFIER && classId == CLASS_COLLAPSE_MODIFIER)
        return standin::NewModifierOfClass(classId, _M("Collapse"));
    if (superClass == SUPER_CLASS_HELPER && classId == CLASS_DUMMY_HELPER)
        return standin::NewDummyObject();
    return nullptr;
}
