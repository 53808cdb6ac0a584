// The extended data of bones and meshes: what the host knows of their nodes.
#include "extended_data_fixture.h"

#include "export/max/tarvo_max_object_records.h"
#include "tests/rt/log_capture.h"
#include "tools/tarvo_variant_tree.h"

namespace {

using names = std::vector<std::string>;

// The owner can be a node or the object it refers to, and the tests use both. Either way the
// attribute comes out as the member Game, ahead of the others.
standin::CustomAttribute* AddGameAttribute(Animatable* owner)
{
    standin::CustomAttribute* game = standin::AddCustomAttribute(owner, _M("Game"));
    standin::AddParamBlock(game)->AddParam(0, PARAM_INT, _M("Team"));
    return game;
}

// The order matters, because member lists are compared as vectors: these four follow
// UserDefinedProperties in a bone's full data.
const names kNodeRecordMembers = {"MaxProperties", "GBufferObjId", "MotionBlur_Type",
                                  "MotionBlur_Multiplier"};

// Works on its own copy of the list and keeps the order of what remains, so the result can be
// compared directly with a shorter variant. A name that is not in the list changes nothing.
names Without(names all, const names& dropped)
{
    for (const std::string& name : dropped)
        all.erase(std::remove(all.begin(), all.end(), name), all.end());
    return all;
}

} // namespace

TEST_F(ExtendedDataTest, ABoneWithOnlyUserAttributesKeepsItsAttributesAndPropertyText)
{
    INode* eye = standin::AddNode(_M("Eye"), standin::NewCameraObject());
    // The attribute goes on the camera object, not on the node, and must still be found when the
    // data of the bone is built.
    AddGameAttribute(eye->GetObjectRef());
    eye->SetUserPropBuffer(_M("lod = 1"));
    // The scene has to be complete before the walk, since the lookups below go through the records
    // it makes.
    Walk();
    // With 1 as the second argument the bone keeps its custom attributes and its property text;
    // with 0, further down, the node members and the camera record are added behind them.
    const VariantReference user = BoneData("Eye", 1);
    EXPECT_EQ(MemberNames(user), (names{"Game", "UserDefinedProperties"}));
    EXPECT_STREQ(MemberNamed(user, "UserDefinedProperties").Text(), "lod = 1");
    const VariantReference full = BoneData("Eye", 0);
    names expected = {"Game", "UserDefinedProperties"};
    expected.insert(expected.end(), kNodeRecordMembers.begin(), kNodeRecordMembers.end());
    expected.push_back("CameraInfo");
    EXPECT_EQ(MemberNames(full), expected);
}

TEST_F(ExtendedDataTest, AnOtherBoneGetsNoCameraLightOrParticleRecord)
{
    AddDummy(_M("Helper"));
    Walk();
    // Checks the kind first, so that the short member list below is known to come from a node of
    // no special kind and not from a wrongly classified one.
    EXPECT_EQ(ClassifyNode(static_cast<INode*>(Node("Helper")->HostNode)), NodeKindOther);
    EXPECT_EQ(MemberNames(BoneData("Helper")),
              (names{"UserDefinedProperties", "MaxProperties", "GBufferObjId", "MotionBlur_Type",
                     "MotionBlur_Multiplier"}));
}

// Instances share the object; a reference copy has a stack of its own over the same base.
TEST_F(ExtendedDataTest, InstancesListEachOtherAndTellReferencesApart)
{
    // Four nodes start from one box: A and B under the group, C and D at the top. The paths
    // therefore show both a sibling with a parent and siblings without one.
    INode* group = AddDummy(_M("Group"));
    Object* shared = standin::NewBoxObject(1, 1, 1);
    standin::AddNode(_M("A"), shared, group);
    standin::AddNode(_M("B"), shared, group);
    standin::AddNode(_M("C"), shared);
    INode* copy = standin::AddNode(_M("D"), shared);
    // The modifier gives D a stack of its own, while A, B and C still refer to the bare box. That
    // is what turns D from an instance into a reference.
    standin::AddModifier(copy, standin::NewModifierOfClass(Class_ID(0x53, 0), _M("Bend")));
    AddBox(_M("Alone"));
    Walk();
    const VariantReference b = MeshData("B");
    EXPECT_STREQ(MemberNamed(b, "FullPath").Text(), "Group|B");
    // B does not list itself, and the siblings appear by full path, so A reads Group|A while C and
    // D have no prefix.
    EXPECT_EQ(MemberNamed(b, "SiblingInstances").Texts(), (names{"Group|A", "C", "D"}));
    const variant_member references = MemberNamed(b, "SiblingIsReference");
    // The flags run parallel to SiblingInstances: 0 for Group|A, 0 for C and 1 for D. The count is
    // asserted first because the elements are read by index.
    ASSERT_EQ(references.Count(), 3u);
    EXPECT_EQ(references.Element<int32_t>(0), 0);
    EXPECT_EQ(references.Element<int32_t>(1), 0);
    EXPECT_EQ(references.Element<int32_t>(2), 1);
    const VariantReference alone = MeshData("Alone");
    // A mesh with no siblings lacks both members altogether; they are not written as empty arrays.
    EXPECT_FALSE(HasMember(alone, "SiblingInstances"));
    EXPECT_FALSE(HasMember(alone, "SiblingIsReference"));
}

