/*
 * Evaluates a stack of modifiers over a base object into a triangle mesh, and supplies base
 * objects to put under it: parametric primitives, a particle system, a patch, a line and a dummy.
 * An evaluation asks the base for a mesh at the given time, copies it, runs the modifiers over the
 * copy and caches the result until the stack or the base changes. Primitives store no mesh; they
 * build a new one from their parameters on each conversion to a mesh. The functions that create
 * primitives must declare parameters before setting them, under the ids that the conversion reads.
 */
#include "standin/max_objects.h"

#include <cmath>
#include <vector>

#include "standin/standin_scene.h"

ReferenceTarget* TriObject::Clone(RemapDir& remap)
{
    TriObject* copy = CreateNewTriObject();
    copy->mesh = mesh;
    return copy;
}

// Grows the box from empty over the vertices in the object's own space, so node, view and time
// play no part. A mesh without vertices leaves the box as Init made it.
void TriObject::GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box)
{
    box.Init();
    for (int i = 0; i < mesh.getNumVerts(); ++i)
        box += mesh.verts[i];
}

TriObject* CreateNewTriObject() { return new TriObject; }

namespace {

// One level of the stack. The context is owned by the entry, while the modifier is shared and held
// by count. The struct has no destructor, so code that drops an entry must release both itself.
struct StackEntry
{
    Modifier* modifier;
    ModContext* context;
};

// The pipeline's result is evaluated once per time and kept while the stack stays as it is,
// so that an object handed out by an evaluation stays valid while the caller uses it, also
// across evaluations at other times.
class DerivedObject : public IDerivedObject
{
public:
    ~DerivedObject() override
    {
        for (StackEntry& e : stack_)
        {
            // The context goes first, while the modifier that may have made its local data is
            // still held.
            delete e.context;
            e.modifier->ReleaseHolder();
        }
        forget_results();
        standin_hold(base_, static_cast<Object*>(nullptr));
    }
    int NumModifiers() override { return int(stack_.size()); }
    Modifier* GetModifier(int i) override { return valid(i) ? stack_[size_t(i)].modifier : nullptr; }
    ModContext* GetModContext(int i) override { return valid(i) ? stack_[size_t(i)].context : nullptr; }
    Object* GetObjRef() override { return base_; }
    void ReferenceObject(Object* object) override
    {
        // Cached meshes were built from the old base, so they have to go before the new one is
        // used.
        forget_results();
        standin_hold(base_, object);
    }
    // Takes over the context and adds a holder to the modifier; one modifier may sit in several
    // entries, each with its own holder. With a null modifier nothing is taken, and the context
    // stays with the caller.
    void AddModifier(Modifier* modifier, ModContext* context, int before) override
    {
        if (!modifier)
            return;
        modifier->AddHolder();
        if (!context)
        {
            context = new ModContext;
            context->localData = modifier->NewLocalData();
        }
        // An index outside the stack means the top. With 3 modifiers, 3 is still accepted and puts
        // the new one at the bottom, while 4 or -1 becomes 0.
        if (before < 0 || before > NumModifiers())
            before = 0;
        forget_results();
        stack_.insert(stack_.begin() + before, StackEntry{modifier, context});
    }
    void DeleteModifier(int i) override
    {
        if (!valid(i))
            return;
        // The entry is copied out before the erase, since its context and modifier are released
        // only once the stack no longer lists them.
        StackEntry e = stack_[size_t(i)];
        stack_.erase(stack_.begin() + i);
        forget_results();
        delete e.context;
        e.modifier->ReleaseHolder();
    }
    Object* FindBaseObject() override { return base_ ? base_->FindBaseObject() : nullptr; }
    int CanConvertToType(Class_ID type) override { return base_ ? base_->CanConvertToType(type) : 0; }

