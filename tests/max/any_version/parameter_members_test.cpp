// Host parameters, custom attributes and node properties as members of extended data.
#include "extended_data_fixture.h"

#include "export/max/tarvo_max_extended_data.h"
#include "export/max/tarvo_max_node_properties.h"
#include "tools/tarvo_variant_tree.h"

namespace {

// Builds variant records from host objects and compares the resulting member names, kinds, lengths
// and values with lists written out by hand. A test sets up its host objects, runs Walk, lets the
// export functions append members to a VariantBuilder, and turns that builder into a
// VariantReference with Finish; the string lookup test is the exception and queries the tool
// directly. Members come out in the order they were appended, so the order of the expected names
// is part of what is checked. Tool, Strings and Arena belong to the fixture and are shared by the
// builds of one test, which is why record pointers can be compared between builds.
const uint8_t kPixel[4] = {255, 0, 0, 255};

// One row of the hand-written result, matched by position against the members of the finished
// variant.
struct expected_member
{
    const char* Name;
    MemberKind Kind;
    // Number of components in the member, not of table elements: 3 for a colour, 4 for a Point4,
    // and 1 for a table whatever its count, because the member itself is a single reference to an
    // array.
    uint32_t Length;
};

} // namespace

// One block with a parameter of every type code, single and as a table, in index order.
TEST_F(ExtendedDataTest, EveryParameterTypeGivesTheMembersOfItsType)
{
    INode* target = AddDummy(_M("Target"));
    Walk();
    // The same path is given to parameter 17 below, so that bitmap parameter names an image the
    // host knows.
    standin::RegisterImageFile(_M("c:\\maps\\stone.tga"), 1, 1, kPixel, false);
    // The block is handed straight to AddParameterBlockMembers and is attached to no scene object
    // here, so it can be filled after Walk has run.
    standin::ParamBlock block;
    struct
    {
        int Type;
        const MCHAR* Local;
        // Bitmap members are named from this and not from Local: the row with Local "Picture" is
        // expected as "map1". The other types are expected under their Local name.
        const MCHAR* Internal;
    } params[] = {
        {PARAM_FLOAT, _M("Weight"), nullptr},
        {PARAM_INT, _M("Count"), nullptr},
        {PARAM_RGBA, _M("Tint"), nullptr},
        {PARAM_POINT3, _M("Offset"), nullptr},
        {PARAM_BOOL, _M("On"), nullptr},
        {PARAM_ANGLE, _M("Turn"), nullptr},
        {PARAM_PCNT_FRAC, _M("Share"), nullptr},
        {PARAM_WORLD, _M("Reach"), nullptr},
        {PARAM_STRING, _M("Label"), nullptr},
        {PARAM_FILENAME, _M("Path"), nullptr},
        {PARAM_HSV, _M("Hue"), nullptr},
        {PARAM_COLOR_CHANNEL, _M("Red"), nullptr},
        {PARAM_TIMEVALUE, _M("When"), nullptr},
        {PARAM_RADIOBTN_INDEX, _M("Choice"), nullptr},
        {PARAM_MTL, _M("Material"), nullptr},
        {PARAM_TEXMAP, _M("Map"), nullptr},
        {PARAM_BITMAP, _M("Picture"), _M("map1")},
        {PARAM_BITMAP, _M("Photo"), _M("map2")},
        {PARAM_BITMAP, _M("Nameless"), _M("")},
        {PARAM_INODE, _M("Aim"), nullptr},
        {PARAM_INODE, _M("NoAim"), nullptr},
        {PARAM_REFTARG, _M("Reference"), nullptr},
        {PARAM_INDEX, _M("Slot"), nullptr},
        {PARAM_MATRIX3, _M("Frame"), nullptr},
        {PARAM_PBLOCK2, _M("Block"), nullptr},
        {PARAM_POINT4, _M("Quad"), nullptr},
        {PARAM_FRGBA, _M("Glow"), nullptr},
        {PARAM_POINT2, _M("Flat"), nullptr},
        {PARAM_FLOAT + PARAM_TABLE, _M("Weights"), nullptr},
        {PARAM_FLOAT + PARAM_TABLE, _M("NoWeights"), nullptr},
        {PARAM_INT + PARAM_TABLE, _M("Ids"), nullptr},
        {PARAM_RGBA + PARAM_TABLE, _M("Tints"), nullptr},
        {PARAM_STRING + PARAM_TABLE, _M("Labels"), nullptr},
        {PARAM_INODE + PARAM_TABLE, _M("Aims"), nullptr},
        {PARAM_INODE + PARAM_TABLE, _M("NoAims"), nullptr},
        {PARAM_BITMAP + PARAM_TABLE, _M("Pictures"), nullptr},
        {PARAM_POINT4 + PARAM_TABLE, _M("Quads"), nullptr},
        {PARAM_MTL + PARAM_TABLE, _M("Materials"), nullptr},
    };
    // Ids are given out from 0 in row order, and the setters below use them as plain numbers. A
    // row inserted in the middle shifts the ids after it: a new row before "Count" would make
    // SetInt(1, 7) address the new parameter. Add rows at the end, or renumber the setters.
    ParamID id = 0;
    for (const auto& p : params)
        block.AddParam(id++, ParamType2(p.Type), p.Local, p.Internal);
    // Animated: read at tick 0 whatever the tool's time.
    block.SetFloatKey(0, 0, 0.5f);
    // With this second key the value changes over time, so the time of the read shows in the
    // result. Halfway between the keys, at tick 800, linear interpolation would give 0.5 + (4 -
    // 0.5) / 2 = 2.25, while the expected text has 0.5.
    block.SetFloatKey(0, 1600, 4.0f);
    Tool->CurrentTime = 800;
    block.SetInt(1, 7);
    block.SetPoint3(2, Point3(1, 0.5f, 0));
    block.SetPoint3(3, Point3(1, 2, 3));
    block.SetInt(4, 1);
    block.SetFloat(5, 1.25f);
    block.SetFloat(6, 0.3f);
    block.SetFloat(7, 12);
    block.SetString(8, _M("hello"));
    block.SetString(9, _M("c:\\notes.txt"));
    block.SetPoint3(10, Point3(0.1f, 0.2f, 0.3f));
    block.SetFloat(11, 0.7f);
    block.SetInt(12, 480);
    block.SetInt(13, 2);
    // A bitmap parameter without a file still gives its member: "map1" is expected with an empty
    // string.
    block.SetBitmapFile(16, nullptr);
    block.SetBitmapFile(17, _M("c:\\maps\\stone.tga"));
    // A node parameter is written as the name of the node, here "Target". Parameter 20 gets no
    // node and is still expected as a member, with an empty string.
    block.SetNode(19, target);
    block.SetInt(22, 4);
    block.SetPoint4(25, Point4(1, 2, 3, 4));
    block.SetPoint4(26, Point4(0.1f, 0.2f, 0.3f, 0.4f));
    block.SetCount(28, 2);
    // The value comes before the table index, so this puts 1 into element 0 and the next line puts
    // 2 into element 1. The count has to be set first to make room for the elements.
    block.SetFloat(28, 1, 0);
    block.SetFloat(28, 2, 1);
    block.SetCount(30, 3);
    for (int k = 0; k < 3; ++k)
        block.SetInt(30, 4 + k, k);
    block.SetCount(31, 1);
    block.SetPoint3(31, Point3(0, 1, 0), 0);
    block.SetCount(32, 2);
    block.SetString(32, _M("a"), 0);
    block.SetString(32, _M("b"), 1);
    // Two elements but only the first gets a node. The expected text shows the second as a null
    // string, unlike the single parameter "NoAim", whose missing node gives an empty string.
    block.SetCount(33, 2);
    block.SetNode(33, target, 0);
    // Tables 35, 36 and 37 get one element each so that they are not empty. Their absence from the
    // expected members therefore comes from their type, not from a count of zero.
    block.SetCount(35, 1);
    block.SetCount(36, 1);
    block.SetCount(37, 1);

    VariantBuilder* builder = VariantBuilderCreate(Strings);
    AddParameterBlockMembers(Strings, Arena, builder, &block);
    const VariantReference variant = Finish(builder);

    // Of the 38 parameters 27 give a member. Left out are the single material, map, reference,
    // matrix, nested block and Point2 parameters, the bitmap "Nameless", and the tables of
    // bitmaps, Point4 values and materials. Empty tables differ by type: "NoWeights" stays as a
    // member with no elements, while the node table "NoAims" gives no member.
    const expected_member expected[] = {
        {"Weight", Real32Member, 1},
        {"Count", Int32Member, 1},
        {"Tint", Real32Member, 3},
        {"Offset", Real32Member, 3},
        {"On", Int32Member, 1},
        {"Turn", Real32Member, 1},
        {"Share", Real32Member, 1},
        {"Reach", Real32Member, 1},
        {"Label", StringMember, 1},
        {"Path", StringMember, 1},
        {"Hue", Real32Member, 3},
        {"Red", Real32Member, 1},
        {"When", Int32Member, 1},
        {"Choice", Int32Member, 1},
        {"map1", StringMember, 1},
        {"map2", StringMember, 1},
        {"Aim", StringMember, 1},
        {"NoAim", StringMember, 1},
        {"Slot", Int32Member, 1},
        {"Quad", Real32Member, 4},
        {"Glow", Real32Member, 4},
        {"Weights", ReferenceToArrayMember, 1},
        {"NoWeights", ReferenceToArrayMember, 1},
        {"Ids", ReferenceToArrayMember, 1},
        {"Tints", ReferenceToArrayMember, 1},
        {"Labels", ReferenceToArrayMember, 1},
        {"Aims", ReferenceToArrayMember, 1},
    };
    const std::vector<variant_member> members = Members(variant);
    // Must stop the test on a mismatch, since the loop runs over the members and uses the same
    // index into the expected array.
    ASSERT_EQ(members.size(), std::size(expected));
    for (size_t i = 0; i < members.size(); ++i)
    {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(members[i].Name(), expected[i].Name);
        EXPECT_EQ(members[i].Kind(), expected[i].Kind);
        EXPECT_EQ(members[i].Length(), expected[i].Length);
    }
    // Floats are printed with enough digits to tell neighbouring values apart, so 0.3f appears as
    // 0.300000012 while exactly representable values such as 0.5 and 1.25 stay short. The
    // comparison is on the whole text, so spacing and the singular "1 element" count too.
    EXPECT_EQ(DescribeVariant(variant), "Weight: 0.5\n"
                                        "Count: 7\n"
                                        "Tint: (1, 0.5, 0)\n"
                                        "Offset: (1, 2, 3)\n"
                                        "On: 1\n"
                                        "Turn: 1.25\n"
                                        "Share: 0.300000012\n"
                                        "Reach: 12\n"
                                        "Label: \"hello\"\n"
                                        "Path: \"c:\\notes.txt\"\n"
                                        "Hue: (0.100000001, 0.200000003, 0.300000012)\n"
                                        "Red: 0.699999988\n"
                                        "When: 480\n"
                                        "Choice: 2\n"
                                        "map1: \"\"\n"
                                        "map2: \"c:\\maps\\stone.tga\"\n"
                                        "Aim: \"Target\"\n"
                                        "NoAim: \"\"\n"
                                        "Slot: 4\n"
                                        "Quad: (1, 2, 3, 4)\n"
                                        "Glow: (0.100000001, 0.200000003, 0.300000012, 0.400000006)\n"
                                        "Weights: 2 elements\n"
                                        "  [0]\n"
                                        "    Real32: 1\n"
                                        "  [1]\n"
                                        "    Real32: 2\n"
                                        "NoWeights: 0 elements\n"
                                        "Ids: 3 elements\n"
                                        "  [0]\n"
                                        "    Int32: 4\n"
                                        "  [1]\n"
                                        "    Int32: 5\n"
                                        "  [2]\n"
                                        "    Int32: 6\n"
                                        "Tints: 1 element\n"
                                        "  [0]\n"
                                        "    Real32: (0, 1, 0)\n"
                                        "Labels: 2 elements\n"
                                        "  [0]\n"
                                        "    String: \"a\"\n"
                                        "  [1]\n"
                                        "    String: \"b\"\n"
                                        "Aims: 2 elements\n"
                                        "  [0]\n"
                                        "    String: \"Target\"\n"
                                        "  [1]\n"
                                        "    String: (null)\n");
    // The printed "0 elements" does not show whether an array was allocated. This pins down that
    // an empty table holds a null pointer, so readers must look at the count before they touch the
    // array.
    EXPECT_EQ(MemberNamed(variant, "NoWeights").Array(), nullptr);
}