TEST_F(ExtendedDataTest, AMeshVariantListsItsMembersInOrder)
{
    // The inner call runs first and makes the group, so Arm lies under Group and Hand under Arm,
    // which gives the path three parts.
    INode* arm = AddDummy(_M("Arm"), AddDummy(_M("Group")));
    INode* hand = standin::AddNode(_M("Hand"), standin::NewSphereObject(2), arm);
    AddGameAttribute(hand);
    Walk();
    const names full = MemberNames(MeshData("Hand"));
    EXPECT_EQ(full, (names{"Game", "Radius", "Segments", "UserDefinedProperties", "FullPath",
                           "NormalTransform_4x3", "VertexTransform_4x3", "typeName", "MaxProperties",
                           "GBufferObjId", "MotionBlur_Type", "MotionBlur_Multiplier", "SphereInfo"}));
    EXPECT_STREQ(MemberNamed(MeshData("Hand"), "FullPath").Text(), "Group|Arm|Hand");
    EXPECT_STREQ(MemberNamed(MeshData("Hand"), "typeName").Text(), "Node");
    // For a mesh the argument 1 drops only the object's parameters and its shape record. The node
    // members from MaxProperties on stay, unlike in the bone data of the camera test, where the
    // same argument removes them.
    EXPECT_EQ(MemberNames(MeshData("Hand", 1)), Without(full, {"Radius", "Segments", "SphereInfo"}));
}

TEST_F(ExtendedDataTest, TransformsTakeTheObjectTransformAndItsInverseTranspose)
{
    INode* wide = AddBox(_M("Wide"));
    // The scale comes first and the move second, so the offset is not scaled: the last row stays
    // 5, 6, 7 instead of starting with 10.
    standin::SetLocalTransformKey(wide, 0, ScaleMatrix(Point3(2, 1, 1)) * TransMatrix(Point3(5, 6, 7)));
    INode* flat = AddBox(_M("Flat"));
    // A scale of 0 along x makes the determinant 0, so this matrix cannot be inverted.
    standin::SetLocalTransformKey(flat, 0, ScaleMatrix(Point3(0, 1, 1)));
    Walk();
    const VariantReference variant = MeshData("Wide");
    EXPECT_EQ(MemberNamed(variant, "VertexTransform_4x3").Reals(),
              (std::vector<float>{2, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}));
    // The inverse transpose of a scale of 2, 1, 1 is 0.5, 1, 1, which keeps normals perpendicular
    // to the stretched surface. The last row still carries the node's offset.
    EXPECT_EQ(MemberNamed(variant, "NormalTransform_4x3").Reals(),
              (std::vector<float>{0.5f, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}));
    // A flattened node has no inverse: its normals keep the identity, with a warning.
    LogCapture log;
    // The capture begins just before this call, after the walk and the data of Wide, so the single
    // message counted below comes from building the data of Flat.
    const VariantReference flattened = MeshData("Flat");
    EXPECT_EQ(MemberNamed(flattened, "NormalTransform_4x3").Reals(),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].Severity, LogSeverityWarning);
    EXPECT_NE(log.Messages()[0].Text.find("Flat"), std::string::npos);
}

