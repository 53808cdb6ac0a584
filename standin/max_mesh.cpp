/*
 * Stores a triangle mesh with its map channels, per-face data and specified normals, and copies,
 * resizes and derives these parts. The mesh owns the channels and the specified normals through
 * raw pointers, so copying clones each one and the destructor deletes them. Set the face count
 * before switching a map channel on, because its map faces are sized from that count, and rebuild
 * the face normals after vertices move.
 */
#include "standin/max_mesh.h"

#include <cstring>

namespace {
constexpr int kHiddenChannels = 2; // channels -1 and -2
}

void MeshNormalSpec::BuildNormals()
{
    for (int i = 0; i < normals_.Count(); ++i)
        normals_[i] = Normalize(normals_[i]);
}

void MeshNormalSpec::CheckNormals()
{
    // With no normals at all, every index fails this test and becomes 0, which the single normal
    // appended below then makes valid.
    for (int f = 0; f < faces_.Count(); ++f)
        for (int c = 0; c < 3; ++c)
            if (faces_[f].normalID[c] < 0 || faces_[f].normalID[c] >= normals_.Count())
                faces_[f].normalID[c] = 0;
    if (normals_.Count() == 0 && faces_.Count() > 0)
    {
        Point3 up(0.0f, 0.0f, 1.0f);
        normals_.Append(1, &up);
    }
}

Mesh::Mesh() { setNumMaps(2); }

Mesh::Mesh(const Mesh& other) { copy_from(other); }

Mesh& Mesh::operator=(const Mesh& other)
{
    // Self-assignment has to stop here: copy_from empties this mesh's channels before it reads the
    // other's.
    if (this != &other)
        copy_from(other);
    return *this;
}

Mesh::~Mesh()
{
    setNumMaps(0, 0);
    delete normalSpec_;
    clear_face_data();
}

void Mesh::clear_face_data()
{
    for (int i = 0; i < face_data_.Count(); ++i)
        delete face_data_[i];
    face_data_.SetCount(0);
}

FaceDataChannel* Mesh::AddFaceDataChannel(const MCHAR* name, int valueType)
{
    FaceDataChannel* channel = new FaceDataChannel(name, valueType);
    face_data_.Append(1, &channel);
    return channel;
}

int FaceDataChannel::ValueSize() const
{
    // The mask strips the 0x1000 and 0x2000 variants, so 0x2003 becomes 3 and takes 12 bytes.
    switch (type_ & 0xFFF)
    {
    case 2:
    case 3:
        return 12;
    case 30:
        return 8;
    default:
        return 4;
    }
}

void FaceDataChannel::SetValue(int face, const void* value)
{
    if (face < 0)
        return;
    int size = ValueSize();
    // Both tables grow together and skipped faces stay marked absent: with 12-byte values, setting
    // face 2 first gives 3 flags and 36 bytes, and the value lands at byte 24.
    while (present_.Count() <= face)
    {
        unsigned char none = 0;
        present_.Append(1, &none);
        for (int i = 0; i < size; ++i)
            bytes_.Append(1, &none);
    }
    present_[face] = 1;
    std::memcpy(bytes_.Addr(face * size), value, size_t(size));
}

bool FaceDataChannel::GetValue(int face, void* out) const
{
    if (face < 0 || face >= present_.Count() || !present_[face])
        return false;
    int size = ValueSize();
    std::memcpy(out, &bytes_[face * size], size_t(size));
    return true;
}

void Mesh::copy_from(const Mesh& other)
{
    verts = other.verts;
    faces = other.faces;
    faceNormals = other.faceNormals;
    setNumMaps(0, 0);
    for (int i = 0; i < other.maps_.Count(); ++i)
    {
        MeshMap* copy = new MeshMap(*other.maps_[i]);
        maps_.Append(1, &copy);
    }
    for (int i = 0; i < kHiddenChannels; ++i)
        hidden_maps_[i] = other.hidden_maps_[i];
    clear_face_data();
    for (int i = 0; i < other.face_data_.Count(); ++i)
    {
        FaceDataChannel* copy = new FaceDataChannel(*other.face_data_[i]);
        face_data_.Append(1, &copy);
    }
    ClearSpecifiedNormals();
    if (other.normalSpec_)
    {
        SpecifyNormals();
        *normalSpec_ = *other.normalSpec_;
    }
}

void Mesh::setNumFaces(int n)
{
    faces.SetCount(n);
    faceNormals.SetCount(n);
}

// Channels are separate heap objects, so a reference from Map outlives growth of the table and
// ends only when its channel is dropped. Without keep, the surviving channels are reset to empty
// and unsupported.
void Mesh::setNumMaps(int n, BOOL keep)
{
    if (n < 0)
        n = 0;
    int have = maps_.Count();
    for (int i = n; i < have; ++i)
        delete maps_[i];
    if (n < have)
        maps_.SetCount(n);
    for (int i = have; i < n; ++i)
    {
        MeshMap* map = new MeshMap;
        maps_.Append(1, &map);
    }
    if (!keep)
        for (int i = 0; i < maps_.Count(); ++i)
            *maps_[i] = MeshMap();
}

MeshMap& Mesh::Map(int channel)
{
    // Channel -1 lands in slot 0 and channel -2 in slot 1.
    if (channel < 0)
        return hidden_maps_[(-channel - 1) % kHiddenChannels];
    // Asking for a missing channel creates it and any gap before it, so even mapVerts and mapFaces
    // can enlarge the table.
    if (channel >= maps_.Count())
        setNumMaps(channel + 1);
    return *maps_[channel];
}

BOOL Mesh::mapSupport(int channel) const
{
    if (channel < 0)
        return channel >= -kHiddenChannels && hidden_maps_[-channel - 1].supported;
    return channel < maps_.Count() && maps_[channel]->supported;
}

void Mesh::setMapSupport(int channel, BOOL support)
{
    MeshMap& map = Map(channel);
    map.supported = support != 0;
    // Switching on resets every map face to corners 0, 0, 0, even on a channel already in use; the
    // map vertices stay.
    if (support)
    {
        map.tf.SetCount(faces.Count());
        for (int f = 0; f < faces.Count(); ++f)
            map.tf[f] = TVFace();
    }
    else
    {
        map.tv.SetCount(0);
        map.tf.SetCount(0);
    }
}

UVVert* Mesh::mapVerts(int channel)
{
    MeshMap& map = Map(channel);
    return map.tv.Count() ? map.tv.Addr(0) : nullptr;
}

TVFace* Mesh::mapFaces(int channel)
{
    MeshMap& map = Map(channel);
    return map.tf.Count() ? map.tf.Addr(0) : nullptr;
}

void Mesh::buildNormals()
{
    faceNormals.SetCount(faces.Count());
    for (int f = 0; f < faces.Count(); ++f)
    {
        const Face& face = faces[f];
        Point3 a = verts[int(face.v[0])], b = verts[int(face.v[1])], c = verts[int(face.v[2])];
        // Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1); swapping two corners flips the normal.
        faceNormals[f] = Normalize(CrossProd(b - a, c - a));
    }
}

void Mesh::SpecifyNormals()
{
    if (!normalSpec_)
        normalSpec_ = new MeshNormalSpec;
}

void Mesh::ClearSpecifiedNormals()
{
    delete normalSpec_;
    normalSpec_ = nullptr;
}

BaseInterface* Mesh::GetInterface(Interface_ID id)
{
    // Null until SpecifyNormals has run. The mesh keeps ownership, so ClearSpecifiedNormals ends
    // the life of this pointer.
    if (id == MESH_NORMAL_SPEC_INTERFACE)
        return normalSpec_;
    return nullptr;
}