// Parameter blocks before custom attributes; the attribute is one nested record however
// many objects hold it, and it keeps its own parameters when only user attributes are asked.
TEST_F(ExtendedDataTest, ASharedAttributeIsBuiltOnceAndReferencedFromEachHolder)
{
    Object* first = standin::NewBoxObject(1, 1, 1);
    Object* second = standin::NewCapsuleObject(1, 4);
    standin::AddNode(_M("First"), first);
    standin::AddNode(_M("Second"), second);
    standin::CustomAttribute* game = standin::AddCustomAttribute(first, _M("Game"));
    standin::ParamBlock* gameBlock = standin::AddParamBlock(game);
    gameBlock->AddParam(0, PARAM_FLOAT, _M("Health"));
    gameBlock->SetFloat(0, 80);
    // The capsule has no attribute of its own, so its container has to be allocated before the
    // attribute made for the box can be appended to it. Both containers then hold the same
    // attribute pointer.
    second->AllocCustAttribContainer();
    second->GetCustAttribContainer()->AppendCustAttrib(game);
    // Added after the attribute on purpose of order: "Extra" is still expected before "Game", so
    // members follow the kind of source and not the order in which things were attached.
    standin::AddParamBlock(first)->AddParam(0, PARAM_INT, _M("Extra"));
    Walk();

    // Every call starts a fresh builder, so anything equal between two results comes from sharing
    // in the tool and not from a reused builder.
    auto build = [&](Object* object, uint8_t userAttributesOnly) {
        VariantBuilder* builder = VariantBuilderCreate(Strings);
        AddAnimatableMembers(Tool, Strings, Arena, builder, object, userAttributesOnly);
        return Finish(builder);
    };
    const VariantReference full = build(first, 0);
    EXPECT_EQ(MemberNames(full), (std::vector<std::string>{"Length", "Width", "Height", "Extra", "Game"}));
    const VariantReference onlyUser = build(first, 1);
    // With the flag set, the box's own dimensions and the "Extra" block drop out and the attribute
    // is all that remains.
    ASSERT_EQ(MemberNames(onlyUser), std::vector<std::string>{"Game"});
    EXPECT_EQ(MemberNamed(onlyUser, "Game").Kind(), ReferenceMember);
    const VariantReference other = build(second, 0);
    const VariantReference attribute = MemberNamed(onlyUser, "Game").Nested();
    // Compares addresses, not contents: two separately built records with equal values would fail
    // here. The next lines do the same across the two holders, for the object and for its type.
    EXPECT_EQ(attribute.Object, MemberNamed(full, "Game").Nested().Object);
    EXPECT_EQ(attribute.Object, MemberNamed(other, "Game").Nested().Object);
    EXPECT_EQ(attribute.Type, MemberNamed(other, "Game").Nested().Type);
    EXPECT_EQ(DescribeVariant(attribute), "Health: 80\n");
    // The cache answers a second request with its first value and frees the builder.
    const VariantReference* cached = CachedAttributeBlockValue(Tool, game, VariantBuilderCreate(Strings));
    // Stops the test before the pointer is dereferenced below.
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->Object, attribute.Object);
}

