// The object groups that are not animations: meshes (vertex formats,
// skinning, channels, tangents, annotations, morph targets), materials,
// textures (sizes, MIP maps, formats), bones and models.

#include "export/tarvo_settings_vocabulary.h"

#include "export/shared/tarvo_requester_lookup.h"
#include "export/tarvo_settings_rows.h"

// ------------------------------------------------------- vertex formats

static const option_row NormalFormatOptions[] = {
    {288, "float32", "Three 32-bit floats per vector.", {}},
    {289, "DEC3N", "Three 10-bit fields packed into one 32-bit word per vector.", {}},
};
// The last argument picks the default by option id, not by position, so it has to be one of the
// ids in the rows above. Number 287 serves twice: it numbers this table and also the mesh setting
// that shows it. The default float32 takes 12 bytes a vector and DEC3N takes 4, so a vertex with
// normal, tangent and binormal spends 36 bytes or 12 on them.
static const options_table NormalFormatTable = Options(287, "Vertex Normal Format", NormalFormatOptions, 288);

// The size is per element, so it multiplies with both "Elements per color" and "Colors per vertex"
// in MeshRows. Two RGBA channels, for example, hold 2 x 4 = 8 elements, which is 32 bytes as
// float32 and 8 as ubyte8.
static const option_row ColorFormatOptions[] = {
    {291, "float32", "A 32-bit float per color element.", {}},
    {292, "ubyte8", "An 8-bit unsigned byte per color element.", {}},
};
// The mesh setting that shows this table names no other setting as its condition, so a format can
// be chosen while setting 84, which turns vertex colors on, is still unchecked.
static const options_table ColorFormatTable = Options(290, "Vertex Color Format", ColorFormatOptions, 291);

// A weight is stored for each influence, so the cost grows with "Bones per vertex". At that
// slider's default of 4, the weights of one vertex take 4 bytes as ubyte8, 8 as float16 and 16 as
// float32.
static const option_row BoneWeightFormatOptions[] = {
    {256, "ubyte8", "An 8-bit unsigned byte per weight.", {}},
    {257, "float16", "A 16-bit half float per weight.", {}},
    {258, "float32", "A 32-bit float per weight.", {}},
};
// The smallest format is the default here, while the normal and color tables default to float32.
// Setting 255, which shows this table, depends on setting 7, so the choice only matters when
// vertex weighting is allowed.
static const options_table BoneWeightFormatTable = Options(255, "Bone Weight Format", BoneWeightFormatOptions,
                                                           256);

// --------------------------------------------------------- morph targets

static const setting_row MorphModifierRows[] = {
    Bool(242, "Store morph targets as deltas from the base mesh", 1, 1, 0,
         "If this checkbox is checked, each morph target stores only how its vertices differ "
         "from the base mesh.  If it is not checked, each target stores its whole vertices."),
};

// One text serves the four curve type sliders (189, 194, 200 and 204), so it must read correctly
// for positions, normals, colors and texture coordinates alike. Each of those sliders runs from 0
// to 3, matching the degrees explained here; a change to a slider's range needs a change to this
// text too.
static const char MorphCurveTypeHelp[] =
    "This slider sets the degree of the b-spline curves fitted to the vertex motion: 0 holds "
    "each snapshot, 1 interpolates linearly, 2 and 3 give smoother curves with fewer knots.";
// Shared by settings 190, 195, 199 and 205. The text gives no limits because they differ by row:
// the lower limit is 0.00001 throughout, but the upper one is 10000 for positions, 2 for normals
// and 1 for colors and texture coordinates.
static const char MorphToleranceHelp[] =
    "How far a fitted vertex morph curve may stray from the snapshots.  Smaller values give "
    "more accurate and larger curves.";
// Shared by settings 191, 196, 201 and 206. Their defaults lie well above the curve tolerance of
// the same block, for example 10 against 0.01 for positions, so small deviations that the fit
// tolerates are far from counting as jumps.
static const char MorphJumpHelp[] =
    "How large a change between two snapshots must be before it is stored as a jump.";