TEST_F(ExtendedDataTest, ShapeRecordsReadTheClassicBlockOfTheirPrimitive)
{
    // The two capsules differ only in the last argument, which decides how the height of 10 is
    // read.
    standin::AddNode(_M("Caps"), standin::NewCapsuleObject(2, 10, 1));
    standin::AddNode(_M("Stick"), standin::NewCapsuleObject(2, 10, 0));
    INode* crate = standin::AddNode(_M("Crate"), standin::NewBoxObject(4, 5, 6));
    standin::SetLocalTransformKey(crate, 0, TransMatrix(Point3(1, 2, 3)));
    // Any object of those class words classifies as a box or a sphere: without a block, or
    // with too short a one, it has no record.
    standin::AddNode(_M("Blockless"),
                     standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x10, 7), _M("Odd box")));
    // This box has a block with a single parameter, while a box record needs a length, a width and
    // a height.
    Object* shortBox = standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x10, 8), _M("Short box"));
    standin::ClassicParamBlock* shortBlock = new standin::ClassicParamBlock;
    shortBlock->values()->AddParam(0, PARAM_FLOAT, _M("Length"));
    standin::AddObjectReference(shortBox, shortBlock);
    standin::AddNode(_M("Short"), shortBox);
    // The counterpart to the short box: a sphere record needs nothing but the radius, so a block
    // of one parameter is enough here, even on an object with an unusual second class word.
    Object* ball = standin::NewObjectOfClass(SUPER_CLASS_GEOMETRIC, Class_ID(0x11, 9), _M("Odd ball"));
    standin::ClassicParamBlock* ballBlock = new standin::ClassicParamBlock;
    ballBlock->values()->AddParam(0, PARAM_FLOAT, _M("Radius"));
    ballBlock->values()->SetFloat(0, 3);
    standin::AddObjectReference(ball, ballBlock);
    standin::AddNode(_M("Ball"), ball);
    Walk();
    // The recorded height leaves out the round ends when the given height includes them: 10 - 2 *
    // 2 = 6 for Caps. Stick has its height recorded unchanged, as 10.
    EXPECT_FLOAT_EQ(MemberNamed(MemberNamed(MeshData("Caps"), "CapsuleInfo").Nested(), "Height").Real(), 6);
    EXPECT_FLOAT_EQ(MemberNamed(MemberNamed(MeshData("Stick"), "CapsuleInfo").Nested(), "Height").Real(), 10);
    // The matrix holds only the nine values of the axes; the node's move to (1, 2, 3) goes into
    // the center.
    EXPECT_EQ(DescribeVariant(MemberNamed(MeshData("Crate"), "BoxInfo").Nested()),
              "Length: 4\nWidth: 5\nHeight: 6\nMatrix: (1, 0, 0, 0, 1, 0, 0, 0, 1)\nCenter: (1, 2, 3)\n");
    EXPECT_EQ(MemberNames(MemberNamed(MeshData("Caps"), "CapsuleInfo").Nested()),
              (names{"Height", "Radius", "Matrix", "Center"}));
    for (const char* node : {"Blockless", "Short"})
    {
        SCOPED_TRACE(node);
        // Both nodes must still count as boxes. Otherwise the missing BoxInfo would only show that
        // they were classified as something else, not that their blocks were turned down.
        ASSERT_EQ(ClassifyNode(static_cast<INode*>(Mesh(node)->HostNode)), NodeKindBox);
        EXPECT_FALSE(HasMember(MeshData(node), "BoxInfo"));
    }
    EXPECT_EQ(DescribeVariant(MemberNamed(MeshData("Ball"), "SphereInfo").Nested()),
              "Radius: 3\nMatrix: (1, 0, 0, 0, 1, 0, 0, 0, 1)\nCenter: (0, 0, 0)\n");
}

