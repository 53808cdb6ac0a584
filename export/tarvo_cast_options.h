#pragma once
// The casting command's options: each key by its long and its short name, the conversion it
// asks of the host, and what it sets in the cast's parameters. The host converts the values
// and collects the nodes; everything else is decided here.
#include "export/tarvo_script_arguments.h"

#include <cstdint>

struct cast_parameters;

// What an option does, and so which conversion the host applies to its value.
enum cast_option_role : uint32_t
{
    CastOptionToMesh, // node
    CastOptionFromMesh, // node
    CastOptionUPixels, // integer
    CastOptionVPixels,
    CastOptionSupersampling,
    CastOptionDebug, // text
    CastOptionWriteToFile,
    CastOptionChannel,
    CastOptionMaterial,
    CastOptionMirrorX, // float
    CastOptionMirrorY,
    CastOptionMirrorZ,
    CastOptionMirrorReverse, // no value read
    CastOptionAttrib, // text
    CastOptionOverwrite, // boolean
    CastOptionAlpha,
    CastOptionSuffix, // text
    CastOptionExtension,
    CastOptionUseRayNormalForMisses, // boolean
    CastOptionFillUncastPixels,
    CastOptionWrapToTexture,
    CastOptionAutoClose,
    CastOptionForceChannels,
    CastOptionOutputFormat, // text
    CastOptionBumpHeight, // float
    CastOptionBumpMapChannelName, // text
    CastOptionUseAbsoluteValue, // boolean
    CastOptionAllowFallback,
    CastOptionPickClosest,
    CastOptionAllowFrontFacing,
    CastOptionFloorDistance, // float
    CastOptionCeilingDistance,
    CastOptionUMultiplier,
    CastOptionVMultiplier,
    CastOptionNMultiplier,
    CastOptionTangentMergeTolerance,
};

enum cast_value_kind : uint8_t
{
    CastValueNode,
    CastValueInteger,
    CastValueFloat,
    CastValueBoolean,
    CastValueText,
    CastValueNone,
};

// Every option by its long name and then its short one, in the order they are tried.
extern const script_key CastOptionKeys[];
cast_value_kind CastOptionValueKind(uint32_t role);

// One converted value; only the member of the option's kind is read. A text must stay valid
// until the cast has finished.
struct cast_option_value
{
    int32_t Integer;
    float Float;
    uint8_t Boolean;
    const char* Text;
};

// What the options build beside the parameters: the room of the two name lists (half the
// argument count each) and the mirror sign.
struct cast_option_state
{
    const char** Channels;
    const char** Materials;
    int32_t Capacity;
    float MirrorSign; // 1 until the first "mirrorReverse"
};

enum cast_option_error : uint8_t
{
    CastOptionOk = 0,
    CastOptionBadOutputFormat = 1, // "Unrecognized bump output format"
    CastOptionBadSide = 2, // a texel count outside 1..32767
    CastOptionListFull = 3, // more names than the lists have room for
};

// The output sides a cast can hold: the hole filler's links keep 15 bits a side.
constexpr int32_t CastSideLimit = 32767;

// Sets what the option stands for; nodes are the host's to collect.
cast_option_error ApplyCastOption(cast_parameters* parameters, cast_option_state* state, uint32_t role,
                                  const cast_option_value& value);
