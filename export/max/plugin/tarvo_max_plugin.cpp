// What the host sees of the plug-in library: its entry, the four exports of the plug-in
// protocol and the scene exporter's class descriptor.
#include "export/max/plugin/tarvo_max_exporter.h"
#include "export/max/tarvo_max_object.h"
#include "export/max/tarvo_max_export_entry.h"
#include "export/max/tarvo_max_text.h"
#include "standin/max.h"

// The window code creates its classes for this module.
HINSTANCE g_tarvo_module = nullptr;

namespace {

constexpr Class_ID ExporterClassId(0x528B00F8, 0x2EC43296);
constexpr SClass_ID SceneExportSuperClass = 0xA20;

// Defined with the library but never handed to the host.
class tarvo_max_object_registrar : public ClassDesc
{
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return new tarvo_max_object; }
    const MCHAR* ClassName() override { return _M("Tarvo"); }
    SClass_ID SuperClassID() override { return SUPER_CLASS_HELPER; }
    Class_ID ClassID() override { return TarvoObjectClassId; }
    const MCHAR* Category() override { return _M("Velkron Software, Inc."); }
};

class tarvo_max_exporter_registrar : public ClassDesc
{
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new tarvo_max_exporter; }
    const MCHAR* ClassName() override { return _M("Tarvo Exporter"); }
    SClass_ID SuperClassID() override { return SceneExportSuperClass; }
    Class_ID ClassID() override { return ExporterClassId; }
    const MCHAR* Category() override { return _M("Velkron Software, Inc."); }
};

// Made in this order and destroyed in the reverse one at unload.
tarvo_max_object_registrar g_object_registrar;
tarvo_max_exporter_registrar g_exporter_registrar;

} // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        g_tarvo_module = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

PLUGIN_EXPORT ULONG LibVersion() { return HOST_SDK_VERSION; }
PLUGIN_EXPORT const MCHAR* LibDescription() { return _M("Tarvo model and animation file exporter"); }
PLUGIN_EXPORT int LibNumberClasses() { return 1; }
PLUGIN_EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &g_exporter_registrar : nullptr; }
