// The deliverable of this host version, loaded into the stand-in host as the host loads it.
#include <gtest/gtest.h>

#include <string>

#include "box_press.h"
#include "rt/tarvo_file.h"
#include "standin/max.h"
#include "standin/standin_host.h"
#include "standin/standin_sample.h"

namespace {

std::string Narrow(const MCHAR* text)
{
    return text ? std::string(MSTR_to_8bit(text).data()) : std::string("(null)");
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
    const struct { DWORD options; BOOL supported; } options[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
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

// Cancel in the settings window ends the export as a success with nothing written; the
// scene is still marked modified, since the window may have stored settings.
TEST_F(Deliverable, CancelInTheSettingsWindowWritesNothing)
{
    box_presser cancel("Tarvo Export Settings", IDCANCEL);
    const int result = standin::RunExport(plugin_, MSTR_from_8bit(target_.c_str()), 0, 0);
    EXPECT_TRUE(cancel.Wait());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(GetFileAttributesA(target_.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(standin::GetHostRecord().saveRequiredCalls, 1);
}

} // namespace
