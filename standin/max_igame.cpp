/*
 * Serves tangents and binormals for scene nodes. The single scene object maps each initialised
 * node to a GameNode, which on demand creates one object: a mesh where the node's evaluated object
 * converts to triangles, a plain placeholder otherwise. The caller runs InitializeData on that
 * object before asking for tangents; it takes over the mesh and world matrix, and frames are then
 * computed per map channel on first request and kept. Releasing the scene deletes the nodes, and
 * with them their objects.
 */
#include "standin/max_igame.h"

#include <map>
#include <vector>

#include "standin/max_interface.h"
#include "standin/max_node.h"
#include "standin/max_objects.h"

namespace {

// Shared by all nodes: raised when a GameNode creates its object and lowered when it deletes it.
int g_outstanding_objects = 0;

struct Frame
{
    Point3 tangent, binormal;
};

// The frame of one face from its world positions and map coordinates: the directions in
// which u and v grow.
Frame FaceFrame(const Point3* p, const UVVert* uv)
{
    // Solves e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B for T and B. With edges (2, 0, 0)
    // and (0, 2, 0) and map steps (1, 0) and (0, 1), det is 1 and the frame is (1, 0, 0), (0, 1,
    // 0).
    Point3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    float du1 = uv[1].x - uv[0].x, dv1 = uv[1].y - uv[0].y;
    float du2 = uv[2].x - uv[0].x, dv2 = uv[2].y - uv[0].y;
    float det = du1 * dv2 - du2 * dv1;
    // The face covers no area in the map, so u and v have no direction; fixed axes stand in and
    // the face still has its entries.
    if (det == 0)
        return {Point3(1, 0, 0), Point3(0, 1, 0)};
    // Normalize removes the size of r but not its sign. Mirrored mapping has a negative det, and
    // without r both vectors would point the wrong way.
    float r = 1.0f / det;
    return {Normalize((e1 * dv2 - e2 * dv1) * r), Normalize((e2 * du1 - e1 * du2) * r)};
}

class GameObject : public IGameObject
{
public:
    int GetIGameType() override { return IGAME_UNKNOWN; }
    bool InitializeData() override { return false; }
};

class GameMesh : public IGameMesh
{
public:
    GameMesh(INode* node, TimeValue t) : node_(node), time_(t) {}
    int GetIGameType() override { return IGAME_MESH; }
    bool InitializeData() override
    {
        Object* object = node_->EvalWorldState(time_).obj;
        if (!object || !object->CanConvertToType(CLASS_TRIOBJECT))
            return false;
        Object* converted = object->ConvertToType(time_, CLASS_TRIOBJECT);
        if (!converted)
            return false;
        // The mesh must be taken over before the converted object is deleted. That object is
        // deleted only when the conversion made a new one, since otherwise it is the node's own.
        mesh_ = static_cast<TriObject*>(converted)->mesh;
        if (converted != object)
            converted->DeleteThis();
        world_ = node_->GetObjTMAfterWSM(time_);
        initialised_ = true;
        return true;
    }
    int GetNumberOfTangents(int mapChannel) override { return int(frames(mapChannel).size()); }
    Point3 GetTangent(int index, int mapChannel) override { return at(index, mapChannel).tangent; }
    int GetNumberOfBinormals(int mapChannel) override { return int(frames(mapChannel).size()); }
    Point3 GetBinormal(int index, int mapChannel) override { return at(index, mapChannel).binormal; }
    int GetFaceVertexTangentBinormal(int face, int corner, int mapChannel) override
    {
        const std::vector<Frame>& all = frames(mapChannel);
        // Matches the order in which frames() appends, three entries per face: face 2, corner 1 is
        // index 7.
        int index = 3 * face + corner;
        // The corner is checked by itself, because corner 3 of one face would otherwise pass as
        // corner 0 of the next.
        return face >= 0 && corner >= 0 && corner < 3 && index < int(all.size()) ? index : -1;
    }

private:
    Frame at(int index, int mapChannel)
    {
        const std::vector<Frame>& all = frames(mapChannel);
        // An index out of range gives zero vectors.
        return index >= 0 && index < int(all.size()) ? all[size_t(index)] : Frame{};
    }
    const std::vector<Frame>& frames(int channel)
    {
        // A channel is computed once, and an empty result is kept as well, so InitializeData has
        // to come before the first query. References stay valid as channels are added, since
        // std::map does not move its elements.
        auto found = channels_.find(channel);
        if (found != channels_.end())
            return found->second;
        std::vector<Frame>& all = channels_[channel];
        if (!initialised_ || channel < 1 || !mesh_.mapSupport(channel))
            return all;
        MeshMap& map = mesh_.Map(channel);
        // The mesh and the map may differ in face count; only faces present in both get frames.
        int faces = map.getNumFaces() < mesh_.getNumFaces() ? map.getNumFaces() : mesh_.getNumFaces();
        for (int f = 0; f < faces; ++f)
        {
            Point3 p[3];
            UVVert uv[3];
            for (int c = 0; c < 3; ++c)
            {
                p[c] = world_.PointTransform(mesh_.verts[int(mesh_.faces[f].v[c])]);
                int t = int(map.tf[f].t[c]);
                uv[c] = t < map.getNumVerts() ? map.tv[t] : UVVert();
            }
            Frame frame = FaceFrame(p, uv);
            // The three corners share the face's frame; nothing is averaged with neighbouring
            // faces.
            for (int c = 0; c < 3; ++c)
                all.push_back(frame);
        }
        return all;
    }

