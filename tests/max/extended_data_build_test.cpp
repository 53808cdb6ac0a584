// What the extended data of each host build does differently: the particle interface's
// identifier, cross-referenced scene files, and host text of 8 bits or wide.
#include "extended_data_fixture.h"

#include "export/max/tarvo_max_extended_data.h"
#include "export/max/tarvo_max_scene_properties.h"
#include "export/winxx/tarvo_export_operations.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/tv2/tarvo_file_root.h"
#include "tools/tarvo_variant_tree.h"
#include "tools/tarvo_whole_file.h"

namespace {

// The 8-bit text of a name with a letter beyond ASCII, in the system's code page.
const char* NonAsciiName() { return GetACP() == CP_UTF8 ? "Gr\xC3\xBCn" : "Gr\xFCn"; }

} // namespace

TEST_F(ExtendedDataTest, AParticleSystemIsAskedForWithThisBuildsInterface)
{
    // Whichever identifier this build uses, the other one is chosen: 0x10D0 gives 0x1050, and any
    // other value gives 0x10D0. One scene then holds a particle system this build can recognise
    // and one it cannot.
    const ULONG other = I_PARTICLEOBJ == 0x10D0 ? 0x1050 : 0x10D0;
    standin::AddNode(_M("Ours"), standin::NewParticleSystem());
    standin::AddNode(_M("Theirs"), standin::NewParticleSystem(other));
    Walk();
    // Pins the identifier to the host version, since the checks below would pass with the two
    // values swapped.
    EXPECT_EQ(I_PARTICLEOBJ, TARVO_MAX_VERSION >= 2012 ? 0x10D0u : 0x1050u);
    EXPECT_EQ(ClassifyNode(static_cast<INode*>(Node("Ours")->HostNode)), NodeKindParticles);
    EXPECT_TRUE(HasMember(BoneData("Ours"), "ParticleInfo"));
    EXPECT_NE(ClassifyNode(static_cast<INode*>(Node("Theirs")->HostNode)), NodeKindParticles);
    // The foreign particle system still has a node record with extended data. It just lacks the
    // ParticleInfo member.
    EXPECT_FALSE(HasMember(BoneData("Theirs"), "ParticleInfo"));
}

TEST_F(ExtendedDataTest, ACrossReferenceNamesItsSceneFileOnlyWhereTheHostHasThem)
{
    standin::AddNode(_M("Guest"), standin::NewXRefObject(standin::NewBoxObject(1, 1, 1), _M("c:\\set.max"),
                                                         _M("c:\\set_low.max"), _M("Crate"), _M("CrateLow")));
    Walk();
    const VariantReference variant = MeshData("Guest");
    // Host builds after 2009 leave the two file members out altogether rather than writing them
    // empty, so presence is checked before any text is read. A 2010 build has neither, while a
    // 2009 build has both.
    EXPECT_EQ(HasMember(variant, "XRefFile"), TARVO_MAX_VERSION <= 2009);
    EXPECT_EQ(HasMember(variant, "XRefProxyFile"), TARVO_MAX_VERSION <= 2009);
    if (TARVO_MAX_VERSION <= 2009)
    {
        EXPECT_STREQ(MemberNamed(variant, "XRefFile").Text(), "c:\\set.max");
        EXPECT_STREQ(MemberNamed(variant, "XRefProxyFile").Text(), "c:\\set_low.max");
    }
    // The object names do not depend on the host version, so they are checked outside the
    // condition.
    EXPECT_STREQ(MemberNamed(variant, "XRefObject").Text(), "Crate");
    EXPECT_STREQ(MemberNamed(variant, "XRefProxyObject").Text(), "CrateLow");
}

