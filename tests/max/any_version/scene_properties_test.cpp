// The scene document's extended data: file properties, selection sets and layers; and the
// sample scene's extended data written for every platform and read back.
#include "extended_data_fixture.h"

#include <string>

#include "export/max/tarvo_max_scene_properties.h"
#include "file_settings.h"
#include "export/winxx/tarvo_export_operations.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/tv2/tarvo_data_tree_writer.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/tv2/tarvo_file_format.h"
#include "standin/standin_sample.h"
#include "tools/tarvo_variant_tree.h"
#include "tools/tarvo_whole_file.h"

namespace {

using names = std::vector<std::string>;

// A property is addressed either by number or by name, and ulKind says which member of the union
// is valid. Setting the wrong kind would have the number read as a pointer.
PROPSPEC ById(PROPID id)
{
    PROPSPEC spec{};
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    return spec;
}

// The structure holds a plain pointer to non-const text, hence the cast. Nothing is copied here,
// so the name must outlive the specification; the callers pass literals.
PROPSPEC ByName(const wchar_t* name)
{
    PROPSPEC spec{};
    spec.ulKind = PRSPEC_LPWSTR;
    spec.lpwstr = const_cast<wchar_t*>(name);
    return spec;
}

// Like ByName, this only points at the caller's text, so such a value must not be handed to a
// routine that frees what it holds.
PROPVARIANT Text(const char* text)
{
    PROPVARIANT value{};
    value.vt = VT_LPSTR;
    value.pszVal = const_cast<char*>(text);
    return value;
}

void Add(int set, const PROPSPEC& spec, const PROPVARIANT& value)
{
    standin::AddFileProperty(set, &spec, &value);
}

// A file time is a 64-bit count of 100-nanosecond steps since 1601, stored as two 32-bit halves.
// For 0x8000000000000000 the low half is 0 and the high half 0x80000000.
PROPVARIANT FileTime(uint64_t ticks)
{
    PROPVARIANT value{};
    value.vt = VT_FILETIME;
    value.filetime.dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
    value.filetime.dwHighDateTime = DWORD(ticks >> 32);
    return value;
}

} // namespace

class SceneDataTest : public ExtendedDataTest
{
protected:
    VariantReference SceneData()
    {
        art_tool_info info{};
        ToolBuildSceneExtendedData(Tool, &info, 0, Arena, Strings);
        return info.ExtendedData;
    }
};

TEST_F(SceneDataTest, ATitleAloneMakesTheRecordWithTheSetsAndLayersAfterIt)
{
    INode* a = AddBox(_M("A"));
    INode* b = AddBox(_M("B"));
    // The null stands for a set member without a node. It must keep its place as a null string, so
    // the set still has three objects and B stays at index 2.
    INode* setNodes[3] = {a, nullptr, b};
    standin::AddNamedSelectionSet(_M("Pair"), 3, setNodes);
    // Only B is moved. A stays on the default layer, which is listed first under the name "0".
    standin::SetNodeLayer(b, standin::AddLayer(_M("Props")));
    Walk();
    // Selection sets and layers alone do not make the record.
    const VariantReference empty = SceneData();
    EXPECT_EQ(empty.Type, nullptr);
    EXPECT_EQ(empty.Object, nullptr);
    // One property is enough: the same scene that gave nothing above now gives the summary, and
    // the sets and layers appear behind it.
    Add(PROPSET_SUMMARYINFO, ById(2), Text("Dragon"));
    const VariantReference scene = SceneData();
    EXPECT_EQ(DescribeVariant(scene), "SummaryInfo: record\n"
                                      "  Title: \"Dragon\"\n"
                                      "SelectionSets: 1 element\n"
                                      "  [0]\n"
                                      "    Name: \"Pair\"\n"
                                      "    Objects: 3 elements\n"
                                      "      [0]\n"
                                      "        String: \"A\"\n"
                                      "      [1]\n"
                                      "        String: (null)\n"
                                      "      [2]\n"
                                      "        String: \"B\"\n"
                                      "Layers: 2 elements\n"
                                      "  [0]\n"
                                      "    Name: \"0\"\n"
                                      "    Objects: 1 element\n"
                                      "      [0]\n"
                                      "        String: \"A\"\n"
                                      "  [1]\n"
                                      "    Name: \"Props\"\n"
                                      "    Objects: 1 element\n"
                                      "      [0]\n"
                                      "        String: \"B\"\n");
    // The description shows names and values only, so the element type is checked separately.
    EXPECT_EQ(MemberNamed(scene, "SelectionSets").Nested().Type, NamedNodeListType);
}

