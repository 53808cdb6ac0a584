// The four animation groups and the curve block they share: the settings
// that drive sampling, root motion and curve fitting.

#include "export/tarvo_settings_vocabulary.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_rows.h"

// ------------------------------------------------------------ root motion

static const char ToleranceOfRootMotion[] =
    "How far the root may stray from the constant motion before the difference is stored "
    "as an offset curve: in file units for positions, in degrees for rotations.";

// These rows have no dependency of their own (0), so whatever governs them is the requester they
// are created under. No limit reaches zero: the smallest tolerance is 0.00001, while positions go
// up to 10000 file units and rotations to 360 degrees, one full turn. With the default of 10, a
// root that strays 4 units along X needs no offset curve, and one that strays 12 units does.
static const setting_row RootMotionToleranceRows[] = {
    //     id   name                   detail default min       max
    Number(158, "X Position Tolerance", 1, 10.0f, 0.00001f, 10000.0f, 0, ToleranceOfRootMotion),
    Number(159, "Y Position Tolerance", 1, 10.0f, 0.00001f, 10000.0f, 0, ToleranceOfRootMotion),
    Number(160, "Z Position Tolerance", 1, 10.0f, 0.00001f, 10000.0f, 0, ToleranceOfRootMotion),
    Number(161, "X Rotation Tolerance", 1, 10.0f, 0.00001f, 360.0f, 0, ToleranceOfRootMotion),
    Number(162, "Y Rotation Tolerance", 1, 10.0f, 0.00001f, 360.0f, 0, ToleranceOfRootMotion),
    Number(163, "Z Rotation Tolerance", 1, 10.0f, 0.00001f, 360.0f, 0, ToleranceOfRootMotion),
};

// Puts the same rows that option 177 owns under an option supplied by the caller, so both places
// keep identical ids, limits and defaults. The result of AddSettingRows is dropped, so the caller
// is not told when creation stopped partway.
void AddRootMotionTolerances(requester* option) { AddSettingRows(option, Rows(RootMotionToleranceRows)); }

// Only option 177 owns settings. The empty braces of the other two give a span with a null pointer
// and a count of 0, so a reader of Settings has to go by Count. The combobox over this table is of
// the alphabetical kind, so this is not the order on screen: "Constant..." is listed before "No
// root...".
static const option_row RootMotionOptions[] = {
    {176,
     "No root motion accumulation",
     "This setting leaves the animation as-is, with no motion accumulation.",
     {}},
    {177, "Constant Motion Extraction (CME)",
     "This setting stores root motion as a constant movement plus a non-constant offset.",
     Rows(RootMotionToleranceRows)},
    {178,
     "Variable Delta Accumulation (VDA)",
     "This setting stores root motion as a regular curve, and calculates accumulation at "
     "run-time.",
     {}},
};
// The default is named by option id and not by position: 178 is the third row. When an option is
// removed or renumbered, this argument has to follow. 175 identifies the container, which is
// distinct from combobox 185 that points to this table.
static const options_table RootMotionTable = Options(175, "Root Motion Types", RootMotionOptions, 178);

static const char MoveToOriginHelp[] =
    "If this checkbox is checked, the initial displacement of the root bone in an animation is "
    "extracted and stored separately.  This allows the animation to be animated anywhere in "
    "world space while still having the exported animation act as if it was made at the "
    "origin.";

static const char RootMotionHelp[] =
    "This combobox selects how the motion of the root bone through the world is stored, so "
    "that a looping animation can carry its character forward at run-time.";

// ------------------------------------------------------------ curve block

static const char CurveTypeHelp[] =
    "This slider sets the degree of the b-spline curves fitted to this kind of data: 0 holds "
    "each key, 1 interpolates linearly, 2 and 3 give smoother curves with fewer knots.";
static const char JumpHelp[] =
    "If this checkbox is checked, a curve may jump instantly from one value to another "
    "where the sampled data does, instead of spending knots on the sudden change.";
// Shared by the position, orientation, scale/shear and vector track rows. It names no unit because
// the same text stands beside values in file units, in degrees and in plain factors.
static const char JumpToleranceHelp[] =
    "How large a change between two samples must be before it is stored as a jump.";
static const char CreaseHelp[] =
    "If this checkbox is checked, a curve may change direction sharply where the sampled "
    "data does, instead of smoothing the corner over.";
static const char CreaseToleranceHelp[] =
    "How sharp a change of direction must be before it is stored as a crease.";

