/*
 * Loads a plug-in library, keeps it only when its entry points and version fit, and then runs its
 * exporter against the host's scene. Loading also reroutes one shell import to a recorder, which
 * writes into the record held by Core(). The Plugin returned by LoadPlugin is what the other calls
 * work on, and UnloadPlugin ends its life. The main window is separate and is made when first
 * asked for.
 */
#include "standin/standin_host.h"

#include "standin/max_interface.h"
#include "standin/standin_core.h"
#include "standin/standin_script.h"

namespace standin {

// LoadPlugin hands one out only after every function pointer was found, so the accessors below
// call them without a check.
struct Plugin
{
    HMODULE module = nullptr;
    ULONG version = 0;
    LibDescriptionFunction description = nullptr;
    LibNumberClassesFunction class_count = nullptr;
    LibClassDescFunction class_desc = nullptr;
};

namespace {

// Gives null when the module has no such export; LoadPlugin tests for that after looking up all
// four.
template <class F>
F entry(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Takes the place of ShellExecuteA in the plug-in's import table, so its signature and calling
// convention must match that function exactly.
HINSTANCE WINAPI record_shell_open(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, INT)
{
    HostRecord& record = Core().record;
    if (record.shellOpenCount < HostRecord::ShellOpenRoom)
    {
        char* entry = record.shellOpens[record.shellOpenCount];
        // Cuts the text to 511 characters plus the terminator. The ninth call stores nothing but
        // still raises the count to 9.
        lstrcpynA(entry, file ? file : "", int(sizeof(record.shellOpens[0])));
    }
    ++record.shellOpenCount;
    // Above 32 is success.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

// Points every slot of the module's import table that holds `function` of `library` at
// `replacement`.
void redirect_import(HMODULE module, const char* library, const char* function, void* replacement)
{
    // A module handle is the address the image is mapped at, so the offsets in its headers are
    // added to it.
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    HMODULE exporter = GetModuleHandleA(library);
    if (!imports.VirtualAddress || !exporter)
        return;
    const ULONG_PTR original = reinterpret_cast<ULONG_PTR>(GetProcAddress(exporter, function));
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name;
         ++d)
    {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), library) != 0)
            continue;
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); slot->u1.Function;
             ++slot)
        {
            // Compares resolved addresses rather than names, so an import by ordinal is found as
            // well.
            if (slot->u1.Function != original)
                continue;
            DWORD protection = 0;
            // The import table may be mapped read-only, and writing without this would fault. The
            // second call puts the old protection back; it reuses the variable because the
            // function requires somewhere to store the previous value.
            VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &protection);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), protection, &protection);
        }
    }
}

LRESULT CALLBACK main_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    return DefWindowProcW(window, message, w, l);
}

} // namespace

LoadResult LoadPlugin(const char* path, Plugin** plugin)
{
    *plugin = nullptr;
    HMODULE module = LoadLibraryA(path);
    if (!module)
        return LoadResult::not_found;
    auto version = entry<LibVersionFunction>(module, "LibVersion");
    Plugin loaded;
    loaded.module = module;
    loaded.description = entry<LibDescriptionFunction>(module, "LibDescription");
    loaded.class_count = entry<LibNumberClassesFunction>(module, "LibNumberClasses");
    loaded.class_desc = entry<LibClassDescFunction>(module, "LibClassDesc");
    if (!version || !loaded.description || !loaded.class_count || !loaded.class_desc)
    {
        FreeLibrary(module);
        return LoadResult::missing_entry_points;
    }
    // Called only once all entry points are known to exist. A version that differs in any way
    // unloads the library.
    loaded.version = version();
    if (loaded.version != HOST_SDK_VERSION)
    {
        FreeLibrary(module);
        return LoadResult::wrong_version;
    }
    redirect_import(module, "shell32.dll", "ShellExecuteA", reinterpret_cast<void*>(record_shell_open));
    *plugin = new Plugin(loaded);
    return LoadResult::loaded;
}

void UnloadPlugin(Plugin* plugin)
{
    if (!plugin)
        return;
    // Values the plug-in made may have vtables in its image: free them while it is there.
    CollectValues();
    // The handle is read from the plugin, so the library goes before the record is deleted.
    FreeLibrary(plugin->module);
    delete plugin;
}

ULONG PluginVersion(Plugin* plugin) { return plugin->version; }
const MCHAR* PluginDescription(Plugin* plugin) { return plugin->description(); }
int PluginClassCount(Plugin* plugin) { return plugin->class_count(); }
ClassDesc* PluginClassDesc(Plugin* plugin, int i) { return plugin->class_desc(i); }

int RunExport(Plugin* plugin, const MCHAR* fileName, BOOL suppressPrompts, DWORD options)
{
    for (int i = 0; i < PluginClassCount(plugin); ++i)
    {
        ClassDesc* desc = PluginClassDesc(plugin, i);
        // Passes over null, non-public and other kinds of class. The super class test is also what
        // makes the cast to SceneExport below valid.
        if (!desc || !desc->IsPublic() || desc->SuperClassID() != SUPER_CLASS_SCENE_EXPORT)
            continue;
        SceneExport* exporter = static_cast<SceneExport*>(desc->Create(0));
        // The first match decides: if it cannot be created, later classes are not tried.
        if (!exporter)
            return -1;
        EnsureScriptThread();
        ExpInterface scene;
        int result = exporter->DoExport(fileName, &scene, GetCOREInterface(), suppressPrompts, options);
        exporter->DeleteThis();
        return result;
    }
    return -1;
}

HWND MainWindow()
{
    static HWND window = nullptr;
    // A window that has been destroyed since the last call is made anew.
    if (window && IsWindow(window))
        return window;
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = main_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"StandinHostMainWindowClass";
    // On a second pass the class is already registered and this call fails, which does not matter
    // because the existing class is used.
    RegisterClassW(&window_class);
    // Created without the visible style, so it stays hidden until something shows it.
    window = CreateWindowExW(0, window_class.lpszClassName, L"Stand-in Host", WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr, window_class.hInstance,
                             nullptr);
    return window;
}

// Returns a copy, so a caller's record does not change with later plug-in calls.
HostRecord GetHostRecord() { return Core().record; }
void ResetHostRecord() { Core().record = HostRecord(); }

HWND CoreState::GetMAXHWnd() { return MainWindow(); }

} // namespace standin
