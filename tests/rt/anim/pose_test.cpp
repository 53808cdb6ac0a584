// Local and world poses and the pose-kernel table: weighted sums with their sign modes, the
// checks of the composite matrices, each kernel against a double-precision product, and in
// 32-bit builds the first call choosing plain or SSE kernels by the processor a test plays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "log_capture.h"
#include "math_reference.h"
#include "rt/anim/tarvo_pose.h"
#include "rt/anim/tarvo_pose_kernels_internal.h"
#include "rt/math/tarvo_math.h"
#include "rt/mesh/tarvo_skeleton.h"

namespace {

// Owns the entries and a pose whose pointer leads into them, so a copied pose_of would still point
// at the entries of its source. Each test builds its own and passes on the address of Pose.
struct pose_of
{
    std::vector<local_pose_entry> Entries;
    local_pose Pose = {};
    explicit pose_of(uint32_t bones) : Entries(bones)
    {
        for (local_pose_entry& entry : Entries)
        {
            entry = {};
            ResetTransform(&entry.Transform);
            // The pose's pass is 7, so -1 marks the entry as belonging to no pass yet, and the
            // first contribution starts the entry instead of adding to it.
            entry.TraversalID = -1;
        }
        // Built only after the vector has its full size: resizing Entries later could move them
        // and leave the pose with a dangling pointer.
        Pose = {bones, Entries.data(), 0.0f, 7, nullptr};
    }
};

// Ties position and scale to one number so that weighted sums are easy to predict: x = 1 gives
// position 1 and scale 2, x = 3 gives position 3 and scale 4.
Transform Turned(const float* q, float x)
{
    Transform t;
    ResetTransform(&t);
    Vec4Copy(t.Orientation, q);
    t.Position[0] = x;
    t.ScaleShear[0][0] = 1.0f + x;
    t.Flags = PositionFlag | OrientationFlag | ScaleShearFlag;
    return t;
}

// A transform of every part, its scale-shear random.
Transform Whole(RandomFloats* random, const float* position, const float* orientation)
{
    Transform t;
    ResetTransform(&t);
    Vec3Copy(t.Position, position);
    Vec4Copy(t.Orientation, orientation);
    // Fills all nine scale-shear values through a pointer to the first, relying on the three rows
    // lying next to each other.
    random->Fill(&t.ScaleShear[0][0], 9);
    t.Flags = PositionFlag | OrientationFlag | ScaleShearFlag;
    return t;
}

// The conversion itself is the library's own, in float. Only the products the tests form from its
// result are computed in double, so a mistake in TransformToMatrix4x4 would not show up here.
Matrix4d LocalMatrix(const Transform& t)
{
    float m[16];
    TransformToMatrix4x4(&t, m);
    return ToMatrix4d(m);
}

// Reads the floats row by row: element 13 is row 3, column 1. A smaller row count compares only
// the leading rows.
void ExpectNear(const float* got, const Matrix4d& expected, double tolerance, const char* what, int rows = 4)
{
    for (int i = 0; i < 4 * rows; ++i)
        EXPECT_NEAR(got[i], expected(i / 4, i % 4), tolerance) << what << " element " << i;
}

} // namespace

