// Mirrored poses: partners trade reflected places in model space and come back parent-relative,
// a mask leaves unweighted branches in model space, and a mirror that does not fit the
// pose is refused before anything is touched. Also the skeleton lookups by name and pattern.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "math_reference.h"
#include "playback_fixture.h"
#include "rt/anim/tarvo_mirror.h"
#include "rt/anim/tarvo_track_sampling.h"

namespace {

// Flips x and is its own inverse. Applied on both sides of a matrix it reflects the placement yet
// leaves a proper rotation: a translation of (5, 0, 0) becomes (-5, 0, 0).
const Matrix4d kMirrorX = Eigen::Vector4d(-1.0, 1.0, 1.0, 1.0).asDiagonal();

// Comparing matrices instead of transforms makes a quaternion and its negation count as equal,
// since both give the same rotation.
Matrix4d WorldMatrix(const Transform& t)
{
    float m[16];
    TransformToMatrix4x4(&t, m);
    return ToMatrix4d(m);
}

// The parent indexes are read straight out of the bone records: the pointer starts at the first
// bone's field and steps by the size of a bone. The pose may not have more entries than the model
// has bones.
std::vector<Transform> WorldOf(const std::vector<Transform>& local, const test_model& m)
{
    std::vector<Transform> world(local.size());
    ComposeWorldTransforms(sizeof(Transform), local.data(), sizeof(bone), &m.Bones[0].ParentIndex,
                           int32_t(local.size()), sizeof(Transform), world.data());
    return world;
}

// The axis need not be of unit length, because dividing by n normalises it, but it must not be
// zero. The angle is in radians.
Transform Placed(float x, float y, float z, float angle, float ax, float ay, float az)
{
    float n = std::sqrt(ax * ax + ay * ay + az * az), s = std::sin(angle / 2) / n;
    const float position[3] = {x, y, z}, orientation[4] = {ax * s, ay * s, az * s, std::cos(angle / 2)};
    return RestTransform(position, orientation);
}

// A root on the mirror plane, left and right arms that are partners, a hand on the left.
struct mirrored_scene
{
    test_model Model{
        {{"root", -1, {0, 0, 0}}, {"left", 0, {0, 0, 0}}, {"right", 0, {0, 0, 0}}, {"hand", 1, {0, 0, 0}}}};
    // Left (1) and right (2) name each other, while the root and the hand are their own partners.
    std::vector<uint16_t> Partners{0, 2, 1, 3};
    std::vector<uint8_t> Axes{0, 0, 0, 0};
    // Points into the two vectors above, so they must be declared first. A test that replaces
    // their contents keeps four entries, so that the storage these pointers refer to stays in
    // place.
    mirror_specification Spec{0, 4, Partners.data(), Axes.data()};
    std::vector<Transform> Pose{Placed(0, 1, 0, 0.3f, 0, 1, 0), Placed(5, 0, 0, 0.7f, 1, 0.2f, 0),
                                Placed(-4, 2, 1, -0.4f, 0.3f, 1, 0.5f), Placed(2, 0, 0, 1.1f, 0, 0, 1)};

    // Overwrites Pose, so a test must take its copy or its world transforms before the call.
    void Mirror(int32_t count, const track_mask* mask = nullptr)
    {
        MirrorPoseAboutAxis(&Spec, sizeof(Transform), Pose.data(), sizeof(bone), &Model.Bones[0].ParentIndex,
                            count, mask);
    }
};

void ExpectSameMatrix(const Matrix4d& got, const Matrix4d& expected, const char* what)
{
    EXPECT_LT(MaxDifference(got, expected), 2e-5) << what << "\n" << got << "\nexpected\n" << expected;
}

} // namespace

TEST(Mirror, PartnersTradeReflectedPlacesAndThePoseStaysParentRelative)
{
    mirrored_scene scene;
    std::vector<Transform> before = WorldOf(scene.Pose, scene.Model);
    scene.Mirror(4);
    std::vector<Transform> after = WorldOf(scene.Pose, scene.Model);
    const int partnerOf[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // Bone 1 must land where bone 2 was, reflected, and the reverse. The hand has no partner
        // to trade with, so it must reach its own reflected place although its parent now stands
        // elsewhere.
        ExpectSameMatrix(WorldMatrix(after[size_t(i)]),
                         kMirrorX * WorldMatrix(before[size_t(partnerOf[i])]) * kMirrorX, "world");
        EXPECT_EQ(scene.Pose[size_t(i)].Flags & 0x80000000u, 0u);
    }
    // The root lies on the plane: its position stays, its orientation is re-derived.
    EXPECT_NEAR(scene.Pose[0].Position[0], 0.0f, 1e-6f);
    EXPECT_NEAR(scene.Pose[0].Position[1], 1.0f, 1e-6f);
}