    // Gives the mesh at time t with the modifiers applied. The object belongs to the cache, so
    // callers must not delete it, and it is gone after the next change of stack or base. Without a
    // base the state holds null.
    ObjectState Eval(TimeValue t) override
    {
        if (!base_)
            return ObjectState();
        // A linear search by exact time; a time not seen since the last change is evaluated below
        // and appended.
        for (const Result& r : results_)
            if (r.time == t)
                return ObjectState(r.object);
        Object* evaluated = base_->Eval(t).obj;
        // A base that can't become a mesh, such as a dummy, passes through as it is: no modifier
        // runs and nothing is cached.
        if (!evaluated || !evaluated->CanConvertToType(CLASS_TRIOBJECT))
            return ObjectState(evaluated);
        Object* converted = evaluated->ConvertToType(t, CLASS_TRIOBJECT);
        TriObject* result = CreateNewTriObject();
        // The modifiers work on a copy, because the converted object may be the base itself, and
        // deforming that would add up from one evaluation to the next.
        result->mesh = static_cast<TriObject*>(converted)->mesh;
        // ConvertToType may answer with the same object, which isn't ours to delete; only a newly
        // made one is temporary.
        if (converted != evaluated)
            converted->DeleteThis();
        // Index 0 is the top, so the walk runs from the last index down to 0: with 3 modifiers the
        // order is 2, 1, 0, and each one gets the mesh left by the one below it.
        for (size_t i = stack_.size(); i > 0; --i)
            stack_[i - 1].modifier->ModifyMesh(t, nullptr, result->mesh);
        results_.push_back(Result{t, result});
        return ObjectState(result);
    }
    // Converts what the stack evaluates to rather than the base. An evaluated object that isn't a
    // mesh does its own conversion; an evaluated mesh answers to the mesh type alone.
    Object* ConvertToType(TimeValue t, Class_ID type) override
    {
        Object* evaluated = Eval(t).obj;
        if (!evaluated)
            return nullptr;
        if (evaluated->ClassID() != CLASS_TRIOBJECT || evaluated == base_)
            return evaluated->ConvertToType(t, type);
        if (type != CLASS_TRIOBJECT)
            return nullptr;
        // The caller deletes what a conversion returns, while the evaluated mesh belongs to the
        // cache, so the caller gets a separate object.
        TriObject* copy = CreateNewTriObject();
        copy->mesh = static_cast<TriObject*>(evaluated)->mesh;
        return copy;
    }

private:
    struct Result
    {
        TimeValue time;
        TriObject* object;
    };
    bool valid(int i) const { return i >= 0 && i < int(stack_.size()); }
    // Deletes the cached meshes, which ends the life of objects that Eval handed out from the
    // cache. Every change to the stack or the base must call this, or Eval would go on returning
    // meshes of the old pipeline.
    void forget_results()
    {
        for (Result& r : results_)
            r.object->DeleteThis();
        results_.clear();
    }
    Object* base_ = nullptr;
    std::vector<StackEntry> stack_;
    std::vector<Result> results_;
};

constexpr float kPi = 3.14159265358979f;

void add_face(Mesh& mesh, std::vector<Face>& faces, int a, int b, int c, DWORD smoothing, unsigned short id)
{
    Face f;
    f.setVerts(a, b, c);
    f.setSmGroup(smoothing);
    f.setMatID(id);
    faces.push_back(f);
}

// Copies the collected points and faces into the mesh. The arrays are sized before they are
// filled, and the normals come last because they depend on both.
void finish_mesh(Mesh& mesh, const std::vector<Point3>& points, const std::vector<Face>& faces)
{
    mesh.setNumVerts(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        mesh.verts[int(i)] = points[i];
    mesh.setNumFaces(int(faces.size()));
    for (size_t i = 0; i < faces.size(); ++i)
        mesh.faces[int(i)] = faces[i];
    mesh.buildNormals();
}

// A box standing on z = 0: width along x, length along y, height along z.
void build_box(Mesh& mesh, float length, float width, float height)
{
    std::vector<Point3> p;
    // The bits of i pick the corner: bit 0 the x side, bit 1 the y side, bit 2 the top. Corner 5
    // is binary 101, so it lies at +width/2, -length/2, height.
    for (int i = 0; i < 8; ++i)
        p.push_back(
            Point3((i & 1 ? 0.5f : -0.5f) * width, (i & 2 ? 0.5f : -0.5f) * length, i & 4 ? height : 0.0f));
    // Corner numbers per side, counterclockwise seen from outside: bottom, top, -y, +x, +y, -x.
    // Reordering the rows changes the material ids, and reversing one turns that side inward.
    static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    std::vector<Face> faces;
    for (int q = 0; q < 6; ++q)
    {
        // A smoothing bit of its own for each side keeps the box edges sharp, while the two
        // triangles of a side share theirs.
        DWORD smoothing = 1u << q;
        add_face(mesh, faces, quads[q][0], quads[q][1], quads[q][2], smoothing, (unsigned short)q);
        add_face(mesh, faces, quads[q][2], quads[q][3], quads[q][0], smoothing, (unsigned short)q);
    }
    finish_mesh(mesh, p, faces);
}

// Rings of `segments` points from pole to pole; the capsule stretches the middle.
void build_rounded(Mesh& mesh, float radius, float cylinder, int segments)
{
    // With 4 segments there are 2 steps from pole to pole and so one ring between them, the least
    // that gives a closed solid.
    if (segments < 4)
        segments = 4;
    int rings = segments / 2;
    std::vector<Point3> p;
    p.push_back(Point3(0.0f, 0.0f, -radius - cylinder * 0.5f));
    for (int r = 1; r < rings; ++r)
    {
        // Latitude from -90 to 90 degrees without the poles, which are single points of their own.
        // For 12 segments, r runs from 1 to 5 and gives about -60, -30, 0, 30 and 60 degrees.
        float phi = kPi * float(r) / float(rings) - kPi * 0.5f;
        // Rings below the equator move down by half the cylinder and the rest move up, so the band
        // between the two groups takes the whole extra length. No ring is added for it.
        float z = radius * std::sin(phi) + (phi < 0 ? -cylinder * 0.5f : cylinder * 0.5f);
        for (int s = 0; s < segments; ++s)
        {
            float theta = 2 * kPi * float(s) / float(segments);
            p.push_back(Point3(radius * std::cos(phi) * std::cos(theta),
                               radius * std::cos(phi) * std::sin(theta), z));
        }
    }
    int top = int(p.size());
    p.push_back(Point3(0.0f, 0.0f, radius + cylinder * 0.5f));
    std::vector<Face> faces;
    // Index of a ring point: point 0 is the bottom pole and ring 1 starts at 1. The remainder
    // closes the ring, so with 12 segments ring(2, 12) is 13, the same as ring(2, 0).
    auto ring = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s)
        add_face(mesh, faces, 0, ring(1, s + 1), ring(1, s), 1, 0);
    // Two triangles per segment between neighbouring rings. With 12 segments that is 4 bands of 24
    // faces, and 120 faces in all with the two fans of 12. With a single ring this loop adds
    // nothing and the fans meet.
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            add_face(mesh, faces, ring(r, s), ring(r, s + 1), ring(r + 1, s + 1), 1, 0);
            add_face(mesh, faces, ring(r + 1, s + 1), ring(r + 1, s), ring(r, s), 1, 0);
        }
    for (int s = 0; s < segments; ++s)
        add_face(mesh, faces, ring(rings - 1, s), ring(rings - 1, s + 1), top, 1, 0);
    finish_mesh(mesh, p, faces);
}