// The order matters because a row may only depend on an earlier one. The dependencies form a
// chain: 220 and 263 hang on 219, which hangs on 52, as does 227. Setting 68 stands alone, so
// reducing curves stays available without b-spline compression. Setting 52 is also what the
// transform rows and, through the enabling argument, the vector track rows depend on, so this
// table has to be created before both.
static const setting_row CurveCommonRows[] = {
    //   id   name                                detail default depends
    Bool(68, "Reduce curves where possible", 1, 1, 0,
         "If this checkbox is checked, curves that do not change, or that hold the identity "
         "value, are stored in their smallest form, as a constant or identity curve."),
    Bool(52, "Compress animation data", 1, 1, 0,
         "If this checkbox is checked, all animation data will be compressed as b-spline "
         "curves.  If unchecked, the animation data will be stored as raw snapshots of the "
         "skeleton at every timestep, which is usually quite a large amount of data."),
    Bool(219, "Use quantized curves", 1, 1, 52,
         "If this checkbox is checked, the curve fitter may store knots and controls with 16 "
         "or 8 bits instead of 32-bit floats when that still meets the tolerance."),
    Bool(220, "Quant. on missed tolerance", 1, 1, 219,
         "If this checkbox is checked, a quantized curve is still used when no curve meets "
         "the tolerance, as long as it is the closest one found."),
    Bool(263, "Allow 16-bit orientation formats", 1, 1, 219,
         "If this checkbox is checked, orientation curves may use the 16-bit quantized "
         "formats as well as the 8-bit ones."),
    Bool(227, "Aggressive animation compression", 1, 0, 52,
         "If this checkbox is checked, the curve fitter tries harder to find the smallest "
         "curve within the tolerance.  The export takes longer."),
};

// Three blocks of the same shape for position, orientation and scale/shear: degree, fitting
// tolerance, then a checkbox and its tolerance for jumps and again for creases. The degree and the
// checkboxes depend on 52, which lives in CurveCommonRows, so these rows can only be added to a
// group that already has it. Each jump or crease tolerance depends on its own checkbox instead,
// for example 152 on 114, and reaches 52 through it. The fitting tolerances have detail 0 where
// the other sliders, numbers and checkboxes have 1.
static const setting_row TransformCurveRows[] = {
    //    id   name                          detail default min       max
    Range(53, "Position curve type", 1, 2, 0, 3, IdentityMapping, 52, CurveTypeHelp),
    Number(149, "Position curve tolerance", 0, 0.01f, 0.00001f, 10000.0f, 52,
           "How far, in file units, a fitted position curve may stray from the sampled "
           "positions.  Smaller values give more accurate and larger curves."),
    Bool(114, "Allow position jumps", 1, 0, 52, JumpHelp),
    Number(152, "Position jump tolerance", 1, 10.0f, 0.00001f, 10000.0f, 114, JumpToleranceHelp),
    Bool(115, "Allow position creasing", 1, 0, 52, CreaseHelp),
    Number(153, "Position crease tolerance", 1, 10.0f, 0.00001f, 10000.0f, 115, CreaseToleranceHelp),
    Separator(55, 52),
    Range(56, "Orientation curve type", 1, 2, 0, 3, IdentityMapping, 52, CurveTypeHelp),
    Number(150, "Orientation curve tolerance", 0, 0.1f, 0.00001f, 720.0f, 52,
           "How far, in degrees, a fitted orientation curve may stray from the sampled "
           "orientations.  Smaller values give more accurate and larger curves."),
    Bool(117, "Allow orientation jumps", 1, 0, 52, JumpHelp),
    Number(154, "Orientation jump tolerance", 1, 10.0f, 0.00001f, 720.0f, 117, JumpToleranceHelp),
    Bool(118, "Allow orientation creasing", 1, 0, 52, CreaseHelp),
    Number(155, "Orientation crease tolerance", 1, 10.0f, 0.00001f, 720.0f, 118, CreaseToleranceHelp),
    Separator(58, 52),
    Range(59, "Scale/shear curve type", 1, 2, 0, 3, IdentityMapping, 52, CurveTypeHelp),
    Number(151, "Scale/shear curve tolerance", 0, 0.001f, 0.00001f, 10000.0f, 52,
           "How far a fitted scale/shear curve may stray from the sampled scale and shear "
           "(a factor of 1 is no scaling).  Smaller values give more accurate and larger "
           "curves."),
    Bool(120, "Allow scale/shear jumps", 1, 0, 52, JumpHelp),
    Number(156, "Scale/shear jump tolerance", 1, 1.0f, 0.00001f, 10000.0f, 120, JumpToleranceHelp),
    Bool(121, "Allow scale/shear creasing", 1, 0, 52, CreaseHelp),
    Number(157, "Scale/shear crease tolerance", 1, 1.0f, 0.00001f, 10000.0f, 121, CreaseToleranceHelp),
    Separator(61, 52),
};