TEST(LocalPose, ContributionsAddWithTheirSignModes)
{
    // q has length 1 (0.36 + 0.64), and minusQ is the same rotation with the opposite sign. Added
    // as they stand at equal weights they cancel to zero, so the sum shows whether a mode flipped
    // one of them.
    const float q[4] = {0.0f, 0.6f, 0.0f, 0.8f}, minusQ[4] = {0.0f, -0.6f, 0.0f, -0.8f};
    const float rest[4] = {0.0f, 0.0f, 0.0f, 1.0f}, restAway[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    struct Case
    {
        int32_t Mode;
        const float* Rest;
        float Expected[4]; // the orientation sum of q at 0.5 and -q at 0.5
    };
    // With the identity as rest, q has a dot product of 0.8 and stays, while -q has -0.8 and is
    // negated, so 0.5 q + 0.5 q gives q. With restAway the signs swap and the sum is -q.
    const Case cases[] = {
        {OrientationSignKeep, rest, {0, 0, 0, 0}},
        {OrientationSignNegate, rest, {0, 0, 0, 0}},
        {OrientationSignTowardsRest, rest, {0, 0.6f, 0, 0.8f}}, // both turned towards the rest
        {OrientationSignTowardsRest, restAway, {0, -0.6f, 0, -0.8f}},
        {OrientationSignTowardsSum, restAway, {0, -0.6f, 0, -0.8f}}, // the first by the rest, then the sum
        {OrientationSignTowardsSum, nullptr, {0, 0.6f, 0, 0.8f}}, // no rest: the identity
    };
    for (const Case& c : cases)
    {
        pose_of pose(2);
        Transform a = Turned(q, 1.0f), b = Turned(minusQ, 3.0f);
        LocalPoseAddWeighted(&pose.Pose, 1, c.Rest, 0.5f, c.Mode, &a);
        LocalPoseAddWeighted(&pose.Pose, 1, c.Rest, 0.5f, c.Mode, &b);
        const local_pose_entry& entry = pose.Entries[1];
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(entry.Transform.Orientation[k], c.Expected[k], 1e-6f) << "mode " << c.Mode;
        // 0.5 * 1 + 0.5 * 3 = 2 for the position and 0.5 * 2 + 0.5 * 4 = 3 for the scale, in every
        // mode: the sign choice concerns the orientation alone. These values are exact in float,
        // so no tolerance is needed.
        EXPECT_EQ(entry.Transform.Position[0], 2.0f);
        EXPECT_EQ(entry.Transform.ScaleShear[0][0], 3.0f);
        EXPECT_EQ(entry.Weight, 1.0f);
        EXPECT_EQ(entry.Count, 2);
        EXPECT_EQ(entry.TraversalID, 7);
        EXPECT_EQ(pose.Entries[0].Count, 0); // untouched
    }
    // Sign mode 3 with the sum: a third contribution is turned towards what is there.
    pose_of pose(1);
    Transform a = Turned(q, 0.0f), b = Turned(minusQ, 0.0f);
    LocalPoseAddWeighted(&pose.Pose, 0, rest, 0.25f, OrientationSignTowardsSum, &a);
    // The second call brings the opposite rest on purpose. Judged by that rest, -q would keep its
    // sign and cancel the first contribution to 0; judged by the sum 0.25 q it is negated, which
    // gives 0.5 q with a last component of 0.4.
    LocalPoseAddWeighted(&pose.Pose, 0, restAway, 0.25f, OrientationSignTowardsSum, &b);
    EXPECT_NEAR(pose.Entries[0].Transform.Orientation[3], 0.4f, 1e-6f);

    // A single contribution at weight 1 is copied whole.
    pose_of single(1);
    Transform given = Turned(q, 4.0f);
    // The scale-shear flag is dropped while the scale value stays 5. The byte comparison below
    // therefore also requires the flags and the unflagged part to arrive unchanged.
    given.Flags = PositionFlag | OrientationFlag;
    LocalPoseAddWeighted(&single.Pose, 0, rest, 1.0f, OrientationSignKeep, &given);
    EXPECT_EQ(std::memcmp(&single.Entries[0].Transform, &given, sizeof given), 0);
    EXPECT_EQ(single.Entries[0].Weight, 1.0f);
    EXPECT_EQ(single.Entries[0].Count, 1);
    // A new pass starts the entry again.
    single.Pose.TraversalID = 8;
    LocalPoseAddWeighted(&single.Pose, 0, rest, 0.5f, OrientationSignKeep, &given);
    EXPECT_EQ(single.Entries[0].Transform.Position[0], 2.0f);
    EXPECT_EQ(single.Entries[0].Count, 1);

    // Captures from here on, so the valid lookup of bone 0 must stay silent. The three messages
    // come from the lookups of bones 1 and -1 and from the contribution to bone 1, all outside a
    // pose of one bone.
    LogCapture log;
    EXPECT_EQ(LocalPoseBoneTransform(&single.Pose, 0), &single.Entries[0].Transform);
    EXPECT_EQ(LocalPoseBoneTransform(&single.Pose, 1), nullptr);
    EXPECT_EQ(LocalPoseBoneTransform(&single.Pose, -1), nullptr);
    LocalPoseAddWeighted(&single.Pose, 1, rest, 1.0f, OrientationSignKeep, &given);
    ASSERT_EQ(log.Messages().size(), 3u);
    for (const CapturedMessage& m : log.Messages())
        EXPECT_EQ(m.Category, LogCategoryLocalPose);
}

TEST(WorldPose, CompositeMatricesWithinTheSkeletonAndThePose)
{
    RandomFloats random(5);
    const int32_t bones = 4;
    // The inverse rest world matrices as a bone record holds them: 16 floats inside a larger record.
    struct rest_bone
    {
        // The floats around the matrix make a record 80 bytes instead of 64. A kernel that stepped
        // by the matrix size rather than the given stride would read them as matrix elements from
        // the second bone on.
        float Before[3];
        float InverseWorld[16];
        float After;
    };
    std::vector<rest_bone> skeleton(bones);
    alignas(16) float world[bones * 16], composite[bones * 16];
    for (int32_t i = 0; i < bones; ++i)
    {
        random.Affine4x4(skeleton[size_t(i)].InverseWorld);
        random.Affine4x4(world + 16 * i);
    }
    world_pose pose = {bones, world, composite};
    const float* inverse = skeleton[0].InverseWorld;
    struct Case
    {
        int32_t SkeletonBones, First, Count;
        bool Accepted;
    };
    // A range must fit both the skeleton and the pose of 4 bones. 1 + 4 runs past both, 0 + 3 past
    // a skeleton of 2, and 0 + 5 fits a skeleton of 8 but not the pose. An empty range is accepted
    // even when it starts at the end, as in 4 + 0.
    const Case cases[] = {
        {4, 0, 4, true},   {4, 1, 3, true},   {4, 2, 0, true},  {4, 4, 0, true},  {4, 1, 4, false},
        {4, -1, 2, false}, {4, 0, -1, false}, {2, 0, 3, false}, {8, 0, 5, false},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so that a matrix written outside the accepted range, or at all in
        // a refused call, differs from the zeros expected below.
        std::memset(composite, 0, sizeof composite);
        LogCapture log;
        WorldPoseCompositeMatrices(c.SkeletonBones, inverse, sizeof(rest_bone), c.First, c.Count, &pose);
        EXPECT_EQ(log.Messages().empty(), c.Accepted) << c.First << " + " << c.Count;
        for (const CapturedMessage& m : log.Messages())
            EXPECT_EQ(m.Category, LogCategoryWorldPose);
        for (int32_t i = 0; i < bones; ++i)
        {
            bool written = c.Accepted && i >= c.First && i < c.First + c.Count;
            // The product is wrapped in Matrix4d because Eigen's product and Zero() are
            // expressions of different types, and the two arms of the conditional need a common
            // one.
            Matrix4d expected = written ? Matrix4d(ToMatrix4d(skeleton[size_t(i)].InverseWorld) *
                                                   ToMatrix4d(world + 16 * i))
                                        : Matrix4d::Zero();
            ExpectNear(composite + 16 * i, expected, 1e-4, "composite");
        }
    }
    LogCapture log;
    // A pose without composite storage must be refused with one message, even though the range
    // itself is valid.
    world_pose without = {bones, world, nullptr};
    WorldPoseCompositeMatrices(bones, inverse, sizeof(rest_bone), 0, 1, &without);
    EXPECT_EQ(log.Messages().size(), 1u);
}

// The skeleton's records live above the poses: what they read of them comes from its bones.
TEST(WorldPose, ASkeletonsBonesGiveTheirRestMatricesAndOrientations)
{
    RandomFloats random(23);
    std::vector<bone> bones(3);
    alignas(16) float world[3 * 16], composite[3 * 16] = {};
    for (size_t i = 0; i < bones.size(); ++i)
    {
        bones[i] = {};
        ResetTransform(&bones[i].Transform);
        random.UnitQuaternion(bones[i].Transform.Orientation);
        random.Affine4x4(bones[i].InverseWorldTransform);
        random.Affine4x4(world + 16 * i);
    }
    skeleton rest = {"rest", uint32_t(bones.size()), bones.data(), 0, {nullptr, nullptr}};
    world_pose pose = {3, world, composite};
    // Passes the first bone's matrix and the size of a whole bone as stride, so the function steps
    // through real skeleton records without knowing their type.
    WorldPoseCompositeMatrices(int32_t(rest.BoneCount), rest.Bones[0].InverseWorldTransform, sizeof(bone), 0,
                               3, &pose);
    for (int i = 0; i < 3; ++i)
        ExpectNear(composite + 16 * i,
                   ToMatrix4d(bones[size_t(i)].InverseWorldTransform) * ToMatrix4d(world + 16 * i), 1e-4,
                   "composite from bones");

    pose_of local(3);
    // The negated rest orientation is the same rotation with a dot product of -1 against the rest.
    // Turning it towards the rest must undo the negation, so at weight 0.5 the sum is -0.5 * away,
    // half the normalised rest.
    float away[4];
    Vec4Copy(away, rest.Bones[2].Transform.Orientation);
    Vec4NormalizeSafe(away);
    for (float& v : away)
        v = -v;
    Transform turned;
    ResetTransform(&turned);
    Vec4Copy(turned.Orientation, away);
    turned.Flags = OrientationFlag;
    LocalPoseAddWeighted(&local.Pose, 2, rest.Bones[2].Transform.Orientation, 0.5f,
                         OrientationSignTowardsRest, &turned);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(local.Entries[2].Transform.Orientation[k], -0.5f * away[k], 1e-6f);
}

TEST(PoseKernels, EachKernelAgreesWithTheDoubleProduct)
{
    RandomFloats random(9);
    // The example: a position along x under a parent turned a quarter about z moves the
    // translation by the parent's first row.
    float parent[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const float along[3] = {1, 0, 0};
    float out[16];
    PosePosition(along, parent, out);
    // Row 3 holds the translation: (5, 6, 7) plus 1 times row 0, (0, 1, 0), gives (5, 7, 7). The
    // other rows stay the parent's. Small whole numbers are exact in float, so the bytes can be
    // compared.
    const float moved[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 7, 7, 1};
    EXPECT_EQ(std::memcmp(out, moved, sizeof out), 0);
    PoseCopyParent(parent, out);
    EXPECT_EQ(std::memcmp(out, parent, sizeof out), 0);

    for (int round = 0; round < 50; ++round)
    {
        float position[3], orientation[4], a[16], b[16];
        random.Fill(position, 3);
        random.UnitQuaternion(orientation);
        random.Affine4x4(parent);
        random.Affine4x4(a);
        random.Affine4x4(b);
        Transform local = Whole(&random, position, orientation);
        Matrix4d p = ToMatrix4d(parent);

        PosePosition(position, parent, out);
        Matrix4d translated = p;
        // Vectors are rows multiplied from the left, so the position with a fourth component of 1
        // passes through the parent's axes and picks up its translation. Only this row differs
        // from the parent.
        translated.row(3) = Eigen::RowVector4d(position[0], position[1], position[2], 1.0) * p;
        ExpectNear(out, translated, 1e-5, "position");
        PosePositionOrientation(position, orientation, parent, out);
        // The kernel is given no scale-shear, so its reference clears that flag. Otherwise the
        // random values filled in by Whole would enter the expected matrix.
        Transform rigid = local;
        rigid.Flags = PositionFlag | OrientationFlag;
        ExpectNear(out, LocalMatrix(rigid) * p, 1e-5, "position and orientation");
        PoseTransform(&local, parent, out);
        ExpectNear(out, LocalMatrix(local) * p, 1e-4, "transform");
        PoseMultiply(a, b, out);
        ExpectNear(out, ToMatrix4d(a) * ToMatrix4d(b), 1e-4, "multiply");
        // The composite is stored transposed and without the product's last column: element 4 * j
        // + i is product(i, j), so element 7 is row 3, column 1, the y of the translation. Twelve
        // floats hold it all.
        float composite[12];
        PoseMultiplyComposite(a, b, composite);
        Matrix4d product = ToMatrix4d(a) * ToMatrix4d(b);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(composite[4 * j + i], product(i, j), 1e-4) << "composite";
    }
}

#if TARVO_KERNEL_SELECTION

namespace {

// The probe holds plain function pointers, which cannot carry an object, so the played answers
// live in static members that Play sets.
struct played_processor
{
    static bool HasCpuid;
    static uint32_t Edx;
    static bool CanToggle() { return HasCpuid; }
    static uint32_t Leaf1Edx() { return Edx; }
};
bool played_processor::HasCpuid;
uint32_t played_processor::Edx;
const ProcessorProbe kPlayedProbe = {played_processor::CanToggle, played_processor::Leaf1Edx};

// Puts the real processor's probe back and clears the pose table after each test. Without this,
// tests that run later in the same process would go on with kernels picked for a played processor.
class PoseKernelSelection : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ResetKernelSelection(nullptr);
        ResetPoseKernelSelection();
    }
};

// Sets the played answers first and then resets both selections, so the next kernel call chooses
// again. A change to the answers alone would leave kernels that are already installed in place.
void Play(bool hasCpuid, uint32_t edx)
{
    played_processor::HasCpuid = hasCpuid;
    played_processor::Edx = edx;
    ResetKernelSelection(&kPlayedProbe);
    ResetPoseKernelSelection();
}

// Calls the slot entered first with a rigid transform, so that every kernel gets a call.
void EnterSlot(int slot)
{
    float parent[16], out[16];
    RandomFloats random(3);
    random.Affine4x4(parent);
    const float position[3] = {1, 2, 3}, orientation[4] = {0, 0.6f, 0, 0.8f};
    Transform t;
    ResetTransform(&t);
    switch (slot)
    {
    case 0:
        PoseCopyParent(parent, out);
        break;
    case 1:
        PosePosition(position, parent, out);
        break;
    case 2:
        PosePositionOrientation(position, orientation, parent, out);
        break;
    case 3:
        PoseTransform(&t, parent, out);
        break;
    case 4:
        PoseMultiply(parent, parent, out);
        break;
    default:
        PoseMultiplyComposite(parent, parent, out);
        break;
    }
}

// Loads a slot's pointer without calling it, so looking at the table does not itself start a
// selection. The slots have different function types, hence the common void* for comparing them.
void* Slots(int slot)
{
    switch (slot)
    {
    case 0:
        return reinterpret_cast<void*>(PoseKernelTable.CopyParent.load());
    case 1:
        return reinterpret_cast<void*>(PoseKernelTable.Position.load());
    case 2:
        return reinterpret_cast<void*>(PoseKernelTable.PositionOrientation.load());
    case 3:
        return reinterpret_cast<void*>(PoseKernelTable.Transform.load());
    case 4:
        return reinterpret_cast<void*>(PoseKernelTable.Multiply.load());
    default:
        return reinterpret_cast<void*>(PoseKernelTable.MultiplyComposite.load());
    }
}

} // namespace

