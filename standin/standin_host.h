// The host side: loading a plug-in library as the host does, running its exporter and its
// script primitives, the host's main window, and the record of what the plug-in asked.
#pragma once

#include <windows.h>

#include "standin/max_plugin.h"
#include "standin/maxscript.h"

namespace standin {

enum class LoadResult
{
    loaded,
    not_found,
    missing_entry_points,
    wrong_version
};

struct Plugin;

// Loads the library at `path`; refuses it (and unloads it) when its version word is not
// this host's. The library's import of the shell's open function is pointed at the host's
// record, which answers success: nothing opens, and the record lists what would have.
STANDIN_API LoadResult LoadPlugin(const char* path, Plugin** plugin);
STANDIN_API void UnloadPlugin(Plugin* plugin);
STANDIN_API ULONG PluginVersion(Plugin* plugin);
STANDIN_API const MCHAR* PluginDescription(Plugin* plugin);
STANDIN_API int PluginClassCount(Plugin* plugin);
STANDIN_API ClassDesc* PluginClassDesc(Plugin* plugin, int i);

// Creates the plug-in's first public scene exporter and runs DoExport; -1 when it offers
// none. The exporter is deleted afterwards.
STANDIN_API int RunExport(Plugin* plugin, const MCHAR* fileName, BOOL suppressPrompts, DWORD options);

// Registered primitives, in registration order.
STANDIN_API int PrimitiveCount();
STANDIN_API const MCHAR* PrimitiveName(int i);
// Calls the primitive of that name (ignoring case); false when there is none. Values stay
// valid until CollectValues.
STANDIN_API bool CallPrimitive(const MCHAR* name, Value** args, int count, PrimitiveOutcome& outcome);
// Frees every script value made since the last collection, interned ones excepted.
STANDIN_API void CollectValues();
STANDIN_API int LiveValueCount();

// What the plug-in printed to the listener since the last clear, as 8-bit text.
STANDIN_API CStr ListenerText();
STANDIN_API void ClearListener();

// The host's main window, made on first use.
STANDIN_API HWND MainWindow();

// What the plug-in asked of the host.
struct HostRecord
{
    int saveRequiredCalls = 0;
    BOOL lastSaveRequired = 0;
    BOOL lastAutosave = 0;
    // The addresses a plug-in asked the shell to open, oldest first; the count goes on past
    // the room of the list.
    static constexpr int ShellOpenRoom = 8;
    int shellOpenCount = 0;
    char shellOpens[ShellOpenRoom][512] = {};
};
STANDIN_API HostRecord GetHostRecord();
STANDIN_API void ResetHostRecord();

} // namespace standin
