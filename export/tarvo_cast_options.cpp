/*
 * Turns one named option of the casting command, with its converted value, into a change of the
 * cast's parameters. The key table gives the role for a name, CastOptionValueKind says which
 * conversion the role needs, and ApplyCastOption stores the result. Options that need a check, a
 * list or plane arithmetic have cases of their own; the others go through three lookups that
 * return the address of the field to set. The mirror sign and both name lists live in the state
 * passed to each call, so one state has to serve all the options of a command.
 */
#include "export/tarvo_cast_options.h"

#include "export/tarvo_downcast.h"

// The null name ends the table, as no count is exported, so a new option goes in above it. Its
// role also needs a place in CastOptionValueKind and in ApplyCastOption or one of the field
// lookups: a role missing from all of them is converted as text and then ignored without an error.
const script_key CastOptionKeys[] = {
    {"toMesh", CastOptionToMesh},
    {"t", CastOptionToMesh},
    {"fromMesh", CastOptionFromMesh},
    {"f", CastOptionFromMesh},
    {"uPixels", CastOptionUPixels},
    {"u", CastOptionUPixels},
    {"vPixels", CastOptionVPixels},
    {"v", CastOptionVPixels},
    {"supersampling", CastOptionSupersampling},
    {"ss", CastOptionSupersampling},
    {"debug", CastOptionDebug},
    {"dbg", CastOptionDebug},
    {"writeToFile", CastOptionWriteToFile},
    {"wtf", CastOptionWriteToFile},
    {"channel", CastOptionChannel},
    {"ch", CastOptionChannel},
    {"material", CastOptionMaterial},
    {"mat", CastOptionMaterial},
    {"mirrorX", CastOptionMirrorX},
    {"mx", CastOptionMirrorX},
    {"mirrorY", CastOptionMirrorY},
    {"my", CastOptionMirrorY},
    {"mirrorZ", CastOptionMirrorZ},
    {"mz", CastOptionMirrorZ},
    {"mirrorReverse", CastOptionMirrorReverse},
    {"mr", CastOptionMirrorReverse},
    {"attrib", CastOptionAttrib},
    {"atr", CastOptionAttrib},
    {"overwrite", CastOptionOverwrite},
    {"ovw", CastOptionOverwrite},
    {"alpha", CastOptionAlpha},
    {"al", CastOptionAlpha},
    {"suffix", CastOptionSuffix},
    {"sf", CastOptionSuffix},
    {"extension", CastOptionExtension},
    {"ext", CastOptionExtension},
    {"useRayNormalForMisses", CastOptionUseRayNormalForMisses},
    {"urn", CastOptionUseRayNormalForMisses},
    {"fillUncastPixels", CastOptionFillUncastPixels},
    {"fup", CastOptionFillUncastPixels},
    {"wrapToTexture", CastOptionWrapToTexture},
    {"wtt", CastOptionWrapToTexture},
    {"autoClose", CastOptionAutoClose},
    {"atc", CastOptionAutoClose},
    {"forceChannels", CastOptionForceChannels},
    {"fc", CastOptionForceChannels},
    {"outputFormat", CastOptionOutputFormat},
    {"of", CastOptionOutputFormat},
    {"bumpHeight", CastOptionBumpHeight},
    {"bh", CastOptionBumpHeight},
    {"bumpMapChannelName", CastOptionBumpMapChannelName},
    {"bcn", CastOptionBumpMapChannelName},
    {"useAbsoluteValue", CastOptionUseAbsoluteValue},
    {"uav", CastOptionUseAbsoluteValue},
    {"allowFallback", CastOptionAllowFallback},
    {"af", CastOptionAllowFallback},
    {"pickClosest", CastOptionPickClosest},
    {"pc", CastOptionPickClosest},
    {"allowFrontFacing", CastOptionAllowFrontFacing},
    {"aff", CastOptionAllowFrontFacing},
    {"floorDistance", CastOptionFloorDistance},
    {"fd", CastOptionFloorDistance},
    {"ceilingDistance", CastOptionCeilingDistance},
    {"cd", CastOptionCeilingDistance},
    {"uMultiplier", CastOptionUMultiplier},
    {"um", CastOptionUMultiplier},
    {"vMultiplier", CastOptionVMultiplier},
    {"vm", CastOptionVMultiplier},
    {"nMultiplier", CastOptionNMultiplier},
    {"nm", CastOptionNMultiplier},
    {"tangentMergeTolerance", CastOptionTangentMergeTolerance},
    {"tmt", CastOptionTangentMergeTolerance},
    {nullptr, 0},
};

