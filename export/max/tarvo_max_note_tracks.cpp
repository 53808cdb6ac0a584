// Note tracks become text tracks: only the host's default note track class is read, and a
// key is found only inside the animation's range.

#include "export/max/tarvo_max_text.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_tool_interface.h"
#include "export/tarvo_tool_node_graph.h"

namespace {

DefNoteTrack* DefaultNoteTrack(node_record* record, int32_t track)
{
    NoteTrack* found = static_cast<INode*>(record->HostNode)->GetNoteTrack(track);
    if (!found || found->ClassID() != CLASS_DEFAULT_NOTE_TRACK)
        return nullptr;
    return static_cast<DefNoteTrack*>(found);
}

} // namespace

int32_t ToolCountNoteTracks(max_tool_interface* tool, node_record* record)
{
    return static_cast<INode*>(record->HostNode)->NumNoteTracks();
}

int32_t ToolCountNoteKeys(max_tool_interface* tool, node_record* record, int32_t track)
{
    DefNoteTrack* notes = DefaultNoteTrack(record, track);
    return notes ? notes->keys.Count() : 0;
}

const char* ToolGetNoteKey(max_tool_interface* tool, node_record* record, animation_record* animation,
                           StringTable* strings, int32_t track, int32_t key, float* seconds)
{
    DefNoteTrack* notes = DefaultNoteTrack(record, track);
    // A key index past the table gives null rather than a read past the host's keys.
    if (!notes || key < 0 || key >= notes->keys.Count())
        return nullptr;
    const NoteKey* note = notes->keys[key];
    if (note->time < animation->StartTick || note->time > animation->EndTick)
        return nullptr;
    // The tick difference is exact, and inside the range it fits: a key at the start is at 0
    // seconds in every build, also where one of two converted times stays in a wider register.
    *seconds = float(TicksToSeconds(note->time - animation->StartTick));
    return InternHostText(strings, note->note.data());
}