// Checks the walk down a modifier stack, from the derived object at the top to the base mesh. Each
// level has a parameter block with a differently named value, so the list of names alone shows
// which level was visited when.
TEST_F(ExtendedDataTest, APipelineGivesTheDerivedObjectThenEachModifierThenTheBase)
{
    const Point3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const int face[3] = {0, 1, 2};
    TriObject* base = standin::NewMeshObject(3, corners, 1, face);
    standin::AddParamBlock(base)->AddParam(0, PARAM_FLOAT, _M("BaseValue"));
    INode* node = standin::AddNode(_M("Stacked"), base);
    Modifier* lower = standin::NewModifierOfClass(Class_ID(0x51, 0), _M("Lower"));
    standin::AddParamBlock(lower)->AddParam(0, PARAM_FLOAT, _M("LowerValue"));
    // Modifiers go on top of those already there, so the one added first ends up nearer the base
    // and its members come later in the result.
    standin::AddModifier(node, lower);
    Modifier* upper = standin::NewModifierOfClass(Class_ID(0x52, 0), _M("Upper"));
    standin::AddParamBlock(upper)->AddParam(0, PARAM_FLOAT, _M("UpperValue"));
    standin::AddCustomAttribute(upper, _M("UpperAttribute"));
    IDerivedObject* derived = standin::AddModifier(node, upper);
    standin::AddParamBlock(derived)->AddParam(0, PARAM_FLOAT, _M("StackValue"));
    Walk();
    // The second pass keeps only the custom attribute. The parameter blocks of the derived object,
    // both modifiers and the base all drop out, which shows the flag is passed down to every
    // level.
    for (uint8_t userAttributesOnly : {0, 1})
    {
        VariantBuilder* builder = VariantBuilderCreate(Strings);
        // The object reference is read from the node after the modifiers were added, so it is the
        // top of the stack. Passing the base mesh instead would skip the derived object and the
        // modifiers.
        AddObjectPipelineMembers(Tool, Strings, Arena, builder, node->GetObjectRef(), userAttributesOnly);
        const VariantReference variant = Finish(builder);
        if (userAttributesOnly)
            EXPECT_EQ(MemberNames(variant), std::vector<std::string>{"UpperAttribute"});
        else
            EXPECT_EQ(MemberNames(variant),
                      (std::vector<std::string>{"StackValue", "UpperValue", "UpperAttribute", "LowerValue",
                                                "BaseValue"}));
    }
}