TEST_F(ExtendedDataTest, ALightRecordReadsTheLightAndItsState)
{
    GenLight* lamp = standin::NewLightObject();
    lamp->hotspot = 30;
    lamp->mapSize = 256;
    lamp->color = Point3(1, 0.5f, 0.25f);
    lamp->shadow = 1;
    // The list of excluded nodes turns into a list of included ones through this flag, which the
    // record reports as Include.
    lamp->exclusions.SetFlag(NT_INCLUDE);
    lamp->state.useNearAtten = 1;
    lamp->state.nearAttenEnd = 12;
    lamp->state.type = 2;
    lamp->state.extra = 0x40;
    lamp->state.affectSpecular = 1;
    Texmap* slide = standin::NewTexmapOfClass(Class_ID(0x7001, 0), _M("Slide"));
    lamp->SetProjMap(slide);
    standin::AddNode(_M("Lamp"), lamp);
    GenLight* mute = standin::NewLightObject();
    // These values are set and then withheld by answersState, so a record that read the state
    // regardless would show 1 and 9 where zeros are expected.
    mute->state.useNearAtten = 1;
    mute->state.attenEnd = 9;
    mute->answersState = false;
    standin::AddNode(_M("Mute"), mute);
    Walk();
    const VariantReference info = MemberNamed(BoneData("Lamp"), "LightInfo").Nested();
    // The full list is compared in order, so adding, renaming or moving a member of the light
    // record must be matched here. Projected Material comes last and depends on the projector map,
    // as the second light shows.
    EXPECT_EQ(MemberNames(info), (names{"typeName",
                                        "Use",
                                        "Hotspot",
                                        "Falloff",
                                        "Use Near Attenuation",
                                        "Near Attenuation Start",
                                        "Near Attenuation End",
                                        "Use Far Attenuation",
                                        "Far Attenuation Start",
                                        "Far Attenuation End",
                                        "Target Distance",
                                        "Cone Display",
                                        "Shadow Method",
                                        "Color",
                                        "Intensity",
                                        "Aspect",
                                        "Map Bias",
                                        "Map Size",
                                        "Ray Bias",
                                        "Use Global",
                                        "Shadow",
                                        "Shadow Type",
                                        "Absolute Map Bias",
                                        "Overshoot",
                                        "Projector",
                                        "Type",
                                        "Shape",
                                        "Affect Diffuse",
                                        "Affect Specular",
                                        "Ambient Only",
                                        "Extra",
                                        "Include",
                                        "Projected Material"}));
    EXPECT_FLOAT_EQ(MemberNamed(info, "Hotspot").Real(), 30);
    // The light takes the map size as the whole number 256, but the record stores it as a real, so
    // the kind is checked as well as the value.
    EXPECT_EQ(MemberNamed(info, "Map Size").Kind(), Real32Member);
    EXPECT_FLOAT_EQ(MemberNamed(info, "Map Size").Real(), 256);
    // 1, 0.5 and 0.25 have exact float values, so the color can be compared without a tolerance.
    EXPECT_EQ(MemberNamed(info, "Color").Reals(), (std::vector<float>{1, 0.5f, 0.25f}));
    EXPECT_EQ(MemberNamed(info, "Use Near Attenuation").Int(), 1);
    EXPECT_FLOAT_EQ(MemberNamed(info, "Near Attenuation End").Real(), 12);
    EXPECT_EQ(MemberNamed(info, "Type").Int(), 2);
    EXPECT_EQ(MemberNamed(info, "Extra").Int(), 0x40);
    EXPECT_EQ(MemberNamed(info, "Affect Specular").Int(), 1);
    EXPECT_EQ(MemberNamed(info, "Include").Int(), 1);
    EXPECT_EQ(MemberNamed(info, "Shadow").Int(), 1);
    // The projector map has a material record; no Materials stage filled its slot.
    const variant_member projected = MemberNamed(info, "Projected Material");
    EXPECT_EQ(projected.Kind(), ReferenceMember);
    EXPECT_EQ(projected.Nested().Object, nullptr);
    // A light that answers no state gives zeros, not what the state held before.
    const VariantReference quiet = MemberNamed(BoneData("Mute"), "LightInfo").Nested();
    EXPECT_EQ(MemberNamed(quiet, "Use Near Attenuation").Int(), 0);
    EXPECT_FLOAT_EQ(MemberNamed(quiet, "Far Attenuation End").Real(), 0);
    EXPECT_FALSE(HasMember(quiet, "Projected Material"));
}