TEST_F(SceneDataTest, PropertiesAreNamedByTheirSetsTableOrTheirNumber)
{
    // The same number means different things in different sets: 2 is Title here but Category in
    // the document set. Number 8 is expected under its digits, as it gets no name from the table.
    Add(PROPSET_SUMMARYINFO, ById(2), Text("Title text"));
    Add(PROPSET_SUMMARYINFO, ById(8), Text("eight"));
    Add(PROPSET_DOCSUMMARYINFO, ById(2), Text("Props"));
    Add(PROPSET_DOCSUMMARYINFO, ById(15), Text("Tarvo"));
    PROPVARIANT level{};
    level.vt = VT_I4;
    level.lVal = 3;
    Add(PROPSET_USERDEFINED, ByName(L"Level"), level);
    PROPVARIANT ratio{};
    ratio.vt = VT_R8;
    // Doubles are stored as 32-bit reals, so 0.1 is later compared with 0.1f and not with the
    // double.
    ratio.dblVal = 0.1;
    Add(PROPSET_USERDEFINED, ByName(L"Ratio"), ratio);
    // What the host cannot give is left out.
    const PROPSPEC orphan = ByName(L"Orphan");
    // One property has a specification without a value and the next a value without a
    // specification. Neither may leave a member, so UserDefined ends with Level and Ratio alone.
    standin::AddFileProperty(PROPSET_USERDEFINED, &orphan, nullptr);
    standin::AddFileProperty(PROPSET_USERDEFINED, nullptr, &level);
    Walk();
    const VariantReference scene = SceneData();
    // No boxes were added and there are no selection sets or extra layers, so the three property
    // sets are the only members, in this order.
    EXPECT_EQ(MemberNames(scene), (names{"SummaryInfo", "DocumentContents", "UserDefined"}));
    EXPECT_EQ(MemberNames(MemberNamed(scene, "SummaryInfo").Nested()), (names{"Title", "8"}));
    EXPECT_EQ(MemberNames(MemberNamed(scene, "DocumentContents").Nested()), (names{"Category", "Company"}));
    const VariantReference user = MemberNamed(scene, "UserDefined").Nested();
    EXPECT_EQ(MemberNames(user), (names{"Level", "Ratio"}));
    EXPECT_EQ(MemberNamed(user, "Level").Kind(), Int32Member);
    EXPECT_EQ(MemberNamed(user, "Level").Int(), 3);
    EXPECT_EQ(MemberNamed(user, "Ratio").Kind(), Real32Member);
    EXPECT_FLOAT_EQ(MemberNamed(user, "Ratio").Real(), 0.1f);
}