// The kind returned here has to agree with the member of cast_option_value that ApplyCastOption
// reads for the same role, since only that member is filled in.
cast_value_kind CastOptionValueKind(uint32_t role)
{
    switch (role)
    {
    case CastOptionToMesh:
    case CastOptionFromMesh:
        return CastValueNode;
    case CastOptionUPixels:
    case CastOptionVPixels:
    case CastOptionSupersampling:
        return CastValueInteger;
    case CastOptionMirrorX:
    case CastOptionMirrorY:
    case CastOptionMirrorZ:
    case CastOptionBumpHeight:
    case CastOptionFloorDistance:
    case CastOptionCeilingDistance:
    case CastOptionUMultiplier:
    case CastOptionVMultiplier:
    case CastOptionNMultiplier:
    case CastOptionTangentMergeTolerance:
        return CastValueFloat;
    case CastOptionMirrorReverse:
        return CastValueNone;
    case CastOptionOverwrite:
    case CastOptionAlpha:
    case CastOptionUseRayNormalForMisses:
    case CastOptionFillUncastPixels:
    case CastOptionWrapToTexture:
    case CastOptionAutoClose:
    case CastOptionForceChannels:
    case CastOptionUseAbsoluteValue:
    case CastOptionAllowFallback:
    case CastOptionPickClosest:
    case CastOptionAllowFrontFacing:
        return CastValueBoolean;
    // The names, file texts and the output format come here, and so does a role that the switch
    // doesn't know.
    default:
        return CastValueText;
    }
}

namespace {

// A refused value leaves the old side in place: 0 and 32768 give CastOptionBadSide, while 1 and
// 32767 are stored.
cast_option_error SetSide(int32_t* side, int32_t value)
{
    if (value < 1 || value > CastSideLimit)
        return CastOptionBadSide;
    *side = value;
    return CastOptionOk;
}

// Stores the pointer and not a copy of the text. With a capacity of 4 the fifth name finds a count
// of 4 and is refused, list and count unchanged; a null list counts as full.
cast_option_error Append(const char** list, int32_t* count, int32_t capacity, const char* text)
{
    if (!list || *count >= capacity)
        return CastOptionListFull;
    list[(*count)++] = text;
    return CastOptionOk;
}

// Builds the plane as a normal along one axis and an offset, so that points with that coordinate
// equal to at give zero. A mirrorY of 5 gives {0, 1, 0, -5}, or {0, -1, 0, 5} once the sign is -1.
// All four values are written, so the last mirror option wins.
void SetMirror(cast_parameters* p, const cast_option_state* state, int32_t axis, float at)
{
    p->mirrorOn = 1;
    for (int32_t i = 0; i < 3; ++i)
        p->mirrorPlane[i] = i == axis ? state->MirrorSign : 0.0f;
    p->mirrorPlane[3] = -state->MirrorSign * at;
}

// Turns round the plane set so far and keeps the sign for planes set later, so "mirrorReverse"
// works before or after the mirror option it belongs to. It doesn't switch mirroring on by itself.
void ReverseMirror(cast_parameters* p, cast_option_state* state)
{
    for (float& value : p->mirrorPlane)
        value = -value;
    state->MirrorSign = -1.0f;
}

// Null means that the role is no boolean, which sends ApplyCastOption on to the next lookup. The
// three ray switches go to the primary ray settings alone; the fallback ray keeps its own.
uint32_t* BooleanField(cast_parameters* p, uint32_t role)
{
    switch (role)
    {
    case CastOptionOverwrite:
        return &p->overwrite;
    case CastOptionAlpha:
        return &p->alpha;
    case CastOptionUseRayNormalForMisses:
        return &p->useRayNormalForMisses;
    case CastOptionFillUncastPixels:
        return &p->fillUncastPixels;
    case CastOptionWrapToTexture:
        return &p->wrapToTexture;
    case CastOptionAutoClose:
        return &p->autoClose;
    case CastOptionForceChannels:
        return &p->forceChannels;
    case CastOptionUseAbsoluteValue:
        return &p->primary.useAbsoluteValue;
    case CastOptionAllowFallback:
        return &p->allowFallback;
    case CastOptionPickClosest:
        return &p->primary.pickClosest;
    case CastOptionAllowFrontFacing:
        return &p->primary.allowFrontFacing;
    default:
        return nullptr;
    }
}

// The floor and ceiling distances limit the primary ray only, as the fallback settings are not
// reachable from an option.
float* FloatField(cast_parameters* p, uint32_t role)
{
    switch (role)
    {
    case CastOptionBumpHeight:
        return &p->bumpHeight;
    case CastOptionFloorDistance:
        return &p->primary.floorDistance;
    case CastOptionCeilingDistance:
        return &p->primary.ceilingDistance;
    case CastOptionUMultiplier:
        return &p->uMultiplier;
    case CastOptionVMultiplier:
        return &p->vMultiplier;
    case CastOptionNMultiplier:
        return &p->nMultiplier;
    case CastOptionTangentMergeTolerance:
        return &p->tangentMergeTolerance;
    default:
        return nullptr;
    }
}

const char** TextField(cast_parameters* p, uint32_t role)
{
    switch (role)
    {
    case CastOptionDebug:
        return &p->debug;
    case CastOptionWriteToFile:
        return &p->writeToFile;
    case CastOptionAttrib:
        return &p->attrib;
    case CastOptionSuffix:
        return &p->suffix;
    case CastOptionExtension:
        return &p->extension;
    case CastOptionBumpMapChannelName:
        return &p->bumpMapChannelName;
    default:
        return nullptr;
    }
}

} // namespace

