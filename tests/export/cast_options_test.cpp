/*
 * Checks how script options, each a key text with a value, change a set of cast parameters. The
 * fixture starts from the default parameters, looks the key up in CastOptionKeys and passes the
 * role it finds to ApplyCastOption, with a state that lives from one option to the next. Order
 * therefore matters: a reversal may come before or after the plane it turns, and list entries are
 * stored one after the other until their room runs out.
 */
#include "export/tarvo_cast_options.h"

#include "export/tarvo_downcast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Options applied in turn as a script would give them: key texts and their values.
struct cast_options
{
    cast_parameters Parameters;
    // Both lists must be declared before State, which takes their data pointers while the members
    // are initialised in order. Their size of 4 must match the room given to State. A copied
    // fixture would still point at the lists of its source.
    std::vector<const char*> Channels = std::vector<const char*>(4);
    std::vector<const char*> Materials = std::vector<const char*>(4);
    cast_option_state State = {Channels.data(), Materials.data(), 4, 1.0f};
    cast_options() { InitCastParameters(&Parameters); }
    cast_option_error Apply(const char* key, cast_option_value value = {})
    {
        const script_key* row = FindScriptKey(CastOptionKeys, script_argument{ScriptArgumentName, key});
        EXPECT_NE(nullptr, row) << key;
        // An unknown key has already been recorded as a failure above, so this only keeps a null
        // row from being read.
        return row ? ApplyCastOption(&Parameters, &State, row->Role, value) : CastOptionOk;
    }
    // The value's members are filled by position: integer, float, flag, text. Each helper sets its
    // own and leaves the others zero.
    cast_option_error Float(const char* key, float v) { return Apply(key, {0, v, 0, nullptr}); }
    cast_option_error Text(const char* key, const char* v) { return Apply(key, {0, 0.0f, 0, v}); }
    cast_option_error Integer(const char* key, int32_t v) { return Apply(key, {v, 0.0f, 0, nullptr}); }
    // The mirror plane's signed distance of a point on the x axis.
    float SideOfX(float x) const { return Parameters.mirrorPlane[0] * x + Parameters.mirrorPlane[3]; }
};

TEST(CastOptions, LongAndShortNamesAlikeIgnoringCase)
{
    for (const char* key : {"TOMESH", "toMesh", "t"})
    {
        const script_key* row = FindScriptKey(CastOptionKeys, script_argument{ScriptArgumentName, key});
        ASSERT_NE(nullptr, row);
        EXPECT_EQ(uint32_t(CastOptionToMesh), row->Role);
        EXPECT_EQ(CastValueNode, CastOptionValueKind(row->Role));
    }
    EXPECT_EQ(nullptr, FindScriptKey(CastOptionKeys, script_argument{ScriptArgumentName, "toMeshes"}));
    EXPECT_EQ(CastValueNone, CastOptionValueKind(CastOptionMirrorReverse));
    EXPECT_EQ(CastValueFloat, CastOptionValueKind(CastOptionTangentMergeTolerance));
}

TEST(CastOptions, MirrorPlanesAndTheirReversal)
{
    cast_options x;
    x.Float("mirrorX", 5.0f);
    EXPECT_TRUE(x.Parameters.mirrorOn);
    EXPECT_GT(x.SideOfX(6.0f), 0.0f);
    // With a normal of 1 along x and an offset of -5, x = 6 gives 1. The reversal turns both
    // signs, so 6 gives -1 and 4 gives 1.
    x.Apply("mr");
    EXPECT_LT(x.SideOfX(6.0f), 0.0f);
    EXPECT_GT(x.SideOfX(4.0f), 0.0f);
    cast_options reversedFirst;
    // The reversal turns the default normal to -1 without switching mirroring on, and must still
    // hold for the plane set next, where x = 4 gives -4 + 5 = 1.
    reversedFirst.Apply("mirrorReverse");
    EXPECT_FALSE(reversedFirst.Parameters.mirrorOn);
    EXPECT_EQ(-1.0f, reversedFirst.Parameters.mirrorPlane[0]);
    reversedFirst.Float("MX", 5.0f);
    EXPECT_GT(reversedFirst.SideOfX(4.0f), 0.0f);
    cast_options z;
    z.Float("mz", -2.0f);
    EXPECT_EQ(1.0f, z.Parameters.mirrorPlane[2]);
    EXPECT_EQ(2.0f, z.Parameters.mirrorPlane[3]);
}

