// Exports of the sample scene through the export operation, with the settings stored in the
// scene beforehand, read back with the run-time's file loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "box_press.h"
#include "export_operation_fixture.h"
#include "file_settings.h"
#include "crash/tarvo_product_values.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/winxx/tarvo_export_operations.h"
#include "rt/tv2/tarvo_exported_types.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/tv2/tarvo_file_root.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "standin/max.h"
#include "standin/standin_sample.h"
#include "tools/tarvo_whole_file.h"

namespace {

// No test here may reach a collector outside this machine, whatever a wrong flow answers.
const crash_endpoint kLoopback[kCollectorEndpointCount] = {
    {"127.0.0.1", "9"}, {"127.0.0.1", "9"}, {"127.0.0.1", "9"}};
// Test programs of every host version run at once in one Wine prefix: each gets a temporary
// folder of its own, so that counting the builder's files sees only its own.
struct loopback_collectors : testing::Environment
{
    void SetUp() override
    {
        SetCollectorEndpoints(kLoopback);
        char shared[MAX_PATH];
        GetTempPathA(MAX_PATH, shared);
        folder_ = std::string(shared) + "tarvo_max_tests_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", folder_.c_str());
        SetEnvironmentVariableA("TEMP", folder_.c_str());
    }
    void TearDown() override
    {
        SetCollectorEndpoints(nullptr);
        RemoveDirectoryA(folder_.c_str());
    }
    std::string folder_;
};
testing::Environment* const kLoopbackEnvironment = testing::AddGlobalTestEnvironment(new loopback_collectors);

uint32_t PlacementTag(const TypeDefinition* type)
{
    for (const ExportedType* row = ExportedTypeTable; row->Tag != 0; ++row)
        if (row->Definition == type)
            return row->Tag;
    return 0;
}

TEST_F(ExportOperation, TheRootHoldsWhatTheSettingsAskFor)
{
    const uint32_t artToolTag = PlacementTag(ArtToolInfoType);
    ASSERT_NE(artToolTag, 0u);
    const struct
    {
        bool ArtTool, Exporter, TypeTable;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ArtTool << c.Exporter << c.TypeTable);
        StoreFileSettings([&](settings_item* file) {
            SelectOption(file, 212, 214);
            SetItemSettingInt(file, 66, c.ArtTool);
            SetItemSettingInt(file, 94, c.Exporter);
            SetItemSettingInt(file, 95, c.TypeTable);
            SelectOption(file, 126, 0x20000 + 2);
            SelectOption(file, artToolTag, 0x20000 + 5);
        });
        ASSERT_TRUE(Export(0));
        tv2_whole_file file(target_.c_str());
        ASSERT_TRUE(file.Ok());
        EXPECT_EQ(file.Original->Header->RootObjectRef.Section, 2u);
        const file_root* root = static_cast<const file_root*>(file.Root);
        EXPECT_NE(root->FromFileName, nullptr);
        EXPECT_EQ(root->ExporterInfo != nullptr, c.Exporter);
        ASSERT_EQ(root->ArtToolInfo != nullptr, c.ArtTool);
        if (c.ArtTool)
        {
            EXPECT_NE(root->ArtToolInfo->FromArtToolName, nullptr);
            EXPECT_GT(root->ArtToolInfo->UnitsPerMeter, 0.0f);
        }
    }
}

// A quit request reaching the progress window is the user's cancel: the first stage stops,
// nothing is written and the builder's files are gone.
TEST_F(ExportOperation, ACancelDuringTheStagesWritesNothing)
{
    PostQuitMessage(0);
    EXPECT_FALSE(Export(1));
    EXPECT_FALSE(Exists(target_));
    MSG message;
    EXPECT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "the quit goes back to the host";
}

// Every line the progress window shows on this thread, seen by a hook on the log box. At
// the line CancelAt, if one is set, the hook posts the click that a user's Cancel would
// queue there.
class shown_lines
{
public:
    explicit shown_lines(const char* cancelAt = nullptr)
    {
        Lines.clear();
        CancelAt = cancelAt;
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, Watch, nullptr, GetCurrentThreadId());
        EXPECT_NE(hook_, nullptr);
    }
    ~shown_lines() { UnhookWindowsHookEx(hook_); }
    // The last lines shown, as many as there are in the tail.
    static std::vector<std::string> Last(size_t count)
    {
        return std::vector<std::string>(Lines.end() - std::min(count, Lines.size()), Lines.end());
    }

private:
    static LRESULT CALLBACK Watch(int code, WPARAM wparam, LPARAM lparam)
    {
        const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && call->message == EM_REPLACESEL && call->lParam != 0)
        {
            Lines.push_back(reinterpret_cast<const char*>(call->lParam));
            if (CancelAt != nullptr && Lines.back() == CancelAt)
            {
                HWND progress = GetAncestor(call->hwnd, GA_ROOT);
                HWND cancel = FindWindowExA(progress, nullptr, "Button", "Cancel");
                PostMessageA(progress, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(cancel), BN_CLICKED),
                             reinterpret_cast<LPARAM>(cancel));
            }
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    static inline std::vector<std::string> Lines;
    static inline const char* CancelAt = nullptr;
    HHOOK hook_ = nullptr;
};

