// Note tracks: timed texts on any Animatable.
#pragma once

#include "standin/max_animatable.h"
#include "standin/max_tab.h"

class NoteKey : public MaxHeapOperators
{
public:
    NoteKey(TimeValue t, const MSTR& text) : time(t), note(text) {}
    TimeValue time;
    MSTR note;
};

typedef Tab<NoteKey*> NoteKeyTab;

class NoteTrack : public ReferenceTarget
{
public:
    SClass_ID SuperClassID() override { return SUPER_CLASS_NOTE_TRACK; }
};

// The host's default note track: its keys in time order.
class STANDIN_API DefNoteTrack : public NoteTrack
{
public:
    ~DefNoteTrack() override;
    Class_ID ClassID() override { return CLASS_DEFAULT_NOTE_TRACK; }
    void AddNote(TimeValue t, const MCHAR* text);
    NoteKeyTab keys;
};

STANDIN_API DefNoteTrack* NewDefaultNoteTrack();
