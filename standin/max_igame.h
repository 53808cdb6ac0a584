// IGame: the host's second view of its scene, which among other things gives a mesh's own
// tangents and binormals per map channel. A node is initialised first; its IGame object is
// taken from its IGame node and given back when done.
#pragma once

#include "standin/max_geometry.h"
#include "standin/max_heap.h"

class INode;

// Object types an IGame object reports.
enum IGameObjectType
{
    IGAME_UNKNOWN = 0,
    IGAME_LIGHT = 1,
    IGAME_MESH = 2,
};

class IGameObject : public MaxHeapOperators
{
public:
    virtual ~IGameObject() = default;
    virtual int GetIGameType() = 0;
    // Gathers the object's data from the node; false when there is none.
    virtual bool InitializeData() = 0;
};

// Tangents and binormals are in world space, one per corner of each face that the map
// channel covers; a corner's index names both.
class IGameMesh : public IGameObject
{
public:
    virtual int GetNumberOfTangents(int mapChannel) = 0;
    virtual Point3 GetTangent(int index, int mapChannel) = 0;
    virtual int GetNumberOfBinormals(int mapChannel) = 0;
    virtual Point3 GetBinormal(int index, int mapChannel) = 0;
    // -1 when the channel gives the corner none.
    virtual int GetFaceVertexTangentBinormal(int face, int corner, int mapChannel) = 0;
};

class IGameNode : public MaxHeapOperators
{
public:
    virtual ~IGameNode() = default;
    // The object of the node at the scene's time; valid until ReleaseIGameObject.
    virtual IGameObject* GetIGameObject() = 0;
    virtual void ReleaseIGameObject() = 0;
};

class IGameScene : public MaxHeapOperators
{
public:
    virtual ~IGameScene() = default;
    // Prepares the node (its children too when asked); false for no node.
    virtual bool InitialiseIGame(INode* node, bool children = false) = 0;
    // Null for a node not initialised.
    virtual IGameNode* GetIGameNode(INode* node) = 0;
    // Forgets every initialised node.
    virtual void ReleaseIGame() = 0;
};

STANDIN_API IGameScene* GetIGameInterface();

namespace standin {
// IGame objects taken and not given back yet, for tests.
STANDIN_API int OutstandingIGameObjects();
} // namespace standin