// The user presses Cancel while the meshes are exported. The later stages still set their
// status and poll once, but export no record; the abort's status and its empty item line
// come last.
TEST_F(ExportOperation, CancelDuringTheMeshesAbortsTheExport)
{
    bool result = true;
    {
        shown_lines shown("Meshes\r\n");
        result = Export(1);
        EXPECT_EQ(shown.Last(5), (std::vector<std::string>{"Meshes\r\n", "Models\r\n", "Animations\r\n",
                                                           "Export Aborted\r\n", "    \r\n"}));
    }
    EXPECT_FALSE(result);
    EXPECT_FALSE(Exists(target_));
}

// The builder's own message explains the failure; the window still ends on "Export Complete".
TEST_F(ExportOperation, ATargetThatCannotBeWrittenFailsAfterPackaging)
{
    const std::string nowhere = std::string(GetTempDirectoryPath()) + "no_such_folder_tarvo/x.tv2";
    shown_lines shown;
    EXPECT_FALSE(Export(1, nowhere.c_str()));
    EXPECT_FALSE(Exists(nowhere));
    const std::vector<std::string> last = shown.Last(5);
    ASSERT_EQ(last.size(), 5u);
    EXPECT_EQ(last[0], "Packaging file\r\n");
    EXPECT_NE(last[2].find("CreateFile failed with error"), std::string::npos) << last[2];
    EXPECT_EQ(std::vector<std::string>(last.end() - 2, last.end()),
              (std::vector<std::string>{"Export Complete\r\n", "    \r\n"}));
}

// A scene whose system unit is no length cannot be converted into the file's units, which
// the export warns of: a sink that faults or throws on the first line stands for a fault deep
// inside the export, on the exporting thread, inside the guarded region.
enum class failure
{
    fault,
    exception
};
failure g_failure;
int g_sink_calls = 0;
void FailingSink(LogSeverity, LogCategory, const char*, int32_t, const char*, void*)
{
    if (g_sink_calls++ != 0)
        return;
    if (g_failure == failure::exception)
        throw std::runtime_error("thrown inside the export");
    static void* const fenced = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    *static_cast<volatile int*>(fenced) = 1;
}

TEST_F(ExportOperation, AFaultOrAnExceptionInsideTheExportEndsItAsFailed)
{
    SetMasterScale(0.0, UNIT_METERS);
    for (failure kind : {failure::fault, failure::exception})
    {
        SCOPED_TRACE(kind == failure::fault ? "fault" : "exception");
        g_failure = kind;
        g_sink_calls = 0;
        LogSink previous;
        GetLogSink(&previous);
        const LogSink failing = {FailingSink, nullptr};
        SetLogSink(&failing);
        box_presser answer("Velkron Crash Handler", IDCANCEL);
        void* mark = PlaceLeakMark();
        max_tool_interface* tool = ToolCreateObject(0, nullptr, 0);
        const export_options options = {nullptr, 0, 0};
        const bool result = ExportToFile(tool, nullptr, target_.c_str(), &options);
        ToolFreeObject(tool);
        SetLogSink(&previous);
        EXPECT_TRUE(ReportLeaksSinceMark(mark));
        EXPECT_TRUE(answer.Wait());
        EXPECT_GT(g_sink_calls, 0);
        EXPECT_FALSE(result);
        EXPECT_FALSE(Exists(target_));
    }
    SetMasterScale(1.0, UNIT_INCHES);
}

} // namespace

namespace {

TEST(UniqueTempFileRoot, TakesTheFirstNumberWithoutFilesOfThatRoot)
{
    const std::string folder = std::string(GetTempDirectoryPath()) + "tarvo_roots_" +
                               std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    const char* const files[] = {"export_buffer_0.utf", "export_buffer_1_0_5.utf", "export_buffer_3.utf",
                                 "other_2.utf", "export_buffer_2.ctf"};
    const struct
    {
        uint32_t Present; // how many of the files above exist
        const char* Root;
    } cases[] = {{0, "export_buffer_0"}, {1, "export_buffer_1"}, {5, "export_buffer_2"}};
    for (const auto& c : cases)
    {
        for (uint32_t i = 0; i < c.Present; ++i)
            CloseHandle(CreateFileA((folder + "/" + files[i]).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr));
        const char* root = UniqueTempFileRoot(folder.c_str(), "export_buffer");
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root, c.Root);
        for (const char* name : files)
            DeleteFileA((folder + "/" + name).c_str());
    }
    RemoveDirectoryA(folder.c_str());
}

} // namespace

namespace {

TEST(MorphTargetLimit, KeepsEveryMeshsTargetsWithinTheFilesBudget)
{
    const struct
    {
        uint32_t Meshes;
        int32_t Limit;
    } cases[] = {{0, 65536}, {1, 65536}, {3, 65536}, {4, 65535}, {10, 26213}, {262144, 1}, {1000000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(MorphTargetLimit(c.Meshes), c.Limit) << c.Meshes;
}

} // namespace