// Calls AddLightInfo directly, with a tool object other than the one the fixture walked, to reach
// the case where the projector map is set but has no material record.
TEST_F(ExtendedDataTest, ALightRecordNeedsALightAndAMaterialRecordForItsProjector)
{
    GenLight* lamp = standin::NewLightObject();
    lamp->SetProjMap(standin::NewTexmapOfClass(Class_ID(0x7001, 0), _M("Slide")));
    standin::AddNode(_M("Lamp"), lamp);
    INode* helper = AddDummy(_M("Helper"));
    Walk();
    // A tool object whose walk did not see the map knows no record for it.
    max_tool_interface* fresh = ToolCreateObject(0, nullptr, 0);
    ASSERT_NE(fresh, nullptr);
    VariantBuilder* builder = VariantBuilderCreate(Strings);
    // Both calls write to one builder. The lamp adds LightInfo and the helper's object, which is
    // no light, adds nothing, so exactly one member is expected.
    AddLightInfo(lamp, fresh, builder, Arena, Strings);
    AddLightInfo(helper->GetObjectRef(), fresh, builder, Arena, Strings);
    const VariantReference variant = Finish(builder);
    // The variant is still read after this, so what it holds has to outlive the tool object; its
    // builder was given the fixture's arena and strings.
    ToolFreeObject(fresh);
    ASSERT_EQ(MemberNames(variant), names{"LightInfo"});
    EXPECT_FALSE(HasMember(MemberNamed(variant, "LightInfo").Nested(), "Projected Material"));
}

TEST_F(ExtendedDataTest, AParticleRecordNamesEveryParameterOfItsBlock)
{
    SimpleParticle* spray = standin::NewParticleSystem();
    standin::ClassicParamBlock* block = standin::ParticleParamBlock(spray);
    standin::ParamBlock* values = block->values();
    // The block's own names are left empty on purpose: the names in the record must come from the
    // particle system, which is given them further down.
    values->AddParam(0, PARAM_FLOAT, _M(""));
    values->AddParam(1, PARAM_INT, _M(""));
    values->AddParam(2, PARAM_RGBA, _M(""));
    values->AddParam(3, PARAM_BOOL, _M(""));
    values->AddParam(4, PARAM_POINT3, _M(""));
    values->AddParam(5, PARAM_STRING, _M(""));
    values->SetFloat(0, 2.5f);
    values->SetInt(1, 40);
    values->SetPoint3(2, Point3(1, 0, 0));
    values->SetInt(3, 1);
    values->SetPoint3(4, Point3(0, 0, -1));
    // Parameter 3 is skipped, so the record has to make up a name from its index, UnnamedParam_3.
    // Parameters 2 and 4 both get the name Other, and both must be kept.
    for (int i : {0, 1, 2, 4, 5})
        standin::SetParticleParameterName(spray, i,
                                          i == 0   ? _M("Speed")
                                          : i == 1 ? _M("Count")
                                                   : _M("Other"));
    standin::AddNode(_M("Spray"), spray);
    standin::AddNode(_M("Dry"), standin::NewParticleSystem());
    Walk();
    ASSERT_EQ(ClassifyNode(static_cast<INode*>(Node("Spray")->HostNode)), NodeKindParticles);
    // Parameter 5 has a name but no line here, because a string parameter is left out of the
    // record. The color is written as three reals like the point, and the boolean as 1.
    EXPECT_EQ(DescribeVariant(MemberNamed(BoneData("Spray"), "ParticleInfo").Nested()),
              "Speed: 2.5\nCount: 40\nOther: (1, 0, 0)\nUnnamedParam_3: 1\nOther: (0, 0, -1)\n");
    // A system without a classic block still has its record, empty.
    const VariantReference dry = BoneData("Dry");
    // Having the member is asserted before Nested is called on it, so that an absent record is
    // told apart from an empty one.
    ASSERT_TRUE(HasMember(dry, "ParticleInfo"));
    EXPECT_TRUE(MemberNames(MemberNamed(dry, "ParticleInfo").Nested()).empty());
}

