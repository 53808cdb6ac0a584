#pragma once
// The settings vocabulary: one builder per settings group, each making a
// fresh template (a requester tree with every default in place) from the
// pools of a settings context. The rest of the system reads settings only
// by the identifiers these templates give them.

#include "export/shared/tarvo_requester.h"

// Group identifiers. Bone and model settings share theirs: a block entry or
// a lookup by group id cannot tell the two apart.
enum : uint32_t
{
    RootSettingsGroupId = 1,
    AnimationSettingsGroupId = 4,
    MeshSettingsGroupId = 6,
    MaterialSettingsGroupId = 9,
    TextureSettingsGroupId = 10,
    BoneSettingsGroupId = 17,
    ModelSettingsGroupId = 17,
    BoneAnimationSettingsGroupId = 65,
    FileSettingsGroupId = 69,
    TrackGroupSettingsGroupId = 283,
    MorphTrackSettingsGroupId = 293,
};

// The option of every section placement that leaves the type where the file
// format puts it; the others are SectionPlacementBase + section.
constexpr uint32_t DefaultPlacementOptionId = 124;
constexpr uint32_t SectionPlacementBase = 0x20000;
// A placement's options container carries the setting's id plus this.
constexpr uint32_t PlacementContainerOffset = 32768;

typedef requester* settings_template_builder(MemoryArena* arena, StackAllocator* requesterPool,
                                             StackAllocator* settingPool);

settings_template_builder BuildRootSettingsTemplate;
settings_template_builder BuildFileSettingsTemplate;
settings_template_builder BuildAnimationSettingsTemplate;
settings_template_builder BuildTrackGroupSettingsTemplate;
settings_template_builder BuildMorphTrackSettingsTemplate;
settings_template_builder BuildBoneAnimationSettingsTemplate;
settings_template_builder BuildMeshSettingsTemplate;
settings_template_builder BuildMaterialSettingsTemplate;
settings_template_builder BuildTextureSettingsTemplate;
settings_template_builder BuildBoneSettingsTemplate;
settings_template_builder BuildModelSettingsTemplate;

// Shared blocks of the groups.
void AddInclusionSettings(requester* group, bool withUserAttributes);
void AddArtToolSettings(requester* group, bool withUserAttributes);
setting* AddSectionPlacementSetting(MemoryArena* arena, StackAllocator* requesterPool,
                                    StackAllocator* settingPool, requester* group, uint32_t id,
                                    const char* name);
void AddCurveSettings(requester* group, bool vectorTrackOversampling, bool constantTrackProtection,
                      bool transformPart);
void AddVectorTrackCurveSettings(requester* group, setting* enabling, bool vectorTrackOversampling,
                                 bool constantTrackProtection);
void AddRootMotionTolerances(requester* option);
void AddTextureFormatOptions(MemoryArena* arena, StackAllocator* requesterPool, StackAllocator* settingPool,
                             setting* combobox, setting* enabling, uint8_t yuvDefault, bool withYCoCg);