TEST_F(SceneDataTest, EachValueTypeGivesItsMember)
{
    std::vector<PROPVARIANT> values(16);
    values[0].vt = VT_I2, values[0].iVal = -5;
    // Unsigned 32-bit values go into a signed member with their bits unchanged, so 0xFFFFFFFE
    // reads back as -2.
    values[1].vt = VT_UI4, values[1].ulVal = 0xFFFFFFFEu;
    values[2].vt = VT_R4, values[2].fltVal = 2.5f;
    // VARIANT_TRUE is -1 in the structure but has to come out as 1.
    values[3].vt = VT_BOOL, values[3].boolVal = VARIANT_TRUE;
    // Signed bytes must keep their sign, while the unsigned byte 200 and the unsigned short 60000
    // below must not turn negative.
    values[4].vt = VT_I1, values[4].cVal = char(-3);
    values[5].vt = VT_UI1, values[5].bVal = 200;
    values[6].vt = VT_UI2, values[6].uiVal = 60000;
    values[7].vt = VT_LPWSTR, values[7].pwszVal = const_cast<wchar_t*>(L"wide");
    // This count is 09:05:07 on 14 March 2004 in universal time, and the text expected shows that
    // time without a shift to the local zone.
    values[8] = FileTime(127237287070000000ull);
    // The top bit set: a time the system refuses.
    values[9] = FileTime(0x8000000000000000ull);
    // Currency has no member type to go to, so p10 is missing from the result, as is p9 with its
    // refused time. The members after them are still added.
    values[10].vt = VT_CY;
    PROPVARIANT elements[3] = {};
    elements[0] = Text("zero");
    elements[1].vt = VT_I4, elements[1].lVal = 1;
    elements[2].vt = VT_R4, elements[2].fltVal = 2;
    // A vector of mixed values becomes a record whose members are named by position, because each
    // element may have a different type.
    values[11].vt = VT_VECTOR | VT_VARIANT;
    values[11].capropvar.cElems = 3;
    values[11].capropvar.pElems = elements;
    char* texts[2] = {const_cast<char*>("first"), const_cast<char*>("second")};
    // A vector of strings has one element type, so it becomes an array with a Value in each
    // element and not a record.
    values[12].vt = VT_VECTOR | VT_LPSTR;
    values[12].calpstr.cElems = 2;
    values[12].calpstr.pElems = texts;
    values[13].vt = VT_BOOL, values[13].boolVal = VARIANT_FALSE;
    // Drops the two entries that were never filled, so the loop adds exactly p0 to p13.
    values.resize(14);
    VariantBuilder* builder = VariantBuilderCreate(Strings);
    for (size_t i = 0; i < values.size(); ++i)
        AddDocumentPropertyMember(builder, ("p" + std::to_string(i)).c_str(), &values[i], Arena, Strings);
    const VariantReference variant = Finish(builder);
    EXPECT_EQ(DescribeVariant(variant), "p0: -5\n"
                                        "p1: -2\n"
                                        "p2: 2.5\n"
                                        "p3: 1\n"
                                        "p4: -3\n"
                                        "p5: 200\n"
                                        "p6: 60000\n"
                                        "p7: \"wide\"\n"
                                        "p8: \"2004/03/14 - 09:05:07\"\n"
                                        "p11: record\n"
                                        "  0: \"zero\"\n"
                                        "  1: 1\n"
                                        "  2: 2\n"
                                        "p12: 2 elements\n"
                                        "  [0]\n"
                                        "    Value: \"first\"\n"
                                        "  [1]\n"
                                        "    Value: \"second\"\n"
                                        "p13: 0\n");
    EXPECT_EQ(MemberNamed(variant, "p12").Nested().Type, DocumentTextValueType);
    EXPECT_EQ(MemberNamed(variant, "p0").Kind(), Int32Member);
    EXPECT_EQ(MemberNamed(variant, "p1").Kind(), Int32Member);
}

