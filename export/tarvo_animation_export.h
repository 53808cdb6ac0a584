#pragma once
// The "Animations" stage's work for one animation of the scene: the host is sampled on the
// calling thread, sample after sample, every bone transform and animated parameter of every
// model; the curves are then fitted side by side on the fitting workers and assembled into
// one track group per model, with the notes of the bones as timed texts, and one per mesh of
// morph weights.

#include <cstdint>

struct animation;
struct animation_record;
struct max_tool_interface;
struct node_record;
struct parse_context;
struct progress_window;
struct settings_item;
struct track_group_builder;

// The file's animation record, already in the file root's list, with a track group per
// model that has tracks; null when no record could be allocated. *failed becomes true when
// a fitting worker faulted or threw: the export must then fail, whatever was built.
animation* ExportAnimation(max_tool_interface* tool, animation_record* record, parse_context* context,
                           progress_window* progress, bool* failed);

// A track group of the morph weights of every mesh whose morph record's data is included,
// appended to the file's and the animation's track groups after the models'.
void ExportMorphAnimation(max_tool_interface* tool, animation_record* record, animation* exported,
                          parse_context* context, progress_window* progress, bool* failed);

// The progress steps both exports take for one animation.
int32_t CountAnimationProgressSteps(max_tool_interface* tool, const parse_context* context);

// A text track for each of the node's note tracks that has keys; true when one was started.
bool AddNoteTextTracks(parse_context* context, node_record* node, animation_record* record,
                       track_group_builder* builder);

// Which of the six root-motion components playback accumulates with variable deltas.
uint32_t GetRootMotionComponentMask(const settings_item* item);