enum class PrimitiveShape
{
    sphere,
    box,
    capsule
};

// A parametric object: its sizes live in parameter block 0, read at conversion time.
class PrimitiveObject : public GeomObject
{
public:
    PrimitiveObject(PrimitiveShape shape) : shape_(shape)
    {
        // The classic block wraps this block instead of copying it, so parameters declared and set
        // later show through both.
        block_ = standin::AddParamBlock(this);
        standin_hold(classic_, static_cast<IParamBlock*>(new standin::ClassicParamBlock(block_)));
    }
    ~PrimitiveObject() override { standin_hold(classic_, static_cast<IParamBlock*>(nullptr)); }
    // The same parameters, by index, as the classic block that readers of sizes look for.
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override { return i == 0 ? classic_ : nullptr; }
    Class_ID ClassID() override
    {
        switch (shape_)
        {
        case PrimitiveShape::sphere:
            return CLASS_SPHERE;
        case PrimitiveShape::box:
            return CLASS_BOX;
        default:
            return CLASS_CAPSULE;
        }
    }
    void GetClassName(MSTR& name) override { name = GetObjectName(); }
    const MCHAR* GetObjectName() override
    {
        switch (shape_)
        {
        case PrimitiveShape::sphere:
            return _M("Sphere");
        case PrimitiveShape::box:
            return _M("Box");
        default:
            return _M("Capsule");
        }
    }
    int CanConvertToType(Class_ID type) override { return type == ClassID() || type == CLASS_TRIOBJECT; }
    // Returns itself for its own class, so a caller must compare pointers before deleting. For a
    // mesh it builds a new object from the parameter values at time t, which the caller owns.
    Object* ConvertToType(TimeValue t, Class_ID type) override
    {
        if (type == ClassID())
            return this;
        if (type != CLASS_TRIOBJECT)
            return nullptr;
        TriObject* tri = CreateNewTriObject();
        build(t, tri->mesh);
        return tri;
    }
    ReferenceTarget* Clone(RemapDir& remap) override { return nullptr; }
    standin::ParamBlock* block() { return block_; }

private:
    // The ids read here are those the creation functions declare: radius and segments for a
    // sphere; length, width and height for a box; radius, height and the height type for a
    // capsule.
    void build(TimeValue t, Mesh& mesh)
    {
        switch (shape_)
        {
        case PrimitiveShape::sphere:
            build_rounded(mesh, block_->GetFloat(0, t), 0.0f, block_->GetInt(1, t));
            break;
        case PrimitiveShape::box:
            build_box(mesh, block_->GetFloat(0, t), block_->GetFloat(1, t), block_->GetFloat(2, t));
            break;
        case PrimitiveShape::capsule: {
            float radius = block_->GetFloat(0, t), height = block_->GetFloat(1, t);
            // Type 0 means that the height includes the caps: radius 10 and height 50 leave a
            // cylinder of 30. Otherwise the height is the cylinder's and the total is 70. A height
            // under two radii gives no cylinder, hence a sphere.
            float cylinder = block_->GetInt(2, t) == 0 ? height - 2 * radius : height;
            build_rounded(mesh, radius, cylinder > 0 ? cylinder : 0.0f, 12);
            break;
        }
        }
    }
    PrimitiveShape shape_;
    standin::ParamBlock* block_;
    IParamBlock* classic_ = nullptr;
};

