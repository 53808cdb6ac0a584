/*
 * Runs an export, a settings edit or an attribute cast for the host, each from setup to clean-up
 * in one call. An export makes a scene parser, may let the user edit its settings, and then passes
 * a run record to a guarded region, where a file builder is made, filled from the scene and
 * finished to the target path. The record links the region's body with its caller: a fault
 * abandons the body's frames, and the caller then aborts the builder it finds there. The worker
 * region function is swapped for the time of the export and put back afterwards.
 */
#include "export/winxx/tarvo_export_operations.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <initializer_list>

#include "crash/tarvo_crash.h"
#include "crash/tarvo_product_values.h"
#include "export/shared/winxx/tarvo_message_box.h"
#include "export/shared/winxx/tarvo_progress_window.h"
#include "export/tarvo_downcast.h"
#include "export/tarvo_fitting_workers.h"
#include "export/tarvo_scene_parser.h"
#include "export/tarvo_settings_item.h"
#include "export/winxx/tarvo_guarded_region.h"
#include "export/winxx/tarvo_settings_window.h"
#include "rt/tv2/tarvo_file_builder.h"
#include "rt/tv2/tarvo_file_format.h"
#include "rt/io/tarvo_file_operations.h"
#include "rt/base/tarvo_format.h"
#include "rt/base/tarvo_log.h"

namespace {

enum : uint32_t
{
    FileCompressionSettingId = 70,
    NoCompressionOption = 72,
    OldQuenzo1Option = 73,
    Quenzo1CompressionOption = 133,
    ObjectAlignmentSettingId = 74,
    VertexObjectAlignmentSettingId = 87,
    FilePlatformSettingId = 212,
    NativePlatformOption = 214,
};

constexpr int32_t FileSectionCount = 8;
constexpr uint32_t FileContentTag = 0x80000037u;
constexpr uint32_t TempNumberCount = 5000;

#ifdef _WIN64
constexpr const char* CrashSubtype = "Max_x64";
#else
constexpr const char* CrashSubtype = "Max_";
#endif

// The platforms of options 215 to 218, as rows of the platform table.
FileSignature TargetSignature(uint32_t option)
{
    struct platform_option
    {
        uint32_t Option, PointerBits;
        bool LittleEndian;
    };
    constexpr platform_option options[] = {
        {215, 32, true}, {216, 32, false}, {217, 64, true}, {218, 64, false}};
    // Option 217 finds the 64-bit little-endian row; an option outside the table, such as 214,
    // falls through to the native signature.
    for (const platform_option& row : options)
        if (row.Option == option)
            return PlatformFileSignature(FindPlatform(row.PointerBits, row.LittleEndian));
    return NativeFileSignature;
}

uint32_t CompressionKind(uint32_t option)
{
    // Options 73 and 133 both give kind 2, so they are packed alike; 72 and any other value give
    // 0.
    return option == Quenzo1CompressionOption || option == OldQuenzo1Option ? 2u : 0u;
}

void SetSectionFormats(FileBuilder* builder, const settings_item* file)
{
    // One compression kind serves the seven sections set below, while the alignment differs: with
    // object alignment 4 and vertex alignment 16, sections 1 and 3 get 16 and sections 0, 2, 4, 6
    // and 7 get 4.
    const uint32_t kind = CompressionKind(GetItemComboboxSelection(file, FileCompressionSettingId));
    const uint32_t objectAlignment = uint32_t(GetItemSettingInt(file, ObjectAlignmentSettingId));
    const uint32_t vertexAlignment = uint32_t(GetItemSettingInt(file, VertexObjectAlignmentSettingId));
    // Section 5 holds textures: stored, at the builder's default alignment.
    for (int32_t section : {0, 1, 2, 3, 4, 6, 7})
        FileBuilderSetSectionFormat(builder, section, kind,
                                    section == 1 || section == 3 ? vertexAlignment : objectAlignment);
}

// What the guarded region works on. The builder lives here, not in the region's frames, so
// that a fault that abandons them still lets the handler abort it.
struct export_run
{
    scene_parser* Parser;
    settings_item* File;
    progress_window* Progress;
    const char* Path;
    const char* AttachedFile;
    FileBuilder* Builder; // null once finished or aborted
    bool Result;
};

// Also reached with a null builder, when none could be made. Clearing the pointer after the abort
// keeps ExportToFile from aborting the same builder again should a later step fault.
void AbortExport(export_run* run)
{
    ProgressSetStatus(run->Progress, "Export Aborted");
    ProgressSetItem(run->Progress, "");
    FileBuilderAbort(run->Builder);
    run->Builder = nullptr;
    run->Result = false;
}

void PackageFile(export_run* run)
{
    ProgressSetStatus(run->Progress, "Packaging file");
    ProgressSetItem(run->Progress, "");
    // The run lets go of the builder before the finish call: if the write faults, ExportToFile
    // finds null instead of a builder that is already being finished.
    FileBuilder* builder = run->Builder;
    run->Builder = nullptr;
    run->Result = FileBuilderFinishToFile(builder, run->Path);
    // Shown whatever the result: a failed write has already logged itself into the window.
    ProgressSetStatus(run->Progress, "Export Complete");
    ProgressSetItem(run->Progress, "");
}

void GuardedExport(void* context)
{
    export_run* run = static_cast<export_run*>(context);
    const FileSignature target = TargetSignature(GetItemComboboxSelection(run->File, FilePlatformSettingId));
    const char* folder = GetTempDirectoryPath();
    const char* root = UniqueTempFileRoot(folder, "export_buffer");
    // Without a free name no builder is made, so the null check below covers both a missing name
    // and a failed creation.
    if (root != nullptr)
        run->Builder = NewFileBuilder(FileSectionCount, FileContentTag, &target, folder, root);
    if (run->Builder == nullptr)
    {
        TARVO_LOG_ERROR(LogCategoryExporter, "Unable to create file writing buffer.");
        AbortExport(run);
        return;
    }
    SetSectionFormats(run->Builder, run->File);
    // The poll after a successful parse catches a cancel that came late in the parse, so a
    // cancelled run does not reach the target path.
    if (ParseSceneToFile(run->Parser, run->AttachedFile, run->Builder, run->Progress) &&
        ProgressPoll(run->Progress))
        PackageFile(run);
    else
        AbortExport(run);
}

void ArmCrashReporter()
{
    crash_reporter_info info;
    InitCrashReporterInfo(&info);
    info.application_name = "TarvoExporter";
    info.subtype = CrashSubtype;
    info.version = "2.9.12.0";
    info.contact = TarvoSupportAddress();
    SetCrashReporterInfo(&info);
}

} // namespace