TEST(Mirror, AMaskMirrorsTheWeightedBonesAndTheirAncestorsOnly)
{
    mirrored_scene scene;
    // All bones are their own partners here; the hand weighs half, the right arm nothing.
    scene.Partners = {0, 1, 2, 3};
    // Only the hand has weight, yet its ancestors 1 and 0 must be mirrored too. Bone 2 has neither
    // weight nor a weighted descendant.
    std::vector<float> weights{0.0f, 0.0f, 0.0f, 0.5f};
    track_mask mask = {0.0f, 4, weights.data()};
    std::vector<Transform> before = WorldOf(scene.Pose, scene.Model);
    scene.Mirror(4, &mask);
    // Root, left arm and hand were marked and come back parent-relative, mirrored...
    std::vector<Transform> after = WorldOf(scene.Pose, scene.Model);
    // The chain from hand to left to root never passes through bone 2, so composing is valid for
    // these three. Composing bone 2 would apply the root twice, which is why its pose entry is
    // read directly below.
    for (int i : {0, 1, 3})
        ExpectSameMatrix(WorldMatrix(after[size_t(i)]), kMirrorX * WorldMatrix(before[size_t(i)]) * kMirrorX,
                         "marked");
    // ...the right arm is left in model space, as it was before the mirror.
    ExpectSameMatrix(WorldMatrix(scene.Pose[2]), WorldMatrix(before[2]), "unmarked, in model space");
    for (const Transform& t : scene.Pose)
        EXPECT_EQ(t.Flags & 0x80000000u, 0u);
}

TEST(Mirror, MirrorsThatDoNotFitThePoseAreRefused)
{
    struct Case
    {
        const char* What;
        // The count handed to Mirror, which may be smaller than the four bones the scene holds.
        int32_t Count;
        int32_t MirrorAxis;
        int32_t Bone; // whose partner and bone axis are set
        uint16_t Partner;
        uint8_t Axis;
        int32_t SpecBones;
    };
    // Each row breaks one rule and keeps the others. In the second, partner 3 would suit four
    // bones, but the pose is cut to three.
    const Case cases[] = {
        {"a partner beyond the pose", 4, 0, 3, 4, 0, 4},
        {"a partner beyond a shorter pose", 3, 0, 2, 3, 0, 4},
        {"a bone axis beyond the reflections", 4, 0, 3, 3, 4, 4},
        {"a mirror axis beyond the reflections", 4, 4, 3, 3, 0, 4},
        {"a negative mirror axis", 4, -1, 3, 3, 0, 4},
        {"more bones than the mirror names", 4, 0, 3, 3, 0, 3},
        {"a negative count", -1, 0, 3, 3, 0, 4},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.What);
        mirrored_scene scene;
        // With every bone its own partner, the entry set from the case is the one that can be out
        // of range.
        scene.Partners = {0, 1, 2, 3};
        scene.Partners[size_t(k.Bone)] = k.Partner;
        scene.Axes[size_t(k.Bone)] = k.Axis;
        scene.Spec.MirrorAxis = k.MirrorAxis;
        scene.Spec.BoneCount = k.SpecBones;
        std::vector<Transform> before = scene.Pose;
        LogCapture log;
        scene.Mirror(k.Count);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].Category, LogCategoryAnimationBinding);
        // A byte comparison shows that the refusal came before any write, even one that would have
        // changed a value by rounding alone.
        EXPECT_EQ(std::memcmp(before.data(), scene.Pose.data(), sizeof(Transform) * before.size()), 0);
    }
    LogCapture log;
    // Without a specification the call is refused with one message, before the null pose matters.
    // The count checked at the end therefore shows that the later call with 0 bones logged
    // nothing.
    MirrorPoseAboutAxis(nullptr, sizeof(Transform), nullptr, 4, nullptr, 0, nullptr);
    mirrored_scene scene;
    scene.Mirror(0);
    EXPECT_EQ(log.Messages().size(), 1u) << "a count of 0 passes the checks and does nothing";
}

TEST(Mirror, WorldTransformsInPlaceAndBonesByNameOrPattern)
{
    mirrored_scene scene;
    std::vector<Transform> world = WorldOf(scene.Pose, scene.Model), inPlace = scene.Pose;
    // Source and destination are the same array with the same stride, and the result must match
    // the one composed into a separate buffer.
    ComposeWorldTransforms(sizeof(Transform), inPlace.data(), sizeof(bone), &scene.Model.Bones[0].ParentIndex,
                           4, sizeof(Transform), inPlace.data());
    for (int i = 0; i < 4; ++i)
        ExpectSameMatrix(WorldMatrix(inPlace[size_t(i)]), WorldMatrix(world[size_t(i)]), "in place");
    // Local transforms multiply from the left: the hand first, then its parent, then the root.
    ExpectSameMatrix(WorldMatrix(world[3]),
                     WorldMatrix(scene.Pose[3]) * WorldMatrix(scene.Pose[1]) * WorldMatrix(scene.Pose[0]),
                     "hand below the left arm");

    // 99 is no result of these lookups, so it shows whether the index was written. A missing name
    // stores the bone count, 4, while a null skeleton leaves the index alone.
    int32_t index = 99;
    EXPECT_TRUE(SkeletonBoneIndex(&scene.Model.Skeleton, "right", &index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(SkeletonBoneIndex(&scene.Model.Skeleton, "tail", &index));
    EXPECT_EQ(index, 4);
    index = 99;
    EXPECT_FALSE(SkeletonBoneIndex(nullptr, "right", &index));
    EXPECT_EQ(index, 99);
    // The root also matches "r*" but does not contain "ight", so getting 2 and not 0 shows that
    // the pattern alone does not decide.
    EXPECT_TRUE(SkeletonBoneIndexByPattern(&scene.Model.Skeleton, "ight", "r*", &index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(SkeletonBoneIndexByPattern(&scene.Model.Skeleton, "tail", "*", &index));
    // A miss by pattern stores -1, unlike a miss by name, which stores the bone count.
    EXPECT_EQ(index, -1);
}