// A lookup has to match the name without case, the string type, and a place inside a custom
// attribute. Each parameter below that must not be found misses at least one of these.
TEST_F(ExtendedDataTest, AStringAttributeIsFoundByItsNameWithoutCase)
{
    Object* object = standin::NewBoxObject(1, 1, 1);
    standin::AddNode(_M("Tagged"), object);
    INode* plain = AddDummy(_M("Plain"));
    standin::ParamBlock* own = standin::AddParamBlock(object);
    own->AddParam(0, PARAM_STRING, _M("Surface"));
    own->SetString(0, _M("own block"));
    standin::CustomAttribute* attribute = standin::AddCustomAttribute(object, _M("Tags"));
    standin::ParamBlock* block = standin::AddParamBlock(attribute);
    block->AddParam(0, PARAM_FILENAME, _M("Texture"));
    block->SetString(0, _M("c:\\file.dds"));
    // Differs from the filename parameter before it only in case, so both match "TEXTURE" by name.
    // The expected "stone" shows that the filename is passed over and the search goes on to the
    // string parameter.
    block->AddParam(1, PARAM_STRING, _M("texture"));
    block->SetString(1, _M("stone"));
    block->AddParam(2, PARAM_FILENAME, _M("Normals"));
    Walk();
    EXPECT_STREQ(ToolFindStringAttribute(object, "TEXTURE", Strings), "stone");
    EXPECT_EQ(ToolFindStringAttribute(object, "Normals", Strings), nullptr);
    // "Surface" is a string parameter with a value, but it sits in the object's own block and not
    // in an attribute, so the lookup gives null.
    EXPECT_EQ(ToolFindStringAttribute(object, "Surface", Strings), nullptr);
    EXPECT_EQ(ToolFindStringAttribute(plain->GetObjectRef(), "texture", Strings), nullptr);
}