TEST_F(ExtendedDataTest, IKRecordsDescribeJointsAndTheChainsTheirNodesOwn)
{
    INode* root = AddDummy(_M("Root"));
    INode* elbow = AddDummy(_M("Elbow"), root);
    INode* lone = AddDummy(_M("Lone"));
    INode* driven = AddDummy(_M("Driven"));
    auto* joint = new standin::IKJointControl;
    // The six limits hold the three for translation first and then the three for rotation. Index 4
    // is therefore rotation about the second axis, and RotationUpperLimited reads 0, 1, 0.
    joint->upperLimited[4] = true;
    joint->rotLower = Point3(-1, -2, -3);
    joint->prefRotation = Point3(0.5f, 0, 0);
    // The second chain node is null. It keeps its place in the list and is written as (null), so
    // the entries still line up with the host's chains.
    INode* chains[2] = {root, nullptr};
    joint->rotationalChains.Append(2, chains);
    elbow->SetTMController(joint);
    // A joint left at its defaults belongs to no chain, so it shows which members disappear when
    // the chain lists are empty.
    lone->SetTMController(new standin::IKJointControl);
    auto* chain = new standin::IKChainControl;
    // The chain names the same node that it controls, which is what makes Root its owner.
    chain->node = root;
    chain->solver = new standin::IKSolver;
    // The only solver flag the test sets; below, IsAnalytic is expected to be 1 and IsInteractive
    // 0.
    chain->solver->flags[5] = true;
    chain->swivelAngle = 0.25f;
    root->SetTMController(chain);
    auto* foreign = new standin::IKChainControl;
    // This chain sits on Driven but names Root, so Driven must get no chain record from it.
    foreign->node = root;
    driven->SetTMController(foreign);
    Walk();
    const VariantReference elbowData = BoneData("Elbow");
    const VariantReference jointInfo = MemberNamed(elbowData, "IKControlInfo").Nested();
    // IKChains_SlidingJoint is missing from the list because only rotational chains were appended
    // to this joint.
    EXPECT_EQ(MemberNames(jointInfo),
              (names{"TranslationDOFActive", "RotationDOFActive", "TranslationLowerLimited",
                     "TranslationUpperLimited", "RotationLowerLimited", "RotationUpperLimited",
                     "IKChains_RotationalJoint", "TransLowerLimits", "TransUpperLimits", "RotLowerLimits",
                     "RotUpperLimits", "PrefPosition", "PrefRotation"}));
    // The test never sets these, so all three rotations are active on a new joint.
    EXPECT_EQ(MemberNamed(jointInfo, "RotationDOFActive").Ints(), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(MemberNamed(jointInfo, "RotationUpperLimited").Ints(), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(MemberNamed(jointInfo, "IKChains_RotationalJoint").Texts(), (names{"Root", "(null)"}));
    EXPECT_EQ(MemberNamed(jointInfo, "RotLowerLimits").Reals(), (std::vector<float>{-1, -2, -3}));
    const VariantReference loneInfo = MemberNamed(BoneData("Lone"), "IKControlInfo").Nested();
    EXPECT_FALSE(HasMember(loneInfo, "IKChains_SlidingJoint"));
    EXPECT_FALSE(HasMember(loneInfo, "IKChains_RotationalJoint"));
    // Elbow has a joint controller and Root a chain controller; each kind leads to its own record,
    // and a joint does not bring a chain record with it.
    EXPECT_FALSE(HasMember(elbowData, "IKChainControlInfo"));

    const VariantReference chainInfo = MemberNamed(BoneData("Root"), "IKChainControlInfo").Nested();
    EXPECT_EQ(MemberNames(chainInfo), (names{"ChainNormal", "InitPlane", "EEAxis", "InitChainLength",
                                             "SwivelAngle", "SwivelAngleParent", "Solver", "SolverEnabled",
                                             "CanAutoEnable", "AutoEnableSet", "Valid"}));
    EXPECT_FLOAT_EQ(MemberNamed(chainInfo, "SwivelAngle").Real(), 0.25f);
    const VariantReference solver = MemberNamed(chainInfo, "Solver").Nested();
    EXPECT_EQ(MemberNamed(solver, "IsAnalytic").Int(), 1);
    EXPECT_EQ(MemberNamed(solver, "IsInteractive").Int(), 0);
    // The iteration limit is the one unsigned member of the solver record, and 500 is the solver's
    // value when nothing sets it. The loop below makes sure that no other member takes the
    // unsigned kind.
    EXPECT_EQ(MemberNamed(solver, "MaxIteration").Kind(), UInt32Member);
    EXPECT_EQ(MemberNamed(solver, "MaxIteration").UInt(), 500u);
    for (const variant_member& m : Members(solver))
    {
        if (m.Name() != "MaxIteration")
        {
            EXPECT_NE(m.Kind(), UInt32Member) << m.Name();
        }
    }
    // Driving another node's chain is not owning one.
    EXPECT_FALSE(HasMember(BoneData("Driven"), "IKChainControlInfo"));
}
