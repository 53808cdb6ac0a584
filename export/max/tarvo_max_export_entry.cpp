/*
 * Runs an export or a settings session inside a guard that shields the host from the exporter's
 * floating-point state and exceptions. Both entry points follow the same path: set the float
 * state, mark the heap, create a tool object, run the operation, free the object and report leaks.
 * The result starts at 0 and becomes 1 only when the operation reports success.
 */
#include "export/max/tarvo_max_export_entry.h"

#include <float.h>

#include "crash/tarvo_product_values.h"
#include "export/max/tarvo_max_tool_object.h"
#include "export/shared/winxx/tarvo_message_box.h"
#include "export/winxx/tarvo_export_operations.h"
#include "rt/base/tarvo_log.h"
#include "rt/base/tarvo_memory.h"
#include "standin/max.h"

namespace {

// 32-bit hosts may leave the x87 unit in any state; the exporter's arithmetic expects all
// exceptions masked, 53-bit precision and rounding to nearest, and the host gets its own
// state back on every way out.
class float_state_scope
{
public:
#ifdef _WIN64
    float_state_scope() = default;
#else
    // A mask of zero changes nothing, so the first call just reads the current state. The second
    // call replaces the bits selected by 0xFFFFF, and the destructor puts the same bits back.
    float_state_scope() : previous_(_control87(0, 0)) { _control87(0x9001F, 0xFFFFF); }
    ~float_state_scope() { _control87(previous_, 0xFFFFF); }

private:
    unsigned int previous_;
#endif
};

void ShowFatalErrorBox(HWND owner)
{
    ShowNotification(
        owner,
        "The Tarvo Exporter reported an unexpected fatal error condition.  Please report this error to "
        "%s and include the .max file that caused the error.",
        TarvoSupportAddress());
}

} // namespace

int ExportEntry(const char* path, const char* attachedFile, const char* sceneRootBoneName, uint8_t localRoot,
                uint8_t showSettingsWindow, uint8_t showProgressWindow, uint8_t selectedOnly)
{
    // Stands outside the try block, so the host's state returns only after the catch handler has
    // finished.
    [[maybe_unused]] float_state_scope floats;
    HWND owner = GetCOREInterface()->GetMAXHWnd();
    int result = 0;
    try
    {
        // Taken before the tool object exists, so that its memory is counted too. The report has
        // to come after ToolFreeObject, or live memory would be listed as leaked.
        void* mark = PlaceLeakMark();
        max_tool_interface* tool = ToolCreateObject(selectedOnly, sceneRootBoneName, localRoot);
        if (tool == nullptr)
        {
            TARVO_LOG_ERROR(LogCategoryHostScene, "Unable to walk MAX DAG.");
        }
        else
        {
            const export_options options = {attachedFile, showSettingsWindow, showProgressWindow};
            result = ExportToFile(tool, owner, path, &options) ? 1 : 0;
            ToolFreeObject(tool);
            // Settings the window stored in the scene must be saved with it, also after Cancel.
            if (showSettingsWindow)
                SetSaveRequiredFlag(1, 1);
        }
        ReportLeaksSinceMark(mark);
    }
    catch (...)
    {
        // The exception ends here, since it must not unwind into the host's own code.
        ShowFatalErrorBox(owner);
    }
    return result;
}

int ChangeSettingsEntry(uint8_t selectedOnly)
{
    [[maybe_unused]] float_state_scope floats;
    HWND owner = GetCOREInterface()->GetMAXHWnd();
    int result = 0;
    try
    {
        void* mark = PlaceLeakMark();
        max_tool_interface* tool = ToolCreateObject(selectedOnly, nullptr, 0);
        if (tool == nullptr)
        {
            TARVO_LOG_ERROR(LogCategoryHostScene, "Unable to walk MAX DAG.");
        }
        else
        {
            result = RunSettingsOnly(tool, owner) ? 1 : 0;
            ToolFreeObject(tool);
        }
        ReportLeaksSinceMark(mark);
    }
    catch (...)
    {
        ShowFatalErrorBox(owner);
    }
    return result;
}
