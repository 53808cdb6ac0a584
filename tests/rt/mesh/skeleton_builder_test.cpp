/*
 * Runs a skeleton builder from added bones to finished skeleton and compares the outcome with
 * hand-worked tables and with a slower double-precision reference. A builder is filled with bones,
 * given parents and LOD errors, asked for its result size, and then finished into caller memory;
 * finishing uses the builder up, so the size must be read first. Bones have two numberings, the
 * order they were added in and the order they come out in, and the remap array leads from the
 * first to the second. Expected log messages are collected by a capture object created before the
 * calls that log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "memory_failure.h"
#include "rt/base/tarvo_memory.h"
#include "rt/mesh/tarvo_skeleton.h"
#include "rt/mesh/tarvo_skeleton_builder.h"

namespace {

const float Identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Quaternions are stored x, y, z, w, so the no-turn value has its one at the end.
const float NoTurn[4] = {0, 0, 0, 1};
const float Origin[3] = {0, 0, 0};
const float Identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Members of packed records are read by value: a reference to one may be misaligned.
template <typename T>
T Read(T value)
{
    return value;
}

// A finished skeleton in memory of exactly the size the builder asked for, so that a write
// past it is caught.
struct built_skeleton
{
    std::unique_ptr<uint8_t[]> Memory;
    skeleton* Skeleton = nullptr;
    std::vector<int32_t> Remap;

    const bone& Bone(int32_t index) const { return Skeleton->Bones[index]; }
    // The output bone of an added bone.
    const bone& Added(int32_t index) const { return Skeleton->Bones[Remap[index]]; }
};

// Consumes the builder: callers must not use it afterwards. The parameter added is the number of
// bones actually added, which may be less than the number allotted, and it sets the length of the
// remap array.
built_skeleton Finish(skeleton_builder* builder, int32_t added)
{
    built_skeleton result;
    const uint32_t size = SkeletonBuilderResultSize(builder);
    result.Memory.reset(new uint8_t[size]);
    // No output index can be -7, so an entry the builder failed to fill shows up in comparisons.
    // With no bones the vector is empty and its data pointer may be null.
    result.Remap.assign(size_t(added), -7);
    result.Skeleton = SkeletonBuilderFinishInPlace(builder, result.Memory.get(), result.Remap.data());
    return result;
}

struct bone_spec
{
    const char* Name;
    int32_t Parent;
    float Position[3];
    float LODError; // negative: none given
};

// Names, parents and errors are listed in output order. This one builds a string from each name,
// so it must not be used on a skeleton with a null name.
std::vector<std::string> Names(const built_skeleton& built)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < built.Skeleton->BoneCount; ++i)
        names.push_back(built.Bone(int32_t(i)).Name);
    return names;
}

std::vector<int32_t> Parents(const built_skeleton& built)
{
    std::vector<int32_t> parents;
    for (uint32_t i = 0; i < built.Skeleton->BoneCount; ++i)
        parents.push_back(built.Bone(int32_t(i)).ParentIndex);
    return parents;
}

std::vector<float> Errors(const built_skeleton& built)
{
    std::vector<float> errors;
    for (uint32_t i = 0; i < built.Skeleton->BoneCount; ++i)
        errors.push_back(built.Bone(int32_t(i)).LODError);
    return errors;
}

// Allots exactly as many bones as the list holds and numbers them by their place in it. Parents
// are set in a second pass, once all bones exist, so a bone may name a later one as its parent.
built_skeleton Build(const std::vector<bone_spec>& bones)
{
    skeleton_builder* builder = NewSkeletonBuilder(int32_t(bones.size()));
    EXPECT_NE(builder, nullptr);
    for (const bone_spec& b : bones)
        EXPECT_TRUE(AddBone(builder, b.Name, b.Position, NoTurn, Identity3, Identity4));
    for (size_t i = 0; i < bones.size(); ++i)
    {
        SetBoneParent(builder, int32_t(i), bones[i].Parent);
        // Zero counts as a given error; only negative values leave the builder to estimate.
        if (bones[i].LODError >= 0)
            SetBoneLODError(builder, int32_t(i), bones[i].LODError);
    }
    return Finish(builder, int32_t(bones.size()));
}

TEST(SkeletonBuilder, OrdersBonesParentsFirstByEstimatedOrGivenErrors)
{
    struct Case
    {
        const char* Name;
        // Parents inside the specs count in added order, while the three expected lists below
        // count in output order.
        std::vector<bone_spec> Bones;
        std::vector<std::string> Names;
        std::vector<int32_t> Parents;
        std::vector<float> Errors;
        int32_t LODType;
        // Indexed by added bone. In the sibling case Far has the offset 5 and Near 1, yet Near
        // comes first: as a leaf it gets half of R's 5, 2.5, while Far gets only the length 2 of
        // Tip's offset. So added bone 1 lands at 2 and added bone 2 at 1.
        std::vector<int32_t> Remap;
    };
    // A bone with children gets the longest single offset among its descendants, not the summed
    // distance, and a leaf gets half its parent's error. In the chain R sees offsets 4 and 3 and
    // takes 4, A sees only 3, and B takes 1.5. A root without children has nothing to measure and
    // gets -1. A given error pushes upwards, so 9 on B makes A and R 9 too, and it also feeds the
    // halving below it: R at 10 gives A 5.
    const Case cases[] = {
        {"chain",
         {{"R", -1, {0, 0, 0}, -1}, {"A", 0, {0, 0, 4}, -1}, {"B", 1, {0, 0, 3}, -1}},
         {"R", "A", "B"},
         {-1, 0, 1},
         {4, 3, 1.5f},
         SkeletonLODEstimated,
         {0, 1, 2}},
        {"lone root", {{"R", -1, {1, 2, 3}, -1}}, {"R"}, {-1}, {-1}, SkeletonLODFromLoneRoot, {0}},
        {"lone root among others",
         {{"R", -1, {0, 0, 0}, -1}, {"A", 0, {0, 0, 2}, -1}, {"Alone", -1, {5, 5, 5}, -1}},
         {"R", "A", "Alone"},
         {-1, 0, -1},
         {2, 1, -1},
         SkeletonLODFromLoneRoot,
         {0, 1, 2}},
        {"a given leaf error raises its ancestors",
         {{"R", -1, {0, 0, 0}, -1}, {"A", 0, {0, 0, 4}, -1}, {"B", 1, {0, 0, 3}, 9}},
         {"R", "A", "B"},
         {-1, 0, 1},
         {9, 9, 9},
         SkeletonLODGiven,
         {0, 1, 2}},
        {"a given root error",
         {{"R", -1, {0, 0, 0}, 10}, {"A", 0, {0, 0, 4}, -1}},
         {"R", "A"},
         {-1, 0},
         {10, 5},
         SkeletonLODGiven,
         {0, 1}},
        {"added child first",
         {{"B", 1, {0, 0, 3}, -1}, {"A", 2, {0, 0, 4}, -1}, {"R", -1, {0, 0, 0}, -1}},
         {"R", "A", "B"},
         {-1, 0, 1},
         {4, 3, 1.5f},
         SkeletonLODEstimated,
         {2, 1, 0}},
        {"equal errors keep their order",
         {{"R", -1, {0, 0, 0}, -1}, {"L", 0, {2, 0, 0}, -1}, {"M", 0, {0, 2, 0}, -1}},
         {"R", "L", "M"},
         {-1, 0, 0},
         {2, 1, 1},
         SkeletonLODEstimated,
         {0, 1, 2}},
        {"the sort reorders siblings",
         {{"R", -1, {0, 0, 0}, -1},
          {"Far", 0, {0, 0, 5}, -1},
          {"Near", 0, {1, 0, 0}, -1},
          {"Tip", 1, {0, 2, 0}, -1}},
         {"R", "Near", "Far", "Tip"},
         {-1, 0, 0, 2},
         {5, 2.5f, 2, 1},
         SkeletonLODEstimated,
         {0, 2, 1, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        LogCapture log;
        built_skeleton built = Build(c.Bones);
        ASSERT_NE(built.Skeleton, nullptr);
        EXPECT_EQ(Names(built), c.Names);
        EXPECT_EQ(Parents(built), c.Parents);
        // Exact comparison works because the offsets lie on one axis with whole lengths, and
        // halving them loses no bits in a float.
        EXPECT_EQ(Errors(built), c.Errors);
        EXPECT_EQ(built.Skeleton->LODType, c.LODType);
        EXPECT_EQ(built.Remap, c.Remap);
        EXPECT_EQ(Read(built.Skeleton->Name), nullptr);
        EXPECT_EQ(Read(built.Skeleton->ExtendedData.Type), nullptr);
        // Adding a child before its parent and leaving a root without children are ordinary input,
        // so neither may log.
        EXPECT_TRUE(log.Messages().empty());
    }
}

// The reach of a bone counts its descendants' offsets as its own turns and scales carry them.
TEST(SkeletonBuilder, ReachFollowsTheScalesAndTurnsBetween)
{
    skeleton_builder* builder = NewSkeletonBuilder(3);
    const float doubled[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    // A quarter turn has half-angle 45 degrees, whose sine and cosine are both the root of one
    // half.
    const float quarterAboutX[4] = {std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)};
    const float down[3] = {0, 0, 1};
    const float up[3] = {0, 0, 3};
    AddBone(builder, "R", Origin, NoTurn, Identity3, Identity4);
    AddBone(builder, "A", down, quarterAboutX, doubled, Identity4);
    AddBone(builder, "B", up, NoTurn, Identity3, Identity4);
    SetBoneParent(builder, 1, 0);
    // B's offset of length 3 is doubled by A's scale on its way to R, giving 6, which beats A's
    // own offset of 1. A's scale does not count for A itself, so A keeps 3, and B as a leaf gets
    // 1.5. The turn alters the direction only.
    SetBoneParent(builder, 2, 1);
    built_skeleton built = Finish(builder, 3);
    EXPECT_FLOAT_EQ(built.Bone(0).LODError, 6.0f);
    EXPECT_FLOAT_EQ(built.Bone(1).LODError, 3.0f);
    EXPECT_FLOAT_EQ(built.Bone(2).LODError, 1.5f);
    // The local transform is kept with its flags.
    EXPECT_EQ(built.Bone(1).Transform.Flags, uint32_t(PositionFlag | OrientationFlag | ScaleShearFlag));
    EXPECT_EQ(built.Bone(0).Transform.Flags, 0u);
}

TEST(SkeletonBuilder, ParentMinusOneMakesABoneARootAgain)
{
    built_skeleton built = [] {
        skeleton_builder* builder = NewSkeletonBuilder(2);
        const float offset[3] = {0, 0, 2};
        AddBone(builder, "R", Origin, NoTurn, Identity3, Identity4);
        AddBone(builder, "A", offset, NoTurn, Identity3, Identity4);
        SetBoneParent(builder, 1, 0);
        // The later call replaces the earlier parent; -1 is the one negative parent that is
        // accepted. With the link gone both bones are roots without children.
        SetBoneParent(builder, 1, -1);
        return Finish(builder, 2);
    }();
    EXPECT_EQ(Parents(built), (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(built.Skeleton->LODType, SkeletonLODFromLoneRoot);
}

// Returns the messages in the order they were logged, and checks on the way that each is an error
// in the skeleton category. Comparing the whole list therefore also catches extra or missing
// messages.
std::vector<std::string> Texts(const LogCapture& log)
{
    std::vector<std::string> texts;
    for (const CapturedMessage& m : log.Messages())
    {
        EXPECT_EQ(m.Severity, LogSeverityError) << m.Text;
        EXPECT_EQ(m.Category, LogCategorySkeletons) << m.Text;
        texts.push_back(m.Text);
    }
    return texts;
}

TEST(SkeletonBuilder, BrokenParentsEndAsRootsWithTheirError)
{
    struct Case
    {
        const char* Name;
        // Parent indices are checked against this number, not against the bones added so far. That
        // is how an index can be accepted and still name a bone that was never added.
        int32_t Capacity;
        std::vector<int32_t> Parents; // one per added bone
        std::vector<int32_t> ExpectedParents; // by added bone, -1 for a root
        std::vector<std::string> Messages;
    };
    // A cycle is reported once, at its lowest added bone, and all its bones become roots. A bone
    // that merely hangs from a cycle keeps its parent: with parents {-1, 2, 1, 1}, bones 1 and 2
    // form the cycle and are cut, while bone 3 stays a child of bone 1.
    const Case cases[] = {
        {"self parent", 2, {-1, 1}, {-1, -1}, {"Circular parenting chain located at bone 1"}},
        {"two-bone cycle", 2, {1, 0}, {-1, -1}, {"Circular parenting chain located at bone 0"}},
        {"a cycle with a tail",
         4,
         {-1, 2, 1, 1},
         {-1, -1, -1, 1},
         {"Circular parenting chain located at bone 1"}},
        {"a parent never added",
         4,
         {-1, 3},
         {-1, -1},
         {"Bone 1 is parented to bone 3, which was never added; it is a root"}},
        {"two cycles",
         5,
         {1, 0, 3, 4, 2},
         {-1, -1, -1, -1, -1},
         {"Circular parenting chain located at bone 0", "Circular parenting chain located at bone 2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        LogCapture log;
        skeleton_builder* builder = NewSkeletonBuilder(c.Capacity);
        const int32_t added = int32_t(c.Parents.size());
        // The list is completed before any character pointer is taken from it, because growing the
        // vector could move the strings.
        std::vector<std::string> names;
        for (int32_t i = 0; i < added; ++i)
            names.push_back("bone" + std::to_string(i));
        for (int32_t i = 0; i < added; ++i)
        {
            // Offsets differ and are never zero, so a surviving link gives its parent a positive
            // error and can move it ahead of the lone roots. Results must then be looked up by
            // added bone.
            const float offset[3] = {float(i + 1), 0, 0};
            AddBone(builder, names[size_t(i)].c_str(), offset, NoTurn, Identity3, Identity4);
        }
        for (int32_t i = 0; i < added; ++i)
            SetBoneParent(builder, i, c.Parents[size_t(i)]);
        // Setting a parent checks only the index range. Cycles and missing parents are found when
        // the builder is finished, since later calls could still change the links.
        EXPECT_TRUE(log.Messages().empty());
        built_skeleton built = Finish(builder, added);
        ASSERT_NE(built.Skeleton, nullptr);
        ASSERT_EQ(built.Skeleton->BoneCount, uint32_t(added));
        for (int32_t i = 0; i < added; ++i)
        {
            const int32_t expected = c.ExpectedParents[size_t(i)];
            // A parent in the result is an output index, so the expected added index goes through
            // the remap first. In the tail case bone 1 has the highest error and comes out first,
            // so bone 3 must show parent 0. The root value -1 is no index and is compared as it
            // is.
            EXPECT_EQ(built.Added(i).ParentIndex, expected == -1 ? -1 : built.Remap[size_t(expected)]) << i;
            EXPECT_STREQ(built.Added(i).Name, names[size_t(i)].c_str());
        }
        EXPECT_EQ(Texts(log), c.Messages);
    }
}

TEST(SkeletonBuilder, RefusedCallsChangeNothing)
{
    LogCapture log;
    skeleton_builder* builder = NewSkeletonBuilder(2);
    const float offset[3] = {0, 0, 2};
    EXPECT_TRUE(AddBone(builder, "R", Origin, NoTurn, Identity3, Identity4));
    EXPECT_TRUE(AddBone(builder, "A", offset, NoTurn, Identity3, Identity4));
    // Both ways of adding a bone report a full builder with the same text, which is why that
    // message is expected twice.
    EXPECT_FALSE(AddBone(builder, "C", offset, NoTurn, Identity3, Identity4));
    EXPECT_FALSE(AddBoneWithWorld(builder, "D", offset, NoTurn, Identity3, offset, NoTurn, Identity3));
    SetBoneParent(builder, 1, 0);
    // These calls fail in turn on a bone index too high and too low, then on a parent index too
    // high and too low. Bone 1 must keep the parent 0 it got before them.
    SetBoneParent(builder, 2, 0);
    SetBoneParent(builder, -1, 0);
    SetBoneParent(builder, 1, 2);
    SetBoneParent(builder, 1, -2);
    // An out-of-range bone here gives only the general parameter message, without the index.
    SetBoneLODError(builder, 2, 5.0f);
    built_skeleton built = Finish(builder, 2);
    EXPECT_EQ(Parents(built), (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(Texts(log), (std::vector<std::string>{
                              "AddBone called after all allotted bones were already used",
                              "AddBone called after all allotted bones were already used",
                              "SetBoneParent bone index (2) is out of specified bone domain (2)",
                              "SetBoneParent bone index (-1) is out of specified bone domain (2)",
                              "SetBoneParent parent index (2) is out of specified bone domain (2)",
                              "SetBoneParent parent index (-2) is out of specified bone domain (2)",
                              "Parameter check failed. (Verbose logging disabled)",
                          }));
}

TEST(SkeletonBuilder, AddBoneWithWorldKeepsTheInverseAndSaysWhenItIsSingular)
{
    LogCapture log;
    skeleton_builder* builder = NewSkeletonBuilder(2);
    const float position[3] = {1, 2, 3};
    const float halfTurnZ[4] = {0, 0, 1, 0};
    const float scale[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    // The first transform is local to the parent and the second is the bone's place in the world;
    // only the second goes into the inverse.
    EXPECT_TRUE(AddBoneWithWorld(builder, "R", Origin, NoTurn, Identity3, position, halfTurnZ, scale));
    const float flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    // False has another meaning here than with a full builder: the bone is added all the same, as
    // the count of 2 below shows, and only its world transform could not be truly inverted.
    EXPECT_FALSE(AddBoneWithWorld(builder, "Flat", Origin, NoTurn, Identity3, position, NoTurn, flat));
    built_skeleton built = Finish(builder, 2);
    ASSERT_EQ(built.Skeleton->BoneCount, 2u);
    // (1, 2, 3) maps to the origin: p' = ((p - t) R^-1) / 2.
    const float* inverse = built.Added(0).InverseWorldTransform;
    // Translation sits in elements 12 to 14. The origin shows where it comes from: less (1, 2, 3)
    // it is (-1, -2, -3), the half turn about z makes that (1, 2, -3), and halving gives (0.5, 1,
    // -1.5).
    const float expected[16] = {-0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 1, -1.5f, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(inverse[i], expected[i], 1e-6f) << i;
    // The flat bone keeps the pseudo-inverse: its flat axis maps to zero, not to garbage.
    const float* flatInverse = built.Added(1).InverseWorldTransform;
    EXPECT_FLOAT_EQ(flatInverse[0], 1.0f);
    EXPECT_FLOAT_EQ(flatInverse[10], 0.0f);
    // The world z of 3 would show up here if it were not multiplied by the zero of the flat axis.
    EXPECT_FLOAT_EQ(flatInverse[14], 0.0f);
    // Only the presence of a message is checked, not its wording.
    EXPECT_FALSE(log.Messages().empty());
}

TEST(SkeletonBuilder, NamesAreCopiedAndANullNameStaysNull)
{
    std::string name = "Pelvis";
    skeleton_builder* builder = NewSkeletonBuilder(3);
    AddBone(builder, name.c_str(), Origin, NoTurn, Identity3, Identity4);
    AddBone(builder, nullptr, Origin, NoTurn, Identity3, Identity4);
    AddBone(builder, "", Origin, NoTurn, Identity3, Identity4);
    SetBoneParent(builder, 1, 0);
    SetBoneParent(builder, 2, 0);
    // Must be read before finishing, which consumes the builder.
    const uint32_t size = SkeletonBuilderResultSize(builder);
    // "Pelvis" takes 7 bytes with its terminator and the empty name takes 1, while the null name
    // takes none. The 8 bytes are then rounded up to a multiple of 4.
    EXPECT_EQ(size, sizeof(skeleton) + 3 * sizeof(bone) + AlignUpForTest(7 + 1, 4));
    built_skeleton built = Finish(builder, 3);
    // Overwriting the source after finishing shows that the result does not point at the caller's
    // string; the range checks below show that the text lies inside the result's own block.
    name = "changed";
    EXPECT_STREQ(built.Added(0).Name, "Pelvis");
    EXPECT_EQ(Read(built.Added(1).Name), nullptr);
    EXPECT_STREQ(built.Added(2).Name, "");
    const uint8_t* begin = built.Memory.get();
    EXPECT_GE(reinterpret_cast<const uint8_t*>(built.Added(0).Name), begin);
    EXPECT_LT(reinterpret_cast<const uint8_t*>(built.Added(0).Name), begin + size);
}

TEST(SkeletonBuilder, EmptySkeletonsAndFailuresFreeTheBuilder)
{
    // Set before the first builder is made, so that the final report covers all the builders
    // below, those that succeed and those that fail.
    void* mark = PlaceLeakMark();
    {
        skeleton_builder* builder = NewSkeletonBuilder(0);
        ASSERT_NE(builder, nullptr);
        built_skeleton built = Finish(builder, 0);
        ASSERT_NE(built.Skeleton, nullptr);
        EXPECT_EQ(built.Skeleton->BoneCount, 0u);
        // Without bones the array pointer is null rather than an address just past the header.
        EXPECT_EQ(Read(built.Skeleton->Bones), nullptr);
        EXPECT_EQ(built.Skeleton->LODType, SkeletonLODEstimated);
    }
    {
        // Allotted bones that were never added do not appear.
        skeleton_builder* builder = NewSkeletonBuilder(4);
        AddBone(builder, "only", Origin, NoTurn, Identity3, Identity4);
        built_skeleton built = Finish(builder, 1);
        EXPECT_EQ(built.Skeleton->BoneCount, 1u);
    }
    {
        skeleton_builder* builder = NewSkeletonBuilder(2);
        AddBone(builder, "R", Origin, NoTurn, Identity3, Identity4);
        int32_t remap[2] = {-7, -7};
        // Null memory makes finishing fail, but the builder is still consumed: nothing here frees
        // it, and the leak report at the end must stay clear. The remap is left untouched.
        EXPECT_EQ(SkeletonBuilderFinishInPlace(builder, nullptr, remap), nullptr);
        EXPECT_EQ(remap[0], -7);
    }
    EXPECT_EQ(SkeletonBuilderFinishInPlace(nullptr, nullptr, nullptr), nullptr);
    {
        LogCapture log;
        // Asked for before allocations are made to fail, so this null comes from the negative
        // count and the next one from the lack of memory.
        EXPECT_EQ(NewSkeletonBuilder(-1), nullptr);
        FailingAllocations failing;
        EXPECT_EQ(NewSkeletonBuilder(3), nullptr);
    }
    EXPECT_TRUE(ReportLeaksSinceMark(mark));
}

// ---------------------------------------------------------------- random hierarchies

struct random_bone
{
    int32_t Parent;
    float Position[3];
    float Orientation[4];
    float ScaleShear[9];
};

// (R S) v in double precision.
void Carry(double* v, const random_bone& by)
{
    // The scaled vector needs its own storage, since each of its parts reads all three parts of v.
    double s[3];
    for (int r = 0; r < 3; ++r)
        s[r] = by.ScaleShear[r * 3] * v[0] + by.ScaleShear[r * 3 + 1] * v[1] +
               by.ScaleShear[r * 3 + 2] * v[2];
    const double x = by.Orientation[0], y = by.Orientation[1], z = by.Orientation[2], w = by.Orientation[3];
    // Twice the cross product of the quaternion's vector part with s. The turned vector is then s
    // + w t + (x, y, z) cross t, which avoids building a matrix.
    const double t[3] = {2 * (y * s[2] - z * s[1]), 2 * (z * s[0] - x * s[2]), 2 * (x * s[1] - y * s[0])};
    v[0] = s[0] + w * t[0] + (y * t[2] - z * t[1]);
    v[1] = s[1] + w * t[1] + (z * t[0] - x * t[2]);
    v[2] = s[2] + w * t[2] + (x * t[1] - y * t[0]);
}

// The parents that should come out: never-added parents and every bone of a cycle are roots.
std::vector<int32_t> ExpectedParents(const std::vector<random_bone>& bones, int32_t* cycles)
{
    const int32_t count = int32_t(bones.size());
    std::vector<int32_t> parents;
    // Indices from count upwards belong to allotted bones that were never added. They must go
    // first, as the walks below index this list.
    for (const random_bone& b : bones)
        parents.push_back(b.Parent < count ? b.Parent : -1);
    std::vector<bool> onCycle(static_cast<size_t>(count), false);
    for (int32_t b = 0; b < count; ++b)
    {
        int32_t at = parents[size_t(b)];
        // Walks up from b until it meets a root or b again. The step limit is for bones hanging
        // from a cycle they are not part of: they would circle forever, and they end with at
        // different from b.
        for (int32_t step = 0; step < count && at != -1 && at != b; ++step)
            at = parents[size_t(at)];
        onCycle[size_t(b)] = at == b;
    }
    std::vector<bool> counted(static_cast<size_t>(count), false);
    *cycles = 0;
    // Counts each cycle once by marking all its bones from the first one met. This has to happen
    // while the links are still whole.
    for (int32_t b = 0; b < count; ++b)
    {
        if (!onCycle[size_t(b)] || counted[size_t(b)])
            continue;
        ++*cycles;
        int32_t at = b;
        do
        {
            counted[size_t(at)] = true;
            at = parents[size_t(at)];
        } while (at != b);
    }
    // Cutting comes last because both loops above follow the links. Afterwards no cycle is left,
    // which the recursive functions below rely on to end.
    for (int32_t b = 0; b < count; ++b)
        if (onCycle[size_t(b)])
            parents[size_t(b)] = -1;
    return parents;
}

// The lengths of every descendant's offset, in the bone's own space.
void DescendantOffsets(const std::vector<random_bone>& bones,
                       const std::vector<std::vector<int32_t>>& children, int32_t bone,
                       std::vector<std::array<double, 3>>* out)
{
    for (int32_t child : children[size_t(bone)])
    {
        const random_bone& c = bones[size_t(child)];
        // The child's offset goes in unchanged, as it is already in the bone's space; the bone's
        // own scale plays no part.
        out->push_back({c.Position[0], c.Position[1], c.Position[2]});
        std::vector<std::array<double, 3>> below;
        DescendantOffsets(bones, children, child, &below);
        for (std::array<double, 3>& v : below)
        {
            // Deeper offsets pass through one transform per level on the way up. Whole vectors are
            // kept instead of lengths, because an uneven scale stretches a vector by an amount
            // that depends on its direction.
            Carry(v.data(), c);
            out->push_back(v);
        }
    }
}

double Reach(const std::vector<random_bone>& bones, const std::vector<std::vector<int32_t>>& children,
             int32_t bone)
{
    std::vector<std::array<double, 3>> offsets;
    DescendantOffsets(bones, children, bone, &offsets);
    // Remains -1 for a bone without descendants.
    double reach = -1;
    for (const std::array<double, 3>& v : offsets)
        reach = std::max(reach, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    return reach;
}

// The final error of a bone with children: its reach or what its highest child needs.
double ExpectedError(const std::vector<random_bone>& bones, const std::vector<std::vector<int32_t>>& children,
                     const std::vector<float>& leafErrors, int32_t bone)
{
    // Leaf errors are taken from the builder's own output and must be filled in for all leaves
    // before this is called.
    if (children[size_t(bone)].empty())
        return leafErrors[size_t(bone)];
    // Reach alone can be too small when scales shrink. If A scales by 0.5 and its child lies 3
    // away, A needs 3 while its parent sees only 1.5 from that child, so the parent has to be
    // raised to 3.
    double error = Reach(bones, children, bone);
    for (int32_t child : children[size_t(bone)])
        error = std::max(error, ExpectedError(bones, children, leafErrors, child));
    return error;
}

void RandomQuaternion(std::mt19937& random, float* q)
{
    // Four normal values scaled to unit length give turns spread evenly over all directions.
    std::normal_distribution<float> normal;
    double length = 0;
    for (int i = 0; i < 4; ++i)
    {
        q[i] = normal(random);
        length += double(q[i]) * q[i];
    }
    for (int i = 0; i < 4; ++i)
        q[i] = float(q[i] / std::sqrt(length));
}

TEST(SkeletonBuilder, RandomHierarchiesComeOutParentsFirstWithReferenceErrors)
{
    // The seed is fixed so that a failing trial can be repeated. The distributions and the shuffle
    // are not fixed by the standard, so another standard library may yield other hierarchies.
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 120; ++trial)
    {
        SCOPED_TRACE(trial);
        // Stepping by two and by three brings up all four mixes of rigid and broken within six
        // trials.
        const bool rigid = trial % 2 == 0;
        const bool broken = trial % 3 == 0; // cycles, self-parents and parents never added
        const int32_t count = std::uniform_int_distribution<int32_t>(1, trial < 100 ? 60 : 500)(random);
        // The three spare slots let a parent index pass the range check without naming an added
        // bone: with 10 bones, parents 10 to 12 are accepted and must turn into roots.
        const int32_t capacity = count + (broken ? 3 : 0);
        std::vector<random_bone> bones(static_cast<size_t>(count));
        std::uniform_real_distribution<float> coordinate(-10, 10);
        std::uniform_real_distribution<float> scale(0.3f, 2.0f);
        for (int32_t i = 0; i < count; ++i)
        {
            random_bone& b = bones[size_t(i)];
            // The broken branch may pick any index, the bone itself included. The other picks a
            // parent below i, which rules out cycles, and treats bone 0 apart because a remainder
            // by zero is undefined.
            if (broken)
                b.Parent = std::uniform_int_distribution<int32_t>(-1, capacity - 1)(random);
            else // a random forest, parents added in any order
                b.Parent = i == 0 || random() % 8 == 0 ? -1 : int32_t(random() % uint32_t(i));
            for (float& p : b.Position)
                p = coordinate(random);
            RandomQuaternion(random, b.Orientation);
            std::memcpy(b.ScaleShear, Identity3, sizeof(Identity3));
            // Elements 0, 4 and 8 are the diagonal, so these trials use uneven scales but no
            // shear.
            if (!rigid)
                for (int d = 0; d < 3; ++d)
                    b.ScaleShear[d * 4] = scale(random);
        }
        std::vector<int32_t> order(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), random);
        // Added in shuffled order: added bone k is random bone order[k].
        std::vector<int32_t> addedAs(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k)
            addedAs[size_t(order[size_t(k)])] = k;
        std::vector<random_bone> added(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k)
        {
            added[size_t(k)] = bones[size_t(order[size_t(k)])];
            const int32_t parent = added[size_t(k)].Parent;
            // Roots and never-added parents have no entry in the table and keep their value.
            added[size_t(k)].Parent = parent < 0 || parent >= count ? parent : addedAs[size_t(parent)];
        }

        LogCapture log;
        skeleton_builder* builder = NewSkeletonBuilder(capacity);
        std::vector<std::string> names(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k)
        {
            names[size_t(k)] = "b" + std::to_string(k);
            const random_bone& b = added[size_t(k)];
            ASSERT_TRUE(AddBone(builder, names[size_t(k)].c_str(), b.Position, b.Orientation, b.ScaleShear,
                                Identity4));
        }
        for (int32_t k = 0; k < count; ++k)
            SetBoneParent(builder, k, added[size_t(k)].Parent);
        built_skeleton built = Finish(builder, count);
        ASSERT_NE(built.Skeleton, nullptr);
        ASSERT_EQ(built.Skeleton->BoneCount, uint32_t(count));

        int32_t cycles = 0;
        const std::vector<int32_t> parents = ExpectedParents(added, &cycles);
        uint32_t cycleMessages = 0, neverAdded = 0;
        for (const CapturedMessage& m : log.Messages())
        {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test; its result adds 0 or 1.
            cycleMessages += m.Text.rfind("Circular parenting chain", 0) == 0;
            neverAdded += m.Text.find("never added") != std::string::npos;
        }
        EXPECT_EQ(cycleMessages, uint32_t(cycles));
        uint32_t expectedNeverAdded = 0;
        // One message is due for each bone with such a parent, even when several name the same
        // one. The uncleaned links are used, as cleaning turns these parents into -1.
        for (const random_bone& b : added)
            expectedNeverAdded += b.Parent >= count;
        EXPECT_EQ(neverAdded, expectedNeverAdded);

        // As many distinct values as bones, the lowest 0 and the highest count - 1, together mean
        // that the remap is a permutation. These are asserts because the lookups below index with
        // it.
        std::set<int32_t> seen(built.Remap.begin(), built.Remap.end());
        ASSERT_EQ(seen.size(), size_t(count));
        ASSERT_EQ(*seen.begin(), 0);
        ASSERT_EQ(*seen.rbegin(), count - 1);

        std::vector<random_bone> cleaned = added;
        std::vector<std::vector<int32_t>> children(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k)
        {
            cleaned[size_t(k)].Parent = parents[size_t(k)];
            if (parents[size_t(k)] != -1)
                children[size_t(parents[size_t(k)])].push_back(k);
        }
        // Filled completely by the next loop before the errors of parents are worked out in the
        // one after, as those may depend on any leaf below them.
        std::vector<float> leafErrors(static_cast<size_t>(count), -1.0f);
        for (int32_t k = 0; k < count; ++k)
        {
            const bone& out = built.Added(k);
            EXPECT_STREQ(out.Name, names[size_t(k)].c_str());
            const int32_t parent = parents[size_t(k)];
            EXPECT_EQ(out.ParentIndex, parent == -1 ? -1 : built.Remap[size_t(parent)]);
            // Parents must come before their children in the output; a root passes with -1.
            EXPECT_LT(out.ParentIndex, built.Remap[size_t(k)]);
            // Compares the three floats bit for bit, since the local position should be stored
            // without rounding.
            EXPECT_EQ(std::memcmp(out.Transform.Position, added[size_t(k)].Position, 12), 0);
            if (children[size_t(k)].empty())
                leafErrors[size_t(k)] = out.LODError;
        }
        for (int32_t k = 0; k < count; ++k)
        {
            const bone& out = built.Added(k);
            const int32_t parent = parents[size_t(k)];
            if (children[size_t(k)].empty() && parent != -1)
            {
                // Half the parent's error as it stood then: between half its reach and half its end value.
                const float parentError = built.Added(parent).LODError;
                // The leaf's value is fixed before its parent may be raised to what another child
                // needs. If the parent's reach is 1.5 and it ends at 3, the leaf may lie anywhere
                // from 0.75 to 1.5.
                EXPECT_LE(out.LODError, 0.5f * parentError * (1 + 1e-6f));
                if (rigid) // nothing below the parent can need more than its reach
                    EXPECT_NEAR(out.LODError, 0.5 * Reach(cleaned, children, parent), 1e-4 * parentError);
                else
                    EXPECT_GE(out.LODError, 0.5 * Reach(cleaned, children, parent) * (1 - 1e-5));
            }
            else if (children[size_t(k)].empty())
                EXPECT_EQ(out.LODError, -1.0f);
            else
            {
                // Tolerances grow with the error because the reference works in double precision
                // and the results are stored as floats.
                const double expected = ExpectedError(cleaned, children, leafErrors, k);
                EXPECT_NEAR(out.LODError, expected, 1e-4 * expected);
            }
        }
        // Errors must not rise along the output. Lone roots with their -1 therefore come last.
        for (uint32_t i = 1; i < built.Skeleton->BoneCount; ++i)
            EXPECT_GE(built.Bone(int32_t(i) - 1).LODError, built.Bone(int32_t(i)).LODError);
    }
}

} // namespace
