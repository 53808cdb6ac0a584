/*
 * Keeps what an Animatable carries in a separate store that is created by the first addition, so
 * an object given nothing holds only a null pointer. The readers treat a missing store as empty
 * and answer zero or null. Ownership follows two schemes: AppData bytes belong to the object alone
 * and go back through MAX_free, while note tracks, parameter blocks and custom attributes are
 * shared by holder count. Adding one of those takes a hold, and the destructor gives it back.
 * DefNoteTrack, at the end, owns its keys outright and keeps them in time order.
 */
#include "standin/max_animatable.h"

#include <vector>

#include "standin/max_notes.h"
#include "standin/max_params.h"

namespace standin {

// What an Animatable carries besides its class: kept out of the class so that plug-ins
// deriving from host classes see no container layout.
struct AnimatableStore
{
    std::vector<AppDataChunk> chunks;
    std::vector<NoteTrack*> notes;
    std::vector<IParamBlock2*> blocks;
    ICustAttribContainer* attributes = nullptr;
};

namespace {

// Keeps one hold on each non-null attribute for as long as it is listed. Null entries are accepted
// and take up an index, so a null from GetCustAttrib can mean either an empty entry or an index
// out of range.
class CustAttribList : public ICustAttribContainer
{
public:
    ~CustAttribList() override
    {
        for (CustAttrib* a : attributes_)
            a->ReleaseHolder();
    }
    int GetNumCustAttribs() override { return int(attributes_.size()); }
    CustAttrib* GetCustAttrib(int i) override
    {
        return i >= 0 && i < GetNumCustAttribs() ? attributes_[size_t(i)] : nullptr;
    }
    void AppendCustAttrib(CustAttrib* attribute) override
    {
        if (attribute)
            attribute->AddHolder();
        attributes_.push_back(attribute);
    }
    void RemoveCustAttrib(int i) override
    {
        if (i < 0 || i >= GetNumCustAttribs())
            return;
        // The entry leaves the list before its hold is released, because the release may delete
        // the attribute and the list must not still point to it.
        CustAttrib* a = attributes_[size_t(i)];
        attributes_.erase(attributes_.begin() + i);
        if (a)
            a->ReleaseHolder();
    }

private:
    std::vector<CustAttrib*> attributes_;
};

bool same_chunk(const AppDataChunk& c, Class_ID cid, SClass_ID sid, DWORD sub)
{
    return c.classID == cid && c.superClassID == sid && c.subID == sub;
}

} // namespace
} // namespace standin

using standin::AnimatableStore;

// Takes the pointer by reference so that a newly made store is written back into the object.
static AnimatableStore& store_of(AnimatableStore*& store)
{
    if (!store)
        store = new AnimatableStore;
    return *store;
}

Animatable::~Animatable()
{
    if (!store_)
        return;
    for (AppDataChunk& c : store_->chunks)
        MAX_free(c.data);
    for (NoteTrack* n : store_->notes)
        n->ReleaseHolder();
    for (IParamBlock2* b : store_->blocks)
        b->ReleaseHolder();
    // The container got its one hold in AllocCustAttribContainer; when this release is the last,
    // its destructor releases the attributes in turn.
    if (store_->attributes)
        store_->attributes->ReleaseHolder();
    delete store_;
}

void Animatable::AddAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub, DWORD length, void* data)
{
    // Removing first keeps at most one chunk per identity and frees the old bytes, so data must
    // not be the block already stored under it.
    RemoveAppDataChunk(cid, sid, sub);
    AppDataChunk chunk;
    chunk.classID = cid;
    chunk.superClassID = sid;
    chunk.subID = sub;
    chunk.length = length;
    chunk.data = data;
    store_of(store_).chunks.push_back(chunk);
}

AppDataChunk* Animatable::GetAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub)
{
    if (!store_)
        return nullptr;
    // The result points into the vector: adding or removing chunks may leave it dangling, so
    // callers should fetch it again afterwards.
    for (AppDataChunk& c : store_->chunks)
        if (standin::same_chunk(c, cid, sid, sub))
            return &c;
    return nullptr;
}

BOOL Animatable::RemoveAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub)
{
    if (!store_)
        return 0;
    auto& chunks = store_->chunks;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        if (!standin::same_chunk(chunks[i], cid, sid, sub))
            continue;
        MAX_free(chunks[i].data);
        chunks.erase(chunks.begin() + long(i));
        return 1;
    }
    return 0;
}

void Animatable::ClearAllAppData()
{
    if (!store_)
        return;
    for (AppDataChunk& c : store_->chunks)
        MAX_free(c.data);
    store_->chunks.clear();
}

int Animatable::AppDataChunkCount() { return store_ ? int(store_->chunks.size()) : 0; }

int Animatable::NumNoteTracks() { return store_ ? int(store_->notes.size()) : 0; }

NoteTrack* Animatable::GetNoteTrack(int i)
{
    // Without a store the count is 0, so every index is turned away here before store_ is read.
    if (i < 0 || i >= NumNoteTracks())
        return nullptr;
    return store_->notes[size_t(i)];
}

void Animatable::AddNoteTrack(NoteTrack* track)
{
    if (!track)
        return;
    track->AddHolder();
    store_of(store_).notes.push_back(track);
}

ICustAttribContainer* Animatable::GetCustAttribContainer() { return store_ ? store_->attributes : nullptr; }

void Animatable::AllocCustAttribContainer()
{
    AnimatableStore& s = store_of(store_);
    // A second call keeps the existing container and its attributes.
    if (s.attributes)
        return;
    s.attributes = new standin::CustAttribList;
    s.attributes->AddHolder();
}

int Animatable::NumParamBlocks() { return store_ ? int(store_->blocks.size()) : 0; }

IParamBlock2* Animatable::GetParamBlock(int i)
{
    // The count is virtual but the read below uses the store, so a class that overrides
    // NumParamBlocks has to override this method too.
    if (i < 0 || i >= NumParamBlocks())
        return nullptr;
    return store_->blocks[size_t(i)];
}

void Animatable::AddParamBlock(IParamBlock2* block)
{
    if (!block)
        return;
    block->AddHolder();
    store_of(store_).blocks.push_back(block);
}

DefNoteTrack::~DefNoteTrack()
{
    for (int i = 0; i < keys.Count(); ++i)
        delete keys[i];
}

void DefNoteTrack::AddNote(TimeValue t, const MCHAR* text)
{
    NoteKey* key = new NoteKey(t, text);
    int at = keys.Count();
    // Walks back from the end past later keys only, so a note at an existing time lands after
    // those already there. With keys at 0, 10 and 20, a note at 10 gets index 2.
    while (at > 0 && keys[at - 1]->time > t)
        --at;
    keys.Insert(at, 1, &key);
}

DefNoteTrack* NewDefaultNoteTrack() { return new DefNoteTrack; }
