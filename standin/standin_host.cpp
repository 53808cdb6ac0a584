#include "standin/standin_host.h"

#include "standin/max_interface.h"
#include "standin/standin_core.h"
#include "standin/standin_script.h"

namespace standin {

struct Plugin
{
    HMODULE module = nullptr;
    ULONG version = 0;
    LibDescriptionFunction description = nullptr;
    LibNumberClassesFunction class_count = nullptr;
    LibClassDescFunction class_desc = nullptr;
};

namespace {

template <class F>
F entry(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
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
    loaded.version = version();
    if (loaded.version != HOST_SDK_VERSION)
    {
        FreeLibrary(module);
        return LoadResult::wrong_version;
    }
    *plugin = new Plugin(loaded);
    return LoadResult::loaded;
}

void UnloadPlugin(Plugin* plugin)
{
    if (!plugin)
        return;
    // Values the plug-in made may have vtables in its image: free them while it is there.
    CollectValues();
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
        if (!desc || !desc->IsPublic() || desc->SuperClassID() != SUPER_CLASS_SCENE_EXPORT)
            continue;
        SceneExport* exporter = static_cast<SceneExport*>(desc->Create(0));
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
    if (window && IsWindow(window))
        return window;
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = main_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"StandinHostMainWindowClass";
    RegisterClassW(&window_class);
    window = CreateWindowExW(0, window_class.lpszClassName, L"Stand-in Host", WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr, window_class.hInstance,
                             nullptr);
    return window;
}

HostRecord GetHostRecord() { return Core().record; }
void ResetHostRecord() { Core().record = HostRecord(); }

HWND CoreState::GetMAXHWnd() { return MainWindow(); }

} // namespace standin