// The same shape as one transform block, but the rows that would name 52 use DependsOnEnabling
// instead. That leaves the controlling setting to the caller, so the table does not require a
// setting with id 52 in the group. The tolerances 223 and 224 still name their checkboxes by id,
// because those are created just before them in this table.
static const setting_row VectorTrackCurveRows[] = {
    //    id   name                         detail default min  max       depends
    Range(221, "VectorTrack Curve type", 1, 2, 0, 3, IdentityMapping, DependsOnEnabling, CurveTypeHelp),
    Number(222, "VectorTrack Curve tolerance", 0, 0.001f, 0.00001f, 10000.0f, DependsOnEnabling,
           "How far a fitted curve of an animated parameter (a vector track) may stray from "
           "the sampled values.  Smaller values give more accurate and larger curves."),
    Bool(225, "Allow VectorTrack jumps", 1, 0, DependsOnEnabling, JumpHelp),
    Number(223, "VectorTrack jump tolerance", 1, 10.0f, 0.00001f, 10000.0f, 225, JumpToleranceHelp),
    Bool(226, "Allow VectorTrack creasing", 1, 0, DependsOnEnabling, CreaseHelp),
    Number(224, "VectorTrack crease tolerance", 1, 10.0f, 0.00001f, 10000.0f, 226, CreaseToleranceHelp),
};

// Kept apart from the curve rows because it is created only when at least one of the two extras
// below is wanted. Both extras depend on 261, so it has to exist before either of them.
static const setting_row IncludeVectorTrackRows[] = {
    Bool(261, "Include vector tracks", 1, 1, 0,
         "If this checkbox is checked, the animated parameters of the scene (custom "
         "attributes, morph weights and the like) are exported as vector tracks."),
};

// Separate from the constant track row so that each flag of AddVectorTrackCurveSettings can add
// its own row without the other.
static const setting_row VectorTrackOversamplingRows[] = {
    Bool(245, "Don't oversample vector tracks", 1, 0, 261,
         "If this checkbox is checked, the vector tracks will only be sampled on frame "
         "boundaries, regardless of the overall animation setting."),
};

static const setting_row ConstantTrackProtectionRows[] = {
    Bool(252, "Protect constant tracks", 1, 0, 261,
         "If this checkbox is checked, vector tracks that never change are still exported, "
         "instead of being dropped as carrying no animation."),
};

// Neither row depends on 52, unlike the separators of the transform block, so this tail does not
// hang on compression being switched on.
static const setting_row CurveTailRows[] = {
    Separator(262),
    Bool(229, "Use Accumulator Neighborhood", 1, 0, 0,
         "If this checkbox is checked, orientations are sampled so that each one stays in the "
         "neighborhood of the one before, which keeps accumulated rotations from flipping "
         "the long way round."),
};

// Adds the vector track curve rows, then the extras chosen by the flags. The enabling setting
// takes the place of DependsOnEnabling in the curve rows and is not passed on for the extras,
// which depend on nothing or on 261. With both flags false the group gets only the six curve rows;
// with only constantTrackProtection it gets those, then 261 and 252. Any failure ends the
// function, and nothing is reported to the caller.
void AddVectorTrackCurveSettings(requester* group, setting* enabling, bool vectorTrackOversampling,
                                 bool constantTrackProtection)
{
    if (!AddSettingRows(group, Rows(VectorTrackCurveRows), enabling))
        return;
    // Setting 261 is added once even when both flags are set, and before the rows that refer to
    // it. Without it, 245 and 252 would name a setting that the group does not have.
    if ((vectorTrackOversampling || constantTrackProtection) &&
        !AddSettingRows(group, Rows(IncludeVectorTrackRows)))
        return;
    if (vectorTrackOversampling && !AddSettingRows(group, Rows(VectorTrackOversamplingRows)))
        return;
    if (constantTrackProtection)
        AddSettingRows(group, Rows(ConstantTrackProtectionRows));
}

// Builds the curve block in screen order: common rows, optional transform rows, vector track rows,
// tail. A failure in the first two steps ends the block. The vector track step returns nothing, so
// the tail is attempted whatever happened there.
void AddCurveSettings(requester* group, bool vectorTrackOversampling, bool constantTrackProtection,
                      bool transformPart)
{
    if (!AddSettingRows(group, Rows(CurveCommonRows)))
        return;
    // The lookup has to follow the common rows, which create setting 52. The pointer is needed
    // because the vector track rows take their controlling setting as an argument and not by id.
    setting* compress = FindSettingById(group, 52);
    if (transformPart && !AddSettingRows(group, Rows(TransformCurveRows)))
        return;
    // Every group has the vector-track curves; the flags add only the extras.
    AddVectorTrackCurveSettings(group, compress, vectorTrackOversampling, constantTrackProtection);
    AddSettingRows(group, Rows(CurveTailRows));
}

