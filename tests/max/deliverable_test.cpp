// The deliverable of this host version, loaded into the stand-in host as the host loads it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "file_settings.h"
#include "rt/tv2/tarvo_file.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/tv2/tarvo_file_root.h"
#include "standin/max.h"
#include "standin/standin_host.h"
#include "standin/standin_sample.h"
#include "tools/tarvo_whole_file.h"
#include "window_harness.h"

namespace {

std::string Narrow(const MCHAR* text)
{
    return text ? std::string(MSTR_to_8bit(text).data()) : std::string("(null)");
}

// A copy in <working directory>/written-files/, where the reference reader reads every file
// the export tests wrote once the tests are done.
void KeepForTheReferenceReader(const std::string& path, const std::string& name)
{
    CreateDirectoryA("written-files", nullptr);
    EXPECT_TRUE(CopyFileA(path.c_str(), ("written-files\\" + name + ".tv2").c_str(), FALSE)) << name;
}

class Deliverable : public testing::Test
{
protected:
    void SetUp() override
    {
        standin::BuildSampleScene();
        standin::ResetHostRecord();
        ASSERT_EQ(standin::LoadPlugin(TARVO_DELIVERABLE, &plugin_), standin::LoadResult::loaded);
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        target_ = std::string(folder) + "tarvo_deliverable_" + std::to_string(GetCurrentProcessId()) + ".tv2";
        DeleteFileA(target_.c_str());
    }
    void TearDown() override
    {
        standin::UnloadPlugin(plugin_);
        DeleteFileA(target_.c_str());
        standin::ResetScene();
    }
    standin::Plugin* plugin_ = nullptr;
    std::string target_;
};

TEST_F(Deliverable, OffersOneSceneExporterToTheHost)
{
    EXPECT_EQ(standin::PluginVersion(plugin_), HOST_SDK_VERSION);
    ASSERT_EQ(standin::PluginClassCount(plugin_), 1);
    EXPECT_EQ(standin::PluginClassDesc(plugin_, 1), nullptr);
    ClassDesc* desc = standin::PluginClassDesc(plugin_, 0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->IsPublic(), 1);
    EXPECT_EQ(Narrow(desc->ClassName()), "Tarvo Exporter");
    EXPECT_EQ(desc->SuperClassID(), SClass_ID(0xA20));
    EXPECT_TRUE(desc->ClassID() == Class_ID(0x528B00F8, 0x2EC43296));
    EXPECT_EQ(Narrow(desc->Category()), "Velkron Software, Inc.");

    SceneExport* exporter = static_cast<SceneExport*>(desc->Create(0));
    EXPECT_EQ(exporter->ExtCount(), 1);
    EXPECT_EQ(Narrow(exporter->Ext(0)), "tv2");
    EXPECT_EQ(exporter->Ext(1), nullptr);
    EXPECT_EQ(Narrow(exporter->LongDesc()), "Tarvo model and animation file");
    EXPECT_EQ(Narrow(exporter->ShortDesc()), "Tarvo Run-time");
    EXPECT_EQ(exporter->Version(), 200u);
    const struct
    {
        DWORD options;
        BOOL supported;
    } options[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    for (const auto& row : options)
        EXPECT_EQ(exporter->SupportsOptions(0, row.options), row.supported) << row.options;
    exporter->DeleteThis();
}

// With prompts suppressed there is no settings window: the default settings export the
// sample scene for 32-bit little-endian platforms, and the scene's modified state stays
// alone.
TEST_F(Deliverable, ASuppressedExportWritesAFileOfEightSectionsForTheDefaultPlatform)
{
    const int result = standin::RunExport(plugin_, MSTR_from_8bit(target_.c_str()), 1, 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 0);
    FileReader* reader = OpenFileReader(target_.c_str());
    ASSERT_NE(reader, nullptr);
    LoadedFile* file = ReadPartialFileFromReader(reader);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->SectionCount, 8);
    EXPECT_EQ(file->Header->ContentTag, 0x80000037u);
    EXPECT_EQ(file->PointerBytes, 4u);
    EXPECT_EQ(file->Swapped, 0u);
    FreeLoadedFile(file);
    reader->Close(reader);
}

// The host's export command, prompts suppressed, for every platform and both compressions:
// the file loads back with the pointer size, byte order and section formats asked for.
TEST_F(Deliverable, EveryPlatformAndCompressionLoadsBackWithItsSectionFormats)
{
    struct platform_case
    {
        uint32_t Option;
        uint32_t PointerBytes;
        uint32_t Swapped;
    };
    const platform_case platforms[] = {
        {214, uint32_t(sizeof(void*)), 0}, {215, 4, 0}, {216, 4, 1}, {217, 8, 0}, {218, 8, 1}};
    const struct
    {
        uint32_t Option;
        bool Compressed;
    } compressions[] = {{72, false}, {133, true}};
    for (const platform_case& platform : platforms)
    {
        for (const auto& compression : compressions)
        {
            SCOPED_TRACE(testing::Message()
                         << "platform " << platform.Option << " compression " << compression.Option);
            StoreFileSettings([&](settings_item* file) {
                SelectOption(file, 212, platform.Option);
                SelectOption(file, 70, compression.Option);
                SetItemSettingInt(file, 74, 128);
                SetItemSettingInt(file, 87, 64);
            });
            ASSERT_EQ(standin::RunExport(plugin_, MSTR_from_8bit(target_.c_str()), 1, 0), 1);
            KeepForTheReferenceReader(target_, "deliverable_" + std::to_string(platform.Option) + "_" +
                                                   std::to_string(compression.Option));
            tv2_whole_file file(target_.c_str());
            ASSERT_TRUE(file.Ok());
            EXPECT_EQ(file.Original->PointerBytes, platform.PointerBytes);
            EXPECT_EQ(file.Original->Swapped, platform.Swapped);
            ASSERT_EQ(file.Original->SectionCount, 8);
            uint32_t coded = 0;
            for (int32_t i = 0; i < 8; ++i)
            {
                const SectionHeader* section = LoadedSectionHeader(file.Original, i);
                const uint32_t alignment = i == 5 ? 4 : i == 1 || i == 3 ? 64 : 128;
                EXPECT_EQ(section->LoadAlignment, alignment) << "section " << i;
                // A section may be stored when coding it would not make it smaller.
                if (i == 5 || !compression.Compressed)
                {
                    EXPECT_EQ(section->CompressionKind, 0u) << "section " << i;
                }
                coded += section->CompressionKind == 2;
            }
            EXPECT_EQ(coded != 0, compression.Compressed);
            const file_root* root = static_cast<const file_root*>(file.Root);
            ASSERT_NE(root->ExporterInfo, nullptr);
            EXPECT_STREQ(root->ExporterInfo->ExporterName, "Tarvo Standard Exporter, SDK version 2.9.12.0");
        }
    }
}

const char SettingsWindowClass[] = "TarvoRootSettingsWindowClass";
const char SettingsWindowTitle[] = "Tarvo Export Settings";
const char ProgressWindowClass[] = "TarvoProgressWindowClass";

// A step that fails returns early: the window is then closed, so the export ends instead of
// waiting for a user who is not there.
std::function<void(HWND)> ClosedAfter(std::function<void(HWND)> steps)
{
    return [steps](HWND window) {
        steps(window);
        if (IsWindow(window) && IsWindowVisible(window))
            PostMessageA(window, WM_CLOSE, 0, 0);
    };
}

// Cancel in the settings window ends the export as a success with nothing written; the
// scene is still marked modified, since the window may have stored settings.
TEST_F(Deliverable, CancelInTheSettingsWindowWritesNothing)
{
    window_harness::on_window user(
        SettingsWindowClass, SettingsWindowTitle, ClosedAfter([](HWND dialog) {
            EXPECT_NE(window_harness::FindChild(dialog, "Button", "Export"), nullptr);
            window_harness::Click(window_harness::WaitForChild(dialog, "Button", "Cancel"));
        }));
    const int result = standin::RunExport(plugin_, MSTR_from_8bit(target_.c_str()), 0, 0);
    EXPECT_TRUE(user.Found());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(GetFileAttributesA(target_.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 1);
}

bool HasExporterInfo(const std::string& path)
{
    tv2_whole_file file(path.c_str());
    EXPECT_TRUE(file.Ok()) << path;
    return file.Ok() && static_cast<const file_root*>(file.Root)->ExporterInfo != nullptr;
}

// What the user changes in the settings window is what the file gets, and it stays in the
// scene for the next export. With "Close when complete" cleared the progress window waits
// at the end for the user's Close.
TEST_F(Deliverable, AnEditInTheSettingsWindowReachesTheFileAndTheScene)
{
    std::string progressLog;
    window_harness::on_window progress(ProgressWindowClass, nullptr, [&](HWND window) {
        HWND close = window_harness::WaitForChild(window, "Button", "Close");
        if (close == nullptr)
        {
            // The caption cannot close a progress window; a quit ends its wait.
            ADD_FAILURE() << "the progress window never offered Close";
            PostThreadMessageA(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
            return;
        }
        progressLog = window_harness::ReadText(window_harness::FindChild(window, "Edit", nullptr));
        window_harness::SaveScreenshot(window, "deliverable_progress_complete");
        window_harness::Click(close);
    });
    window_harness::on_window user(
        SettingsWindowClass, SettingsWindowTitle, ClosedAfter([](HWND dialog) {
            using namespace window_harness;
            HWND list = WaitForChild(dialog, "SysListView32", nullptr);
            ASSERT_NE(list, nullptr);
            HWND detailed = FindChild(dialog, "Button", "Show Detailed Interface");
            if (!IsChecked(detailed))
                Click(detailed);
            SelectListRows(list, {"File"});
            HWND exporterInfo = WaitForChild(dialog, "Button", "Include exporter info");
            ASSERT_NE(exporterInfo, nullptr);
            ASSERT_TRUE(IsChecked(exporterInfo));
            Click(exporterInfo);
            HWND closeWhenComplete = FindChild(dialog, "Button", "Close when complete");
            if (IsChecked(closeWhenComplete))
                Click(closeWhenComplete);
            SaveScreenshot(dialog, "deliverable_settings_edited");
            Click(FindChild(dialog, "Button", "Export"));
        }));
    ASSERT_EQ(standin::RunExport(plugin_, MSTR_from_8bit(target_.c_str()), 0, 0), 1);
    EXPECT_TRUE(user.Found());
    EXPECT_TRUE(progress.Found());
    EXPECT_NE(progressLog.find("Export Complete"), std::string::npos) << progressLog;
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 1);
    EXPECT_FALSE(HasExporterInfo(target_));

    // The next export, with prompts suppressed, reads the stored settings.
    const std::string again = target_ + ".again.tv2";
    ASSERT_EQ(standin::RunExport(plugin_, MSTR_from_8bit(again.c_str()), 1, 0), 1);
    EXPECT_FALSE(HasExporterInfo(again));
    DeleteFileA(again.c_str());
}

} // namespace