// Shared by settings 192, 197, 202 and 207. Each block starts with the same value for crease and
// jump (10, 0.2, 0.2 and 0.1), but they are separate settings and can be tuned apart.
static const char MorphCreaseHelp[] =
    "How sharp a change of direction between snapshots must be before it is stored as a "
    "crease.";

// Setting 188 governs all that follows it, separators included, and the dependencies can chain:
// 231 depends on 230, which depends on 188. As 188 is off by default, the checked defaults of 230
// and 231 have no curves to act on until it is turned on. Each dependent row comes after the one
// it names. The four curve blocks keep the order type, tolerance, jump, crease, which is why color
// setting 200 stands before 199; sorting the rows by id would break that pattern.
static const setting_row FrameByFrameRows[] = {
    //     id   name                           detail default min   max      depends
    Bool(165, "Set total frame count", 1, 0, 0,
         "When this checkbox is checked, you must specify a total number of frames to export "
         "for this mesh's snapshots.  These snapshots will be spaced evenly through the "
         "animation.  If you do not check this box, the mesh will have a snapshot taken at "
         "every frame."),
    Number(166, "Frame count", 1, 10.0f, 1.0f, 10000.0f, 165,
           "The number of snapshots taken of this mesh, spaced evenly through the animation."),
    Bool(210, "Relative to bone animation", 1, 0, 0,
         "If this checkbox is checked, the snapshots are taken in the space of the skeleton's "
         "animation, so that they hold only the motion that the bones do not explain."),
    Bool(188, "Create vertex morph curves", 1, 0, 0,
         "If this checkbox is checked, the snapshots are fitted to curves per vertex instead "
         "of being stored as one morph target per frame."),
    Bool(230, "Use quantized curves", 1, 1, 188,
         "If this checkbox is checked, vertex morph curves may store knots and controls with "
         "16 or 8 bits when that still meets the tolerance."),
    Bool(231, "Quant. on missed tolerance", 1, 1, 230,
         "If this checkbox is checked, a quantized curve is still used when no curve meets "
         "the tolerance, as long as it is the closest one found."),
    Bool(232, "Aggressive animation compression", 1, 0, 188,
         "If this checkbox is checked, the curve fitter tries harder to find the smallest "
         "vertex morph curves within the tolerance.  The export takes longer."),
    Range(189, "Position curve type", 1, 2, 0, 3, IdentityMapping, 188, MorphCurveTypeHelp),
    Number(190, "Position curve tolerance", 1, 0.01f, 0.00001f, 10000.0f, 188, MorphToleranceHelp),
    Number(191, "Position jump tolerance", 1, 10.0f, 0.00001f, 10000.0f, 188, MorphJumpHelp),
    Number(192, "Position crease tolerance", 1, 10.0f, 0.00001f, 10000.0f, 188, MorphCreaseHelp),
    Separator(193, 188),
    Range(194, "Normal curve type", 1, 1, 0, 3, IdentityMapping, 188, MorphCurveTypeHelp),
    Number(195, "Normal curve tolerance", 1, 0.01f, 0.00001f, 2.0f, 188, MorphToleranceHelp),
    Number(196, "Normal jump tolerance", 1, 0.2f, 0.00001f, 2.0f, 188, MorphJumpHelp),
    Number(197, "Normal crease tolerance", 1, 0.2f, 0.00001f, 2.0f, 188, MorphCreaseHelp),
    Separator(198, 188),
    Range(200, "Color curve type", 1, 1, 0, 3, IdentityMapping, 188, MorphCurveTypeHelp),
    Number(199, "Color curve tolerance", 1, 0.01f, 0.00001f, 1.0f, 188, MorphToleranceHelp),
    Number(201, "Color jump tolerance", 1, 0.2f, 0.00001f, 1.0f, 188, MorphJumpHelp),
    Number(202, "Color crease tolerance", 1, 0.2f, 0.00001f, 1.0f, 188, MorphCreaseHelp),
    Separator(203, 188),
    Range(204, "Texture coordinate curve type", 1, 1, 0, 3, IdentityMapping, 188, MorphCurveTypeHelp),
    Number(205, "Texture coordinate curve tolerance", 1, 0.0009765625f, 0.00001f, 1.0f, 188,
           MorphToleranceHelp),
    Number(206, "Texture coordinate jump tolerance", 1, 0.1f, 0.00001f, 1.0f, 188, MorphJumpHelp),
    Number(207, "Texture coordinate crease tolerance", 1, 0.1f, 0.00001f, 1.0f, 188, MorphCreaseHelp),
};

