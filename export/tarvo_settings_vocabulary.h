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

// The texture settings: the four format comboboxes, one per kind of source image, and the
// options they offer. Options marked older are not offered any more; a scene's stored settings
// may still name them.
enum : uint32_t
{
    NoAlphaFormatSettingId = 19,
    AlphaFormatSettingId = 36,
    BumpFormatSettingId = 103,
    BumpWithAlphaFormatSettingId = 105,
    RavloCompressionSettingId = 24,
    RavloYuvSettingId = 106,
};

enum : uint32_t
{
    RawRGB888OptionId = 20,
    RavloOlderOptionId = 21,
    S3TCNoAlphaOptionId = 22,
    S3TCAutoAlphaOptionId = 34,
    RavloWithAlphaOlderOptionId = 37,
    RawRGB555OptionId = 38, // older
    RawRGB565OptionId = 39, // older
    RawRGBA5551OptionId = 40, // older
    RawRGBA4444OptionId = 41, // older
    RawRGBA8888OptionId = 42,
    RawRGB555AgainOptionId = 43, // older, as 38
    RawBGR565OptionId = 44, // older
    RawBGRA5551OptionId = 45, // older
    RawBGRA4444OptionId = 46, // older
    RawBGR888OptionId = 47, // older
    RawBGRA8888OptionId = 48, // older
    S3TCOneBitAlphaOptionId = 49,
    S3TCExplicitAlphaOptionId = 50,
    S3TCInterpolatedAlphaOptionId = 51,
    RavloOptionId = 134,
    RavloWithAlphaOptionId = 135,
    FormatFromSourceOptionId = 236,
    YCoCgOptionId = 285,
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