// A character may need three bytes (or four, from two wide units) in a code page such as
// UTF-8: the system says how many.
TEST_F(SceneDataTest, WideTextTakesAsManyBytesAsTheCodePageNeeds)
{
    // The second row shows the growth: seven wide units become 1 + 1 + 2 + 1 + 3 + 4 = 12 bytes
    // before the terminator. A buffer sized at one byte a unit would be too short, and for the
    // first row even two bytes a unit would be.
    struct
    {
        const wchar_t* Wide;
        unsigned CodePage;
        const char* Narrow;
    } cases[] = {
        {L"\u7ADC", CP_UTF8, "\xE7\xAB\x9C"},
        {L"Zo\u00EB \u7ADC\U0001F409", CP_UTF8, "Zo\xC3\xAB \xE7\xAB\x9C\xF0\x9F\x90\x89"},
        {L"", CP_UTF8, ""},
        {L"plain", CP_ACP, "plain"},
    };
    for (const auto& c : cases)
    {
        char* converted = WideToMultiByteInCodePage(c.Wide, c.CodePage);
        ASSERT_NE(converted, nullptr);
        EXPECT_STREQ(converted, c.Narrow);
        // The caller owns the converted text and has to release it with the matching array delete,
        // including the one-byte result for empty text.
        MAX_delete_array(converted);
    }
    // Null stays null, unlike empty text, which gives an empty string.
    EXPECT_EQ(WideToMultiByte(nullptr), nullptr);
}

TEST_F(SceneDataTest, OneLayerIsTheDefaultLayerAndNoMember)
{
    AddBox(_M("A"));
    Add(PROPSET_SUMMARYINFO, ById(4), Text("Author"));
    Walk();
    // A is on the default layer, but with no second layer the list would say nothing, so it is
    // left out.
    EXPECT_EQ(MemberNames(SceneData()), names{"SummaryInfo"});
}

namespace {

// The writer reads this through TwoVariantsType and the loaded file is cast back to it, so the
// fields must keep the same order and kinds as that table.
struct two_variants
{
    VariantReference Spine;
    VariantReference LeftArm;
};

// One entry for each field of two_variants, closed by the end marker, without which a walk over
// the members would not stop.
constinit const TypeDefinition TwoVariantsType[] = {
    Member(VariantReferenceMember, "Spine"),
    Member(VariantReferenceMember, "LeftArm"),
    EndOfMembers(),
};

// The process id separates programs running together, and the variant number separates the files
// within one run.
std::string TempFile(const char* stem, int variant)
{
    return std::string(GetTempDirectoryPath()) + stem + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(variant) + ".tv2";
}

// Writes the root as a complete file for one platform and returns whether every step worked. The
// builder is aborted on the paths that stop before FileBuilderFinishToFile, and the writer is
// freed on all of them.
bool WriteTwoVariants(two_variants* root, uint32_t platform, bool compressed, const std::string& path)
{
    const FileSignature signature = PlatformFileSignature(platform);
    FileBuilder* builder = NewFileBuilder(1, 0x80000037u, &signature, GetTempDirectoryPath(), "extdata_trip");
    DataTreeWriter* writer = NewDataTreeWriter(TwoVariantsType, root, 0, 0);
    // Either one may have failed while the other was made, so both are given back before leaving.
    if (!builder || !writer)
    {
        FreeDataTreeWriter(writer);
        FileBuilderAbort(builder);
        return false;
    }
    FileBuilderSetSectionFormat(builder, 0, compressed ? 2 : 0, 4);
    const bool written = DataTreeWriterWrite(writer, builder);
    // The writer is done once its data is in the builder, so it is freed before the result is
    // looked at and needs no second release on the failure path.
    FreeDataTreeWriter(writer);
    if (!written)
    {
        FileBuilderAbort(builder);
        return false;
    }
    return FileBuilderFinishToFile(builder, path.c_str());
}

} // namespace

