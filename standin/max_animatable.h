// The root of the host's object model: interface queries, Animatable with its AppData
// chunks, note tracks and custom attributes, and reference targets with their lifetime.
#pragma once

#include <cstdint>

#include "standin/max_api.h"
#include "standin/max_heap.h"
#include "standin/max_ids.h"
#include "standin/max_strings.h"

typedef unsigned long DWORD;
typedef int BOOL;

class IParamBlock2;
class ICustAttribContainer;
class NoteTrack;
class Control;
namespace standin {
struct AnimatableStore;
}

// An interface that an object hands out by identifier.
class BaseInterface : public MaxHeapOperators
{
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() { return Interface_ID(); }
};

class InterfaceServer : public MaxHeapOperators
{
public:
    virtual ~InterfaceServer() = default;
    virtual BaseInterface* GetInterface(Interface_ID id) { return nullptr; }
};

// One AppData chunk: the bytes live on the host heap and belong to the object.
struct AppDataChunk
{
    Class_ID classID;
    SClass_ID superClassID = 0;
    DWORD subID = 0;
    DWORD length = 0;
    void* data = nullptr;
};

class STANDIN_API Animatable : public InterfaceServer
{
public:
    Animatable() = default;
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;
    ~Animatable() override;

    virtual Class_ID ClassID() { return Class_ID(); }
    virtual SClass_ID SuperClassID() { return 0; }
    virtual void GetClassName(MSTR& name) { name = _M(""); }
    using InterfaceServer::GetInterface;
    virtual void* GetInterface(ULONG id) { return nullptr; }
    // Gives back an interface that GetInterface handed out; most need no release.
    virtual void ReleaseInterface(ULONG id, void* offered) {}
    // A class's own commands, by number: what a command takes and answers is the class's.
    virtual intptr_t Execute(int command, uintptr_t arg1 = 0, uintptr_t arg2 = 0, uintptr_t arg3 = 0)
    {
        return 0;
    }
    virtual void DeleteThis() { delete this; }

    // The blocks attached with AddParamBlock, unless a class has blocks of its own.
    virtual int NumParamBlocks();
    virtual IParamBlock2* GetParamBlock(int i);
    void AddParamBlock(IParamBlock2* block);
    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int i) { return nullptr; }

    // Takes the block (allocated with MAX_malloc) into the object's keeping; a chunk of the
    // same identity is replaced.
    void AddAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub, DWORD length, void* data);
    AppDataChunk* GetAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub);
    BOOL RemoveAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub);
    void ClearAllAppData();
    int AppDataChunkCount();

    int NumNoteTracks();
    NoteTrack* GetNoteTrack(int i);
    void AddNoteTrack(NoteTrack* track);

    ICustAttribContainer* GetCustAttribContainer();
    void AllocCustAttribContainer();

private:
    standin::AnimatableStore* store_ = nullptr;
};

class STANDIN_API ReferenceMaker : public Animatable
{
public:
    virtual int NumRefs() { return 0; }
    virtual class ReferenceTarget* GetReference(int i) { return nullptr; }
};

class RemapDir;

// Scene objects count their holders (nodes, derived objects, materials); an object that
// nothing holds any more deletes itself.
class STANDIN_API ReferenceTarget : public ReferenceMaker
{
public:
    virtual ReferenceTarget* Clone(RemapDir& remap) { return nullptr; }
    void AddHolder() { ++holders_; }
    void ReleaseHolder()
    {
        if (--holders_ <= 0)
            DeleteThis();
    }
    int HolderCount() const { return holders_; }
    void MaybeAutoDelete()
    {
        if (holders_ <= 0)
            DeleteThis();
    }

private:
    int holders_ = 0;
};

// Swaps a held reference, keeping both holder counts right.
template <class T>
void standin_hold(T*& slot, T* target)
{
    if (slot == target)
        return;
    if (target)
        target->AddHolder();
    T* old = slot;
    slot = target;
    if (old)
        old->ReleaseHolder();
}

class RemapDir : public MaxHeapOperators
{
public:
    virtual ~RemapDir() = default;
    virtual ReferenceTarget* CloneRef(ReferenceTarget* target)
    {
        return target ? target->Clone(*this) : nullptr;
    }
};

class DefaultRemapDir : public RemapDir
{};