// A simple particle system answering the particle interface under the identifier given.
class StandinParticles : public SimpleParticle
{
public:
    explicit StandinParticles(ULONG interfaceId) : interface_id_(interfaceId) {}
    ~StandinParticles() override
    {
        standin_hold(classic_, static_cast<standin::ClassicParamBlock*>(nullptr));
    }
    Class_ID ClassID() override { return Class_ID(0x9BD61AA0, 0); }
    void GetClassName(MSTR& name) override { name = _M("Spray"); }
    const MCHAR* GetObjectName() override { return _M("Spray"); }
    using SimpleParticle::GetInterface;
    void* GetInterface(ULONG id) override
    {
        // The cast fixes which base the untyped pointer refers to, since the caller can only cast
        // it back to the particle interface.
        return id == interface_id_ ? static_cast<ParticleObject*>(this) : nullptr;
    }
    int NumRefs() override { return classic_ ? 1 : 0; }
    ReferenceTarget* GetReference(int i) override { return i == 0 ? classic_ : nullptr; }
    MSTR GetParameterName(int index) override
    {
        return index >= 0 && index < int(names_.size()) ? names_[size_t(index)] : MSTR();
    }
    // Creates the block on first use. Until then the system reports no references, so asking for
    // the block changes NumRefs from 0 to 1.
    standin::ClassicParamBlock* block()
    {
        if (!classic_)
            standin_hold(classic_, new standin::ClassicParamBlock);
        return classic_;
    }
    void set_name(int index, const MCHAR* name)
    {
        if (index < 0)
            return;
        // Grows the list up to the index and leaves the gap empty: naming index 3 first gives four
        // names, with 0 to 2 blank.
        if (size_t(index) >= names_.size())
            names_.resize(size_t(index) + 1);
        names_[size_t(index)] = name ? name : _M("");
    }

private:
    ULONG interface_id_;
    standin::ClassicParamBlock* classic_ = nullptr;
    std::vector<MSTR> names_;
};

// A flat patch over the unit square: the host would tessellate it into triangles.
class PatchObject : public GeomObject
{
public:
    Class_ID ClassID() override { return CLASS_PATCHOBJECT; }
    void GetClassName(MSTR& name) override { name = _M("Editable Patch"); }
    const MCHAR* GetObjectName() override { return _M("Patch"); }
    int CanConvertToType(Class_ID type) override
    {
        return type == CLASS_PATCHOBJECT || type == CLASS_TRIOBJECT;
    }
    Object* ConvertToType(TimeValue t, Class_ID type) override
    {
        if (type == CLASS_PATCHOBJECT)
            return this;
        if (type != CLASS_TRIOBJECT)
            return nullptr;
        const Point3 corners[4] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
        // Two triangles sharing the diagonal from corner 0 to corner 2, both facing up.
        const int faces[6] = {0, 1, 2, 2, 3, 0};
        return standin::NewMeshObject(4, corners, 2, faces);
    }
};

// A line of two points, which the host would hand out as a spline shape.
class LineShape : public ShapeObject
{
public:
    Class_ID ClassID() override { return CLASS_LINE_SHAPE; }
    void GetClassName(MSTR& name) override { name = _M("Line"); }
    const MCHAR* GetObjectName() override { return _M("Line"); }
    int CanConvertToType(Class_ID type) override
    {
        return type == CLASS_LINE_SHAPE || type == CLASS_SPLINE_SHAPE;
    }
    Object* ConvertToType(TimeValue t, Class_ID type) override
    {
        return type == CLASS_LINE_SHAPE ? this : nullptr;
    }
};