// ----------------------------------------------------------------- groups

static const setting_row AnimationRows[] = {
    //    id   name                 detail default min max
    Range(284, "Default Loop Count", 0, 1, 0, 64, IdentityMapping, 0,
          "Controls how many times a control created with default settings from this "
          "animation will loop.  The default is to play through once and stop.  Set this to 0 "
          "for indefinite looping."),
    Range(173, "Oversampling", 1, 2, 1, 8, IdentityMapping, 0,
          "This slider controls the amount of oversampling for the animation.  The recommended "
          "oversampling is 2x, but for certain situations you may want more or less."),
    Bool(260, "Use synthetic oversampling", 1, 0, 173,
         "If this checkbox is checked, the samples between frames are interpolated from the "
         "frames instead of being asked of the art tool.  Use it when the art tool cannot "
         "evaluate the scene between frames."),
    Separator(254),
};

// Separator 62 closes this part and so stands directly before the curve block. Groups without root
// motion get the same separator from CurveBlockSeparatorRows; a group must use only one of the two
// tables, or id 62 would appear in it twice.
static const setting_row RootMotionRows[] = {
    Bool(97, "Move to Origin", 1, 1, 0, MoveToOriginHelp),
    Combobox(185, "Root Motion Type", 1, &RootMotionTable, 0, RootMotionHelp),
    Separator(62),
};

static const setting_row CurveBlockSeparatorRows[] = {
    Separator(62),
};

// The widest of the four groups: it alone has the loop count and oversampling rows, and it takes
// root motion and every part of the curve block as well.
requester* BuildAnimationSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                          StackAllocator* settingPool)
{
    requester* group = NewGroup(arena, requesterPool, settingPool, AnimationSettingsGroupId,
                                "Animation settings",
                                "These settings control how the entire animation of the scene is exported.");
    AddInclusionSettings(group, true);
    // The chain keeps later parts from being added after a failed one, so a group can end early
    // but has no gap between these tables. The group is returned in either case, and the caller
    // gets no separate sign of a short one.
    if (AddSettingRows(group, Rows(AnimationRows)) && AddSettingRows(group, Rows(RootMotionRows)))
        AddCurveSettings(group, true, true, true);
    return group;
}

// The animation group without AnimationRows. Ids are reused between the groups, for example 52 in
// all four, so a setting is identified by its group together with its id.
requester* BuildTrackGroupSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                           StackAllocator* settingPool)
{
    requester* group = NewGroup(arena, requesterPool, settingPool, TrackGroupSettingsGroupId,
                                "TrackGroup settings",
                                "These settings control how a specific character's track_group is exported.");
    AddInclusionSettings(group, true);
    if (AddSettingRows(group, Rows(RootMotionRows)))
        AddCurveSettings(group, true, true, true);
    return group;
}

requester* BuildMorphTrackSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                           StackAllocator* settingPool)
{
    requester* group = NewGroup(
        arena, requesterPool, settingPool, MorphTrackSettingsGroupId, "MorphTrack settings",
        "These settings control how a specific character's track_group (morph) is exported.");
    AddInclusionSettings(group, true);
    // Root motion is left out here, so the separator that normally ends it is added by itself. The
    // last argument below is false, which drops the position, orientation and scale/shear rows and
    // leaves the common, vector track and tail rows.
    if (AddSettingRows(group, Rows(CurveBlockSeparatorRows)))
        AddCurveSettings(group, true, true, false);
    return group;
}

requester* BuildBoneAnimationSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                              StackAllocator* settingPool)
{
    requester* group = NewGroup(
        arena, requesterPool, settingPool, BoneAnimationSettingsGroupId, "Bone animation settings",
        "These settings control the export settings for the animation of a particular bone.  "
        "You can use per-bone settings to prevent certain bones from being part of the "
        "exported animation (either for saving space in the file, or if you don't actually "
        "want their motion to be part of the playback), or to change the accuracy settings "
        "for motion compression for specific bones that playback back poorly.");
    AddInclusionSettings(group, true);
    // The opposite choice to the morph group: the transform rows are present, and both vector
    // track extras are off. The vector track curve rows still appear, but settings 261, 245 and
    // 252 do not exist in this group, so code that looks them up here must expect to find nothing.
    if (AddSettingRows(group, Rows(CurveBlockSeparatorRows)))
        AddCurveSettings(group, false, false, true);
    return group;
}