TEST_F(PoseKernelSelection, TheFirstCallInstallsPlainOrSseKernelsForTheProcessor)
{
    // Bit 25 of EDX from CPUID leaf 1 reports SSE.
    const uint32_t sse = 1u << 25;
    void* plain[6] = {reinterpret_cast<void*>(PoseKernelCopyParent),
                      reinterpret_cast<void*>(PoseKernelPosition),
                      reinterpret_cast<void*>(PoseKernelPositionOrientation),
                      reinterpret_cast<void*>(PoseKernelTransform),
                      reinterpret_cast<void*>(PoseKernelMultiply),
                      reinterpret_cast<void*>(PoseKernelMultiplyComposite)};
    struct Case
    {
        bool HasCpuid;
        uint32_t Edx;
        bool Sse;
    };
    // The first case sets the SSE bit but has no CPUID, so the bit must not count. The second sets
    // every bit except SSE, so no other feature can stand in for it. Each case runs once per entry
    // slot, with a fresh table each time.
    for (const Case& c : {Case{false, sse, false}, Case{true, ~sse, false}, Case{true, sse, true}})
        for (int entered = 0; entered < 6; ++entered)
        {
            Play(c.HasCpuid, c.Edx);
            EnterSlot(entered);
            for (int slot = 0; slot < 6; ++slot)
            {
                // Entering one slot must fill all six. Only slots 2 and 3 have SSE kernels; the
                // other four hold the plain ones on either processor.
                void* expected = plain[slot];
                if (c.Sse && slot == 2)
                    expected = reinterpret_cast<void*>(PoseKernelPositionOrientationSse);
                if (c.Sse && slot == 3)
                    expected = reinterpret_cast<void*>(PoseKernelTransformSse);
                EXPECT_EQ(Slots(slot), expected) << "slot " << slot << " after entering " << entered;
            }
            // Installing again gives the same table.
            InstallPoseKernels();
            EXPECT_EQ(Slots(2), c.Sse ? reinterpret_cast<void*>(PoseKernelPositionOrientationSse) : plain[2]);
        }
}

// Calls both versions by name instead of through the table, so the comparison does not depend on
// which kernels are installed.
TEST_F(PoseKernelSelection, SseKernelsMatchThePlainOnes)
{
    RandomFloats random(17);
    for (int round = 0; round < 200; ++round)
    {
        float position[3], orientation[4], parent[16], plainOut[16], sseOut[16];
        random.Fill(position, 3);
        random.UnitQuaternion(orientation);
        random.Affine4x4(parent);
        PoseKernelPositionOrientation(position, orientation, parent, plainOut);
        PoseKernelPositionOrientationSse(position, orientation, parent, sseOut);
        // The tolerance grows with the value: 1e-5 near zero, 4e-5 for an element of 3. The two
        // versions may round differently, so equal bits are not asked for.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(sseOut[i], plainOut[i], 1e-5f * (1.0f + std::fabs(plainOut[i])))
                << "position orientation";
        Transform t = Whole(&random, position, orientation);
        PoseKernelTransform(&t, parent, plainOut);
        PoseKernelTransformSse(&t, parent, sseOut);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(sseOut[i], plainOut[i], 1e-5f * (1.0f + std::fabs(plainOut[i]))) << "transform";
    }
}

#endif