// Has no mesh form: it inherits the helper's refusal of every conversion type, so a derived object
// over it evaluates to the dummy itself.
class DummyObject : public HelperObject
{
public:
    Class_ID ClassID() override { return CLASS_DUMMY_HELPER; }
    void GetClassName(MSTR& name) override { name = _M("Dummy"); }
    const MCHAR* GetObjectName() override { return _M("Dummy"); }
};

} // namespace

// A null object is accepted and gives a pipeline that evaluates to null until ReferenceObject
// supplies a base.
IDerivedObject* CreateDerivedObject(Object* object)
{
    DerivedObject* derived = new DerivedObject;
    derived->ReferenceObject(object);
    return derived;
}

namespace standin {

Object* NewSphereObject(float radius, int segments)
{
    PrimitiveObject* sphere = new PrimitiveObject(PrimitiveShape::sphere);
    // Setting an undeclared id does nothing, so AddParam comes first. The order of these calls is
    // also the index order in the classic block.
    sphere->block()->AddParam(0, PARAM_WORLD, _M("Radius"), _M("radius"));
    sphere->block()->AddParam(1, PARAM_INT, _M("Segments"), _M("segs"));
    sphere->block()->SetFloat(0, radius);
    sphere->block()->SetInt(1, segments);
    return sphere;
}

Object* NewBoxObject(float length, float width, float height)
{
    PrimitiveObject* box = new PrimitiveObject(PrimitiveShape::box);
    box->block()->AddParam(0, PARAM_WORLD, _M("Length"), _M("length"));
    box->block()->AddParam(1, PARAM_WORLD, _M("Width"), _M("width"));
    box->block()->AddParam(2, PARAM_WORLD, _M("Height"), _M("height"));
    box->block()->SetFloat(0, length);
    box->block()->SetFloat(1, width);
    box->block()->SetFloat(2, height);
    return box;
}

Object* NewCapsuleObject(float radius, float height, int heightIncludesCaps)
{
    PrimitiveObject* capsule = new PrimitiveObject(PrimitiveShape::capsule);
    capsule->block()->AddParam(0, PARAM_WORLD, _M("Radius"), _M("radius"));
    capsule->block()->AddParam(1, PARAM_WORLD, _M("Height"), _M("height"));
    capsule->block()->AddParam(2, PARAM_INT, _M("Centers"), _M("heighttype"));
    capsule->block()->SetFloat(0, radius);
    capsule->block()->SetFloat(1, height);
    // The stored value runs opposite to the argument: 0 when the height includes the caps, 1 when
    // it doesn't.
    capsule->block()->SetInt(2, heightIncludesCaps ? 0 : 1);
    return capsule;
}

Object* NewDummyObject() { return new DummyObject; }
Object* NewPatchObject() { return new PatchObject; }
Object* NewSplineObject() { return new LineShape; }

SimpleParticle* NewParticleSystem(ULONG interfaceId) { return new StandinParticles(interfaceId); }

// Answers null for a system that NewParticleSystem didn't make, and otherwise creates the block if
// there is none yet.
ClassicParamBlock* ParticleParamBlock(SimpleParticle* system)
{
    StandinParticles* particles = dynamic_cast<StandinParticles*>(system);
    return particles ? particles->block() : nullptr;
}

void SetParticleParameterName(SimpleParticle* system, int index, const MCHAR* name)
{
    if (StandinParticles* particles = dynamic_cast<StandinParticles*>(system))
        particles->set_name(index, name);
}

// Builds a mesh object the caller owns. Corners must hold three vertex indices per face, each
// below vertexCount; face 1 reads entries 3 to 5.
TriObject* NewMeshObject(int vertexCount, const Point3* positions, int faceCount, const int* corners)
{
    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->mesh;
    mesh.setNumVerts(vertexCount);
    for (int i = 0; i < vertexCount; ++i)
        mesh.verts[i] = positions[i];
    mesh.setNumFaces(faceCount);
    for (int f = 0; f < faceCount; ++f)
    {
        mesh.faces[f].setVerts(corners[3 * f], corners[3 * f + 1], corners[3 * f + 2]);
        // One shared group smooths the normals across the faces, and it has to be set before the
        // normals are built.
        mesh.faces[f].setSmGroup(1);
    }
    mesh.buildNormals();
    return tri;
}

} // namespace standin