// The sample's meshes carry one attribute between them: the file holds it once, for every
// platform, stored or compressed.
TEST_F(SceneDataTest, TheSharedAttributeIsOneObjectInEveryFile)
{
    standin::BuildSampleScene();
    Walk();
    two_variants root{MeshData("Spine"), MeshData("LeftArm")};
    // The descriptions are taken from the live scene before anything is written and serve as the
    // expected text for every file.
    const std::string spine = DescribeVariant(root.Spine);
    const std::string leftArm = DescribeVariant(root.LeftArm);
    // Without this check, two meshes that had both lost the attribute would still compare equal to
    // their files.
    ASSERT_NE(spine.find("GameData: record\n  Health: 100\n  Team: \"Blue\"\n"), std::string::npos) << spine;
    for (uint32_t platform = 0; platform < PlatformCount; ++platform)
    {
        for (bool compressed : {false, true})
        {
            SCOPED_TRACE(testing::Message() << platform << compressed);
            // Gives each combination its own number: platform 1 gives 2 when stored and 3 when
            // compressed.
            const std::string path = TempFile("tarvo_extdata_", int(platform * 2 + compressed));
            ASSERT_TRUE(WriteTwoVariants(&root, platform, compressed, path));
            {
                // The inner block ends the file object's life before the file is deleted.
                tv2_whole_file file(path.c_str());
                ASSERT_TRUE(file.Ok());
                const two_variants* loaded = static_cast<const two_variants*>(file.Root);
                EXPECT_EQ(DescribeVariant(loaded->Spine), spine);
                EXPECT_EQ(DescribeVariant(loaded->LeftArm), leftArm);
                const void* first = MemberNamed(loaded->Spine, "GameData").Nested().Object;
                // Two missing objects would also have equal addresses, so the first must be shown
                // to exist.
                EXPECT_NE(first, nullptr);
                // Equal descriptions would also come from two copies. Only equal addresses show
                // that both meshes point at one object in the file.
                EXPECT_EQ(first, MemberNamed(loaded->LeftArm, "GameData").Nested().Object);
            }
            DeleteFileA(path.c_str());
        }
    }
}

// The sample exported through the host's export for every platform, stored or compressed,
// reads back to the scene record the tool builds.
TEST_F(SceneDataTest, TheSampleSceneRecordReadsBackFromEveryExport)
{
    standin::BuildSampleScene();
    Walk();
    // Taken while the fixture's tool is still alive; the text is a copy and stays valid after
    // Release.
    const std::string expected = DescribeVariant(SceneData());
    ASSERT_NE(expected.find("Title: \"Sample\""), std::string::npos) << expected;
    ASSERT_NE(expected.find("Reviewed: \"2004/03/14 - 09:05:07\""), std::string::npos) << expected;
    // The exports below make tools of their own, so the fixture's is let go before the first leak
    // mark is placed.
    Release();
    const std::string path = TempFile("tarvo_extdata_export_", 0);
    for (uint32_t platform : {215u, 216u, 217u, 218u})
    {
        for (uint32_t compression : {72u, 133u})
        {
            SCOPED_TRACE(testing::Message() << platform << " " << compression);
            // The settings are stored before the tool is created, so that the export finds this
            // round's platform and compression.
            StoreFileSettings([&](settings_item* file) {
                SelectOption(file, 212, platform);
                SelectOption(file, 70, compression);
                SetItemSettingInt(file, 66, 1);
            });
            // The mark is placed before the tool exists and checked after it is freed, so a block
            // the tool or the export leaves behind is counted in the round that caused it.
            void* mark = PlaceLeakMark();
            max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
            const export_options options = {nullptr, 0, 0};
            ASSERT_TRUE(ExportToFile(tool, nullptr, path.c_str(), &options));
            ToolFreeObject(tool);
            EXPECT_TRUE(ReportLeaksSinceMark(mark));
            // Each round writes to the same path. This object ends with the round, before the next
            // export replaces the file.
            tv2_whole_file file(path.c_str());
            ASSERT_TRUE(file.Ok());
            const file_root* root = static_cast<const file_root*>(file.Root);
            ASSERT_NE(root->ArtToolInfo, nullptr);
            EXPECT_EQ(DescribeVariant(root->ArtToolInfo->ExtendedData), expected);
        }
    }
    DeleteFileA(path.c_str());
}