TEST(CastOptions, ListsCollectInOrderWithinTheirRoom)
{
    cast_options o;
    EXPECT_EQ(CastOptionOk, o.Text("channel", "Diffuse"));
    EXPECT_EQ(CastOptionOk, o.Text("ch", "Specular"));
    EXPECT_EQ(CastOptionOk, o.Text("mat", "Rock"));
    ASSERT_EQ(2, o.Parameters.channelCount);
    EXPECT_STREQ("Diffuse", o.Parameters.channel[0]);
    EXPECT_STREQ("Specular", o.Parameters.channel[1]);
    EXPECT_EQ(1, o.Parameters.materialCount);
    // Two names are stored already, so two more fill the room of 4. The fifth is refused and
    // leaves the count as it was.
    for (int32_t i = 0; i < 2; ++i)
        o.Text("channel", "More");
    EXPECT_EQ(CastOptionListFull, o.Text("channel", "OneTooMany"));
    EXPECT_EQ(4, o.Parameters.channelCount);
}

TEST(CastOptions, SidesOutsideWhatACastHoldsAreRefused)
{
    struct SideCase
    {
        int32_t Value;
        cast_option_error Error;
    };
    // 32767 is the largest signed 16-bit number, so 32768 is the first side refused at the top, as
    // 0 is at the bottom.
    const SideCase cases[] = {{1, CastOptionOk},
                              {32767, CastOptionOk},
                              {0, CastOptionBadSide},
                              {-5, CastOptionBadSide},
                              {32768, CastOptionBadSide},
                              {INT32_MAX, CastOptionBadSide},
                              {INT32_MIN, CastOptionBadSide}};
    for (const SideCase& c : cases)
    {
        cast_options o;
        EXPECT_EQ(c.Error, o.Integer("uPixels", c.Value)) << c.Value;
        EXPECT_EQ(c.Error, o.Integer("v", c.Value)) << c.Value;
        EXPECT_EQ(c.Error == CastOptionOk ? c.Value : 512, o.Parameters.uPixels);
    }
}

TEST(CastOptions, FormatsFlagsAndRaySettings)
{
    cast_options o;
    EXPECT_EQ(CastOptionOk, o.Text("of", "bump"));
    EXPECT_EQ(int32_t(CastOutputBumpMap), o.Parameters.outputFormat);
    EXPECT_EQ(CastOptionOk, o.Text("outputFormat", "Tangent"));
    EXPECT_EQ(int32_t(CastOutputTangentSpaceNormalMap), o.Parameters.outputFormat);
    EXPECT_EQ(CastOptionBadOutputFormat, o.Text("outputFormat", "normal"));
    EXPECT_EQ(int32_t(CastOutputTangentSpaceNormalMap), o.Parameters.outputFormat);
    // Copied before the ray options are applied, so that the byte comparison below shows they left
    // the fallback ray alone.
    cast_ray_settings fallback = o.Parameters.fallback;
    o.Apply("uav", {});
    o.Apply("pc", {});
    o.Apply("aff", {0, 0.0f, 1, nullptr});
    o.Float("fd", 0.0f);
    o.Float("cd", 2.0f);
    EXPECT_EQ(0u, o.Parameters.primary.useAbsoluteValue);
    EXPECT_EQ(0u, o.Parameters.primary.pickClosest);
    EXPECT_EQ(1u, o.Parameters.primary.allowFrontFacing);
    EXPECT_EQ(0.0f, o.Parameters.primary.floorDistance);
    EXPECT_EQ(2.0f, o.Parameters.primary.ceilingDistance);
    EXPECT_EQ(0, std::memcmp(&fallback, &o.Parameters.fallback, sizeof(fallback)));
    o.Text("wtf", "out.tga");
    o.Apply("ovw", {0, 0.0f, 1, nullptr});
    o.Float("tmt", 30.0f);
    EXPECT_STREQ("out.tga", o.Parameters.writeToFile);
    EXPECT_EQ(1u, o.Parameters.overwrite);
    EXPECT_EQ(30.0f, o.Parameters.tangentMergeTolerance);
}

} // namespace