cast_option_error ApplyCastOption(cast_parameters* p, cast_option_state* state, uint32_t role,
                                  const cast_option_value& value)
{
    switch (role)
    {
    case CastOptionToMesh:
    case CastOptionFromMesh:
        return CastOptionOk;
    case CastOptionUPixels:
        return SetSide(&p->uPixels, value.Integer);
    case CastOptionVPixels:
        return SetSide(&p->vPixels, value.Integer);
    case CastOptionSupersampling:
        // No range is checked here: CastPiece treats a count below 2 as one sample at the middle
        // of the piece.
        p->supersampling = value.Integer;
        return CastOptionOk;
    case CastOptionChannel:
        // The parameters point straight at the state's array, so that array must live as long as
        // the parameters are used.
        p->channel = state->Channels;
        return Append(state->Channels, &p->channelCount, state->Capacity, value.Text);
    case CastOptionMaterial:
        p->material = state->Materials;
        return Append(state->Materials, &p->materialCount, state->Capacity, value.Text);
    case CastOptionMirrorX:
    case CastOptionMirrorY:
    case CastOptionMirrorZ:
        // The subtraction gives axis 0, 1 or 2 only while the X, Y and Z roles follow one another
        // in the enum.
        SetMirror(p, state, int32_t(role - CastOptionMirrorX), value.Float);
        return CastOptionOk;
    case CastOptionMirrorReverse:
        ReverseMirror(p, state);
        return CastOptionOk;
    case CastOptionOutputFormat:
        // A text that matches no format leaves the earlier format in place.
        return ParseCastOutputFormat(value.Text, &p->outputFormat) ? CastOptionOk : CastOptionBadOutputFormat;
    default:
        break;
    }
    // No role is known to two of the lookups, so their order doesn't change the result. A role
    // known to none is accepted without effect.
    if (uint32_t* flag = BooleanField(p, role))
        *flag = value.Boolean ? 1u : 0u;
    else if (float* number = FloatField(p, role))
        *number = value.Float;
    else if (const char** text = TextField(p, role))
        *text = value.Text;
    return CastOptionOk;
}
