// Triangle meshes: vertices, faces with smoothing groups and material ids, map channels
// (0 vertex colours, 1 and up texture coordinates, -1 illumination, -2 alpha) and
// specified normals.
#pragma once

#include "standin/max_animatable.h"
#include "standin/max_geometry.h"
#include "standin/max_tab.h"

class Face
{
public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    // The upper 16 bits hold the material id.
    DWORD flags = 0;

    void setVerts(int a, int b, int c)
    {
        v[0] = DWORD(a);
        v[1] = DWORD(b);
        v[2] = DWORD(c);
    }
    DWORD getVert(int corner) const { return v[corner]; }
    void setSmGroup(DWORD bits) { smGroup = bits; }
    DWORD getSmGroup() const { return smGroup; }
    unsigned short getMatID() const { return (unsigned short)(flags >> 16); }
    void setMatID(unsigned short id) { flags = (flags & 0xFFFFu) | (DWORD(id) << 16); }
};

class TVFace
{
public:
    DWORD t[3] = {0, 0, 0};
    void setTVerts(int a, int b, int c)
    {
        t[0] = DWORD(a);
        t[1] = DWORD(b);
        t[2] = DWORD(c);
    }
    DWORD getTVert(int corner) const { return t[corner]; }
};

// One map channel: its own vertices and one map face per mesh face.
class MeshMap : public MaxHeapOperators
{
public:
    bool supported = false;
    Tab<UVVert> tv;
    Tab<TVFace> tf;
    int getNumVerts() const { return tv.Count(); }
    int getNumFaces() const { return tf.Count(); }
};

struct MeshNormalFace
{
    int normalID[3] = {0, 0, 0};
    int GetNormalID(int corner) const { return normalID[corner]; }
    void SetNormalID(int corner, int id) { normalID[corner] = id; }
};

// Normals given per face corner, by index into the normal array.
class STANDIN_API MeshNormalSpec : public BaseInterface
{
public:
    Interface_ID GetID() override { return MESH_NORMAL_SPEC_INTERFACE; }
    int GetNumFaces() const { return faces_.Count(); }
    void SetNumFaces(int n) { faces_.SetCount(n); }
    int GetNumNormals() const { return normals_.Count(); }
    void SetNumNormals(int n) { normals_.SetCount(n); }
    Point3& Normal(int i) { return normals_[i]; }
    MeshNormalFace& Face(int f) { return faces_[f]; }
    Point3& GetNormal(int face, int corner) { return normals_[faces_[face].normalID[corner]]; }
    // Normalises the normals; they are given, so nothing is computed.
    void BuildNormals();
    // Drops face references past the normal array, so that every corner reads a normal.
    void CheckNormals();
    void Clear()
    {
        faces_.SetCount(0);
        normals_.SetCount(0);
    }

private:
    Tab<MeshNormalFace> faces_;
    Tab<Point3> normals_;
};

// Value types of per-face data: 0 float, 1 integer, 19 index, 4 boolean, 3 point, 2 colour
// (0x1000 and 0x2000 added: the same, by reference and by value), 30 two-component point.
class STANDIN_API FaceDataChannel : public MaxHeapOperators
{
public:
    FaceDataChannel(const MCHAR* name, int valueType) : name_(name), type_(valueType) {}
    const MCHAR* GetName() const { return name_.data(); }
    int GetValueType() const { return type_; }
    // Bytes of one value: 4 for floats, integers, indices and booleans, 8 for two-component
    // points, 12 for points and colours.
    int ValueSize() const;
    // A face gets its value here; faces never given one hand over no data.
    void SetValue(int face, const void* value);
    bool GetValue(int face, void* out) const;

private:
    MSTR name_;
    int type_;
    Tab<unsigned char> bytes_;
    Tab<unsigned char> present_;
};

class STANDIN_API Mesh : public InterfaceServer
{
public:
    Mesh();
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    ~Mesh() override;

    int getNumVerts() const { return verts.Count(); }
    int getNumFaces() const { return faces.Count(); }
    void setNumVerts(int n) { verts.SetCount(n); }
    void setNumFaces(int n);
    Point3& getVert(int i) { return verts[i]; }
    void setVert(int i, const Point3& p) { verts[i] = p; }

    int getNumMaps() const { return maps_.Count(); }
    // Channels below n are kept, channels from n on dropped; new channels are unsupported.
    void setNumMaps(int n, BOOL keep = 1);
    BOOL mapSupport(int channel) const;
    void setMapSupport(int channel, BOOL support = 1);
    MeshMap& Map(int channel);
    int getNumMapVerts(int channel) { return Map(channel).getNumVerts(); }
    void setNumMapVerts(int channel, int n) { Map(channel).tv.SetCount(n); }
    UVVert* mapVerts(int channel);
    TVFace* mapFaces(int channel);

    // Face normals from the vertices (unit length, counter-clockwise front).
    void buildNormals();
    Point3 getFaceNormal(int f) { return faceNormals[f]; }

    // The specified normals, created on request.
    MeshNormalSpec* GetSpecifiedNormals() { return normalSpec_; }
    void SpecifyNormals();
    void ClearSpecifiedNormals();
    using InterfaceServer::GetInterface;
    BaseInterface* GetInterface(Interface_ID id) override;

    int NumFaceDataChannels() const { return face_data_.Count(); }
    FaceDataChannel* GetFaceDataChannel(int i)
    {
        return i >= 0 && i < face_data_.Count() ? face_data_[i] : nullptr;
    }
    FaceDataChannel* AddFaceDataChannel(const MCHAR* name, int valueType);

    Tab<Point3> verts;
    Tab<Face> faces;
    Tab<Point3> faceNormals;

private:
    void copy_from(const Mesh& other);
    void clear_face_data();
    Tab<FaceDataChannel*> face_data_;
    Tab<MeshMap*> maps_;
    MeshMap hidden_maps_[2];
    MeshNormalSpec* normalSpec_ = nullptr;
};