// Appends node properties and camera data to one builder, then checks the member list, the raw
// flag record and the text of the nested camera record.
TEST_F(ExtendedDataTest, NodeFlagsAndACameraRecordReadTheHost)
{
    INode* node = AddDummy(_M("Flagged"));
    node->SetNodeProperty(NODE_FREEZE, 1);
    node->SetNodeProperty(NODE_RENDERABLE, 1);
    // The exported flag has the opposite sense: a host value of 0 here is expected as
    // ShowFrozenInGray equal to 1.
    node->SetNodeProperty(NODE_FROZEN_WITH_MATERIAL, 0);
    node->SetGBufID(9);
    node->SetMotionBlur(MOTION_BLUR_IMAGE);
    node->SetImageBlurMultiplier(0, 1.5f);
    GenCamera* camera = standin::NewCameraObject();
    camera->orthographic = 1;
    camera->fov = 0.5f;
    camera->nearClip = 2;
    camera->farClip = 300;
    camera->nearRange = 4;
    camera->farRange = 500;
    standin::AddNode(_M("Eye"), camera);
    Walk();
    VariantBuilder* builder = VariantBuilderCreate(Strings);
    AddNodeRenderProperties(builder, Arena, node);
    AddCameraInfo(camera, Tool, builder, Arena, Strings);
    // The node's object is a dummy and not a camera, so this call must add nothing. The name list
    // below has "CameraInfo" once, from the call before.
    AddCameraInfo(node->GetObjectRef(), Tool, builder, Arena, Strings);
    const VariantReference variant = Finish(builder);
    EXPECT_EQ(MemberNames(variant),
              (std::vector<std::string>{"MaxProperties", "GBufferObjId", "MotionBlur_Type",
                                        "MotionBlur_Multiplier", "CameraInfo"}));
    const variant_member properties = MemberNamed(variant, "MaxProperties");
    // The nested object is an untyped pointer, and the cast below is valid only for this type, so
    // a mismatch has to end the test here.
    ASSERT_EQ(properties.Nested().Type, MaxPropertiesType);
    EXPECT_EQ(TypeObjectSize(MaxPropertiesType), 20u);
    const max_properties* flags = static_cast<const max_properties*>(properties.Nested().Object);
    EXPECT_EQ(flags->Freeze, 1);
    EXPECT_EQ(flags->Hide, 0);
    EXPECT_EQ(flags->Renderable, 1);
    EXPECT_EQ(flags->ShowFrozenInGray, 1);
    // The three bytes are combined with OR, so the result is zero only if each of them is zero.
    EXPECT_EQ(flags->Unused[0] | flags->Unused[1] | flags->Unused[2], 0);
    EXPECT_EQ(MemberNamed(variant, "GBufferObjId").Int(), 9);
    EXPECT_EQ(MemberNamed(variant, "MotionBlur_Type").Int(), MOTION_BLUR_IMAGE);
    EXPECT_FLOAT_EQ(MemberNamed(variant, "MotionBlur_Multiplier").Real(), 1.5f);
    // The target distance of 160 is not set in this test; it is the value the new camera object
    // starts with. The other numbers are those assigned above, each different so that swapped
    // fields would show.
    EXPECT_EQ(DescribeVariant(MemberNamed(variant, "CameraInfo").Nested()), "typeName: \"Camera\"\n"
                                                                            "Orthographic: 1\n"
                                                                            "FOV: 0.5\n"
                                                                            "Target Distance: 160\n"
                                                                            "Near Clip Distance: 2\n"
                                                                            "Far Clip Distance: 300\n"
                                                                            "Near Environment Range: 4\n"
                                                                            "Far Environment Range: 500\n");
}