// Choosing an option brings in the settings nested in it: 240 carries a single row, 241 the whole
// snapshot block and 239 none. The nested settings belong to their option, not to the mesh rows,
// so the frame count 166 is found under option 241. Both row tables have to be defined above this
// point because the options name them.
static const option_row MorphTargetOptions[] = {
    {239, "Don't Extract Morphs", "The mesh is exported without morph targets.", {}},
    {240, "Look for morph modifier meshes",
     "The targets of the mesh's morph modifier are exported as morph targets.", Rows(MorphModifierRows)},
    {241, "Extract mesh frame by frame",
     "The mesh is sampled over the animation, and each snapshot becomes a morph target or "
     "part of the vertex morph curves.",
     Rows(FrameByFrameRows)},
};
// Unlike the vertex format tables, this one has a number of its own: 238 is the table, while the
// mesh setting that shows it is 237. With 239 as the default, a fresh template exports no morph
// targets until another option is selected.
static const options_table MorphTargetTable = Options(238, "Morph Targets", MorphTargetOptions, 239);

// ---------------------------------------------------------------- meshes

static const setting_row MeshRows[] = {
    //   id   name                                 detail default depends
    Bool(246, "Use Full Mesh pathnames", 1, 0, 0,
         "If this checkbox is checked, a mesh is named by its full path through the scene "
         "hierarchy instead of by its node's name alone."),
    Bool(247, "Preserve Bones affecting no verts", 1, 0, 0,
         "If this checkbox is checked, bones of a skin that move none of the mesh's vertices "
         "are still bound to the mesh."),
    Bool(174, "Bind meshes to nearest parent", 1, 0, 0,
         "If this checkbox is checked, a mesh that is not skinned is bound to its nearest "
         "ancestor that is a bone, instead of to a bone of its own."),
    Bool(76, "Truncate vertex indices to 16-bit", 1, 0, 0,
         "If this checkbox is checked, triangle indices are stored with 16 bits when the mesh "
         "has few enough vertices."),
    Bool(143, "Use clockwise triangles", 1, 0, 0,
         "If this checkbox is checked, the corners of every triangle are stored in clockwise "
         "order instead of counter-clockwise."),
    Bool(186, "Double 2-sided Triangles", 1, 0, 0,
         "If this checkbox is checked, triangles with a two-sided material are stored twice, "
         "once for each facing."),
    Combobox(287, "Vertex Normal Format", 1, &NormalFormatTable, 0,
             "This combobox selects how normals, tangents and binormals are stored in the "
             "vertices."),
    Combobox(290, "Vertex Color Format", 1, &ColorFormatTable, 0,
             "This combobox selects how vertex colors are stored."),
    Bool(7, "Allow vertex weighting", 1, 1, 0,
         "If this checkbox is checked, skinned meshes keep their bone weights, so that a vertex "
         "can follow several bones.  If it is not checked, every vertex follows one bone."),
    Range(8, "Bones per vertex", 1, 4, 1, 16, IdentityMapping, 7,
          "The largest number of bones that may influence one vertex.  The weakest influences "
          "beyond it are dropped and the rest renormalised."),
    Combobox(255, "Bone Weight Format", 1, &BoneWeightFormatTable, 7,
             "This combobox selects how bone weights are stored in the vertices."),
    Bool(286, "Always use skinned format", 1, 0, 7,
         "If this checkbox is checked, meshes bound to a single bone still get vertices with "
         "bone indices and weights."),
    Bool(81, "Allow texture coordinates", 1, 1, 0,
         "If this checkbox is checked, the vertices carry texture coordinates."),
    Range(82, "Coords per vertex", 1, 1, 1, 64, IdentityMapping, 81,
          "The number of texture coordinate channels stored per vertex."),
    Bool(88, "Insert dummy coords if missing", 1, 1, 81,
         "If this checkbox is checked, and a mesh does not have the number of texture channels "
         "indicated by the \"Coords per vertex\" slider, dummy coords will be inserted to fill "
         "in.  If this checkbox is not checked, then the mesh will simply have less channels "
         "than the number specified by the slider."),
    Range(83, "Elements per coord", 1, 2, 1, 4, IdentityMapping, 81,
          "The number of elements of each texture coordinate: 2 for U and V, 3 or 4 for "
          "volume or projective coordinates."),
    Bool(244, "Flip U Coordinate", 1, 0, 81,
         "If this checkbox is checked, U texture coordinates are stored as 1 - U."),
    Bool(243, "Flip V Coordinate", 1, 0, 81,
         "If this checkbox is checked, V texture coordinates are stored as 1 - V."),
    Bool(84, "Allow vertex colors", 1, 0, 0,
         "If this checkbox is checked, the vertices carry vertex colors."),
    Range(85, "Colors per vertex", 1, 1, 1, 64, IdentityMapping, 84,
          "The number of vertex color channels stored per vertex."),
    Bool(89, "Insert dummy colors if missing", 1, 1, 84,
         "If this checkbox is checked, and a mesh does not have the number of vertex color "
         "channels indicated by the \"Color per vertex\" slider, white colors will be inserted "
         "to fill in.  If this checkbox is not checked, then the mesh will simply have less "
         "colors than the number specified by the slider."),
    Bool(259, "Use color map detection heuristic", 1, 0, 84,
         "If this checkbox is checked, map channels that look like colors rather than texture "
         "coordinates are exported as vertex colors."),
    Range(86, "Elements per color", 1, 3, 1, 4, IdentityMapping, 84,
          "The number of elements of each vertex color: 3 for RGB, 4 for RGBA, fewer for "
          "grey levels."),
    Bool(249, "Use tool tangents where possible", 1, 0, 0,
         "If this checkbox is checked, the tangents and binormals that the art tool computes "
         "are used instead of the exporter's own, where the art tool has them."),
    Range(250, "UV Set for Tangents", 1, 0, 0, 15, IdentityMapping, 249,
          "The texture coordinate channel whose directions the art tool's tangents follow."),
    Bool(99, "Include tangent vectors", 1, 0, 0,
         "If this checkbox is checked, every vertex stores its tangent vector."),
    Bool(100, "Include binormal vectors", 1, 0, 0,
         "If this checkbox is checked, every vertex stores its binormal vector."),
    Bool(101, "Include cross vectors", 1, 0, 0,
         "If this checkbox is checked, every vertex stores the cross product of its tangent "
         "and binormal."),
    Number(211, "Tangent merging tolerance", 1, 75.0f, 0.0f, 180.0f, 0,
           "This value says how many degrees the tangent or binormal of two coincident "
           "vertices may differ while still being averaged together. Typically this is a "
           "large value around 75 degrees, but some meshes may require a smaller tolerance to "
           "avoid unwanted merges."),
    Bool(98, "Include per-bone triangle arrays", 1, 0, 0,
         "If this checkbox is checked, the mesh stores for every bone the triangles that bone "
         "moves."),
    Bool(77, "Include topology information", 1, 0, 0,
         "If this checkbox is checked, the mesh stores its triangle adjacency and the "
         "original vertex of every exported vertex."),
    Bool(90, "Include vertex annotation", 1, 0, 0,
         "If this checkbox is checked, the mesh stores the art tool's per-vertex data that "
         "the vertex format has no place for."),
    Bool(91, "Use indexed vertex annotation", 1, 0, 90,
         "If this checkbox is checked, vertex annotations are stored once per distinct value, "
         "with an index per vertex."),
    Bool(92, "Include triangle annotation", 1, 0, 0,
         "If this checkbox is checked, the mesh stores the art tool's per-triangle data."),
    Bool(93, "Use indexed triangle annotation", 1, 0, 92,
         "If this checkbox is checked, triangle annotations are stored once per distinct value, "
         "with an index per triangle."),
    Combobox(237, "Morph Targets", 1, &MorphTargetTable, 0,
             "This combobox selects whether and how morph targets of the mesh are exported."),
};