// The star in the pattern makes a longer number block a shorter one. With export_buffer_0.utf and
// export_buffer_12.utf in the folder, 0 is taken, 1 is passed over because "_1*" matches "_12",
// and the result is "export_buffer_2".
const char* UniqueTempFileRoot(const char* folder, const char* root)
{
    static char result[1024];
    char pattern[1024];
    for (uint32_t n = 0; n < TempNumberCount; ++n)
    {
        FormatString(sizeof pattern, pattern, "%s/%s_%d*.utf", folder, root, int32_t(n));
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            FindClose(search);
            continue;
        }
        FormatString(sizeof result, result, "%s_%d", root, int32_t(n));
        return result;
    }
    // Number 5000 would share its files with whichever export holds it.
    TARVO_LOG_ERROR(LogCategoryExporter, "No free temporary file name for %s in %s.", root, folder);
    return nullptr;
}

bool ExportToFile(max_tool_interface* tool, HWND owner, const char* path, const export_options* options)
{
    scene_parser* parser = CreateSceneParser(tool);
    if (parser == nullptr)
        return false;
    // Holds for a run without the settings window; otherwise the dialog replaces it with the state
    // of its checkbox.
    bool closeWhenComplete = true;
    if (options->ShowSettingsWindow)
    {
        if (!RunSettingsDialog(parser->RootSettings, owner, &closeWhenComplete,
                               settings_dialog_mode::export_scene, nullptr))
        {
            FreeSceneParser(parser);
            return true;
        }
        // Stored before the export starts, so accepted settings stay in the scene even when the
        // export then fails or is cancelled.
        StoreSceneParserSettings(parser);
    }
    // Zeroed, so that Builder is null until GuardedExport makes one, and Progress stays null when
    // no progress window is wanted.
    export_run run = {};
    run.Parser = parser;
    run.File = FindFileSettingsItem(parser);
    run.Path = path;
    run.AttachedFile = options->AttachedFile;
    if (options->ShowProgressWindow)
    {
        run.Progress = ProgressCreate(owner, closeWhenComplete, nullptr);
        ProgressSetTitle(run.Progress, "Tarvo 2.9.12.0 is exporting a TV2 File");
    }
    // Set before the region is entered, so that a report made during the export carries these
    // values.
    ArmCrashReporter();
    // Curve-fitting workers run their jobs in guarded regions of their own.
    fitting_worker_region* previousWorkerRegion = GetFittingWorkerRegion();
    SetFittingWorkerRegion(RunGuardedRegion);
    if (!RunGuardedRegion(GuardedExport, &run))
    {
        // The region was left by a fault or an exception, so AbortExport may not have run.
        // GuardedExport stores the builder in the run as soon as it exists, which is why it can be
        // aborted from here.
        run.Result = false;
        FileBuilderAbort(run.Builder);
        run.Builder = nullptr;
    }
    SetFittingWorkerRegion(previousWorkerRegion);
    ProgressFinish(run.Progress);
    ProgressDestroy(run.Progress);
    FreeSceneParser(parser);
    return run.Result;
}

bool RunNormalCasting(max_tool_interface* tool, HWND owner, tool_node_graph* lowRes, tool_node_graph* highRes,
                      const cast_parameters* parameters)
{
    progress_window* progress = ProgressCreate(owner, parameters->autoClose != 0, nullptr);
    ProgressSetTitle(progress, "Tarvo is Normal Casting");
    bool ranToItsEnd = false;
    try
    {
        // The cast hands back no result here; the poll after it tells whether the user cancelled.
        // An exception skips the poll, leaving ranToItsEnd false, and the progress window is still
        // closed below.
        CastAttributes(tool, lowRes, highRes, parameters, progress);
        ranToItsEnd = ProgressPoll(progress);
    }
    catch (...)
    {
        ShowNotification(
            owner,
            "The Tarvo exporter reported an unexpected fatal error condition.  Please report this "
            "error to %s and include the art files that caused the error.  After saving your work, "
            "shut down the art tool and restart it to make sure it is not left in an unstable state.",
            TarvoSupportAddress());
    }
    ProgressFinish(progress);
    ProgressDestroy(progress);
    return ranToItsEnd;
}

bool RunSettingsOnly(max_tool_interface* tool, HWND owner)
{
    scene_parser* parser = CreateSceneParser(tool);
    if (parser == nullptr)
        return false;
    // Filled by the dialog but not read, since no progress window follows an edit of the settings.
    bool closeWhenComplete = false;
    const bool accepted = RunSettingsDialog(parser->RootSettings, owner, &closeWhenComplete,
                                            settings_dialog_mode::accept, nullptr);
    if (accepted)
        StoreSceneParserSettings(parser);
    FreeSceneParser(parser);
    return accepted;
}