// One name is put everywhere a scene can carry text here: nodes, a custom attribute, its
// parameter, user properties, a file property, a selection set and a layer. The data is first
// checked as built in memory, then compared with what an export writes.
TEST_F(ExtendedDataTest, NamesBeyondAsciiReachTheFileInTheSystemsCodePage)
{
    const char* name = NonAsciiName();
    const MSTR hostName = MSTR_from_8bit(name);
    // The box hangs under a dummy of the same name, so its full path is the name twice with a bar
    // between, as checked below.
    INode* node = AddBox(hostName.data(), AddDummy(hostName.data()));
    standin::CustomAttribute* attribute = standin::AddCustomAttribute(node, hostName.data());
    standin::ParamBlock* block = standin::AddParamBlock(attribute);
    block->AddParam(0, PARAM_STRING, hostName.data());
    block->SetString(0, hostName.data());
    node->SetUserPropBuffer(hostName);
    PROPSPEC named{};
    // File properties carry wide text in every build, so this name and value have to be converted
    // to the code page even where the host's own text is 8-bit.
    named.ulKind = PRSPEC_LPWSTR;
    named.lpwstr = const_cast<wchar_t*>(L"Gr\u00FCn");
    PROPVARIANT value{};
    value.vt = VT_LPWSTR;
    value.pwszVal = const_cast<wchar_t*>(L"Gr\u00FCn");
    standin::AddFileProperty(PROPSET_USERDEFINED, &named, &value);
    Walk();
    // The loop leaves the last mesh record in hand, and null if the graph has none, which the
    // assertion then catches.
    mesh_record* record = nullptr;
    for (mesh_iterator it = FirstMeshRecord(Graph); it.Current; NextMeshOrMaterialRecord(&it))
        record = it.Current;
    ASSERT_NE(record, nullptr);
    VariantReference variant{};
    ToolBuildMeshExtendedData(Tool, record, &variant, 0, Arena, Strings);
    const std::string path = std::string(name) + "|" + name;
    EXPECT_EQ(std::string(MemberNamed(variant, "FullPath").Text()), path);
    EXPECT_EQ(std::string(MemberNamed(variant, "UserDefinedProperties").Text()), name);
    // The custom attribute becomes a nested variant under its own name, with the parameter as a
    // member inside it. Both carry the same text here, so the name is looked up twice.
    const VariantReference nested = MemberNamed(variant, name).Nested();
    EXPECT_EQ(std::string(MemberNamed(nested, name).Text()), name);
    EXPECT_STREQ(ToolFindStringAttribute(node, name, Strings), name);

    INode* selected[1] = {node};
    // The selection set and the layer are added after Walk, and no second walk comes before the
    // scene's data is built.
    standin::AddNamedSelectionSet(hostName.data(), 1, selected);
    standin::SetNodeLayer(node, standin::AddLayer(hostName.data()));
    art_tool_info info{};
    ToolBuildSceneExtendedData(Tool, &info, 0, Arena, Strings);
    const VariantReference user = MemberNamed(info.ExtendedData, "UserDefined").Nested();
    EXPECT_EQ(std::string(MemberNamed(user, name).Text()), name);
    // The description is a string of its own, so it outlasts Release and can be compared with the
    // exported file further down.
    const std::string expected = DescribeVariant(info.ExtendedData);
    EXPECT_NE(expected.find("Name: \"" + std::string(name) + "\""), std::string::npos) << expected;

    // The same record read back from an export of this build.
    Release();
    const std::string target = std::string(GetTempDirectoryPath()) + "tarvo_extdata_text_" +
                               std::to_string(GetCurrentProcessId()) + ".tv2";
    // The export gets a new tool object and does its own walk of the same scene, sharing no
    // records with the build above.
    max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
    const export_options options = {nullptr, 0, 0};
    ASSERT_TRUE(ExportToFile(tool, nullptr, target.c_str(), &options));
    ToolFreeObject(tool);
    {
        // The loaded file goes out of scope at the closing brace, before DeleteFileA removes the
        // target.
        tv2_whole_file file(target.c_str());
        ASSERT_TRUE(file.Ok());
        const file_root* root = static_cast<const file_root*>(file.Root);
        ASSERT_NE(root->ArtToolInfo, nullptr);
        // Comparing descriptions rather than memory lets data built in the arena be matched
        // against data loaded from the file.
        EXPECT_EQ(DescribeVariant(root->ArtToolInfo->ExtendedData), expected);
    }
    DeleteFileA(target.c_str());
}