// The content of the group lives in constant tables, so every call starts from the same defaults
// and no choice made in one template leaks into the next. A new mesh setting needs only a row in
// MeshRows, with an id that is not yet taken, and no change to this function.
requester* BuildMeshSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                     StackAllocator* settingPool)
{
    requester* group = NewGroup(arena, requesterPool, settingPool, MeshSettingsGroupId, "Mesh settings",
                                "These settings control how meshes are exported.");
    // When all its steps succeed, the shared block puts settings 75, 2, 66 and 251 and separator
    // 80 ahead of the mesh rows. Passing true is what asks for 251.
    AddInclusionSettings(group, true);
    // MeshRows is arranged in blocks led by a switch: 7 for weights, 81 for texture coordinates,
    // 84 for colors, 249 for tool tangents, 90 and 92 for annotations. A dependent row follows its
    // switch, so keep that order when inserting rows. The tangent merging tolerance 211 depends on
    // nothing, even though the switches 99 to 101 for storing tangent vectors stand just before
    // it. The last row, 237, brings the nested morph target settings with it.
    AddSettingRows(group, Rows(MeshRows));
    return group;
}

// ------------------------------------------------ materials, bones, models

requester* BuildMaterialSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                         StackAllocator* settingPool)
{
    requester* group = NewGroup(arena, requesterPool, settingPool, MaterialSettingsGroupId,
                                "Material settings", "These settings affect how materials are exported.");
    // Materials have no rows of their own: the template is complete after the shared block, which
    // decides whether a material is mentioned, whether its data is stored and which extended data
    // goes with it.
    AddInclusionSettings(group, true);
    return group;
}