    INode* node_;
    TimeValue time_;
    bool initialised_ = false;
    Mesh mesh_;
    Matrix3 world_;
    std::map<int, std::vector<Frame>> channels_;
};

class GameNode : public IGameNode
{
public:
    explicit GameNode(INode* node) : node_(node) {}
    // Goes through the release so that the outstanding count stays right.
    ~GameNode() override { ReleaseIGameObject(); }
    IGameObject* GetIGameObject() override
    {
        // The same object is returned until it is released, even if the host's time has moved on
        // meanwhile.
        if (object_)
            return object_;
        TimeValue t = GetCOREInterface()->GetTime();
        Object* evaluated = node_->EvalWorldState(t).obj;
        if (evaluated && evaluated->CanConvertToType(CLASS_TRIOBJECT))
            object_ = new GameMesh(node_, t);
        else
            object_ = new GameObject;
        ++g_outstanding_objects;
        return object_;
    }
    void ReleaseIGameObject() override
    {
        // Makes a second release harmless: the count drops once per object.
        if (!object_)
            return;
        delete object_;
        object_ = nullptr;
        --g_outstanding_objects;
    }

private:
    INode* node_;
    IGameObject* object_ = nullptr;
};

class GameScene : public IGameScene
{
public:
    bool InitialiseIGame(INode* node, bool children) override
    {
        if (!node)
            return false;
        add(node, children);
        return true;
    }
    IGameNode* GetIGameNode(INode* node) override
    {
        // Uses find because operator[] would insert an entry for an unknown node.
        auto found = nodes_.find(node);
        return found == nodes_.end() ? nullptr : found->second;
    }
    void ReleaseIGame() override
    {
        for (auto& entry : nodes_)
            delete entry.second;
        nodes_.clear();
    }

private:
    void add(INode* node, bool children)
    {
        // A node initialised again keeps its GameNode, so pointers already handed out stay valid.
        // Its children are still visited.
        if (!nodes_.count(node))
            nodes_[node] = new GameNode(node);
        for (int i = 0; children && i < node->NumberOfChildren(); ++i)
            add(node->GetChildNode(i), true);
    }
    // Keyed by address, so the entries must go before the scene's nodes do; CoreState::reset sees
    // to that.
    std::map<INode*, GameNode*> nodes_;
};

} // namespace

IGameScene* GetIGameInterface()
{
    // Never destroyed: the scene's nodes may outlive the process's static objects.
    static GameScene* scene = new GameScene;
    return scene;
}

namespace standin {
int OutstandingIGameObjects() { return g_outstanding_objects; }
} // namespace standin