// The group takes its id from BoneSettingsGroupId, which has the value 17, as ModelSettingsGroupId
// does. Code that receives a finished template therefore has to know which builder made it, or go
// by something other than the id.
requester* BuildBoneSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                     StackAllocator* settingPool)
{
    requester* group = NewGroup(arena, requesterPool, settingPool, BoneSettingsGroupId, "Bone settings",
                                "These settings control how the bones of a model are exported.");
    // As with materials, the shared block is all that a bone template holds. Setting 97, which
    // concerns the root bone, is added to the model template and should not be looked for here.
    AddInclusionSettings(group, true);
    return group;
}

// A table with a single row still goes through AddSettingRows like the larger ones, so further
// model settings can be added as rows. The row is checked by default, which means that a fresh
// template separates the root bone's initial displacement unless the user turns it off.
static const setting_row ModelRows[] = {
    Bool(97, "Move to Origin", 1, 1, 0,
         "If this checkbox is checked, the initial displacement of the root bone of a model is "
         "extracted and stored separately.  This allows the model to be modeled anywhere in "
         "world space while still having the exported model defined as if it was made at the "
         "origin."),
};

// Builds the same shared block as the bone template and then adds the model's own row, so setting
// 97 is what the two differ in besides their name and help text.
requester* BuildModelSettingsTemplate(MemoryArena* arena, StackAllocator* requesterPool,
                                      StackAllocator* settingPool)
{
    requester* group = NewGroup(
        arena, requesterPool, settingPool, ModelSettingsGroupId, "Model settings",
        "These settings are for the structural records in the exported file that say what "
        "constitutes each model in the scene.  For example, a character's skeleton and meshes "
        "would make up a model.  A simple, rigid-mesh chair might also be a model.  These "
        "settings control how these records are stored.");
    AddInclusionSettings(group, true);
    // Added after the shared block, which places setting 97 behind separator 80.
    AddSettingRows(group, Rows(ModelRows));
    return group;
}
